/*
 * Runs loading and saving of the settings file inside a temporary directory. load_settings gives a
 * record, an optional notice and a store; queue_settings_save hands changed records to the store's
 * writer thread, which reports through the sink. A missing or good file gets a writer, damaged
 * content is moved aside and then gets one too, and a file that cannot be read or moved stays in
 * place with no writer. After a change is queued, the tests look at the file only once the writer
 * is joined or has reported.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "desktop/persist/settings_load.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"

namespace quorvanta::desktop::persist {
namespace {

using quorvanta::testing::read_file;
using quorvanta::testing::TempDir;

class SettingsStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path settings() const { return dir_ / "quorvanta/settings.json"; }
  // Creates the folder first, because a test may place a file before any load or save has made it.
  std::filesystem::path write(std::string_view text) const {
    std::filesystem::create_directories(dir_ / "quorvanta");
    return dir_.write("quorvanta/settings.json", text);
  }
  // Atomic because the sink counts on the writer's thread while the counter belongs to the test.
  std::atomic<int> failures_{0};
  // The returned callback keeps a pointer to the fixture, so a store that uses it must be gone
  // before the fixture is. The tests ensure this by keeping their stores as locals.
  SaveOutcomeSink sink() {
    return [this](bool saved) { failures_ += saved ? 0 : 1; };
  }
  TempDir dir_;
};

TEST_F(SettingsStoreTest, SettingsSurviveARestart) {
  {
    SettingsLoad first = load_settings(settings(), sink());
    // A missing file is the normal first start, not a failure, so there is nothing to tell the
    // user.
    EXPECT_FALSE(first.notice);
    EXPECT_FALSE(std::filesystem::exists(settings()));  // nothing written before a change
    SettingsRecord changed = first.record;
    changed.appearance = Appearance::Dark;
    // The result says whether a notice has to be shown now; with a running writer it is false.
    EXPECT_FALSE(queue_settings_save(first.store, changed));
    EXPECT_FALSE(queue_settings_save(first.store, changed));  // same snapshot: not sent again
  }  // the store joins its writer here
  SettingsLoad second = load_settings(settings(), sink());
  EXPECT_EQ(second.record.appearance, Appearance::Dark);
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"quorvanta"});
  // The mask leaves just the permission bits for owner, group and others, which must come to 0600:
  // nobody but the owner can read the settings.
  EXPECT_EQ(std::filesystem::status(settings()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(failures_, 0);
}

TEST_F(SettingsStoreTest, LastOfQuickChangesWins) {
  SettingsLoad load = load_settings(settings(), sink());
  SettingsRecord record = load.record;
  record.sound_effects = false;
  queue_settings_save(load.store, record);
  record.sound_effects = true;
  queue_settings_save(load.store, record);
  // Joining waits until the queued work is on disk; without it the read below would race with the
  // writer. The last record must win whether or not the first one was ever written.
  if (auto thread = close_settings_writer(load.store)) thread->join();
  EXPECT_NE(read_file(settings()).find("\"sound_effects\": true"), std::string::npos);
}

struct DamagedCase {
  const char* name;
  // Owns its text, since the too_large content is built at run time and has to outlive the table's
  // construction.
  std::string content;
};

// SettingsStoreTest already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DamagedSettingsTest : public SettingsStoreTest,
                            public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSettingsTest, MovedAsideWithNotice) {
  write(GetParam().content);
  SettingsLoad load = load_settings(settings(), sink());
  EXPECT_EQ(load.notice, std::string(kSettingsReadNotice));
  EXPECT_EQ(load.record, default_settings());
  EXPECT_FALSE(std::filesystem::exists(settings()));
  // The old content must survive byte for byte under the new name, so that nothing the user had is
  // lost.
  EXPECT_EQ(read_file(dir_ / "quorvanta/settings.json.bad"), GetParam().content);
  // The move has freed the settings name, so saving can go on without overwriting the damaged
  // file.
  EXPECT_TRUE(load.store.writer);
}

// An array and null are valid JSON but not objects. read_settings_fields alone would answer an
// array with defaults, while loading a file treats it as damage. The too_large row is one byte
// over the limit.
INSTANTIATE_TEST_SUITE_P(
    Contents, DamagedSettingsTest,
    ::testing::Values(DamagedCase{"malformed", "{\"appearance\":"}, DamagedCase{"array", "[]"},
                      DamagedCase{"null", "null"},
                      DamagedCase{"too_large", std::string(kSettingsReadLimit + 1, ' ')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, FileAtTheLimitIsRead) {
  std::string text = "{\"appearance\":\"light\"}";
  // Spaces after the closing brace are legal JSON, so the file reaches exactly the limit and still
  // parses. Together with the too_large row this fixes the limit as inclusive.
  text.resize(kSettingsReadLimit, ' ');
  write(text);
  SettingsLoad load = load_settings(settings(), sink());
  EXPECT_FALSE(load.notice);
  EXPECT_EQ(load.record.appearance, Appearance::Light);
}

TEST_F(SettingsStoreTest, BackupNamesAreTriedInOrderUntilExhausted) {
  write("{");
  dir_.write("quorvanta/settings.json.bad", "old");
  SettingsLoad load = load_settings(settings(), sink());
  EXPECT_EQ(read_file(dir_ / "quorvanta/settings.json.1.bad"), "{");

  write("{");
  // Takes all 128 backup names: settings.json.bad for 0, then settings.json.1.bad up to
  // settings.json.127.bad.
  for (int n = 0; n < 128; ++n) {
    dir_.write(n == 0 ? "quorvanta/settings.json.bad"
                      : "quorvanta/settings.json." + std::to_string(n) + ".bad",
               "x");
  }
  SettingsLoad stuck = load_settings(settings(), sink());
  EXPECT_TRUE(stuck.notice);
  // With no free name the damaged file cannot be moved, and a writer would replace its only copy,
  // so none is started.
  EXPECT_FALSE(stuck.store.writer);
  EXPECT_EQ(read_file(settings()), "{");
}

TEST_F(SettingsStoreTest, FolderNamedSettingsStaysAndNoWriterRuns) {
  std::filesystem::create_directories(settings());
  SettingsLoad load = load_settings(settings(), sink());
  EXPECT_TRUE(load.notice);
  EXPECT_FALSE(load.store.writer);
  EXPECT_TRUE(std::filesystem::is_directory(settings()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "quorvanta/settings.json.bad"));
}

class TransientReadTest : public SettingsStoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(TransientReadTest, LeavesTheFileAloneAndWritesNothing) {
  write(R"({"appearance":"dark"})");
  const int errnum = GetParam();
  // Replaces the function that reads the file, which gets the path and the size limit and returns
  // the content or an errno value. Errors like these say nothing about the content, so the good
  // file must not be treated as damaged.
  SettingsLoad load = load_settings(settings(), sink(), [errnum](const auto&, std::size_t) {
    return std::expected<std::string, int>(std::unexpected(errnum));
  });
  EXPECT_TRUE(load.notice);
  EXPECT_EQ(load.record, default_settings());
  EXPECT_FALSE(load.store.writer);
  SettingsRecord changed = load.record;
  changed.show_wheels = false;
  EXPECT_TRUE(queue_settings_save(load.store, changed));   // the notice, once
  changed.show_wheels = true;
  changed.sound_effects = false;
  // This record differs from the one before, so false here means the notice was already given, not
  // that a repeated record was skipped.
  EXPECT_FALSE(queue_settings_save(load.store, changed));
  EXPECT_EQ(read_file(settings()), R"({"appearance":"dark"})");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "quorvanta/settings.json.bad"));
}

INSTANTIATE_TEST_SUITE_P(Errnos, TransientReadTest, ::testing::Values(EACCES, EIO, EMFILE));

// The writer tells when its saves start failing and when one succeeds
// again: with a file where the folder should be every save fails (told
// once), once it is gone the next save writes (told), and with it back the
// saves fail again (told again).
TEST_F(SettingsStoreTest, SavesTellWhenTheyStartFailingAndWhenTheyWorkAgain) {
  const std::filesystem::path blocker = dir_ / "blocker";
  dir_.write("blocker", "a file where the folder should be");
  SettingsStore store;
  const std::filesystem::path path = blocker / "quorvanta/settings.json";
  std::mutex mutex;
  std::vector<bool> told;
  // Copies the list under the lock, because the writer's thread may be appending to it.
  const auto seen = [&] {
    std::lock_guard lock(mutex);
    return told;
  };
  // The record that queued changes are compared with, set before the writer starts because no load
  // has filled it here.
  store.last_sent = default_settings();
  start_settings_writer(store, path, [&](bool saved) {
    std::lock_guard lock(mutex);
    told.push_back(saved);
  });
  SettingsRecord record = store.last_sent;
  const auto change = [&] {
    // Flipping one value makes each record differ from the last one sent, so none is skipped as a
    // repeat.
    record.haptic_feedback = !record.haptic_feedback;
    EXPECT_FALSE(queue_settings_save(store, record));
  };
  for (int i = 0; i < 3; ++i) change();
  ASSERT_TRUE(quorvanta::testing::wait_until([&] { return !seen().empty(); }));
  EXPECT_EQ(seen(), std::vector<bool>{false});

  std::filesystem::remove(blocker);
  change();
  ASSERT_TRUE(quorvanta::testing::wait_until([&] { return seen().size() == 2; }));
  EXPECT_EQ(seen(), (std::vector<bool>{false, true}));
  EXPECT_EQ(load_settings(path, {}).record.haptic_feedback, record.haptic_feedback);

  // The successful save turned blocker into a folder with content, which plain remove would refuse
  // to delete.
  std::filesystem::remove_all(blocker);
  dir_.write("blocker", "back again");
  change();
  change();
  // Joined first, so that the outcomes of both changes are in before the list is compared; two
  // failures in a row must add a single false.
  if (auto thread = close_settings_writer(store)) thread->join();
  EXPECT_EQ(seen(), (std::vector<bool>{false, true, false}));
}

TEST_F(SettingsStoreTest, LeftoverTemporaryNameIsSkipped) {
  const std::filesystem::path path = settings();
  std::filesystem::create_directories(path.parent_path());
  // Each test runs in a fresh process, so the name counter starts at 0.
  for (int n = 0; n < 3; ++n) {
    dir_.write("quorvanta/settings.json." + std::to_string(::getpid()) + "-" +
                   std::to_string(n) + ".tmp",
               "leftover");
  }
  ASSERT_TRUE(save_settings(path, default_settings()));
  EXPECT_EQ(read_file(path), settings_file_text(default_settings()));
  // Three leftovers and the settings file make 4. Reusing a leftover would give 3, and leaving a
  // new temporary file behind would give 5.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            4);
}

TEST(SettingsPathTest, ChoosesTheConfigurationFolder) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::filesystem::path> expected;
  };
  // An absolute XDG_CONFIG_HOME wins; a relative or empty one is ignored in favour of .config
  // under the home folder. Without an absolute home there is no path at all.
  const std::vector<Case> cases = {
      {"/x", "/h", "/x/quorvanta/settings.json"},
      {"rel", "/h", "/h/.config/quorvanta/settings.json"},
      {"", "/h", "/h/.config/quorvanta/settings.json"},
      {std::nullopt, "rel", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto env = [&](const char* name) {
      return std::string_view(name) == "XDG_CONFIG_HOME" ? c.xdg : c.home;
    };
    EXPECT_EQ(settings_path(env), c.expected);
  }
}

}  // namespace
}  // namespace quorvanta::desktop::persist
