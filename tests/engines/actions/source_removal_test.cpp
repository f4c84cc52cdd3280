// Publication of a copied item and the removal of its original, on real
// trees with manifests built by the test: metadata and attributes carried
// onto the copy, the checks that keep an original whole, and the removal's
// notes when only part of an original can go.
#include "engines/actions/moving/source_removal.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core/hash/sha256.h"
#include "core/hash/sha256_exact.h"
#include "engines/actions/moving/move_job_state.h"
#include "engines/actions/moving/move_publication.h"
#include "platform/files/removal.h"
#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"
#include "tests/engines/actions/move_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::actions {
namespace {

namespace fs = std::filesystem;
using platform::EntryRoute;

EntryRoute route_of(const fs::path& path) {
  auto route = platform::route_from_path(path);
  EXPECT_TRUE(route) << path;
  return *route;
}

// The item's entries, every folder before its contents, as the copy half
// would scan them; regular files hashed now.
MoveManifest scan_item(const fs::path& item) {
  MoveManifest manifest;
  std::vector<fs::path> paths{item};
  std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
    std::vector<fs::path> children;
    for (const auto& e : fs::directory_iterator(folder)) children.push_back(e.path());
    // Directory order is unspecified; sorting fixes the manifest's order, which the expected notes
    // rely on. The plain album gives album, a.jpg, link1, link2, ln, sub, sub/b.jpg.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      // The link test comes first because the other two follow links: a dangling link would
      // otherwise count as special. A pipe or socket gets no entry and leaves just the flag
      // behind.
      if (!fs::is_symlink(child) && !fs::is_regular_file(child) && !fs::is_directory(child)) {
        manifest.skipped_entries = true;
        continue;
      }
      paths.push_back(child);
      // symlink_status does not follow links, so a link to a folder stays a single entry and its
      // target is not walked.
      if (fs::is_directory(fs::symlink_status(child))) walk(child);
    }
  };
  if (fs::is_directory(fs::symlink_status(item))) walk(item);
  for (const fs::path& path : paths) {
    MoveManifestEntry entry{route_of(path), path, path.lexically_relative(item), std::nullopt, {}, {}, {}, {}};
    // A path relative to itself is ".", while publish_plainly recognises the item itself by an
    // empty relative path.
    if (path == item) entry.relative_path.clear();
    // Read before the hash below, since reading the file may move its access time.
    entry.metadata = *platform::route_entry_metadata(entry.source);
    if (entry.metadata.kind == platform::EntryKind::Symlink) entry.link_target = fs::read_symlink(path).native();
    if (entry.metadata.kind == platform::EntryKind::RegularFile) {
      entry.sha256 = *core::sha256_file(path);
      // The time of the digest matters later: a digest taken close to the file's last change is
      // taken again before removal, an older one is relied on.
      entry.digest_time = std::chrono::system_clock::now();
    }
    manifest.entries.push_back(std::move(entry));
  }
  return manifest;
}

// A plain copy of the item at `target`, as publication leaves it before
// finalising: private modes, fresh times, no attributes.
std::vector<EntryRoute> publish_plainly(const MoveManifest& manifest, const fs::path& target) {
  // Runs parallel to manifest.entries: the route at index i is the copy of entry i. Adding or
  // leaving out an entry on one side would pair originals with the wrong copies.
  std::vector<EntryRoute> published;
  for (const MoveManifestEntry& entry : manifest.entries) {
    // Joining an empty path would leave a trailing separator on the target, so the item itself is
    // handled apart.
    const fs::path to = entry.relative_path.empty() ? target : target / entry.relative_path;
    switch (entry.metadata.kind) {
      // create_directory makes one level only. That is enough because the manifest lists a folder
      // before its contents.
      case platform::EntryKind::Directory: fs::create_directory(to); fs::permissions(to, fs::perms(0700)); break;
      // The link text is taken over as it stands, so the relative "a.jpg" points at the copied
      // file once it is in the new folder.
      case platform::EntryKind::Symlink: fs::create_symlink(*entry.link_target, to); break;
      default:
        // Two hard links of one file become two separate files here, since the entries are copied
        // one by one.
        fs::copy_file(entry.display_path, to);
        fs::permissions(to, fs::perms(0600));
        break;
    }
    published.push_back(route_of(to));
  }
  return published;
}

// A real album, its manifest and a plain copy already at the target: the state between copying and
// finalising. A test usually calls finalize, then hands `read_back` and the returned flag to
// remove_moved_sources. With nothing scripted, `ops` behaves like the real Linux operations.
struct Item {
  quorvanta::testing::TempDir tmp;
  std::unique_ptr<MoveJob> job;
  std::shared_ptr<ScriptedMoveOps> ops = std::make_shared<ScriptedMoveOps>();
  std::shared_ptr<MoveJobState> state = std::make_shared<MoveJobState>();
  MoveManifest manifest;
  std::vector<EntryRoute> published;
  fs::path source, target;

  // album/ with a.jpg, sub/b.jpg, two hard links of one file and a link.
  explicit Item(const std::function<void(const fs::path&)>& arrange = {}) {
    source = tmp / "src/album";
    target = tmp / "dest/album";
    fs::create_directories(source / "sub");
    fs::create_directories(tmp / "dest");
    tmp.write("src/album/a.jpg", "aaaa");
    tmp.write("src/album/sub/b.jpg", "bbbbbb");
    tmp.write("src/album/link1", "linked");
    fs::create_hard_link(source / "link1", source / "link2");
    fs::create_symlink("a.jpg", source / "ln");
    // Runs before the job, the scan and the copy, so all three see what the test arranged. A
    // change meant to look like interference has to be made after construction instead.
    if (arrange) arrange(source);
    job = make_move_job({source}, tmp / "dest");
    manifest = scan_item(source);
    published = publish_plainly(manifest, target);
  }
  PublishedCopy copy() const {
    return PublishedCopy{manifest, published, {}, route_of(source), route_of(target),
                         *platform::route_open_directory_path(tmp / "dest")};
  }
  // Fills `read_back` with the metadata of the finished copy, one element per manifest entry,
  // which the removal takes together with the flag returned here.
  core::Result<bool> finalize(std::vector<platform::EntryMetadata>& read_back) {
    return finalize_published_copy(copy(), job->context, ops, state, read_back);
  }
};

struct timespec at(std::int64_t seconds, long nanoseconds) { return {seconds, nanoseconds}; }

// The full path without interference: finalising puts modes, times and attributes back on the
// copy, then the removal empties and deletes the original without a note.
TEST(MovePublication, RestoresMetadataThenRemovesTheWholeOriginal) {
  Item item([](const fs::path& album) {
    ::chmod((album / "a.jpg").c_str(), 0640);
    ::chmod((album / "sub").c_str(), 0750);
    ASSERT_EQ(::setxattr((album / "a.jpg").c_str(), "user.tag", "blue", 4, 0), 0);
    // Access time first, modification time second. The odd nanoseconds show whether the sub-second
    // part survives, which a copy in whole seconds would lose.
    const struct timespec times[2] = {at(1'600'000'000, 5), at(1'600'000'123, 456'789'012)};
    ::utimensat(AT_FDCWD, (album / "a.jpg").c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, (album / "sub").c_str(), times, AT_SYMLINK_NOFOLLOW);
  });
  std::vector<platform::EntryMetadata> read_back;
  const auto finalized = item.finalize(read_back);
  ASSERT_TRUE(finalized) << core::error_text(finalized.error());
  EXPECT_TRUE(*finalized);  // a local disk keeps identities across renames
  ASSERT_EQ(read_back.size(), item.manifest.entries.size());

  struct stat copied {};
  ASSERT_EQ(::lstat((item.target / "a.jpg").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0640U);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1'600'000'123);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 456'789'012);
  ASSERT_EQ(::lstat((item.target / "sub").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0750U);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 456'789'012);
  // Zeroed because getxattr returns the 4 bytes of "blue" without a terminator, and the string
  // comparison below needs one.
  char value[16] = {};
  EXPECT_EQ(::getxattr((item.target / "a.jpg").c_str(), "user.tag", value, sizeof value), 4);
  EXPECT_STREQ(value, "blue");

  remove_moved_sources(item.manifest, route_of(item.target), item.published, read_back, item.job->context,
                       *item.ops, *finalized);
  EXPECT_EQ(messages(item.job->context), std::vector<std::string>{});
  // symlink_status is used so that a leftover link would count as existing even if its target were
  // gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(item.source)));  // both hard links went too
  EXPECT_EQ(quorvanta::testing::read_file(item.target / "link2"), "linked");
  EXPECT_EQ(private_entries(item.tmp.path()), std::vector<std::string>{});
}

// Each case spoils one condition, and finalising has to fail with the matching detail while
// original and copy both stay. `before_scan` runs inside Item's constructor, so the manifest
// already reflects it; `after_publish` acts behind the manifest's back.
TEST(MovePublication, ChecksThatKeepTheOriginalWhole) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> before_scan;
    std::function<void(Item&)> after_publish;
    const char* detail;
  } cases[] = {
      {"rewritten within 2 s keeping size and time", {},
       [](Item& item) {
         const fs::path a = item.source / "a.jpg";
         struct stat before {};
         ::lstat(a.c_str(), &before);
         // "AAAA" has the 4 bytes of "aaaa", so the size gives nothing away. The temporary stream
         // closes at the end of this statement, which puts the write before the times are set
         // back; a later flush would renew the modification time.
         std::ofstream(a, std::ios::binary | std::ios::trunc) << "AAAA";
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, a.c_str(), times, 0);
       },
       "source changed: checksum differs before deletion"},
      {"a skipped pipe", [](const fs::path& album) { ::mkfifo((album / "pipe").c_str(), 0600); }, {},
       "special or driver-managed entries were skipped"},
      {"touched after the scan", {},
       [](Item& item) { fs::last_write_time(item.source / "sub/b.jpg", fs::file_time_type::clock::now()); },
       "source changed during move"},
      {"an immutable file",
       [](const fs::path& album) {
         // Setting the flag needs privileges and a file system that supports it. GTEST_SKIP
         // returns from this lambda alone, so Item is still built and the loop below has to notice
         // the skip.
         if (std::system(("chattr +i '" + (album / "a.jpg").string() + "' 2>/dev/null").c_str()) != 0) {
           GTEST_SKIP() << "chattr +i is not available here";
         }
       },
       {}, "an entry is immutable or append-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Item item(c.before_scan);
    // The skip mark belongs to the whole test, not to one case. The case that may skip therefore
    // stands last in the table; cases after it would be passed over too.
    if (::testing::Test::IsSkipped()) continue;
    if (c.after_publish) c.after_publish(item);
    std::vector<platform::EntryMetadata> read_back;
    const auto finalized = item.finalize(read_back);
    // Comes before the asserts, which may leave the test early: an immutable file cannot be
    // deleted, so the temporary tree could not be cleared. In the other cases the flag is not set
    // and the command changes nothing.
    std::system(("chattr -i '" + (item.source / "a.jpg").string() + "' 2>/dev/null").c_str());
    ASSERT_FALSE(finalized);
    EXPECT_EQ(finalized.error().detail, c.detail);
    EXPECT_TRUE(fs::exists(item.source / "sub/b.jpg"));
    EXPECT_TRUE(fs::exists(item.source / "link2"));
    EXPECT_TRUE(fs::exists(item.target / "sub/b.jpg"));  // the copy stays for the user
    EXPECT_EQ(private_entries(item.tmp.path()), std::vector<std::string>{});
  }
}

// The scripted list stands in for a destination that cannot hold attributes. Finalising still
// succeeds, because a quarantine mark may be lost, but it says so once per entry: 7 notes for the
// plain album, the first about the album itself.
TEST(MovePublication, ADestinationWithoutAttributesDropsOnlyWhatItMay) {
  Item item;
  item.ops->dropped_attributes = {"com.apple.quarantine"};
  std::vector<platform::EntryMetadata> read_back;
  ASSERT_TRUE(item.finalize(read_back));
  const auto notes = messages(item.job->context);
  ASSERT_EQ(notes.size(), item.manifest.entries.size());
  EXPECT_EQ(notes[0], "Destination has no extended attribute support; dropped com.apple.quarantine from " +
                          item.source.string() + ".");
  EXPECT_EQ(item.job->context.job_notes[0].code, core::ReportNoteCode::MetadataDropped);
}

// Some FUSE file systems answer success to a time change and keep nothing of
// it: those on libfuse 2 (exFAT, FAT) drop one that leaves the access time
// out, others drop every one.
class DroppingTimes : public platform::Syscalls {
 public:
  explicit DroppingTimes(bool all) : all_(all) {}
  // Returns 0 without touching the file, so the loss shows only when the times are read back. With
  // `all` false, a call that gives both times goes through to the real one.
  int futimens(int fd, const struct timespec times[2]) override {
    if (all_ || times[0].tv_nsec == UTIME_OMIT) return 0;
    return Syscalls::futimens(fd, times);
  }

 private:
  bool all_;
};

// In the first round a change that omits the access time is lost, and finalising has to succeed by
// giving both times. In the second round no attempt sticks, so finalising fails and the original
// keeps its content.
TEST(MovePublication, ATimeTheDestinationDroppedIsGivenAgainOrKeepsTheOriginal) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "every time change dropped" : "changes without the access time dropped");
    Item item([](const fs::path& album) {
      const struct timespec times[2] = {at(1'600'000'000, 5), at(1'600'000'123, 456'789'012)};
      ::utimensat(AT_FDCWD, (album / "a.jpg").c_str(), times, AT_SYMLINK_NOFOLLOW);
    });
    // Taken from the fresh copy before finalising, as the measure for the access time checked at
    // the end.
    struct stat before {};
    ASSERT_EQ(::lstat((item.target / "a.jpg").c_str(), &before), 0);
    DroppingTimes table(all);
    // Installed after Item is built, so the arrangement's own time changes are real. `table` is
    // declared first and so outlives the scope that uses it.
    platform::ScopedSyscalls installed(table);
    std::vector<platform::EntryMetadata> read_back;
    const auto finalized = item.finalize(read_back);
    struct stat copied {};
    ASSERT_EQ(::lstat((item.target / "a.jpg").c_str(), &copied), 0);
    if (all) {
      ASSERT_FALSE(finalized);
      EXPECT_EQ(finalized.error().detail,
                "could not restore published times and attributes: the destination did not keep the modification "
                "time");
      EXPECT_EQ(quorvanta::testing::read_file(item.source / "a.jpg"), "aaaa");
      continue;
    }
    ASSERT_TRUE(finalized) << core::error_text(finalized.error());
    EXPECT_EQ(copied.st_mtim.tv_sec, 1'600'000'123);
    EXPECT_EQ(copied.st_mtim.tv_nsec, 456'789'012);
    // The arrangement set the original's access time to 1'600'000'000, far below that of a file
    // just created, so a copy that had been given it would fail here.
    EXPECT_GE(copied.st_atim.tv_sec, before.st_atim.tv_sec);  // its own access time, not the original's
  }
}

// Removing an original with a mount inside would reach into another file system, so finalising has
// to refuse. The test needs root and skips itself where a step of the mounting is not permitted.
TEST(MovePublication, AMountPointInsideKeepsTheOriginal) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
  // A new namespace can still share mount events with the one it came from. Making the whole tree
  // private first keeps the tmpfs below from showing up outside this process.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) GTEST_SKIP() << "cannot make mounts private";
  fs::path mounted;
  Item item([&](const fs::path& album) {
    mounted = album / "mnt";
    fs::create_directory(mounted);
    // The lambda cannot skip the test for its caller, so an empty path carries the failure out to
    // the check after construction.
    if (::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m") != 0) mounted.clear();
  });
  if (mounted.empty()) GTEST_SKIP() << "cannot mount a tmpfs";
  std::vector<platform::EntryMetadata> read_back;
  const auto finalized = item.finalize(read_back);
  ::umount2(mounted.c_str(), MNT_DETACH);
  ASSERT_FALSE(finalized);
  EXPECT_EQ(finalized.error().detail, "a mount point is present in the source");
  EXPECT_TRUE(fs::exists(item.source / "a.jpg"));
}

// Finalising succeeds first, so the change falls between the last full check and the removal of
// that one file. The changed file must stay and be named, while its unchanged siblings still go.
TEST(MoveRemoval, AChangeDuringRemovalKeepsWhatRemains) {
  const struct {
    const char* name;
    const char* changed;  // relative to the item
    bool changes_after_first_removal;
    const char* note;
  } cases[] = {
      {"modified while its folder is emptied", "a.jpg", true,
       "Moved album, but 1 items of the original could not be removed (source changed before removal) and remain "
       "in album/a.jpg. [album]"},
      {"rewritten with the same size and time", "a.jpg", false,
       "Moved album, but 1 items of the original could not be removed (source checksum changed before removal) "
       "and remain in album/a.jpg. [album]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Item item;
    std::vector<platform::EntryMetadata> read_back;
    const auto finalized = item.finalize(read_back);
    ASSERT_TRUE(finalized) << core::error_text(finalized.error());
    const fs::path changed = item.source / c.changed;
    // Replaces the content with as many 'Z' bytes, "aaaa" becoming "ZZZZ", and puts both times
    // back. Size and modification time then match the manifest, leaving the checksum to tell the
    // difference.
    const auto rewrite = [&] {
      struct stat before {};
      ::lstat(changed.c_str(), &before);
      std::ofstream(changed, std::ios::binary | std::ios::trunc) << std::string(before.st_size, 'Z');
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ::utimensat(AT_FDCWD, changed.c_str(), times, 0);
    };
    bool done = false;
    if (c.changes_after_first_removal) {
      // Digests taken long after the last change are not taken again.
      for (auto& entry : item.manifest.entries) {
        // Makes the digests look 10 seconds younger than they are, so the change has to be caught
        // from the metadata: the append below takes a.jpg from 4 to 8 bytes.
        if (entry.digest_time) *entry.digest_time += std::chrono::seconds(10);
      }
      item.ops->after_remove = [&](const EntryRoute&) {
        // The hook runs after each successful removal; `done` limits it to one append, made while
        // a.jpg is still waiting for its turn.
        if (!done) std::ofstream(changed, std::ios::app) << "more";
        done = true;
      };
    } else {
      rewrite();
    }
    remove_moved_sources(item.manifest, route_of(item.target), item.published, read_back, item.job->context,
                         *item.ops, *finalized);
    // The album folder remains as well, since it still holds a.jpg, but the count and the path
    // speak of the file alone.
    EXPECT_EQ(messages(item.job->context), std::vector<std::string>{c.note});
    EXPECT_TRUE(fs::exists(changed));
    EXPECT_FALSE(fs::exists(item.source / "sub"));
    EXPECT_FALSE(fs::exists(item.source / "link1"));
    EXPECT_EQ(private_entries(item.tmp.path()), std::vector<std::string>{});
  }
}

// Tells apart two reasons for an entry not being removed: one already gone is passed over
// silently, one that is refused is a failure.
TEST(MoveRemoval, NothingRemovedKeepsTheOriginalAndGoneEntriesAreNoFailure) {
  Item item;
  std::vector<platform::EntryMetadata> read_back;
  const auto finalized = item.finalize(read_back);
  ASSERT_TRUE(finalized);
  fs::remove(item.source / "ln");  // gone before its turn: passed over
  // Stays set, so no entry of the original can go. The note therefore begins with "Copied to" and
  // not with the "Moved album, but" of a partial removal.
  item.ops->remove_error = core::IoError::from_errno(EBUSY);
  remove_moved_sources(item.manifest, route_of(item.target), item.published, read_back, item.job->context,
                       *item.ops, *finalized);
  EXPECT_EQ(messages(item.job->context),
            std::vector<std::string>{"Copied to album; the original was kept because Device or resource busy (os "
                                     "error 16). [album]"});
  EXPECT_TRUE(fs::exists(item.source / "a.jpg"));
}

// A removal that failed and left a recovery record must be reported even when an earlier, plain
// failure already gave the reason for the summary.
TEST(MoveRemoval, RolledBackRemovalsAfterTheFirstFailureAreNamed) {
  Item item;
  std::vector<platform::EntryMetadata> read_back;
  const auto finalized = item.finalize(read_back);
  ASSERT_TRUE(finalized);
  const auto recovered = std::make_shared<platform::RemovalRecovery>(
      item.source / "sub", core::IoError::from_errno(EIO), core::IoError::from_errno(EROFS),
      item.source / "Quorvanta recovered-1");
  // Used up in turn. The first removal tried is that of sub/b.jpg, the last entry of the manifest,
  // so EBUSY lands there and the summary names that path; the next one tried gets the error
  // carrying the recovery record.
  item.ops->remove_errors = {core::IoError::from_errno(EBUSY),
                             core::IoError::with_payload(core::IoErrorKind::Other, recovered)};
  remove_moved_sources(item.manifest, route_of(item.target), item.published, read_back, item.job->context,
                       *item.ops, *finalized);
  const auto notes = messages(item.job->context);
  ASSERT_EQ(notes.size(), 2U);
  // The recovery gets a note of its own, placed ahead of the summary although its failure came
  // second.
  EXPECT_EQ(notes[0], "Copied to album; " + recovered->describe() + ". [album]");
  EXPECT_EQ(notes[1],
            "Moved album, but 1 items of the original could not be removed (Device or resource busy (os error 16)) "
            "and remain in album/sub/b.jpg. [album]");
}

TEST(MoveRemoval, EmptyManifestAndRecheck) {
  quorvanta::testing::TempDir tmp;
  auto job = make_move_job({}, tmp.path());
  auto ops = new_linux_move_file_ops();
  // An empty manifest is refused: with nothing listed there is nothing to check, and that must not
  // pass for permission to delete.
  const auto empty = preflight_source_deletion(MoveManifest{}, job->context, *ops);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().detail, "empty deletion manifest");

  Item item;
  // The untouched tree has to pass first, so that the failure below can come from the changed time
  // alone.
  EXPECT_TRUE(recheck_move_sources(item.manifest, item.job->context, *item.ops));
  // Three seconds ahead of now cannot coincide with the time the scan recorded a moment ago. The
  // error must also carry the path of the file concerned.
  fs::last_write_time(item.source / "a.jpg", fs::file_time_type::clock::now() + std::chrono::seconds(3));
  const auto changed = recheck_move_sources(item.manifest, item.job->context, *item.ops);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().detail, "source changed during move");
  EXPECT_EQ(changed.error().path, item.source / "a.jpg");
}

TEST(MoveHash, ExactSizeDigest) {
  quorvanta::testing::TempDir tmp;
  const fs::path file = tmp.write("f", std::string(200'000, 'x'));
  const auto digest = core::sha256_file_exact(route_of(file), 200'000);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, core::sha256(std::string(200'000, 'x')));
  // The digest holds for exactly the promised size. With 199'999 one byte is left over and the
  // file counts as grown; with 200'001 the data ends one byte early.
  EXPECT_EQ(core::sha256_file_exact(route_of(file), 199'999).error().detail, "file grew during verification");
  EXPECT_EQ(core::sha256_file_exact(route_of(file), 200'001).error().detail, "file size differs during verification");
  int chunks = 0;
  const auto hooked = core::sha256_file_exact(route_of(file), 200'000, {}, [&](const EntryRoute&) {
    ++chunks;
    return platform::IoResult<void>{};
  });
  EXPECT_TRUE(hooked);
  // 200'000 bytes make three full reads of 65'536, together 196'608, and a last one of 3'392. The
  // hook is called once for each.
  EXPECT_EQ(chunks, 4);  // reads of at most 64 KiB
  fs::create_symlink("f", tmp / "ln");
  // The link is not followed to its file: the failure comes from the open itself, before the size
  // plays a part.
  EXPECT_EQ(core::sha256_file_exact(route_of(tmp / "ln"), 1).error().operation, "open verification file");
}

}  // namespace
}  // namespace quorvanta::engines::actions
