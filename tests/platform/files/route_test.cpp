/*
 * Checks the route functions against real directories in a temporary folder: which names and paths
 * they accept, which error a refusal carries, and what happens when a directory is renamed or
 * replaced between two steps. Failures are compared by exact text or by kind, so rewording a
 * message in the route code breaks tests here. Two tests install a syscall table with a hook that
 * runs before a call, one to swap directories at that moment and one to record closes.
 */
#include "platform/files/route.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "platform/files/route_metadata.h"
#include "tests/platform/files/fault_syscalls.h"
#include "tests/platform/files/route_fixture.h"

namespace quorvanta::platform {
namespace {

using core::IoErrorKind;
using testing::failure_text;
using testing::FaultSyscalls;
using testing::RouteFixture;

struct NameCase {
  std::string name;
  bool accepted;
  IoErrorKind kind;  // when refused
};

class ChildEntryNames : public RouteFixture, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ChildEntryNames, AcceptsOnlyOneOrdinaryComponent) {
  const auto& c = GetParam();
  const auto entry = route_child_entry(*root, c.name);
  ASSERT_EQ(entry.has_value(), c.accepted) << failure_text(entry);
  if (c.accepted) {
    EXPECT_EQ(*entry->name(), c.name);
    EXPECT_TRUE(entry->guarded_removal());
    EXPECT_EQ(route_display_path(*entry), tmp.path() / c.name);
  } else {
    EXPECT_EQ(entry.error().kind(), c.kind);
    if (c.kind == IoErrorKind::Other) {
      EXPECT_EQ(entry.error().message(), "expected one ordinary filename");
    }
  }
}

// "..." is an ordinary name, unlike "." and "..". The NUL row passes its length, because a plain
// literal would end at the NUL and test "a" instead.
INSTANTIATE_TEST_SUITE_P(
    Table, ChildEntryNames,
    ::testing::Values(NameCase{"plain.txt", true, {}}, NameCase{"with space", true, {}},
                      NameCase{"\xff\xfe not utf-8", true, {}}, NameCase{"...", true, {}},
                      NameCase{"", false, IoErrorKind::Other},
                      NameCase{".", false, IoErrorKind::Other},
                      NameCase{"..", false, IoErrorKind::Other},
                      NameCase{"a/b", false, IoErrorKind::Other},
                      NameCase{"a/", false, IoErrorKind::Other},
                      NameCase{std::string("a\0b", 3), false, IoErrorKind::InvalidInput}));

TEST_F(RouteFixture, OpenDirectoryPathRefusesParentComponentsAndLinks) {
  mkdir("a");
  mkdir("a/b");
  mkdir("real");
  symlink("real", "link");

  // Paths compare element by element, so a "." kept in the display path would make it unequal to
  // a/b.
  const auto dotted = route_open_directory_path(path("a") / "." / "b");
  ASSERT_TRUE(dotted) << failure_text(dotted);
  EXPECT_EQ(dotted->display_path(), path("a/b"));

  // The path leads to an existing directory, so the refusal is about ".." itself.
  const auto parent = route_open_directory_path(path("a") / ".." / "a");
  EXPECT_EQ(failure_text(parent), "parent components must be resolved before opening");

  EXPECT_FALSE(route_open_directory_path(path("link")));

  const auto empty = route_open_directory_path("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(empty.error().message(), "cannot make an empty path absolute");
}

// A component-wise open refuses a link anywhere; a one-call root open follows
// links before the last component only.
TEST_F(RouteFixture, LinksOnTheWayToADirectory) {
  mkdir("real");
  mkdir("real/inner");
  symlink("real", "link");
  symlink("real/inner", "last");
  const auto walked = route_open_directory_path(path("link/inner"));
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().kind(), IoErrorKind::NotADirectory);

  const auto through = route_open_root_directory(path("link/inner"));
  ASSERT_TRUE(through) << failure_text(through);
  EXPECT_TRUE(through->is_directory_itself());
  // The display path keeps the link as spelled, not real/inner.
  EXPECT_EQ(through->directory().display_path(), path("link/inner"));

  const auto last = route_open_root_directory(path("last"));
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().kind(), IoErrorKind::NotADirectory);
}

TEST_F(RouteFixture, FromPathNamesEntriesAndDirectories) {
  mkdir("a");
  mkdir("a/b");
  tmp.write("a/file", "x");

  const auto root_route = route_from_path("/");
  ASSERT_TRUE(root_route);
  EXPECT_TRUE(root_route->is_directory_itself());
  EXPECT_EQ(root_route->directory().display_path(), "/");

  // Unlike route_open_directory_path, this call accepts "..": a/b/.. becomes the directory a
  // itself, with no entry name.
  const auto up = route_from_path(path("a/b/.."));
  ASSERT_TRUE(up) << failure_text(up);
  EXPECT_TRUE(up->is_directory_itself());
  EXPECT_EQ(up->directory().display_path(), path("a"));

  const auto file = route_from_path(path("a/file"));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file->name(), "file");
  EXPECT_EQ(file->directory().display_path(), path("a"));
  EXPECT_EQ(route_display_path(*file), path("a/file"));

  const auto trailing = route_from_path(path("a/b/"));
  ASSERT_TRUE(trailing);
  EXPECT_EQ(*trailing->name(), "b");

  EXPECT_EQ(failure_text(route_from_path("")), "source has no parent");
  const auto bare = route_from_path("just-a-name");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().kind(), IoErrorKind::NotFound);

  const auto missing = route_from_path(path("missing/file"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST_F(RouteFixture, EnterRefusesLinksAndFiles) {
  mkdir("dir");
  tmp.write("file", "x");
  symlink("dir", "link");
  EXPECT_TRUE(route_enter_directory(child("dir")));
  EXPECT_EQ(failure_text(route_enter_directory(child("file"))), "expected an ordinary directory");
  EXPECT_EQ(failure_text(route_enter_directory(child("link"))), "expected an ordinary directory");
}

TEST_F(RouteFixture, EnteredRouteRefusesADirectoryReplacedAfterwards) {
  mkdir("x");
  mkdir("x/y");
  tmp.write("x/y/inside", "old");
  const DirectoryRoute x = enter(child("x"));
  const DirectoryRoute y = enter(child(x, "y"));
  EXPECT_EQ(y.display_path(), path("x/y"));
  ASSERT_TRUE(route_reopen_directory(y));

  // Renaming instead of removing keeps the old directory alive, so the new x/y cannot be given the
  // same inode number.
  std::filesystem::rename(path("x/y"), path("x/z"));
  mkdir("x/y");
  EXPECT_EQ(failure_text(route_reopen_directory(y)), "directory identity changed while reopening");
  // The new x/y holds no "inside", yet the error is about identity: the parent is checked before
  // the entry is looked up.
  EXPECT_EQ(failure_text(route_entry_metadata(child(y, "inside"))),
            "directory identity changed while reopening");

  // Swapped for a link to the old directory: the open itself refuses it.
  std::filesystem::remove(path("x/y"));
  // The target is relative to x, so the link leads to the very directory y was entered from.
  // Comparing identities after following it would find no difference.
  symlink("z", "x/y");
  EXPECT_FALSE(route_reopen_directory(y));
}

TEST_F(RouteFixture, EnterRefusesADirectorySwappedBetweenReadAndReopen) {
  mkdir("x");
  mkdir("elsewhere");
  FaultSyscalls table;
  bool swapped = false;
  // Fires just before x is first opened, after its identity was read. The replacement is a
  // directory too, so only the identity can give it away. The flag limits the swap to one run; a
  // second would find no "elsewhere" to rename.
  table.before = [&](std::string_view call, std::string_view name) {
    if (call == "openat" && name == "x" && !swapped) {
      swapped = true;
      std::filesystem::rename(path("x"), path("old-x"));
      std::filesystem::rename(path("elsewhere"), path("x"));
    }
  };
  ScopedSyscalls installed(table);
  EXPECT_EQ(failure_text(route_enter_directory(child("x"))),
            "directory identity changed while reopening");
  EXPECT_TRUE(swapped);
}

TEST_F(RouteFixture, LastHolderClosesTheRootDescriptorOnce) {
  mkdir("a");
  mkdir("a/b");
  FaultSyscalls table;
  // A multiset keeps repeated closes of one number, which a set would hide.
  std::multiset<std::string> closed;
  table.before = [&](std::string_view call, std::string_view fd) {
    if (call == "close") {
      closed.emplace(fd);
    }
  };
  ScopedSyscalls installed(table);

  auto opened = route_open_directory_path(tmp.path());
  ASSERT_TRUE(opened);
  std::optional<DirectoryRoute> top(std::move(*opened));
  // The cached descriptor is the one a reopen duplicates.
  const auto probe = route_reopen_directory(*top);
  ASSERT_TRUE(probe);
  std::optional<EntryRoute> deep;
  {
    const DirectoryRoute a = enter(child(*top, "a"));
    const DirectoryRoute b = enter(child(a, "b"));
    deep.emplace(child(b, "leaf"));
  }
  int cached = -1;
  {
    struct stat mine {};
    ASSERT_EQ(::fstat(probe->get(), &mine), 0);
    // Looks for another open descriptor on the probe's directory, matching inode and device
    // together. Numbers 0 to 2 are left out as standard streams, unused numbers fail fstat, and
    // the highest match is kept.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd == probe->get()) {
        continue;
      }
      struct stat other {};
      if (::fstat(fd, &other) == 0 && other.st_ino == mine.st_ino && other.st_dev == mine.st_dev &&
          (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        cached = fd;
      }
    }
  }
  ASSERT_GE(cached, 0);
  // Descriptor numbers are reused, so an earlier close of the same number must not be counted
  // below.
  closed.clear();
  // The routes a and b are already gone, so deep is what still needs the root descriptor: no close
  // is expected here, and one after deep is reset.
  top.reset();
  EXPECT_EQ(closed.count(std::to_string(cached)), 0u);
  deep.reset();
  EXPECT_EQ(closed.count(std::to_string(cached)), 1u);
}

}  // namespace
}  // namespace quorvanta::platform
