/*
 * Checks the staging that a job holds in its destination before publication: names, modes, limits,
 * and removal when the owner is dropped. Staged files and folders come from context(), and each
 * later output path is registered with validate_staged_manifest before it is written. Blocks in
 * braces end the life of the staged objects, so the checks after them see what removal left. The
 * manifest tests share one lazily staged folder.
 */
#include "core/output/staging.h"

#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "core/output/staging_owner.h"
#include "platform/files/unique_fd.h"
#include "tests/core/output/output_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;

class StagingTest : public testing::OutputFixture {};

// Uses lstat so that a link would show its own mode and not that of its target. The mask keeps the
// set-id and sticky bits, so an unexpected one fails the comparison.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST_F(StagingTest, StagedFileTakesTheModeAllInputsShare) {
  add_input("a.jpg", "a", 0644);
  add_input("b.jpg", "b", 0640);
  auto staged = stage_output_file(context(), "png");
  ASSERT_TRUE(staged) << error_text(staged.error());
  // Only bits that both inputs have remain: 0644 and 0640 give 0640.
  EXPECT_EQ(mode_of(staged->file.path()), 0640U);
  EXPECT_EQ(staged->format, "png");
  // Staging beside the final name keeps both in one folder, where a rename can publish the file.
  EXPECT_EQ(staged->file.path().parent_path(), dir_.path());
  const std::string name = staged->file.path().filename();
  // Six random characters, then this process as the owner.
  EXPECT_EQ(name.size(), std::string(".quorvanta-").size() + 6 + staging_owner_tag().size());
  EXPECT_TRUE(name.starts_with(".quorvanta-"));
  EXPECT_EQ(staged_name_owner(name), (StagingOwner{::getpid(), *process_start_time(::getpid())}));
  // A folder adds execute where there is read, so 0640 becomes 0750.
  EXPECT_EQ(inherited_output_mode(plan_.inputs, InheritedFor::Folder), 0750U);
}

TEST_F(StagingTest, UnreadableOrAbsentInputsCountAsOwnerOnly) {
  // With no inputs there is nothing to inherit, and the mode is owner-only.
  EXPECT_EQ(inherited_output_mode({}, InheritedFor::File), 0600U);
  add_input("a.jpg", "a", 0666);
  // This input has no file to read a mode from and counts as 0600, which cuts the 0666 of the
  // other one down to 0600.
  IntakeRecord gone;
  gone.path = dir_ / "gone.jpg";
  plan_.inputs.push_back(gone);
  EXPECT_EQ(inherited_output_mode(plan_.inputs, InheritedFor::File), 0600U);
  EXPECT_EQ(inherited_output_mode(plan_.inputs, InheritedFor::Folder), 0700U);
}

TEST_F(StagingTest, DroppedStagingEntriesLeaveNothingBehind) {
  add_input("a.jpg");
  {
    auto file = stage_output_file(context(), "png");
    auto folder = stage_output_directory(context());
    ASSERT_TRUE(file && folder);
    // The folder stays private while it is filled. The mode inherited from the 0644 input would be
    // 0755.
    EXPECT_EQ(mode_of(folder->root()), 0700U);
    auto target = validate_staged_manifest(*folder, "sub/x.png", "png", BuiltInValidator{});
    ASSERT_TRUE(target);
    // Gives the staged folder some content, so its removal has to be recursive.
    std::filesystem::create_directories(target->parent_path());
    EXPECT_EQ(staging_entries().size(), 2U);
  }
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"a.jpg"}));
}

// The destination is renamed while the job holds its staging, and a new
// folder takes its old name: the dropped staging goes from the renamed
// folder, and nothing at the old name is touched.
TEST_F(StagingTest, DroppedStagingGoesFromARenamedDestination) {
  add_input("a.jpg");
  // A sibling of the fixture's folder and not inside it, so the test removes it itself at the end.
  const std::filesystem::path renamed = dir_.path().string() + "-renamed";
  const std::filesystem::path sub = dir_ / "sub";
  std::filesystem::create_directory(sub);
  {
    auto file = stage_output_file(context(), "png");
    auto folder = stage_output_directory(context());
    auto working = create_owned_working_folder(dir_.path());
    // This one lies a level deeper and has another prefix, so it is not among the three staging
    // entries counted below.
    auto nested = create_private_temp_folder(&sub, "work-");
    ASSERT_TRUE(file && folder && working && nested);
    auto target = validate_staged_manifest(*folder, "deep/x.png", "png", BuiltInValidator{});
    ASSERT_TRUE(target);
    std::filesystem::create_directories(target->parent_path());
    std::ofstream(*target) << "x";
    std::ofstream(working->path() / "profile.txt") << "x";
    std::ofstream(nested->path() / "inner.txt") << "x";
    ASSERT_EQ(staging_entries().size(), 3U);
    std::filesystem::rename(dir_.path(), renamed);
    // Creates the old destination again together with its "sub", so the old paths lead to real
    // folders that the job does not own.
    std::filesystem::create_directories(sub);
    // What stands at the old names now is not the job's.
    std::ofstream(dir_.path() / file->file.path().filename()) << "someone else's";
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(renamed)) {
    left.push_back(entry.path().lexically_relative(renamed));
  }
  std::sort(left.begin(), left.end());
  // "sub" is empty, so the nested working folder was also removed from the renamed tree.
  EXPECT_EQ(left, (std::vector<std::string>{"a.jpg", "sub"}));
  // The file placed under the staged file's old name is still there. Removal by remembered path
  // would have deleted it and left the real staging behind.
  EXPECT_EQ(staging_entries().size(), 1U);
  std::filesystem::remove_all(renamed);
}

TEST_F(StagingTest, DeadlineOrCancellationBeforeStagingCreatesNothing) {
  add_input("a.jpg");
  request_cancel(context().cancel);
  expect_error(stage_output_file(context(), "png"), ErrorKind::Cancelled, "cancel conversion",
               "cancellation requested");
  // A fresh flag leaves the deadline as the only reason for the next refusal.
  context().cancel = new_cancel_flag();
  // The context reads its time from now_, so this moves the job 300 seconds past its start without
  // waiting.
  now_ += std::chrono::seconds(300);
  expect_error(stage_output_directory(context()), ErrorKind::LimitsExceeded, "check job deadline",
               "wall-clock timeout");
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"a.jpg"}));
}

TEST_F(StagingTest, MissingDestinationIsAnOutputError) {
  // Set before the first call of context(), which builds the context from the plan.
  plan_.destination = dir_ / "missing";
  auto staged = stage_output_file(context(), "png");
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(staged.error().operation, "stage output file");
  // The error names the destination and not a staged name inside it.
  EXPECT_EQ(staged.error().path, dir_ / "missing");
}

TEST(OutputRelativePathTest, OnlyOrdinaryComponentsPass) {
  const std::string normal = "output path must contain only normal relative components";
  // An empty detail marks a path that must pass. Iterating a filesystem path treats "a//b.png"
  // like "a/b.png", so the doubled slash has to be caught in the text itself. Colons are ordinary
  // characters. A backslash has its own error, but "a\..\b.png" already fails for the ".." between
  // its backslashes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"x.png", ""},
      {"a/b.png", ""},
      {"./x.png", normal},
      {"a/./b.png", normal},
      {"a//b.png", normal},
      {"a/", normal},
      {"/x.png", normal},
      {"a/../b.png", normal},
      {"c:x.png", ""},
      {"a:b/c:d.png", ""},
      {"a\\..\\b.png", normal},
      {"", normal},
      {"..", normal},
      {"a\\b.png", "foreign path separator in output"},
  };
  for (const auto& [path, detail] : cases) {
    auto result = check_output_relative_path(path);
    if (detail.empty()) {
      EXPECT_TRUE(result) << path;
    } else {
      expect_error(result, ErrorKind::ValidationFailed, "validate staged output", detail);
      EXPECT_EQ(result.error().path, path);
    }
  }
}

class ManifestTest : public testing::OutputFixture {
 protected:
  // Stages on first use, so a test can change limits_ before the folder is made.
  StagedOutputs& outputs() {
    if (!outputs_) outputs_ = std::move(*stage_output_directory(context()));
    return *outputs_;
  }
  // As a member of the derived class it is destroyed before the fixture's dir_, so the staging
  // folder goes while its parent still exists.
  std::optional<StagedOutputs> outputs_;
};

TEST_F(ManifestTest, AncestorsMustBeRealFolders) {
  // An ancestor that does not exist yet is accepted.
  EXPECT_TRUE(validate_staged_manifest(outputs(), "a/b.png", "png", BuiltInValidator{}));
  std::filesystem::create_directory_symlink(dir_.path(), outputs().root() / "link");
  { std::ofstream(outputs().root() / "file"); }
  // The last path has no ancestor at all: a symlink is refused as the final name too. In each case
  // the error names the first component, such as "link" for "link/b.png".
  for (const char* path : {"link/b.png", "file/b.png", "link"}) {
    auto result = validate_staged_manifest(outputs(), path, "png", BuiltInValidator{});
    expect_error(result, ErrorKind::ValidationFailed, "validate staged output",
                 "symlink or non-directory output ancestor");
    EXPECT_EQ(result.error().path,
              outputs().root() / std::filesystem::path(path).begin()->native());
  }
  // An existing regular file at the full path is accepted.
  EXPECT_TRUE(validate_staged_manifest(outputs(), "file", "png", BuiltInValidator{}));
  expect_error(validate_staged_manifest(outputs(), "a/b.png", "png", BuiltInValidator{}),
               ErrorKind::ValidationFailed, "validate staged output",
               "duplicate output manifest entry");
  // Only "a/b.png" and "file" were recorded. Refused paths and duplicates add no entry.
  EXPECT_EQ(outputs().entries.size(), 2U);
  // The index follows the outputs when they move.
  StagedOutputs moved = std::move(outputs());
  expect_error(validate_staged_manifest(moved, "file", "png", BuiltInValidator{}),
               ErrorKind::ValidationFailed, "validate staged output",
               "duplicate output manifest entry");
  EXPECT_TRUE(validate_staged_manifest(moved, "a/c.png", "png", BuiltInValidator{}));
  moved.keep();
}

TEST_F(ManifestTest, EntryInAnOpenFolderInspectsOnlyItsOwnName) {
  std::filesystem::create_directory(outputs().root() / "a");
  std::filesystem::create_symlink(dir_.path(), outputs().root() / "a" / "link");
  { std::ofstream(outputs().root() / "a" / "file"); }
  // O_PATH gives a descriptor that can serve as the base for lookups but can't be used to read the
  // folder.
  platform::UniqueFd folder(::open((outputs().root() / "a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  // The inspection starts at the descriptor, yet the returned target is the full path below the
  // root.
  auto target = validate_staged_manifest_at(outputs(), "a/new.png", folder.get(), "png", BuiltInValidator{});
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, outputs().root() / "a" / "new.png");
  // An existing regular file is accepted, a link in its place is not.
  EXPECT_TRUE(validate_staged_manifest_at(outputs(), "a/file", folder.get(), "png", BuiltInValidator{}));
  auto linked = validate_staged_manifest_at(outputs(), "a/link", folder.get(), "png", BuiltInValidator{});
  expect_error(linked, ErrorKind::ValidationFailed, "validate staged output",
               "symlink or non-directory output ancestor");
  // The error names the entry itself, "a/link", and not the first component as in the check that
  // walks the ancestors.
  EXPECT_EQ(linked.error().path, outputs().root() / "a" / "link");
  expect_error(validate_staged_manifest_at(outputs(), "a/new.png", folder.get(), "png", BuiltInValidator{}),
               ErrorKind::ValidationFailed, "validate staged output", "duplicate output manifest entry");
  limits_.max_output_depth = 1;
  // A second object over the same root, built with the lowered depth limit, because outputs() was
  // staged before the change.
  StagedOutputs shallow(outputs().root(), OutputLimits{{}, limits_});
  expect_error(validate_staged_manifest_at(shallow, "a/other.png", folder.get(), "png", BuiltInValidator{}),
               ErrorKind::LimitsExceeded, "check staged output limits",
               "output manifest entry/depth limit exceeded");
  // Both objects name one folder, so this one must keep it for outputs(), which is used again
  // below.
  shallow.keep();
  EXPECT_EQ(outputs().entries.size(), 2U);
}

TEST_F(ManifestTest, EntryAndDepthLimits) {
  limits_.max_output_entries = 2;
  // Depth counts components: "1.png" has one and passes, "a/b.png" has two and fails.
  limits_.max_output_depth = 1;
  EXPECT_TRUE(validate_staged_manifest(outputs(), "1.png", "png", BuiltInValidator{}));
  expect_error(validate_staged_manifest(outputs(), "a/b.png", "png", BuiltInValidator{}),
               ErrorKind::LimitsExceeded, "check staged output limits",
               "output manifest entry/depth limit exceeded");
  // The refused "a/b.png" used up no place, so a second entry still fits and only the third
  // exceeds the limit.
  EXPECT_TRUE(validate_staged_manifest(outputs(), "2.png", "png", BuiltInValidator{}));
  expect_error(validate_staged_manifest(outputs(), "3.png", "png", BuiltInValidator{}),
               ErrorKind::LimitsExceeded, "check staged output limits",
               "output manifest entry/depth limit exceeded");
}

TEST(PrivateTempFolderTest, CreatedPrivateAndRemovedWithItsContents) {
  testing::TempDir parent;
  // Declared outside the block so that the path can still be checked after the folder object is
  // gone.
  std::filesystem::path kept;
  {
    const std::filesystem::path where = parent.path();
    auto folder = create_private_temp_folder(&where, "work-");
    ASSERT_TRUE(folder);
    kept = folder->path();
    EXPECT_TRUE(kept.filename().native().starts_with("work-"));
    struct stat status {};
    ASSERT_EQ(::stat(kept.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    // The folder must not be empty when it is dropped, or a plain rmdir would be enough to pass.
    std::ofstream(kept / "inner.txt") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace quorvanta::core
