// Moving by copying: real trees copied to another volume (a folder under
// /dev/shm when it lies on another device), and a scripted MoveFileOps that
// changes sources and copies between chunks, swaps staged files and refuses
// renames. After every failure the original is whole and the destination
// holds nothing of the copy.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "core/output/staging_owner.h"
#include "engines/actions/moving/move_copy.h"
#include "tests/engines/actions/move_test_support.h"
#include "tests/support/private_mounts.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::actions {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::read_file;
using quorvanta::testing::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A failed move's text as one reads it: the first item's step, path and kind,
// then its detail (the lead-in of its note taken out).
std::string failure_text(const core::Error& error) {
  // The lead-in "Move skipped: " is 14 characters long, and its first occurrence alone is taken
  // out. The two must change together.
  std::string text = core::error_text(error);
  if (const auto at = text.find("Move skipped: "); at != std::string::npos) text.erase(at, 14);
  return text;
}

// Directory iteration has no defined order, so the names are sorted to compare with a literal
// list. Plain byte order puts "a 2.txt" before "a.txt", since a space sorts before a dot.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// A folder on another device than the temporary folders, removed with its
// contents at the end.
class OtherVolumeDir {
 public:
  // mkdtemp writes the chosen name into the array it is given, so the pattern has to be a writable
  // local. If it fails, path_ stays empty, and the destructor and differs_from both test for that.
  OtherVolumeDir() {
    char pattern[] = "/dev/shm/qv-move-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~OtherVolumeDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Empty when there is no second volume here.
  const fs::path& path() const { return path_; }
  // Compares device numbers, since a different path alone does not mean a different volume. A
  // folder that was not created or cannot be inspected counts as no second volume, which makes the
  // test skip.
  bool differs_from(const fs::path& other) const {
    struct stat a {}, b {};
    return !path_.empty() && ::stat(path_.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev != b.st_dev;
  }

 private:
  fs::path path_;
};

// The Linux operations with the copy's seams scripted.
class CopyOps : public ScriptedMoveOps {
 public:
  // The hooks below are empty by default, and an empty hook leaves its operation as it was. They
  // act while run_move is under way, so whatever they capture has to outlive that call.
  std::function<void(const platform::EntryRoute&)> on_chunk_read;
  std::function<void(const platform::EntryRoute&)> on_chunk_written;
  std::function<void()> on_staging_sync;
  // Run once the staged copy has taken its final name.
  std::function<void()> after_publish;
  // Any value but 0 makes every checked no-replace rename fail with that errno, before anything on
  // disk is touched.
  int staged_rename_errno = 0;
  int sync_file_errno = 0;
  // The path whose metadata cannot be read, compared with the route's display path.
  std::optional<fs::path> metadata_denied;
  // Counts written chunks over the whole run, so a file copied twice would raise it.
  int chunks = 0;

  // Always reports success: a script takes effect through what it does to the files, and the copy
  // has to notice that by itself.
  platform::IoResult<void> copy_chunk_read(const platform::EntryRoute& source) override {
    if (on_chunk_read) on_chunk_read(source);
    return {};
  }
  platform::IoResult<void> copy_chunk_written(const platform::EntryRoute& copy) override {
    ++chunks;
    if (on_chunk_written) on_chunk_written(copy);
    return {};
  }
  platform::IoResult<bool> sync_folder(const platform::DirectoryRoute& folder, std::string_view label) override {
    // The script runs before the folder is synced, at a point where the staged copy already lies
    // there under its staging name.
    if (label == "staging" && on_staging_sync) on_staging_sync();
    return ScriptedMoveOps::sync_folder(folder, label);
  }
  platform::IoResult<void> rename_noreplace_checked(const platform::EntryRoute& from, const platform::EntryRoute& to,
                                                    const platform::EntryIdentity& identity) override {
    // A scripted errno returns early, so after_publish runs after a real and successful rename
    // only.
    if (staged_rename_errno != 0) return std::unexpected(core::IoError::from_errno(staged_rename_errno));
    auto renamed = MoveFileOps::rename_noreplace_checked(from, to, identity);
    if (renamed && after_publish) after_publish();
    return renamed;
  }
  platform::IoResult<bool> sync_open_file(int fd) override {
    if (sync_file_errno != 0) return std::unexpected(core::IoError::from_errno(sync_file_errno));
    return MoveFileOps::sync_open_file(fd);
  }
  platform::IoResult<platform::EntryMetadata> entry_metadata(const platform::EntryRoute& entry) override {
    // Refuses with EACCES for this one path, so the rest of a tree can still be inspected.
    if (metadata_denied && platform::route_display_path(entry) == *metadata_denied) {
      return std::unexpected(core::IoError::from_errno(EACCES));
    }
    return MoveFileOps::entry_metadata(entry);
  }
};

// The two reasons, as scripted here, for a move to fall back to copying when source and
// destination really lie on one volume.
enum class Road { AnotherVolume, RenameUnsafe };

// Item renames fail as if the destination were another volume, or the probe
// finds a file system whose renames replace.
void script_road(CopyOps& ops, Road road) {
  // The road is captured by value because the closure is stored in ops and runs after this
  // function has returned. It answers with an errno, with 0 for done, or with nothing to leave the
  // rename unscripted.
  ops.on_rename = [road](const platform::EntryRoute& from, const platform::EntryRoute& to) -> std::optional<int> {
    if (is_private(from)) {
      if (road == Road::AnotherVolume) return std::nullopt;
      // fs::rename replaces an existing target without complaint, which is just what the probe has
      // to find on such a file system. The rename is done here, hence the 0 that reports success.
      fs::rename(platform::route_display_path(from), platform::route_display_path(to));
      return 0;
    }
    // EXDEV is what Linux returns for a rename between file systems. It is given for items on both
    // roads, and the item has not been touched.
    return EXDEV;
  };
}

bool is_path(const platform::EntryRoute& entry, const fs::path& path) {
  return platform::route_display_path(entry) == path;
}

TEST(MoveCopy, ToAnotherVolumeArrivesWholeAndTheOriginalGoes) {
  TempDir tmp;
  OtherVolumeDir other;
  if (!other.differs_from(tmp.path())) GTEST_SKIP() << "no second volume: /dev/shm is on the same device as /tmp";
  const fs::path dest = other.path();
  fs::create_directories(tmp / "src/album/nested/deeper");
  tmp.write("src/album/a.txt", "alpha");
  tmp.write("src/album/empty", "");
  // Long enough to need several chunks, three folders below the source folder, so the loop over
  // chunks and the creation of nested folders are both exercised.
  tmp.write("src/album/nested/deeper/b.bin", std::string(200'000, 'b'));
  // This link resolves inside the tree and the next one resolves nowhere. Both must arrive as
  // links with their target text unchanged; following the dangling one could only fail.
  fs::create_symlink("../a.txt", tmp / "src/album/nested/to-a");
  fs::create_symlink("missing/target", tmp / "src/album/dangling");
  fs::permissions(tmp / "src/album/a.txt", fs::perms(0640));
  // The first value is the access time and the second the modification time, and the second alone
  // is checked later. Its nanoseconds show whether the copy keeps more than whole seconds. It is
  // set after the file is written, since writing would change it.
  const timespec times[2] = {{1'600'000'000, 123'456'789}, {1'500'000'000, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "src/album/nested/deeper/b.bin").c_str(), times, 0), 0);
  // The temporary folder's file system may not support user attributes. The result is remembered,
  // and the attribute is checked at the end only if it was set in the first place.
  const bool attributes = ::setxattr((tmp / "src/album/a.txt").c_str(), "user.note", "kept", 4, 0) == 0;
  const fs::path photo = tmp.write("src/photo.jpg", "new photo");
  // Takes the photo's name in the destination, so the move has to choose "photo 2.jpg" and leave
  // this file alone. The unnamed stream is closed, and so flushed, at the end of the statement.
  std::ofstream(dest / "photo.jpg") << "old photo";

  auto ops = std::make_shared<CopyOps>();
  auto job = make_move_job({tmp / "src/album", photo}, dest);
  const auto moved = run_move(*job, ops);
  ASSERT_TRUE(moved) << failure_text(moved.error());
  EXPECT_EQ(*moved, (std::vector<fs::path>{dest / "album", dest / "photo 2.jpg"}));
  // One pass of chunks per file: the staged copy was renamed, not copied again.
  EXPECT_EQ(ops->chunks, 1 + 4 + 1);

  EXPECT_EQ(names_in(tmp / "src"), std::vector<std::string>{});
  EXPECT_EQ(read_file(dest / "photo.jpg"), "old photo");
  EXPECT_EQ(read_file(dest / "photo 2.jpg"), "new photo");
  EXPECT_EQ(read_file(dest / "album/a.txt"), "alpha");
  EXPECT_EQ(read_file(dest / "album/nested/deeper/b.bin"), std::string(200'000, 'b'));
  EXPECT_TRUE(fs::is_regular_file(dest / "album/empty"));
  EXPECT_EQ(fs::file_size(dest / "album/empty"), 0U);
  EXPECT_EQ(fs::read_symlink(dest / "album/nested/to-a"), "../a.txt");
  EXPECT_EQ(fs::read_symlink(dest / "album/dangling"), "missing/target");
  EXPECT_EQ(fs::status(dest / "album/a.txt").permissions(), fs::perms(0640));
  struct stat copied {};
  ASSERT_EQ(::stat((dest / "album/nested/deeper/b.bin").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 987'654'321);
  if (attributes) {
    char value[16] = {};
    const ssize_t got = ::getxattr((dest / "album/a.txt").c_str(), "user.note", value, sizeof value);
    if (got >= 0) {
      EXPECT_EQ(std::string(value, static_cast<std::size_t>(got)), "kept");
    } else {
      // A destination that keeps no user attributes says what it dropped.
      const auto notes = messages(job->context);
      EXPECT_TRUE(std::ranges::any_of(notes, [](const std::string& n) { return contains(n, "user.note"); }));
    }
  }
  // Staging would show up in the destination, so both sides are searched for leftovers.
  EXPECT_EQ(private_entries(dest), std::vector<std::string>{});
  EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
}

TEST(MoveCopy, FailuresKeepTheOriginalAndLeaveNothingBehind) {
  constexpr std::size_t kSize = 100'000;
  const std::string bytes(kSize, 'x');
  // Each row runs on a fresh tree with one file, src/a.txt. An empty failure means that the move
  // must succeed, and then the first name in dest_after is the one whose bytes are compared with
  // the original's. Source and destination share a volume, so script_road is what forces the copy.
  const struct {
    const char* name;
    Road road;
    std::function<void(CopyOps&, const fs::path& source, const fs::path& dest)> script;
    std::string failure;  // "" when the move succeeds
    std::vector<std::string> dest_after;
    // Failure rows compare the original with this. It is what the script itself made of the file,
    // so the move must neither undo nor add to that change.
    std::string source_after = std::string(kSize, 'x');  // what the script left in the original
    bool script_replaces_staging = false;
  } cases[] = {
      {"grows by one byte", Road::AnotherVolume,
       [](CopyOps& ops, const fs::path& source, const fs::path&) {
         ops.on_chunk_read = [source](const platform::EntryRoute& from) {
           // The size test lets the append happen once: the first call takes the file from 100,000
           // to 100,001 bytes, and later calls no longer match.
           if (is_path(from, source) && fs::file_size(source) == kSize) std::ofstream(source, std::ios::app) << 'x';
         };
       },
       "copy move source '", {}, std::string(kSize + 1, 'x')},
      {"shrinks", Road::RenameUnsafe,
       [](CopyOps& ops, const fs::path& source, const fs::path&) {
         ops.on_chunk_read = [source](const platform::EntryRoute& from) {
           // Cut to 99,999 bytes, once, by the same size test as in the row above.
           if (is_path(from, source) && fs::file_size(source) == kSize) fs::resize_file(source, kSize - 1);
         };
       },
       "SourceChanged: source size changed during copy", {}, std::string(kSize - 1, 'x')},
      {"rewritten with the same bytes", Road::AnotherVolume,
       [bytes](CopyOps& ops, const fs::path& source, const fs::path&) {
         // The size does not change in this row, so it cannot tell whether the script has run. A
         // flag kept in the closure does, which is why the lambda is mutable.
         ops.on_chunk_read = [source, bytes, done = false](const platform::EntryRoute& from) mutable {
           if (!is_path(from, source) || done) return;
           done = true;
           // Same length and same bytes, so neither a size check nor a checksum can notice. What
           // differs is the file's times, which were set far back before the move began.
           std::ofstream(source, std::ios::trunc) << bytes;
         };
       },
       "SourceChanged: source changed during move", {}},
      {"copy differs", Road::RenameUnsafe,
       [](CopyOps& ops, const fs::path&, const fs::path&) {
         ops.on_chunk_written = [](const platform::EntryRoute& copy) {
           // Opening for both reading and writing keeps the contents, so put overwrites just the
           // first x with y. The length stays right, and the checksum is left as the one check
           // that can find the difference.
           std::fstream(platform::route_display_path(copy), std::ios::in | std::ios::out).put('y');
         };
       },
       "ValidationFailed: source or copy checksum differs", {}},
      {"staged file replaced", Road::AnotherVolume,
       [](CopyOps& ops, const fs::path&, const fs::path& dest) {
         ops.on_staging_sync = [dest] {
           // The destination starts out empty in this row, so its one entry is the staging folder.
           for (const auto& entry : fs::directory_iterator(dest)) {
             const fs::path other = entry.path() / "other";
             std::ofstream(other) << "other";
             // The rename puts another file under the staged copy's name "item". A check of the
             // name alone would pass and publish foreign contents; the identity of the entry is
             // what gives it away.
             fs::rename(other, entry.path() / "item");
           }
         };
       },
       "inspect staged publication '", {}, std::string(kSize, 'x'), true},
      {"no-replace refused for the staged copy", Road::AnotherVolume,
       [](CopyOps& ops, const fs::path&, const fs::path&) { ops.staged_rename_errno = EINVAL; }, "", {"a.txt"}},
      {"candidate taken", Road::RenameUnsafe,
       [](CopyOps&, const fs::path&, const fs::path& dest) { std::ofstream(dest / "a.txt") << "taken"; }, "",
       {"a 2.txt", "a.txt"}},
      {"copy sync refused", Road::AnotherVolume,
       [](CopyOps& ops, const fs::path&, const fs::path&) { ops.sync_file_errno = EACCES; },
       "sync copied file '", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    make_src_dest(tmp);
    const fs::path source = tmp.write("src/a.txt", bytes);
    // Sets the file's times years back, so any write during the move gives it a visibly different
    // modification time, even on a file system with coarse timestamps.
    const timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    auto ops = std::make_shared<CopyOps>();
    script_road(*ops, c.road);
    auto job = make_move_job({source}, tmp / "dest");
    // The script runs after the job is made and before it is run. A name it takes in the
    // destination is therefore new to the job.
    c.script(*ops, source, tmp / "dest");
    const auto moved = run_move(*job, ops);
    if (c.failure.empty()) {
      ASSERT_TRUE(moved) << failure_text(moved.error());
      EXPECT_FALSE(fs::exists(source));
      // For "candidate taken" the first name is "a 2.txt", the moved file, while a.txt holds the
      // script's own text. For the refused no-replace rename it is a.txt, which arrives although
      // that rename failed with EINVAL.
      EXPECT_EQ(read_file(tmp / "dest" / c.dest_after.front()), bytes);
    } else {
      ASSERT_FALSE(moved);
      EXPECT_TRUE(contains(failure_text(moved.error()), c.failure)) << failure_text(moved.error());
      EXPECT_EQ(read_file(source), c.source_after);
    }
    if (c.script_replaces_staging) {
      // The file put in place of the staged copy is not ours to remove: it
      // stays, in the staging folder, and the run names it.
      const auto notes = messages(job->context);
      EXPECT_TRUE(std::ranges::any_of(notes, [](const std::string& n) {
        return contains(n, "Could not remove job-created entry .quorvanta-");
      }));
      // The two checks below expect no staging at all, which cannot hold in this row.
      continue;
    }
    EXPECT_EQ(names_in(tmp / "dest"), c.dest_after);
    EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
  }
}

TEST(MoveCopy, FailureKindsFollowTheStep) {
  // Two rows fail with the same EACCES but must give different kinds: OutputNotWritable when
  // syncing the copy is refused, Io when inspecting the source is. The side on which the step
  // failed decides, not the errno.
  const struct {
    const char* name;
    std::function<void(CopyOps&, const fs::path&)> script;
    core::ErrorKind kind;
    std::string operation;
  } cases[] = {
      {"grows", [](CopyOps& ops, const fs::path& source) {
         ops.on_chunk_read = [source](const platform::EntryRoute& from) {
           // Appends once, as the file is 10 bytes long only until the first append.
           if (is_path(from, source) && fs::file_size(source) == 10) std::ofstream(source, std::ios::app) << 'x';
         };
       }, core::ErrorKind::SourceChanged, "copy move source '"},
      {"write step refused", [](CopyOps& ops, const fs::path&) { ops.sync_file_errno = EACCES; },
       core::ErrorKind::OutputNotWritable, "sync copied file '"},
      {"read step refused", [](CopyOps& ops, const fs::path& source) { ops.metadata_denied = source; },
       core::ErrorKind::Io, "inspect copy entry '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    make_src_dest(tmp);
    // The failing file lies inside the selected folder, so the copied folder around it has to be
    // cleared away as well before the destination is empty again.
    fs::create_directories(tmp / "src/box");
    const fs::path source = tmp.write("src/box/a.txt", "0123456789");
    auto ops = std::make_shared<CopyOps>();
    script_road(*ops, Road::AnotherVolume);
    auto job = make_move_job({tmp / "src/box"}, tmp / "dest");
    c.script(*ops, source);
    const auto moved = run_move(*job, ops);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, c.kind);
    EXPECT_TRUE(contains(failure_text(moved.error()), c.operation)) << failure_text(moved.error());
    EXPECT_EQ(names_in(tmp / "dest"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(source));
  }
}

// A source drive whose renames give entries new identities (FAT and exFAT):
// the move still completes, each original checked just before it goes, and
// the run says so once.
TEST(MoveCopy, FromADriveWhoseRenamesChangeIdentity) {
  const std::string note = "On FAT and exFAT drives, Quorvanta checks each original just before removing it.";
  // The run with stable identities is the control: the same move must then finish without the
  // note.
  for (const bool unstable : {false, true}) {
    SCOPED_TRACE(unstable ? "renames change identity" : "renames keep identity");
    TempDir tmp;
    make_src_dest(tmp);
    fs::create_directories(tmp / "src/album/inner");
    tmp.write("src/album/inner/a.txt", "alpha");
    const fs::path photo = tmp.write("src/photo.jpg", "photo");
    auto ops = std::make_shared<CopyOps>();
    script_road(*ops, Road::AnotherVolume);
    if (unstable) {
      // Both folders lie on one volume here, probed once.
      ops->on_identity = [](const platform::EntryRoute& entry) -> std::optional<platform::EntryIdentity> {
        // Any private entry answers with the fixed identity {1, 1}, so an original that is renamed
        // to a private name no longer has the identity recorded under its own name. Other entries
        // keep their real one.
        if (is_private(entry)) return platform::EntryIdentity{1, 1};
        return std::nullopt;
      };
    }
    auto job = make_move_job({tmp / "src/album", photo}, tmp / "dest");
    const auto moved = run_move(*job, ops);
    ASSERT_TRUE(moved) << failure_text(moved.error());
    EXPECT_EQ(*moved, (std::vector<fs::path>{tmp / "dest/album", tmp / "dest/photo.jpg"}));
    EXPECT_EQ(read_file(tmp / "dest/album/inner/a.txt"), "alpha");
    EXPECT_EQ(names_in(tmp / "src"), std::vector<std::string>{});
    // Two items are moved, yet the note is counted once: it belongs to the run, not to the item.
    EXPECT_EQ(std::ranges::count(messages(job->context), note), unstable ? 1 : 0);
    EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
  }
}

TEST(MoveCopy, AFixedNameThatIsTakenIsTriedOnce) {
  TempDir tmp;
  make_src_dest(tmp);
  const fs::path source = tmp.write("src/a.txt", "a");
  tmp.write("dest/old.txt", "taken");
  auto ops = std::make_shared<CopyOps>();
  script_road(*ops, Road::AnotherVolume);
  auto job = make_move_job({source}, tmp / "dest");
  // The third argument fixes the full destination path. In contrast to a name the move chooses
  // itself, a taken one gets no numbered alternative such as "old 2.txt"; the move fails when it
  // comes to publish.
  const auto moved = run_move(*job, ops, tmp / "dest/old.txt");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(contains(failure_text(moved.error()), "publish verified move '" + (tmp / "dest/old.txt").string()))
      << failure_text(moved.error());
  EXPECT_EQ(read_file(source), "a");
  EXPECT_EQ(read_file(tmp / "dest/old.txt"), "taken");
  // No second name was tried and no staged copy was left beside the old file.
  EXPECT_EQ(names_in(tmp / "dest"), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
}

TEST(MoveCopy, ScanCountsEntriesAndBytes) {
  TempDir tmp;
  fs::create_directories(tmp / "box");
  for (const char* name : {"1", "2", "3"}) tmp.write(std::string("box/") + name, "0123456789");
  // The job is made for its context, which the scan needs; it is never run, and nothing is moved.
  auto job = make_move_job({tmp / "box"}, tmp.path());
  MoveManifest manifest;
  auto ops = new_linux_move_file_ops();
  const auto root = platform::route_from_path(tmp / "box");
  ASSERT_TRUE(root);
  ASSERT_TRUE(scan_move_source(*root, {}, std::nullopt, manifest, *ops, job->context));
  // The folder itself is an entry too: one folder and three files make 4. The bytes are those of
  // the files alone, 3 × 10 = 30.
  EXPECT_EQ(manifest.entries.size(), 4U);
  EXPECT_EQ(manifest.entry_count, 4U);
  EXPECT_EQ(manifest.byte_total, 30U);
  // The root comes first with an empty relative path, so its index is 0, and the three files name
  // it as their parent by that index. Their own order is not checked, since a listing promises
  // none.
  EXPECT_EQ(manifest.entries.front().relative_path, fs::path());
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(manifest.entries[i].parent_index, std::optional<std::size_t>(0));
}

TEST(MoveCopy, LimitsStopBeforeAnythingIsCreated) {
  {
    SCOPED_TRACE("entry limit of the listing");
    TempDir tmp;
    make_src_dest(tmp);
    fs::create_directories(tmp / "src/box");
    // Ten files and the folder that holds them make eleven entries against a limit of ten.
    for (int i = 0; i < 10; ++i) tmp.write("src/box/" + std::to_string(i), "x");
    auto ops = std::make_shared<CopyOps>();
    script_road(*ops, Road::AnotherVolume);
    auto job = make_move_job({tmp / "src/box"}, tmp / "dest");
    job->context.engine_limits.max_output_entries = 10;
    const auto moved = run_move(*job, ops);
    ASSERT_FALSE(moved);
    // This limit is met while the folder is being listed, so it arrives as a read error of kind
    // Io. The depth limit in the next block is reported by the scan itself as LimitsExceeded.
    EXPECT_EQ(moved.error().kind, core::ErrorKind::Io);
    EXPECT_TRUE(contains(failure_text(moved.error()), "read source directory '")) << failure_text(moved.error());
    EXPECT_TRUE(contains(failure_text(moved.error()), "directory entry limit exceeded")) << failure_text(moved.error());
    EXPECT_EQ(names_in(tmp / "dest"), std::vector<std::string>{});
    EXPECT_EQ(names_in(tmp / "src/box").size(), 10U);
  }
  {
    SCOPED_TRACE("depth limit while scanning");
    TempDir tmp;
    make_src_dest(tmp);
    fs::create_directories(tmp / "src/box/sub");
    tmp.write("src/box/sub/inner", "x");
    auto ops = std::make_shared<CopyOps>();
    script_road(*ops, Road::AnotherVolume);
    auto job = make_move_job({tmp / "src/box"}, tmp / "dest");
    // Below box, sub is at depth 1 and still allowed, while inner is at depth 2. The error
    // therefore has to name inner.
    job->context.engine_limits.max_output_depth = 1;
    const auto moved = run_move(*job, ops);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, core::ErrorKind::LimitsExceeded);
    EXPECT_TRUE(contains(failure_text(moved.error()), "scan move source '" + (tmp / "src/box/sub/inner").string() +
                                                   "': LimitsExceeded: entry or depth limit exceeded"))
        << failure_text(moved.error());
    EXPECT_EQ(names_in(tmp / "dest"), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("aggregate bytes");
    TempDir tmp;
    make_src_dest(tmp);
    const fs::path first = tmp.write("src/first", std::string(600, 'f'));
    const fs::path second = tmp.write("src/second", std::string(500, 's'));
    auto ops = std::make_shared<CopyOps>();
    script_road(*ops, Road::AnotherVolume);
    auto job = make_move_job({first, second}, tmp / "dest");
    // The limit covers the whole run: 600 bytes fit, but 600 + 500 = 1100 exceed 1000, although
    // the second file alone would have fitted.
    job->context.engine_limits.max_output_bytes = 1000;
    const auto moved = run_move(*job, ops);
    // One item that arrived is enough for the run to succeed. The failure of the other becomes a
    // note, and its original stays.
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, std::vector<fs::path>{tmp / "dest/first"});
    const auto notes = messages(job->context);
    EXPECT_TRUE(std::ranges::any_of(notes, [](const std::string& n) {
      return contains(n, "LimitsExceeded: aggregate copy byte limit exceeded [second]");
    }));
    EXPECT_EQ(names_in(tmp / "dest"), std::vector<std::string>{"first"});
    EXPECT_EQ(read_file(second), std::string(500, 's'));
    EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
  }
}

TEST(MoveCopy, ASpecialFileKeepsTheOriginalFolder) {
  TempDir tmp;
  make_src_dest(tmp);
  fs::create_directories(tmp / "src/box");
  tmp.write("src/box/a", "a");
  // A FIFO has no contents to copy, and opening one for reading can block until a writer appears,
  // so it has to be recognised by its type.
  ASSERT_EQ(::mkfifo((tmp / "src/box/pipe").c_str(), 0600), 0);
  auto ops = std::make_shared<CopyOps>();
  script_road(*ops, Road::AnotherVolume);
  auto job = make_move_job({tmp / "src/box"}, tmp / "dest");
  const auto moved = run_move(*job, ops);
  ASSERT_TRUE(moved) << failure_text(moved.error());
  EXPECT_EQ(names_in(tmp / "dest/box"), std::vector<std::string>{"a"});
  // The original is kept whole, including a, which was copied. Removing just the copied entries
  // would leave the user with a folder split over two places.
  EXPECT_EQ(names_in(tmp / "src/box"), (std::vector<std::string>{"a", "pipe"}));
  const auto notes = messages(job->context);
  EXPECT_NE(std::ranges::find(notes, "Skipped a special file [pipe]"), notes.end());
  EXPECT_NE(std::ranges::find(notes, "Copied to box; the original was kept because special or driver-managed "
                                     "entries were skipped. [box]"),
            notes.end());
  EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
}

// ASSERT in a helper leaves the helper alone, and the calling test carries on after a failure
// here. A link's own time is set, not its target's.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// ASSERT needs a function that returns void, so a failed lstat is recorded with EXPECT and the
// caller gets a zeroed status.
struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// A cancel that comes once the copy has taken its final name (during the
// check that follows) cannot take the copy back: the original is kept, the
// copy is the item's output and the report says so, and what stands there
// already has the original's mode and times. The next item is named as the
// one the cancel stopped.
TEST(MoveCopy, ACancelAfterTheCopyTookItsNameReportsTheCopy) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    TempDir tmp;
    make_src_dest(tmp);
    std::vector<fs::path> entries;
    fs::path item;
    if (folder) {
      item = tmp / "src/album";
      fs::create_directories(item / "inner");
      entries = {tmp.write("src/album/a.txt", "alpha"), tmp.write("src/album/inner/b.bin", std::string(300'000, 'b')),
                 item / "inner", item};
    } else {
      item = tmp.write("src/big.bin", std::string(300'000, 'b'));
      entries = {item};
    }
    // Each entry gets its own time, 60 seconds after the one before (1,500,000,060, then
    // 1,500,000,120 and so on), so times swapped between entries are noticed.
    std::int64_t seconds = 1'500'000'000;
    for (const fs::path& entry : entries) {
      // The modes are set explicitly so that the umask of the test run cannot change what is
      // expected below.
      fs::permissions(entry, fs::is_directory(entry) ? fs::perms(0755) : fs::perms(0644));
      set_mtime(entry, seconds += 60);
    }
    const fs::path next = tmp.write("src/next.txt", "next");
    auto ops = std::make_shared<CopyOps>();
    script_road(*ops, Road::AnotherVolume);
    auto job = make_move_job({item, next}, tmp / "dest");
    // Fires right after the first successful publication, that of the item. The item's check and
    // the whole of next.txt are still to come, and they meet the cancelled state.
    ops->after_publish = [&] { core::request_cancel(job->context.cancel); };

    const auto moved = run_move(*job, ops);
    // The cancelled run still returns a value, because the published copy has to be handed back as
    // output. The cancel shows in the notes.
    ASSERT_TRUE(moved) << failure_text(moved.error());
    const fs::path copy = tmp / "dest" / item.filename();
    EXPECT_EQ(*moved, std::vector<fs::path>{copy});
    const std::string name = item.filename();
    const auto& notes = job->context.job_notes;
    const auto said = [&](const std::string& text) {
      return std::ranges::any_of(notes, [&](const core::ReportNote& note) {
        // Compares the code and the whole message, so both the wording and the item named in
        // brackets are part of what is tested.
        return note.code == core::ReportNoteCode::ItemFailed && note.message == text;
      });
    };
    EXPECT_TRUE(said("Copied to " + name + "; the original was kept because the move was cancelled. [" + name + "]"))
        << ::testing::PrintToString(messages(job->context));
    EXPECT_TRUE(said("Move skipped: move selected item '" + next.string() +
                     "': Cancelled: the move was cancelled [next.txt]"))
        << ::testing::PrintToString(messages(job->context));
    // Starts the count again, so that the loop over the same entries in the same order arrives at
    // the same times.
    seconds = 1'500'000'000;
    for (const fs::path& entry : entries) {
      // Maps an original to its copy: src/album/inner/b.bin becomes dest/album/inner/b.bin. The
      // item itself is treated apart, as its path relative to itself is ".", which cannot be
      // appended to the name of a plain file.
      const fs::path copied_entry = entry == item ? copy : copy / entry.lexically_relative(item);
      const struct stat copied = status_of(copied_entry);
      // The mask drops the file type bits and keeps the permissions with the set-id and sticky
      // bits.
      EXPECT_EQ(copied.st_mode & 07777, fs::is_directory(entry) ? 0755U : 0644U) << entry;
      EXPECT_EQ(copied.st_mtim.tv_sec, seconds += 60) << entry;
      if (!fs::is_directory(entry)) {
        EXPECT_EQ(read_file(copied_entry), read_file(entry)) << entry;
      }
    }
    EXPECT_TRUE(fs::exists(item));
    EXPECT_EQ(read_file(next), "next");
    EXPECT_EQ(names_in(tmp / "dest"), std::vector<std::string>{name});
    EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
  }
}

// A move killed mid-copy, or while it removes the original, cannot clean up:
// what it leaves in the destination (the partial copy in its staging, or
// the emptied staging folder) carries the dead process as its owner, and
// the next move into that folder removes it.
TEST(MoveCopy, AKilledMovesStagingGoesWithTheNextMove) {
  enum class Stage { Copying, RemovingTheOriginal };
  for (const Stage stage : {Stage::Copying, Stage::RemovingTheOriginal}) {
    SCOPED_TRACE(stage == Stage::Copying ? "killed while copying" : "killed while removing the original");
    TempDir tmp;
    make_src_dest(tmp);
    const fs::path big = tmp.write("src/big.bin", std::string(300'000, 'b'));
    // The move runs in a child process because SIGKILL cannot be caught: no destructor and no
    // clean-up gets to run, as in a real kill. The parent survives to look at what is left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // If the kill never comes, the child leaves through _exit with status 0. That skips the
    // destructors, so it does not delete the temporary folder the parent still uses, and the
    // parent's check of the signal then fails.
    if (child == 0) {
      auto ops = std::make_shared<CopyOps>();
      script_road(*ops, Road::AnotherVolume);
      if (stage == Stage::Copying) {
        // Dies after the first chunk, with 300,000 bytes to copy, so the staged file is left
        // incomplete.
        ops->on_chunk_written = [](const platform::EntryRoute&) { ::kill(::getpid(), SIGKILL); };
      } else {
        ops->before_remove = [](const platform::EntryRoute& entry) {
          // Removals of private entries are let through, so the kill comes when something outside
          // staging, the original, is about to go. By then the copy already has its final name.
          if (!is_private(entry)) ::kill(::getpid(), SIGKILL);
        };
      }
      auto job = make_move_job({big}, tmp / "dest");
      (void)run_move(*job, ops);
      ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then the dead process would keep its entry in the
    // process table, and the staging would still seem to have an owner.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> left;
    for (const std::string& name : names_in(tmp / "dest")) {
      if (name.starts_with(".quorvanta-")) left.push_back(name);
    }
    ASSERT_EQ(left.size(), 1U);
    // The owner is read back from the staging entry's name alone and must be the child, not the
    // process running the test.
    const auto owner = core::staged_name_owner(left.front());
    ASSERT_TRUE(owner) << left.front();
    EXPECT_EQ(owner->pid, child);

    // An ordinary move of another file, without scripted operations: clearing the old staging is
    // part of any move into the folder.
    auto job = make_move_job({tmp.write("src/next.txt", "next")}, tmp / "dest");
    const auto moved = run_move(*job);
    ASSERT_TRUE(moved) << failure_text(moved.error());
    // Killed while copying, big.bin never got its final name, and its partial copy goes with the
    // staging. Killed while removing, the finished copy is no longer staging and has to survive
    // the clean-up.
    const std::vector<std::string> kept =
        stage == Stage::Copying ? std::vector<std::string>{"next.txt"} : std::vector<std::string>{"big.bin", "next.txt"};
    EXPECT_EQ(names_in(tmp / "dest"), kept);
    // At both stages the original is still complete, so a killed move loses no data.
    EXPECT_EQ(read_file(big), std::string(300'000, 'b'));
  }
}

// A sparse file moves with its holes: 72 MiB holding 3 MiB of data, and
// ending in a hole, fits a volume of 16 MiB, arrives with the same bytes
// (sha256sum reads both) and takes about the blocks of its data there.
TEST(MoveCopy, ASparseFileKeepsItsHoles) {
  TempDir tmp;
  // At 16 MiB the volume cannot hold the 72 MiB file written out in full, so a copy that fills the
  // holes with zeros runs out of space.
  const quorvanta::testing::SmallTmpfs small(tmp / "small", "16m");
  QV_SKIP_UNLESS_MOUNTED(small);
  fs::create_directories(tmp / "src");
  const fs::path sparse = tmp / "src/sparse.bin";
  constexpr off_t kMiB = 1 << 20;
  {
    std::fstream out(sparse, std::ios::out | std::ios::binary);
    // Seeking past the end before writing leaves a hole between the pieces. The second piece
    // starts 123 bytes after a whole MiB, so its edges fall inside blocks and not on their
    // borders.
    for (const auto& [offset, byte] : {std::pair{0 * kMiB, 'a'}, {20 * kMiB + 123, 'b'}, {63 * kMiB, 'c'}}) {
      out.seekp(offset);
      out << std::string(kMiB, byte);
    }
  }
  // The last piece ends at 64 MiB, and growing the file to 72 MiB adds a hole of 8 MiB at its end.
  // No data follows that hole, so the copy has to set the final size separately.
  fs::resize_file(sparse, 72 * kMiB);
  // st_blocks counts units of 512 bytes whatever the block size is. Three MiB of data stay well
  // below 8 MiB, unless the holes were filled.
  if (status_of(sparse).st_blocks * 512 > 8 * kMiB) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes, so there is no sparse file to move";
  }
  // Taken before the move, which removes the file. Reading from standard input keeps the path out
  // of the output, so the two results can be compared as whole strings.
  const auto digest = quorvanta::testing::shell("sha256sum < " + quorvanta::testing::quoted(sparse));
  ASSERT_TRUE(digest) << "sha256sum is not installed (coreutils)";

  auto job = make_move_job({sparse}, small.path());
  const auto moved = run_move(*job);
  ASSERT_TRUE(moved) << failure_text(moved.error());
  const fs::path copy = small.path() / "sparse.bin";
  EXPECT_EQ(*moved, std::vector<fs::path>{copy});
  EXPECT_FALSE(fs::exists(sparse));
  EXPECT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(72 * kMiB));
  // One MiB above the 3 MiB of data leaves room for partly filled blocks at the edges of the
  // pieces, but not for the holes.
  EXPECT_LE(status_of(copy).st_blocks * 512, 4 * kMiB);
  EXPECT_EQ(quorvanta::testing::shell("sha256sum < " + quorvanta::testing::quoted(copy)), digest);
}

}  // namespace
}  // namespace quorvanta::engines::actions
