/*
 * Takes a file or folder into intake, alters it on disk, then asks which of two later checks
 * notices. `open_pinned_input` is sensitive to which entry sits at the path and in which parent
 * folder, while `recheck_pinned_source` also notices changed content but follows links. Each test
 * therefore has to take its record before it touches the source. The `expect_changed` overloads
 * hold the exact error expected from each check.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "core/intake/intake.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The table is local and gone on return, so the record is handed back as a copy. Lenient mode is
// used for files and folders alike.
IntakeRecord take_in(const fs::path& path) {
  PinnedInputs inputs = new_pinned_inputs_default();
  const auto id = inspect_input(inputs, path.native(), IntakeMode::Lenient);
  EXPECT_TRUE(id) << error_text(id.error());
  return *find_pinned_input(inputs, *id);
}

// The operation is a parameter here, whereas the overload for opened routes expects one fixed
// operation. A failed ASSERT leaves only this helper, and the calling test runs on.
void expect_changed(const Result<void>& result, std::string_view operation) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(result.error().operation, operation);
  EXPECT_EQ(result.error().detail, "source changed since intake");
}

void expect_changed(const Result<platform::EntryRoute>& result) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(result.error().operation, "check selected input identity");
  EXPECT_EQ(result.error().detail, "source changed since intake");
}

// Gives `path` exactly the modification time of `model`.
void copy_time(const fs::path& model, const fs::path& path) {
  struct stat status {};
  ASSERT_EQ(::stat(model.c_str(), &status), 0);
  // `utimensat` takes the access time first and the modification time second. Copying the timespec
  // values keeps the nanoseconds, which the record also stores.
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Pinning, UnchangedInputsPassBothChecks) {
  TempDir dir;
  const IntakeRecord file = take_in(dir.write("a.txt", "hello"));
  EXPECT_TRUE(open_pinned_input(file));
  EXPECT_TRUE(recheck_pinned_source(file));
  fs::create_directory(dir / "folder");
  const IntakeRecord folder = take_in(dir / "folder");
  EXPECT_TRUE(open_pinned_input(folder));
  EXPECT_TRUE(recheck_pinned_source(folder));
}

TEST(Pinning, AFileReplacedBySameSizeAndTimeIsAChangedSource) {
  TempDir dir;
  const fs::path path = dir.write("a.txt", "hello");
  const IntakeRecord record = take_in(path);
  const fs::path other = dir.write("b.txt", "HELLO");
  copy_time(path, other);
  // The rename puts a different file object under the old name, with size and modification time
  // equal to the recorded ones.
  fs::rename(other, path);

  // Proves the setup before the real checks: if size or time differed, the test could pass without
  // identity being compared.
  struct stat now {};
  ASSERT_EQ(::stat(path.c_str(), &now), 0);
  ASSERT_EQ(static_cast<std::uint64_t>(now.st_size), record.size);
  ASSERT_EQ(now.st_mtim.tv_sec, record.modified.seconds);
  ASSERT_EQ(now.st_mtim.tv_nsec, record.modified.nanoseconds);

  expect_changed(open_pinned_input(record));
  expect_changed(recheck_pinned_source(record), "check source unchanged");
}

TEST(Pinning, AFileRewrittenInPlaceOpensButFailsTheSourceCheck) {
  TempDir dir;
  const fs::path path = dir.write("a.txt", "hello");
  const IntakeRecord record = take_in(path);
  // Appending keeps the same file object but grows it from 5 to 11 bytes, so the identity check
  // passes and the source check does not.
  FILE* file = std::fopen(path.c_str(), "ab");
  std::fputs(" world", file);
  std::fclose(file);
  EXPECT_TRUE(open_pinned_input(record));
  expect_changed(recheck_pinned_source(record), "check source unchanged");
}

TEST(Pinning, AFileWhoseParentFolderWasSwappedIsAChangedSource) {
  TempDir dir;
  fs::create_directory(dir / "in");
  const IntakeRecord record = take_in(dir.write("in/a.txt", "hello"));
  fs::rename(dir / "in", dir / "old");
  fs::create_directory(dir / "in");
  // A hard link is the same file object under a second name, which leaves the parent folder as the
  // only difference.
  fs::create_hard_link(dir / "old" / "a.txt", dir / "in" / "a.txt");
  // Same file, other parent folder.
  expect_changed(open_pinned_input(record));
}

TEST(Pinning, AFolderReplacedByAFileOrAFileByALinkIsAChangedSource) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  const IntakeRecord folder = take_in(dir / "folder");
  fs::remove(dir / "folder");
  dir.write("folder", "now a file");
  expect_changed(open_pinned_input(folder));

  const fs::path path = dir.write("a.txt", "hello");
  const IntakeRecord file = take_in(path);
  fs::rename(path, dir / "moved.txt");
  fs::create_symlink(dir / "moved.txt", path);
  expect_changed(open_pinned_input(file));
  // Following the link reaches the very same file, yet it is no longer the
  // entry that was taken in... by path it is the same object.
  EXPECT_TRUE(recheck_pinned_source(file));
}

TEST(Pinning, AMissingSourceIsReportedWithItsIoKind) {
  TempDir dir;
  const fs::path path = dir.write("a.txt", "hello");
  const IntakeRecord record = take_in(path);
  fs::remove(path);
  // Opening reports a vanished file as a changed source, while the recheck below keeps NotFound
  // and names another operation.
  expect_changed(open_pinned_input(record));
  const auto gone = recheck_pinned_source(record);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(gone.error().operation, "reinspect source");
}

}  // namespace
}  // namespace quorvanta::core
