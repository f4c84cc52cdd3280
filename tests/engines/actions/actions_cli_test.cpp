// The file actions through the built quorvanta, as a user runs them: checksum
// files that sha256sum accepts, paths and files on the clipboard of a private
// Xvfb (read back with xclip after the tool ended), and terminals started
// through a fake x-terminal-emulator.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::run_cli;

// Gives back only what the command prints on stdout. The exit status from pclose is dropped, so a
// caller who needs errors or the status puts them into the text with `2>&1` and `echo status=$?`.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

// Sorted because directory_iterator returns entries in no fixed order, and callers compare two
// listings with ==. Hidden names are included, which the search for ".quorvanta-" leftovers
// depends on.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ActionsCli, ChecksumFilesThatSha256sumAccepts) {
  quorvanta::testing::TempDir tmp;
  const fs::path dir = tmp.path();
  tmp.write("a.txt", "alpha\n");
  fs::create_directory(dir / "sub");
  // A backslash and a line feed are the characters sha256sum escapes in a checksum file. Written
  // raw, the line feed would split its entry over two lines and the check below would fail.
  tmp.write("sub/back\\slash.txt", "b");
  tmp.write("sub/line\nfeed.txt", "c");
  // Skipped and counted in a note, not hashed. That leaves three files: a.txt and the two oddly
  // named ones in sub.
  tmp.write("sub/.hidden", "h");
  const std::vector<std::string> args = {"run", "action.checksums", "--out-dir", dir.string(), (dir / "a.txt").string(),
                                         (dir / "sub").string()};
  const auto first = run_cli(args, dir, {"DISPLAY"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.out.find("note: Skipped 1 hidden files and links"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("note: SHA-256 of 3 files"), std::string::npos) << first.out;
  ASSERT_TRUE(fs::exists(dir / "checksums.sha256"));
  // The names in the file are relative, so sha256sum has to run in the folder that holds it. The
  // echoed status is the verdict, since shell() returns text only.
  EXPECT_NE(shell("cd '" + dir.string() + "' && sha256sum -c checksums.sha256 2>&1; echo status=$?").find("status=0"),
            std::string::npos);
  // Kept to show that the second run, which finds this name taken, leaves the first file as it
  // was.
  const std::string before = quorvanta::testing::read_file(dir / "checksums.sha256");

  std::vector<std::string> json = args;
  json.push_back("--json");
  // The same inputs again: a.txt and sub, not their parent folder. The checksum file from the
  // first run therefore isn't hashed and the count stays at 3.
  const auto second = run_cli(json, dir, {"DISPLAY"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.out.find("\"message\": \"SHA-256 of 3 files\""), std::string::npos) << second.out;
  // The number goes before the extension when the plain name is taken.
  EXPECT_TRUE(fs::exists(dir / "checksums 2.sha256"));
  EXPECT_EQ(quorvanta::testing::read_file(dir / "checksums.sha256"), before);
}

TEST(ActionsCli, FailedChecksumsLeaveNothingBehind) {
  // `arrange` builds the tree for a case inside a fresh folder and returns the inputs to select.
  // `detail` is the part of the message that tells this refusal from the others.
  const struct {
    const char* name;
    std::function<std::vector<std::string>(const fs::path&)> arrange;
    const char* detail;
  } cases[] = {
      {"a pipe in a folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "sub");
         // An ordinary file beside the pipe gives the run something it could hash, so the refusal
         // has to cover the whole selection and not just the pipe.
         std::ofstream(dir / "sub/a.txt") << "a";
         ::mkfifo((dir / "sub/pipe").c_str(), 0600);
         return std::vector<std::string>{(dir / "sub").string()};
       },
       "expected a regular file or folder"},
      {"an input outside the folder",
       [](const fs::path& dir) {
         // The loop below saves to "out" whenever that folder exists. Creating it here is what
         // puts a.txt outside the output folder.
         fs::create_directory(dir / "out");
         std::ofstream(dir / "a.txt") << "a";
         return std::vector<std::string>{(dir / "a.txt").string()};
       },
       "can only be saved in the folder that holds them or a folder above it"},
      {"10,001 files",
       [](const fs::path& dir) {
         fs::create_directory(dir / "many");
         // Counts from 0 to 10000 inclusive, which makes 10,001 empty files. Each temporary stream
         // creates its file and closes it at once, so no descriptors pile up.
         for (int i = 0; i <= 10000; ++i) std::ofstream(dir / "many" / std::to_string(i));
         return std::vector<std::string>{(dir / "many").string()};
       },
       "selection exceeds the file limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvanta::testing::TempDir tmp;
    std::vector<std::string> inputs = c.arrange(tmp.path());
    // Only the second case creates "out"; the others save into the temporary folder itself, above
    // their inputs, so the location can't be what fails them.
    const fs::path out = fs::exists(tmp / "out") ? tmp / "out" : tmp.path();
    std::vector<std::string> args = {"run", "action.checksums", "--out-dir", out.string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const auto run = run_cli(args, tmp.path(), {"DISPLAY"});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE((run.out + run.err).find(c.detail), std::string::npos) << run.out << run.err;
    // Looks for a finished checksum file as well as a hidden working file, as either would mean
    // that a failed run left something behind.
    for (const std::string& name : listing(out)) {
      EXPECT_FALSE(name.ends_with(".sha256") || name.starts_with(".quorvanta-")) << name;
    }
  }
}

// A checksum file names its files from its own folder: saved in a folder
// above the files it is one that sha256sum -c run there accepts; a folder
// beside them is refused before any work with where the file can go.
TEST(ActionsCli, AChecksumFileGoesWhereItsNamesReachTheFiles) {
  quorvanta::testing::TempDir tmp;
  const fs::path dir = tmp.path();
  fs::create_directories(dir / "photos/2026");
  fs::create_directory(dir / "other");
  tmp.write("photos/2026/a.jpg", "alpha");
  tmp.write("photos/b.jpg", "beta");
  struct Case {
    const char* name;
    fs::path out_dir;
    bool accepted;
  };
  // The two photos lie in photos/2026 and photos, so photos is the deepest folder holding both.
  // photos/2026 is refused although it holds a.jpg, because b.jpg lies outside it.
  const Case cases[] = {
      {"the files' folder", dir / "photos", true},
      {"a folder above", dir, true},
      {"a folder beside", dir / "other", false},
      {"a folder below", dir / "photos/2026", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the run, so a refused case can show that its folder gained and lost nothing.
    const std::vector<std::string> before = listing(c.out_dir);
    const auto run = run_cli({"run", "action.checksums", (dir / "photos/2026/a.jpg").string(),
                              (dir / "photos/b.jpg").string(), "--out-dir", c.out_dir.string()},
                             dir, {"DISPLAY"});
    if (!c.accepted) {
      // The exact status is part of this check: this refusal ends with 2, where other tests here
      // accept any nonzero status.
      EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
      EXPECT_NE(run.err.find("can only be saved in the folder that holds them or a folder above it; "),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("Leave out --out-dir, or choose a folder that holds every selected file."),
                std::string::npos)
          << run.err;
      EXPECT_EQ(listing(c.out_dir), before);
      continue;
    }
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(shell("cd '" + c.out_dir.string() + "' && sha256sum -c checksums.sha256 2>&1; echo status=$?")
                  .find("status=0"),
              std::string::npos);
    // Puts the tree back as it was, so the next case starts with just the two photos and finds the
    // name checksums.sha256 free.
    fs::remove(c.out_dir / "checksums.sha256");
  }
}

TEST(ActionsCli, EnginesSayWhatIsMissing) {
  quorvanta::testing::TempDir tmp;
  // `PATH=` leaves an empty search path, so no terminal program can be found. The clipboard
  // message expected below depends on DISPLAY being unset in the tool's environment.
  const auto run = run_cli({"engines"}, tmp.path(), {"DISPLAY", "WAYLAND_DISPLAY", "PATH="});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Native file actions"), std::string::npos);
  EXPECT_NE(run.out.find("AirDrop is only on Mac"), std::string::npos);
  EXPECT_NE(run.out.find("No terminal found on PATH or configured"), std::string::npos);
  EXPECT_NE(run.out.find("No clipboard is available in this session: $DISPLAY variable not set"), std::string::npos);
  // With the same bare environment, the operations that need neither clipboard nor terminal must
  // still be listed, while action.copy_path must drop out.
  const auto available = run_cli({"operations", "--available"}, tmp.path(), {"DISPLAY", "WAYLAND_DISPLAY", "PATH="});
  for (const char* id : {"action.checksums", "action.floating_shelf", "tool.image.duplicates"}) {
    EXPECT_NE(available.out.find(id), std::string::npos) << id;
  }
  EXPECT_EQ(available.out.find("action.copy_path"), std::string::npos);
}

class ActionsCliX11 : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a display that didn't start is
  // reported once with its own error and not as a wrong paste.
  void SetUp() override { ASSERT_TRUE(xvfb.ok()) << xvfb.error(); }
  // Asks the clipboard owner for one target type. The timeout bounds the wait for an owner that
  // never answers, and `2>&1` makes an xclip error show up in the failed comparison.
  std::string paste(const std::string& type) {
    return shell("DISPLAY=" + xvfb.display() + " timeout 10 xclip -selection clipboard -t '" + type + "' -o 2>&1");
  }
  std::vector<std::string> env() { return {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY"}; }

  quorvanta::testing::Xvfb xvfb;
  quorvanta::testing::TempDir tmp;
};

TEST_F(ActionsCliX11, CopyPathPutsTheTextThatOutlivesTheTool) {
  // Each file holds its own name, but only the paths matter here: the clipboard is expected to
  // carry text and not contents.
  for (const char* name : {"a", "b", "c"}) tmp.write(name, name);
  const auto run = run_cli({"run", "action.copy_path", "a", "b", "c"}, tmp.path(), env());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string dir = fs::canonical(tmp.path()).string();
  // Relative arguments come back as absolute paths, joined by line feeds with none after the last.
  // They are spelled as tmp.path() gives them; the file list in the next test is compared with the
  // canonical folder.
  const std::string text = tmp.path().string() + "/a\n" + tmp.path().string() + "/b\n" + tmp.path().string() + "/c";
  EXPECT_EQ(paste("UTF8_STRING"), text);
  // Both notes stand in one string, so the search also checks that they follow each other in this
  // order.
  const std::string notes = "note: Copied 3 paths to the clipboard.\nnote: Clipboard content may disappear when the process exits.\n";
  EXPECT_NE((run.out + run.err).find(notes), std::string::npos) << run.out << run.err;

  // The byte 0xFF occurs nowhere in valid UTF-8. Linux accepts it in a file name, but the path
  // can't become UTF8_STRING text.
  tmp.write(std::string("bad\xff"), "x");
  const auto bad = run_cli({"run", "action.copy_path", std::string("bad\xff")}, tmp.path(), env());
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE((bad.out + bad.err).find("path cannot be represented as Unicode clipboard text"), std::string::npos);
  EXPECT_EQ(paste("UTF8_STRING"), text);  // the old content stays
}

TEST_F(ActionsCliX11, CopyPlacesFilesAsAFileManagerPastesThem) {
  tmp.write("a b.jpg", "x");
  fs::create_directory(tmp / "dir");
  const auto run = run_cli({"run", "action.copy", "a b.jpg", "dir"}, tmp.path(), env());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string dir = fs::canonical(tmp.path()).string();
  // The URI list is percent-encoded, so "a b.jpg" becomes a%20b.jpg. The folder appears as a plain
  // URI with no slash at its end.
  EXPECT_EQ(paste("text/uri-list"), "file://" + dir + "/a%20b.jpg\nfile://" + dir + "/dir");
  EXPECT_NE((run.out + run.err).find("Copied 2 items to the clipboard."), std::string::npos);
}

TEST(ActionsCliTerminal, OneTerminalPerFolderAtMostFour) {
  quorvanta::testing::TempDir tmp;
  fs::create_directory(tmp / "bin");
  const fs::path log = tmp / "terminals.log";
  // Each start appends its working directory as one line, so the log shows both how many terminals
  // were opened and where.
  tmp.write("bin/x-terminal-emulator", "#!/bin/sh\npwd >> '" + log.string() + "'\n");
  fs::permissions(tmp / "bin/x-terminal-emulator", fs::perms::owner_all);
  // The fake's folder comes first, so it wins over an x-terminal-emulator installed on the
  // machine.
  const std::vector<std::string> env = {"PATH=" + (tmp / "bin").string() + ":/usr/bin:/bin", "DISPLAY"};
  fs::create_directory(tmp / "photos");
  std::vector<std::string> args = {"run", "action.open_terminal"};
  // Eight files in one folder must lead to a single terminal: the limit of four counts folders,
  // not selected items.
  for (int i = 0; i < 8; ++i) {
    tmp.write("photos/" + std::to_string(i) + ".jpg", "x");
    args.push_back((tmp / "photos" / (std::to_string(i) + ".jpg")).string());
  }
  const auto eight = run_cli(args, tmp.path(), env);
  ASSERT_EQ(eight.exit_code, 0) << eight.out << eight.err;
  // The terminal may still be starting when the tool has ended. This waits up to 100 times 20 ms,
  // or 2 seconds, for the log; the pause after it gives a surplus terminal time to add its line.
  for (int i = 0; i < 100 && !fs::exists(log); ++i) ::usleep(20000);
  ::usleep(100000);
  // Comparing the whole log catches a second line as well as a wrong folder.
  EXPECT_EQ(quorvanta::testing::read_file(log), fs::canonical(tmp / "photos").string() + "\n");

  // From here on no terminal may start, so the mere presence of the log would show that one did.
  fs::remove(log);
  std::vector<std::string> five = {"run", "action.open_terminal"};
  // Five separate folders, one more than the limit.
  for (int i = 0; i < 5; ++i) {
    fs::create_directory(tmp / ("f" + std::to_string(i)));
    five.push_back((tmp / ("f" + std::to_string(i))).string());
  }
  const auto too_many = run_cli(five, tmp.path(), env);
  EXPECT_NE(too_many.exit_code, 0);
  EXPECT_NE((too_many.out + too_many.err).find("Select at most 4 folders"), std::string::npos);

  fs::create_directory_symlink(tmp / "photos", tmp / "photos-link");
  const auto link = run_cli({"run", "action.open_terminal", (tmp / "photos-link").string()}, tmp.path(), env);
  EXPECT_NE(link.exit_code, 0);
  EXPECT_NE((link.out + link.err).find("source changed since selection"), std::string::npos);
  ::usleep(200000);
  // One check for both refusals, neither the five folders nor the link. It comes after a pause
  // because a terminal started by mistake would write its line late.
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace quorvanta
