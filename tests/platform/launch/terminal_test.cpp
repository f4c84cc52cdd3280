/*
 * Checks how a terminal is chosen and started in a folder, with recording scripts in place of real
 * terminals. terminal_candidates turns an optional configured program into a launcher, and
 * launch_terminal_in_folder works through it, returning nothing on success or a failure with a
 * message and the folder. A started program may still be running when the launch returns, so
 * successes are read through wait_for_record. Tests that change PATH or the working directory
 * leave it to the fixture to restore them.
 */
#include "platform/launch/terminal.h"

#include <gtest/gtest.h>

#include "tests/platform/launch/launch_fixture.h"

namespace quorvanta::platform {
namespace {

// The message for a launcher that found no default at all: it names the programs looked for, not
// ones that were tried and failed.
constexpr std::string_view kAllDefaults =
    "No terminal could be launched; tried x-terminal-emulator, gnome-terminal, konsole, "
    "xfce4-terminal, kitty, alacritty, wezterm, foot, xterm";

class TerminalTest : public testing::LaunchTest {
 protected:
  // The recorder writes `pwd -P`, which resolves links, so the expected path must be canonical
  // too, or a temporary directory behind a link would break the comparisons. Repeated calls are
  // harmless, since creating an existing directory does nothing.
  std::filesystem::path folder() const {
    std::filesystem::create_directories(work() / "project");
    return std::filesystem::canonical(work() / "project");
  }
  // A program that is found on PATH but cannot start (its interpreter is missing).
  void unstartable(std::string_view name) const {
    // The file exists and is executable, so the PATH lookup accepts it. The failure comes only at
    // the start, where a missing interpreter is reported as "No such file or directory".
    write_executable(bin() / name, "#!/nonexistent/interpreter\n");
  }
};

TEST_F(TerminalTest, StartsTheFirstDefaultFoundInTheFolder) {
  fake_program("x-terminal-emulator");
  fake_program("gnome-terminal");
  const TerminalLauncher launcher = terminal_candidates(std::nullopt);
  // Only defaults that are present on PATH become available, in order of preference.
  ASSERT_EQ(launcher.available.size(), 2u);
  EXPECT_EQ(launcher.available[0].program, "x-terminal-emulator");
  EXPECT_FALSE(launch_terminal_in_folder(launcher, folder()));
  // The record has no bracketed line, so the terminal was started without arguments.
  EXPECT_EQ(wait_for_record("x-terminal-emulator"), folder().string() + "\n");
  EXPECT_FALSE(ran("gnome-terminal"));
}

TEST_F(TerminalTest, GivesWeztermItsStartArgument) {
  fake_program("wezterm");
  EXPECT_FALSE(launch_terminal_in_folder(terminal_candidates(std::nullopt), folder()));
  EXPECT_EQ(wait_for_record("wezterm"), folder().string() + "\n[start]\n");
}

TEST_F(TerminalTest, NamesEveryDefaultWhenNoneIsInstalled) {
  const auto failed = launch_terminal_in_folder(terminal_candidates(std::nullopt), folder());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, kAllDefaults);
  EXPECT_EQ(failed->folder, folder());
}

TEST_F(TerminalTest, ListsOnlyTheTerminalsThatFailedToStart) {
  unstartable("gnome-terminal");
  const auto failed = launch_terminal_in_folder(terminal_candidates(std::nullopt), folder());
  ASSERT_TRUE(failed);
  // The brackets show the argument list, empty here. Defaults that were not found are left out as
  // soon as one was found.
  EXPECT_EQ(failed->message,
            "No terminal could be launched; tried gnome-terminal []: No such file or directory "
            "(os error 2)");

  // gnome-terminal is still in bin/, so both are found and both fail. The launcher moves on to the
  // next candidate after a failed start.
  unstartable("wezterm");
  const auto both = launch_terminal_in_folder(terminal_candidates(std::nullopt), folder());
  ASSERT_TRUE(both);
  EXPECT_EQ(both->message,
            "No terminal could be launched; tried gnome-terminal []: No such file or directory "
            "(os error 2), wezterm [\"start\"]: No such file or directory (os error 2)");
}

TEST_F(TerminalTest, AConfiguredTerminalReplacesTheDefaults) {
  fake_program("xterm");
  // This folder is not on PATH, so the script can be reached only through its full path.
  const std::filesystem::path elsewhere = write_recorder(work() / "tools" / "myterm", "myterm");
  const TerminalLauncher launcher =
      terminal_candidates(TerminalCandidate{elsewhere.string(), {"--title", "a \"b\""}});
  EXPECT_FALSE(launch_terminal_in_folder(launcher, folder()));
  // The argument with a space and quotes arrives whole, as one bracketed line.
  EXPECT_EQ(wait_for_record("myterm"), folder().string() + "\n[--title]\n[a \"b\"]\n");
  EXPECT_FALSE(ran("xterm"));

  // xterm is still installed, yet a configured terminal that fails does not fall back to it.
  const auto failed = launch_terminal_in_folder(
      terminal_candidates(TerminalCandidate{"not-installed", {"-e", "x"}}), folder());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message,
            "No terminal could be launched; tried not-installed [\"-e\", \"x\"]: No such file or "
            "directory (os error 2)");
  EXPECT_FALSE(ran("xterm"));
}

TEST_F(TerminalTest, NeverFindsATerminalInTheWorkingDirectory) {
  write_recorder(work() / "xterm", "xterm");
  write_recorder(work() / "rel" / "xterm", "xterm");
  std::filesystem::current_path(work());
  // An empty PATH entry traditionally means the working directory, and "rel" is resolved against
  // it. Each value would therefore lead to one of the two scripts above if such entries were
  // honoured.
  for (const char* path : {"", ":", "/nonexistent:", "rel"}) {
    ::setenv("PATH", path, 1);
    const TerminalLauncher launcher = terminal_candidates(std::nullopt);
    EXPECT_TRUE(launcher.available.empty()) << "PATH=" << path;
    const auto failed = launch_terminal_in_folder(launcher, folder());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, kAllDefaults);
  }
  EXPECT_FALSE(ran("xterm"));
}

TEST_F(TerminalTest, ARelativeConfiguredProgramIsNotLookedUpInTheFolder) {
  // The folder being opened holds a program of the configured name.
  write_recorder(folder() / "bin" / "term", "planted");
  std::filesystem::current_path(work());
  // A name with a slash is not searched on PATH. The terminal runs inside the folder being opened,
  // so a relative name resolved after changing directory would pick the script there.
  const auto failed =
      launch_terminal_in_folder(terminal_candidates(TerminalCandidate{"bin/term", {}}), folder());
  ASSERT_TRUE(failed);
  EXPECT_FALSE(ran("planted"));

  // The same name now exists under the caller's working directory. That script is started, though
  // it runs in the opened folder; the two record names tell the scripts apart.
  write_recorder(work() / "bin" / "term", "term");
  EXPECT_FALSE(
      launch_terminal_in_folder(terminal_candidates(TerminalCandidate{"bin/term", {}}), folder()));
  EXPECT_EQ(wait_for_record("term"), folder().string() + "\n");
  EXPECT_FALSE(ran("planted"));
}

TEST_F(TerminalTest, RequiresAnExistingAbsoluteFolder) {
  fake_program("xterm");
  const TerminalLauncher launcher = terminal_candidates(std::nullopt);
  const std::filesystem::path file = dir_.write("work/file.txt", "x");
  const std::filesystem::path dangling = work() / "dangling";
  std::filesystem::create_symlink(work() / "nowhere", dangling);
  // A relative path, an empty one, a regular file and a dangling link get the same message, and
  // the failure returns the path as it was given.
  for (const std::filesystem::path& bad :
       {std::filesystem::path("relative/dir"), std::filesystem::path(), file, dangling}) {
    const auto failed = launch_terminal_in_folder(launcher, bad);
    ASSERT_TRUE(failed) << bad;
    EXPECT_EQ(failed->message, "an existing absolute directory is required");
    EXPECT_EQ(failed->folder, bad);
  }
  EXPECT_FALSE(ran("xterm"));

  // A link to a directory is accepted. The record shows its target because the script prints the
  // resolved directory.
  const std::filesystem::path link = work() / "to-project";
  std::filesystem::create_directory_symlink(folder(), link);
  EXPECT_FALSE(launch_terminal_in_folder(launcher, link));
  EXPECT_EQ(wait_for_record("xterm"), folder().string() + "\n");
}

TEST_F(TerminalTest, ProgramOnPathSkipsFilesThatCannotRun) {
  const std::filesystem::path second = dir_.path() / "bin2";
  std::filesystem::create_directories(second);
  dir_.write("bin/tool", "#!/bin/sh\n");  // not executable
  write_executable(second / "tool", "#!/bin/sh\n");
  // Directories normally carry execute bits, so testing those bits alone would take this one for a
  // program.
  std::filesystem::create_directories(bin() / "adir");
  ::setenv("PATH", (bin().string() + ":" + second.string()).c_str(), 1);
  // The first PATH entry holds a tool that cannot run, so the search must continue to the second.
  EXPECT_TRUE(program_on_path("tool"));
  EXPECT_FALSE(program_on_path("adir"));
  EXPECT_FALSE(program_on_path("missing"));
  // A name with a slash is checked as a path, by the same rule: it must be runnable.
  EXPECT_TRUE(program_on_path((second / "tool").string()));
  EXPECT_FALSE(program_on_path((bin() / "tool").string()));
  ::unsetenv("PATH");
  EXPECT_FALSE(program_on_path("tool"));
}

}  // namespace
}  // namespace quorvanta::platform
