// The autostart entry under a private XDG_CONFIG_HOME: its text, how entries
// are read, switching it on and off, and files that belong to someone else.
#include "platform/autostart/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/autostart/autostart_entry.h"
#include "platform/files/syscalls.h"
#include "tests/platform/files/fault_syscalls.h"
#include "tests/platform/trash/trash_env.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

const std::string kExe = "/opt/Quorvanta/bin/quorvanta-desktop";

std::string entry_for(std::string_view exec_line) {
  return "[Desktop Entry]\nType=Application\nName=Quorvanta\nExec=" + std::string(exec_line) +
         "\nX-GNOME-Autostart-enabled=true\nX-Quorvanta-Managed=true\n";
}

TEST(AutostartText, SixLinesWithTheProgramQuotedAndEscaped) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/Quorvanta/bin/quorvanta-desktop", "\"/opt/Quorvanta/bin/quorvanta-desktop\""},
      {"/home/u/My Apps/q", "\"/home/u/My Apps/q\""},
      {"/a\"b", "\"/a\\\\\"b\""},
      {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
      {"/100%", "\"/100%%\""},
      {"/back\\slash", "\"/back\\\\\\\\slash\""},
      {"/été", "\"/été\""},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_entry_text(c.path).value(), entry_for(c.exec)) << c.path;
}

TEST(AutostartText, RefusesPathsAnEntryCannotHold) {
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {"", "The executable path must be absolute"},
      {"bin/q", "The executable path must be absolute"},
      {"/a\nb", "The executable path cannot be represented in a desktop entry"},
      {"/a\x7f", "The executable path cannot be represented in a desktop entry"},
      {"/a\xc2\x85", "The executable path cannot be represented in a desktop entry"},
      {"/a\xff", "The executable path cannot be represented in a desktop entry"},
      {"/a=b", "The executable path for the desktop Exec entry must not contain '='"},
  };
  for (const auto& c : cases) {
    const auto text = autostart_entry_text(c.path);
    ASSERT_FALSE(text) << c.path;
    EXPECT_EQ(text.error().message(), c.message);
    EXPECT_EQ(text.error().kind(), core::IoErrorKind::InvalidInput);
  }
}

// An installed copy starts through its launcher in bin/, the path packages
// keep; a build tree or any other layout starts the executable itself.
TEST(AutostartProgram, InstalledCopiesStartThroughTheirLauncher) {
  const quorvanta::testing::TempDir tmp;
  const fs::path bundle = tmp / "usr/lib/quorvanta";
  fs::create_directories(bundle);
  fs::create_directories(tmp / "usr/bin");
  fs::create_directories(tmp / "build/bin");
  for (const fs::path& file : {bundle / "quorvanta-desktop", bundle / "other", tmp / "build/bin/quorvanta-desktop"}) {
    std::ofstream(file) << "program";
  }
  fs::create_symlink("../lib/quorvanta/quorvanta-desktop", tmp / "usr/bin/quorvanta-desktop");
  fs::create_symlink("../lib/quorvanta/quorvanta-desktop", tmp / "usr/bin/other");
  const struct {
    fs::path executable;
    fs::path started;
  } cases[] = {
      {bundle / "quorvanta-desktop", tmp / "usr/bin/quorvanta-desktop"},
      {bundle / "other", bundle / "other"},  // bin/other is another program
      {bundle / "missing", bundle / "missing"},
      {tmp / "build/bin/quorvanta-desktop", tmp / "build/bin/quorvanta-desktop"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_program_path(c.executable), c.started) << c.executable;
}

TEST(AutostartText, ValuesComeFromTheDesktopEntryGroupOnly) {
  const struct {
    const char* text;
    std::optional<std::string> value;
  } cases[] = {
      {"[Desktop Entry]\nX=1\n", "1"},
      {"[Desktop Entry]\r\nX=1\r\n", "1"},
      {"[Desktop Entry]\nX= 1 \n", " 1 "},
      {"[Desktop Entry]\nX=a=b\n", "a=b"},
      {"X=1\n[Desktop Entry]\n", std::nullopt},
      {"[Other]\nX=1\n", std::nullopt},
      {"[Desktop Entry]\nX=1\nX=1\n", std::nullopt},
      {"[Desktop Entry]\nX=1\n[Other]\nX=2\n", "1"},
      {"[Desktop Entry]\nX=1\n[Desktop Entry]\nX=2\n", std::nullopt},
      {"[Desktop Entry]\n X=1\nx=2\n", std::nullopt},
      {"[Desktop Entry]\nX\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_entry_value(c.text, "X"), c.value) << c.text;
}

TEST(AutostartText, OutdatedUnlessOursEnabledAndCurrent) {
  const std::string current = autostart_entry_text(kExe).value();
  const struct {
    const char* name;
    std::string text;
    bool outdated;
  } cases[] = {
      {"current", current, false},
      {"hidden", current + "Hidden=true\n", true},
      {"hidden false", current + "Hidden=false\n", false},
      {"disabled", entry_for("\"" + kExe + "\"").replace(current.find("enabled=true") + 8, 4, "false"), true},
      {"program moved", entry_for("\"/usr/bin/quorvanta-desktop\""), true},
      {"managed twice", current + "X-Quorvanta-Managed=true\n", true},
      {"managed outside the group",
       "[Desktop Entry]\nType=Application\nExec=\"" + kExe + "\"\nX-GNOME-Autostart-enabled=true\n[X]\n"
       "X-Quorvanta-Managed=true\n",
       true},
      {"another type", entry_for("\"" + kExe + "\"").replace(21, 11, "Link"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_entry_outdated(c.text, kExe), c.outdated) << c.name;
}

class AutostartFiles : public ::testing::Test {
 protected:
  fs::path folder() const { return tmp / "config/autostart"; }
  fs::path entry() const { return folder() / "quorvanta.desktop"; }
  std::vector<std::string> hidden_leftovers() const {
    std::vector<std::string> names;
    if (!fs::exists(folder())) return names;
    for (const auto& e : fs::directory_iterator(folder())) {
      if (e.path().filename().string().starts_with(".quorvanta-login-")) names.push_back(e.path().filename());
    }
    return names;
  }

  quorvanta::testing::TempDir tmp;
  ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").string()};
};

TEST_F(AutostartFiles, EnableWritesTheEntryAndDisableRemovesIt) {
  ASSERT_EQ(set_launch_at_login_for(true, kExe).value(), false);
  EXPECT_EQ(read_file(entry()), autostart_entry_text(kExe).value());
  EXPECT_FALSE(launch_at_login_inactive_for(kExe));
  EXPECT_TRUE(launch_at_login_inactive_for("/elsewhere/quorvanta-desktop"));
  // Enabling again rewrites our entry in place.
  ASSERT_EQ(set_launch_at_login_for(true, kExe).value(), false);
  EXPECT_TRUE(hidden_leftovers().empty());

  ASSERT_EQ(set_launch_at_login_for(false, kExe).value(), true);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(hidden_leftovers().empty());
  EXPECT_TRUE(launch_at_login_inactive_for(kExe));
}

TEST_F(AutostartFiles, DisablingWithoutAFolderCreatesNothing) {
  ASSERT_EQ(set_launch_at_login_for(false, kExe).value(), true);
  EXPECT_FALSE(fs::exists(tmp / "config"));
}

TEST_F(AutostartFiles, AnotherApplicationsFileIsNeverTouched) {
  const std::string foreign = "[Desktop Entry]\nType=Application\nExec=other\nX-Quorvanta-Managed=false\n";
  write_file(entry(), foreign);
  for (const bool enable : {true, false}) {
    const auto result = set_launch_at_login_for(enable, kExe);
    ASSERT_FALSE(result);
    EXPECT_EQ(autostart_error_text(result.error()),
              std::string(enable ? "Enable" : "Disable") + " launch at login (" + entry().string() +
                  "): The autostart file belongs to another application; it was left unchanged");
    EXPECT_EQ(result.error().cause.kind(), core::IoErrorKind::AlreadyExists);
    EXPECT_EQ(read_file(entry()), foreign);
  }
  EXPECT_TRUE(hidden_leftovers().empty());
}

TEST_F(AutostartFiles, OnlySmallRegularFilesAreRead) {
  fs::create_directories(folder());
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"65537 bytes", [&] { write_file(entry(), entry_for("x") + std::string(65537 - entry_for("x").size(), '#')); }},
      {"a link", [&] { write_file(tmp / "target", entry_for("x")); fs::create_symlink(tmp / "target", entry()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(entry());
    c.arrange();
    const auto result = set_launch_at_login_for(true, kExe);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().cause.message(), "The autostart entry is not a small regular file");
    EXPECT_TRUE(launch_at_login_inactive_for(kExe));
  }
}

TEST_F(AutostartFiles, TakenTemporaryNamesLeaveTheOldEntryUntouched) {
  ASSERT_TRUE(set_launch_at_login_for(true, "/old/quorvanta-desktop"));
  const std::string old = read_file(entry());
  // The next 64 names this process would use.
  const std::string probe = autostart_temporary_name();
  const std::string prefix = probe.substr(0, probe.rfind('-') + 1);
  const std::uint64_t next = std::stoull(probe.substr(prefix.size())) + 1;
  for (std::uint64_t i = 0; i < 64; ++i) write_file(folder() / (prefix + std::to_string(next + i) + ".tmp"), "");
  const auto result = set_launch_at_login_for(true, kExe);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause.message(), "Could not reserve a temporary autostart file");
  EXPECT_EQ(result.error().cause.kind(), core::IoErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(entry()), old);
}

TEST_F(AutostartFiles, AForeignFileSwappedInBeforeRemovalIsPutBack) {
  ASSERT_TRUE(set_launch_at_login_for(true, kExe));
  const std::string foreign = "[Desktop Entry]\nType=Application\nExec=other\n";
  testing::FaultSyscalls table;
  bool swapped = false;
  // Just before the managed entry moves into quarantine another program puts
  // its own file under the name.
  table.before = [&](std::string_view call, std::string_view) {
    if (call != "renameat2" || swapped) return;
    swapped = true;
    write_file(folder() / "foreign.new", foreign);
    fs::rename(folder() / "foreign.new", entry());
  };
  std::expected<bool, AutostartError> result;
  {
    ScopedSyscalls installed(table);
    result = set_launch_at_login_for(false, kExe);
  }
  ASSERT_TRUE(swapped);
  ASSERT_FALSE(result);
  const std::string text = result.error().cause.message();
  EXPECT_TRUE(text.ends_with("; a foreign autostart file was left in place")) << text;
  EXPECT_EQ(read_file(entry()), foreign);
  EXPECT_TRUE(hidden_leftovers().empty());
}

TEST(AutostartPath, ComesFromTheConfigurationFolder) {
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(autostart_entry_path().value(), "/cfg/autostart/quorvanta.desktop");
  ScopedEnv relative("XDG_CONFIG_HOME", "cfg");
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(autostart_entry_path().value(), "/home/u/.config/autostart/quorvanta.desktop");
  ScopedEnv no_home("HOME", "relative");
  const auto none = autostart_entry_path();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "No absolute configuration or home directory is available");
  EXPECT_EQ(none.error().kind(), core::IoErrorKind::NotFound);
  const auto failed = set_launch_at_login_for(true, kExe);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, "autostart configuration");
}

}  // namespace
}  // namespace quorvanta::platform
