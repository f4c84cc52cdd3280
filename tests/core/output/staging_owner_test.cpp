// The owner a staged name records, and the sweep of the staging of killed
// jobs: only names of ours whose process is gone go.
#include "core/output/staging_owner.h"
#include "core/output/staging.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

// The owner tag of a process that is gone: a child that has ended.
std::string gone_owner_tag() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return "-" + std::to_string(child) + "-12345";
}

TEST(StagingOwnerTest, OnlyTheExactTaggedFormRecordsAnOwner) {
  struct Case {
    const char* name;
    std::optional<StagingOwner> owner;
  };
  const Case cases[] = {
      {".quorvanta-Ab3dE9-4242-987654", StagingOwner{4242, 987654}},
      {".quorvanta-Ab3dE9", std::nullopt},                 // untagged: an older or foreign name
      {".quorvanta-Ab3dE9-4242", std::nullopt},            // no start time
      {".quorvanta-Ab3dE9-4242-98x", std::nullopt},        // damaged start time
      {".quorvanta-Ab3dE9-0-5", std::nullopt},             // no such process id
      {".quorvanta-Ab3dE9-042-5", std::nullopt},           // not the way we write numbers
      {".quorvanta-Ab3d_9-4242-5", std::nullopt},          // not our alphabet
      {".quorvanta-Ab3dE-4242-5", std::nullopt},           // five random characters
      {".quorvanta-office-Ab3dE9-4242-5", std::nullopt},   // another kind of working folder
      {"quorvanta-Ab3dE9-4242-5", std::nullopt},           // not hidden
      {".quorvanta-Ab3dE9-4242-5.jpg", std::nullopt},      // anything after the tag
  };
  for (const Case& c : cases) {
    EXPECT_EQ(staged_name_owner(c.name), c.owner) << c.name;
  }
  const auto own = staged_name_owner(".quorvanta-Ab3dE9" + staging_owner_tag());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->pid, ::getpid());
  EXPECT_TRUE(staging_owner_alive(*own));
}

TEST(StagingOwnerTest, AProcessIsTheOwnerOnlyWithItsOwnStartTime) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto start = process_start_time(child);
  ASSERT_TRUE(start.has_value());
  EXPECT_TRUE(staging_owner_alive(StagingOwner{child, *start}));
  EXPECT_FALSE(staging_owner_alive(StagingOwner{child, *start + 1})) << "a reused id is not the owner";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_start_time(child).has_value());
  EXPECT_FALSE(staging_owner_alive(StagingOwner{child, *start}));
}

TEST(StagingOwnerTest, TheSweepRemovesOnlyTheStagingOfGoneProcesses) {
  testing::TempDir dir;
  const std::string gone = gone_owner_tag();
  const std::string live = staging_owner_tag();

  std::filesystem::create_directories(dir / (".quorvanta-Stal01" + gone) / "deep");
  std::ofstream(dir / (".quorvanta-Stal01" + gone) / "deep" / "part.bin") << "partial";
  std::ofstream(dir / (".quorvanta-Stal02" + gone)) << "a staged file";
  std::filesystem::create_directory(dir / (".quorvanta-Live01" + live));
  std::filesystem::create_directory(dir / ".quorvanta-Lookal");
  std::filesystem::create_directory(dir / (".quorvanta-office-Abcdef" + gone));
  std::filesystem::create_directory(dir / "kept");
  std::ofstream(dir / "kept" / "photo.jpg") << "mine";
  // A link named like stale staging: the link may go or stay, never what
  // it points to.
  std::filesystem::create_directory_symlink(dir / "kept", dir / (".quorvanta-Stal03" + gone));

  sweep_stale_staging(dir.path());
  std::vector<std::string> names = dir.listing();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {".quorvanta-Live01" + live, ".quorvanta-Lookal",
                                       ".quorvanta-Stal03" + gone, ".quorvanta-office-Abcdef" + gone, "kept"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(testing::read_file(dir / "kept" / "photo.jpg"), "mine");
}

// A job's working folder in a destination (the Office and document helper
// folders) is named as staging is, so that the sweep that follows a killed
// job takes it too; making one sweeps the folder first, with the same rule.
TEST(StagingOwnerTest, AWorkingFolderIsNamedAsStagingAndSweepsTheFolderFirst) {
  testing::TempDir dir;
  const std::string gone = gone_owner_tag();
  const std::string stale = ".quorvanta-Stal01" + gone;
  const std::string live = ".quorvanta-Live01" + staging_owner_tag();
  std::filesystem::create_directories(dir / stale / "profile");
  std::filesystem::create_directory(dir / live);
  std::filesystem::create_directory(dir / (".quorvanta-office-Abcdef" + gone));  // not a name we give

  std::vector<std::string> names;
  {
    auto folder = create_owned_working_folder(dir.path());
    ASSERT_TRUE(folder.has_value()) << folder.error().message();
    const std::string name = folder->path().filename().native();
    EXPECT_EQ(staged_name_owner(name), staged_name_owner(".quorvanta-Abcdef" + staging_owner_tag())) << name;
    EXPECT_EQ(folder->path().parent_path(), dir.path());
    names = dir.listing();
    std::erase(names, name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".quorvanta-Live01" + staging_owner_tag(),
                                             ".quorvanta-office-Abcdef" + gone}));
  EXPECT_EQ(dir.listing().size(), 2u) << "the working folder goes with its job";
}

}  // namespace
}  // namespace quorvanta::core
