/*
 * Checks how mode, owner and times move from one entry to another, and that the opens behind this
 * refuse links, special files and replaced entries. The tests build real files in the fixture's
 * directory, record an entry's identity, sometimes swap the entry under the same name, and then
 * compare errors and lstat results. Kernel failures come from a FaultSyscalls table that counts
 * only while a ScopedSyscalls object is alive. Several tests change owners to fixed ids, which
 * needs the privilege to do so.
 */
#include "platform/files/metadata_carry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/no_follow_open.h"
#include "platform/files/route_io.h"
#include "tests/platform/files/fault_syscalls.h"
#include "tests/platform/files/route_fixture.h"

namespace quorvanta::platform {
namespace {

using core::IoErrorKind;
using testing::failure_text;
using testing::FaultSyscalls;
using testing::RouteFixture;

// Does not follow links, so a link's own owner and times are returned. On failure the test is
// marked failed and a zeroed struct comes back.
struct stat lstat_of(const std::filesystem::path& p) {
  struct stat status {};
  EXPECT_EQ(::lstat(p.c_str(), &status), 0) << p;
  return status;
}

// Sets the times of a link itself, not of its target. The fatal assertion leaves only this helper;
// the calling test goes on.
void set_times(const std::filesystem::path& p, struct timespec access, struct timespec modified) {
  const struct timespec times[2] = {access, modified};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

class CarryTest : public RouteFixture {
 public:
  EntryMetadata metadata_of(const std::string& name) {
    auto metadata = route_entry_metadata(child(name));
    EXPECT_TRUE(metadata) << failure_text(metadata);
    // A failed lookup has already been reported above; the default value lets the test continue
    // without reading an empty result.
    return metadata.value_or(EntryMetadata{});
  }
  // Takes the destination's identity right before applying, so this is the case where nothing was
  // replaced. Tests of a swapped destination call apply_entry_metadata themselves with an older
  // identity.
  IoResult<void> carry(const std::string& from, const std::string& to) {
    return apply_entry_metadata(child(from), child(to), metadata_of(from),
                                metadata_of(to).identity);
  }
};

TEST_F(CarryTest, ModeAndNanosecondTimeReachFilesAndFolders) {
  tmp.write("source-file", "s");
  mkdir("source-dir");
  ASSERT_TRUE(route_create_new_file(child("copy-file")));
  ASSERT_TRUE(route_create_private_directory(child("copy-dir")));
  const struct timespec copy_access = {1'500'000'000, 5};
  for (const std::string kind : {"file", "dir"}) {
    // Includes the set-group-ID bit, so a carry that kept only the nine permission bits would be
    // noticed.
    ASSERT_EQ(::chmod(path("source-" + kind).c_str(), 02640), 0);
    set_times(path("source-" + kind), {1'400'000'000, 0}, {1'600'000'000, 123'456'789});
    set_times(path("copy-" + kind), copy_access, {1, 0});
    // Ids that differ from the source's, so the checks below show that files and folders keep the
    // destination's owner and group.
    ASSERT_EQ(::lchown(path("copy-" + kind).c_str(), 1234, 4321), 0);

    ASSERT_TRUE(carry("source-" + kind, "copy-" + kind)) << kind;
    const struct stat copy = lstat_of(path("copy-" + kind));
    EXPECT_EQ(copy.st_mode & 07777, 02640u) << kind;
    EXPECT_EQ(copy.st_mtim.tv_sec, 1'600'000'000) << kind;
    EXPECT_EQ(copy.st_mtim.tv_nsec, 123'456'789) << kind;
    // The access time stays the copy's own 1,500,000,000 and does not become the source's
    // 1,400,000,000; only the modification time is carried.
    EXPECT_EQ(copy.st_atim.tv_sec, copy_access.tv_sec) << kind;
    EXPECT_EQ(copy.st_atim.tv_nsec, copy_access.tv_nsec) << kind;
    EXPECT_EQ(copy.st_uid, 1234u) << kind;
    EXPECT_EQ(copy.st_gid, 4321u) << kind;
  }
}

TEST_F(CarryTest, LinksGetOwnerAndTimesButTheirTargetIsUntouched) {
  tmp.write("target", "t");
  // Small times that no link here is given, so a carry that followed the link would show in the
  // target.
  set_times(path("target"), {1'000, 1}, {2'000, 2});
  symlink("target", "source-link");
  symlink("target", "copy-link");
  ASSERT_EQ(::lchown(path("source-link").c_str(), 1000, 1001), 0);
  set_times(path("source-link"), {1'400'000'000, 11}, {1'600'000'000, 987'654'321});

  ASSERT_TRUE(carry("source-link", "copy-link"));
  const struct stat copy = lstat_of(path("copy-link"));
  EXPECT_EQ(copy.st_uid, 1000u);
  EXPECT_EQ(copy.st_gid, 1001u);
  // For links the access time is carried as well, unlike for files and folders.
  EXPECT_EQ(copy.st_atim.tv_sec, 1'400'000'000);
  EXPECT_EQ(copy.st_atim.tv_nsec, 11);
  EXPECT_EQ(copy.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(copy.st_mtim.tv_nsec, 987'654'321);
  const struct stat target = lstat_of(path("target"));
  // Expects the target to belong to root, so the test has to run as root.
  EXPECT_EQ(target.st_uid, 0u);
  EXPECT_EQ(target.st_mtim.tv_sec, 2'000);
  EXPECT_EQ(target.st_atim.tv_nsec, 1);
}

TEST_F(CarryTest, AReplacedDestinationIsLeftAlone) {
  tmp.write("source", "s");
  ASSERT_EQ(::chmod(path("source").c_str(), 0644), 0);
  tmp.write("published", "p");
  const EntryIdentity published = metadata_of("published").identity;
  // Renaming keeps the first file alive, so its inode number cannot be reused by the file that
  // takes its name.
  std::filesystem::rename(path("published"), path("elsewhere"));
  tmp.write("published", "impostor");
  ASSERT_EQ(::chmod(path("published").c_str(), 0600), 0);
  EXPECT_EQ(failure_text(apply_entry_metadata(child("source"), child("published"),
                                              metadata_of("source"), published)),
            "published metadata identity changed");
  // Still 0600 and not the source's 0644: the identity check comes before any change of mode.
  EXPECT_EQ(lstat_of(path("published")).st_mode & 07777, 0600u);

  symlink("x", "source-link");
  symlink("x", "copy-link");
  const EntryIdentity link = metadata_of("copy-link").identity;
  std::filesystem::rename(path("copy-link"), path("old-link"));
  symlink("y", "copy-link");
  // Links take a separate route with its own identity check, hence the different message.
  EXPECT_EQ(failure_text(apply_entry_metadata(child("source-link"), child("copy-link"),
                                              metadata_of("source-link"), link)),
            "metadata link identity changed");
}

TEST_F(CarryTest, FailuresOfTheKernelAreReportedAndInterruptedChmodRepeated) {
  tmp.write("source", "s");
  ASSERT_EQ(::chmod(path("source").c_str(), 0640), 0);
  tmp.write("copy", "c");
  FaultSyscalls table;
  int interruptions = 0;
  bool refuse_times = true;
  // The counter runs across both carries, so exactly three fchmod calls are interrupted in total,
  // whichever carry reaches them.
  table.fault = [&](std::string_view call, std::string_view) -> std::optional<int> {
    if (call == "futimens" && refuse_times) {
      return EPERM;
    }
    if (call == "fchmod" && interruptions < 3) {
      ++interruptions;
      return EINTR;
    }
    return std::nullopt;
  };
  // Declared after the table so that it is destroyed first, and the table is still alive while
  // installed.
  ScopedSyscalls installed(table);
  const auto refused = carry("source", "copy");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IoErrorKind::PermissionDenied);
  refuse_times = false;
  ASSERT_TRUE(carry("source", "copy"));
  // Success with a count of three shows that each EINTR was followed by another attempt.
  EXPECT_EQ(interruptions, 3);
  EXPECT_EQ(lstat_of(path("copy")).st_mode & 07777, 0640u);
}

TEST_F(CarryTest, MetadataOpensRefuseLinksAndOtherObjects) {
  tmp.write("file", "f");
  symlink("file", "link");
  // Read before the table is installed, so these lookups do not add to the count of opens.
  const EntryMetadata link_metadata = metadata_of("link");
  FaultSyscalls table;
  int opens = 0;
  // The comparison adds 1 or 0. Opens with O_CREAT are reported as "create" and are not counted.
  table.before = [&](std::string_view call, std::string_view) { opens += call == "openat"; };
  {
    ScopedSyscalls installed(table);
    const auto link = route_open_for_metadata(child("link"), link_metadata);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().kind(), IoErrorKind::Unsupported);
    EXPECT_EQ(link.error().message(),
              "cannot inspect symbolic-link extended attributes through a file descriptor; "
              "original kept");
  }
  // The link is refused from its metadata alone, without an attempt to open it.
  EXPECT_EQ(opens, 0);

  const EntryMetadata before = metadata_of("file");
  const auto opened = route_open_for_metadata(child("file"), before);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC);
  // The metadata still describes the renamed file, so the new file under the old name must be
  // refused.
  std::filesystem::rename(path("file"), path("kept"));
  tmp.write("file", "other");
  EXPECT_EQ(failure_text(route_open_for_metadata(child("file"), before)),
            "metadata entry identity changed");
}

TEST_F(RouteFixture, NoFollowOpensTakeOnlyFilesAndFolders) {
  tmp.write("file", "f");
  mkdir("dir");
  symlink("file", "link");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);

  for (const char* name : {"file", "dir"}) {
    const auto opened = open_path_no_follow(path(name));
    ASSERT_TRUE(opened) << name;
    EXPECT_TRUE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC) << name;
  }
  const auto link = open_path_no_follow(path("link"));
  ASSERT_FALSE(link);
  // The kernel's own answer to opening a link with O_NOFOLLOW, passed through unchanged.
  EXPECT_EQ(link.error().raw_os_error(), ELOOP);
  // A FIFO without a writer would block an ordinary open.
  const auto fifo = open_path_no_follow(path("fifo"));
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(fifo.error().message(), "expected a file or directory, never a link or special entry");

  EXPECT_TRUE(open_regular_file_no_follow(path("file")));
  // A folder passes the general open above but not this one, while a link gives ELOOP in both.
  EXPECT_EQ(failure_text(open_regular_file_no_follow(path("dir"))), "expected a regular file");
  EXPECT_EQ(open_regular_file_no_follow(path("link")).error().raw_os_error(), ELOOP);
}

}  // namespace
}  // namespace quorvanta::platform
