/*
 * Runs the route operations (open, create, rename, sync, list, read metadata) on a real temporary
 * folder and pins down two rules: a symbolic link as the last component is not followed, and a
 * folder replaced after its route was made is refused. Two parameterised tables apply these rules
 * to many operations, each row turning its result into a text that is empty when the rule was
 * broken. The other tests look at single operations and use replaced system call tables to bring
 * about a full disk, interrupted or unsupported calls and a missing statx.
 */
#include "platform/files/route_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/removal.h"
#include "platform/files/route_metadata.h"
#include "tests/platform/files/fault_syscalls.h"
#include "tests/platform/files/route_fixture.h"

namespace quorvanta::platform {
namespace {

using core::IoErrorKind;
using quorvanta::testing::read_file;
using testing::failure_text;
using testing::FaultSyscalls;
using testing::RouteFixture;

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Uses lstat, so a link is reported as a link. The result includes the file type bits, which is
// why callers mask it with 07777 to compare permissions.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat status {};
  EXPECT_EQ(::lstat(p.c_str(), &status), 0) << p;
  return status.st_mode;
}

// Test names from the cases' operation texts.
template <class Case>
std::string operation_test_name(const ::testing::TestParamInfo<Case>& info) {
  // Test names may hold only letters, digits and underscores, so "open read-only" becomes
  // "open_read_only".
  std::string name = info.param.operation;
  for (char& c : name) {
    c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

// An operation on the entry named "target" below the test folder; it must
// refuse a symbolic link there and leave the link and its target alone.
struct LinkCase {
  const char* operation;
  // Returns an empty text if the operation went through, which counts as having followed the link.
  std::function<std::string(RouteFixture&, const EntryRoute&)> run;
};

class LastComponentLink : public RouteFixture, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LastComponentLink, IsNeverFollowed) {
  mkdir("real-dir");
  tmp.write("real-dir/kept", "kept");
  tmp.write("real-file", "contents");
  // The three targets tempt different operations: entering would follow a link to a folder,
  // opening one to a file, and creating one to a name that does not exist yet.
  for (const char* target : {"real-dir", "real-file", "missing"}) {
    // Deletes the link of the previous pass, not what it points to; in the first pass there is
    // nothing to delete and remove just returns false.
    std::filesystem::remove(path("target"));
    symlink(target, "target");
    const std::string outcome = GetParam().run(*this, child("target"));
    EXPECT_FALSE(outcome.empty()) << GetParam().operation << " followed a link to " << target;
    EXPECT_TRUE(S_ISLNK(mode_of(path("target")))) << GetParam().operation;
  }
  EXPECT_EQ(read_file(path("real-file")), "contents");
  EXPECT_EQ(read_file(path("real-dir/kept")), "kept");
  // The three are real-dir, real-file and the link; a file created as "missing" or a leftover of
  // the operation would make four.
  EXPECT_EQ(tmp.listing().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LastComponentLink,
    ::testing::Values(LinkCase{"open read-only",
                               [](RouteFixture&, const EntryRoute& e) {
                                 return failure_text(route_open_file(e, false));
                               }},
                      LinkCase{"open writable",
                               [](RouteFixture&, const EntryRoute& e) {
                                 return failure_text(route_open_file(e, true));
                               }},
                      LinkCase{"create file",
                               [](RouteFixture&, const EntryRoute& e) {
                                 const auto r = route_create_new_file(e);
                                 return r ? std::string()
                                          : std::string(io_error_kind_name(r.error().kind()));
                               }},
                      LinkCase{"create folder",
                               [](RouteFixture&, const EntryRoute& e) {
                                 return failure_text(route_create_private_directory(e));
                               }},
                      LinkCase{"enter",
                               [](RouteFixture&, const EntryRoute& e) {
                                 return failure_text(route_enter_directory(e));
                               }},
                      LinkCase{"metadata reports the link itself",
                               [](RouteFixture& f, const EntryRoute& e) {
                                 // This operation is meant to succeed, so its text is chosen the
                                 // other way round: a non-empty one says that the result describes
                                 // the link, checked against lstat's own view of it, and an empty
                                 // one fails the test.
                                 const auto m = route_entry_metadata(e);
                                 struct stat own {};
                                 ::lstat(f.path("target").c_str(), &own);
                                 const bool itself = m && m->kind == EntryKind::Symlink &&
                                                     m->identity == identity_from_stat(own);
                                 return itself ? std::string("link itself") : std::string();
                               }},
                      LinkCase{"rename onto",
                               [](RouteFixture& f, const EntryRoute& e) {
                                 f.tmp.write("mover", "m");
                                 const auto from = f.child("mover");
                                 // The source's true identity is passed, so the refusal comes from
                                 // the occupied destination and not from the identity check.
                                 const auto id = route_entry_metadata(from)->identity;
                                 const std::string out =
                                     failure_text(route_rename_noreplace(from, e, id));
                                 // Clears away the source after the refused rename, since the
                                 // caller counts the entries left in the folder.
                                 std::filesystem::remove(f.path("mover"));
                                 return out;
                               }}),
    operation_test_name<LinkCase>);

// An operation on "x/y/target" through a route that entered x/y; between
// entering and the operation, y is renamed away and replaced.
struct SwapCase {
  const char* operation;
  // Gets the route into y and the entry "target" under it, both made before the swap.
  std::function<std::string(const DirectoryRoute&, const EntryRoute&)> run;
};

class ReplacedDirectory : public RouteFixture, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(ReplacedDirectory, IsRefusedNotFollowed) {
  // The replacement is first a new folder with a decoy file, then a link back to the original
  // folder. The link leads to the right object and must be refused all the same.
  for (const bool by_link : {false, true}) {
    std::filesystem::remove_all(path("x"));
    mkdir("x");
    mkdir("x/y");
    tmp.write("x/y/target", "original");
    // The routes have to exist before y is renamed, as the test is about a folder that changes
    // after it was entered.
    const DirectoryRoute y = enter(child(enter(child("x")), "y"));
    const EntryRoute target = child(y, "target");

    std::filesystem::rename(path("x/y"), path("x/old-y"));
    if (by_link) {
      symlink("old-y", "x/y");
    } else {
      mkdir("x/y");
      tmp.write("x/y/target", "decoy");
    }
    const std::string outcome = GetParam().run(y, target);
    if (by_link) {
      EXPECT_FALSE(outcome.empty()) << GetParam().operation << " followed a link";
    } else {
      EXPECT_EQ(outcome, "directory identity changed while reopening") << GetParam().operation;
      EXPECT_EQ(read_file(path("x/y/target")), "decoy");
    }
    EXPECT_EQ(read_file(path("x/old-y/target")), "original") << GetParam().operation;
    // With the decoy folder, these two lines delete the decoy and then the original. With the
    // link, the first already deletes the original through x/y and the second finds nothing.
    std::filesystem::remove(path("x/y/target"));
    std::filesystem::remove(path("x/old-y/target"));
    // Nothing else appeared in either folder.
    EXPECT_TRUE(std::filesystem::is_empty(path("x/old-y"))) << GetParam().operation;
  }
}

template <class F>
SwapCase swap_case(const char* operation, F run) {
  // The operations return results of different types; reducing them to their failure text lets
  // them share one table. run is captured by copy because the case outlives this call.
  return SwapCase{operation, [run](const DirectoryRoute& y, const EntryRoute& target) {
                    return failure_text(run(y, target));
                  }};
}

// Rows that use the route act on y itself, and rows that use the entry act on "target" in it.
// Those that create or rename use the name "new", which would show up as a stray entry if the
// operation reached the original folder.
INSTANTIATE_TEST_SUITE_P(
    Operations, ReplacedDirectory,
    ::testing::Values(
        swap_case("reopen", [](auto& y, auto&) { return route_reopen_directory(y); }),
        swap_case("metadata", [](auto&, auto& t) { return route_entry_metadata(t); }),
        swap_case("identity", [](auto& y, auto&) { return route_identity(y); }),
        swap_case("mount id", [](auto& y, auto&) { return route_mount_id(y); }),
        swap_case("current path", [](auto& y, auto&) { return route_current_path(y); }),
        swap_case("ancestors", [](auto& y, auto&) { return route_has_ancestor(y); }),
        swap_case("list", [](auto& y, auto&) { return route_list_directory(y, 10); }),
        swap_case("read link", [](auto&, auto& t) { return route_read_link(t); }),
        swap_case("open", [](auto&, auto& t) { return route_open_file(t, true); }),
        swap_case("open folder", [](auto& y, auto&) { return route_open_directory_readonly(y); }),
        swap_case("sync folder", [](auto& y, auto&) { return route_open_directory_for_sync(y); }),
        swap_case("sync entry", [](auto&, auto& t) { return route_sync_entry(t); }),
        swap_case("create file",
                  [](auto& y, auto&) {
                    return route_create_new_file(*route_child_entry(y, "new"));
                  }),
        swap_case("create folder",
                  [](auto& y, auto&) {
                    return route_create_private_directory(*route_child_entry(y, "new"));
                  }),
        swap_case("create link",
                  [](auto& y, auto&) {
                    return route_create_symlink(*route_child_entry(y, "new"), "t");
                  }),
        swap_case("rename from",
                  [](auto& y, auto& t) {
                    return route_rename_entries(t, *route_child_entry(y, "new"));
                  }),
        swap_case("remove",
                  [](auto&, auto& t) {
                    // Default metadata is enough: the replaced folder is noticed before the entry
                    // is compared with it.
                    EntryMetadata any;
                    return route_remove_entry(t, any);
                  })),
    operation_test_name<SwapCase>);

TEST_F(RouteFixture, NewFilesAreExclusivePrivateAndCloseOnExec) {
  const auto created = route_create_new_file(child("new"));
  ASSERT_TRUE(created) << failure_text(created);
  EXPECT_TRUE(close_on_exec(created->get()));
  // The kernel takes the umask out of the requested mode, so the expectation does too: with a mask
  // of 022 it stays 0600.
  EXPECT_EQ(mode_of(path("new")) & 07777, 0600 & ~umask_now());
  ASSERT_EQ(::write(created->get(), "abc", 3), 3);

  tmp.write("existing", "keep me");
  mkdir("folder");
  symlink("nowhere", "dangling");
  // Exclusive creation has to refuse whatever holds the name, including a link to nothing:
  // following that one would create "nowhere".
  for (const char* name : {"new", "existing", "folder", "dangling"}) {
    const auto again = route_create_new_file(child(name));
    ASSERT_FALSE(again) << name;
    EXPECT_EQ(again.error().kind(), IoErrorKind::AlreadyExists) << name;
  }
  EXPECT_EQ(read_file(path("existing")), "keep me");
  EXPECT_EQ(read_file(path("new")), "abc");
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
}

TEST_F(RouteFixture, NewFoldersAreMode0700) {
  ASSERT_TRUE(route_create_private_directory(child("private")));
  EXPECT_TRUE(S_ISDIR(mode_of(path("private"))));
  EXPECT_EQ(mode_of(path("private")) & 07777, 0700 & ~umask_now());
  const auto again = route_create_private_directory(child("private"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), IoErrorKind::AlreadyExists);
}

TEST_F(RouteFixture, EveryReturnedDescriptorIsCloseOnExec) {
  tmp.write("file", "x");
  mkdir("dir");
  const DirectoryRoute dir = enter(child("dir"));
  const auto reopened = route_reopen_directory(dir);
  // A root route holds its directory while an entered one is reached by name, so both ways of
  // reopening are covered.
  const auto root_reopened = route_reopen_directory(*root);
  const auto file = route_open_file(child("file"), true);
  const auto readonly = route_open_directory_readonly(dir);
  ASSERT_TRUE(reopened && root_reopened && file && readonly);
  for (int fd : {reopened->get(), root_reopened->get(), file->get(), readonly->get()}) {
    EXPECT_TRUE(close_on_exec(fd)) << fd;
  }
}

TEST_F(RouteFixture, MutationsOfTheDirectoryItselfAreRefused) {
  const EntryRoute itself = EntryRoute::directory_itself(*root);
  const std::string expected = "selected directory has no entry component to mutate";
  EXPECT_EQ(failure_text(route_create_new_file(itself)), expected);
  EXPECT_EQ(failure_text(route_create_private_directory(itself)), expected);
  EXPECT_EQ(failure_text(route_create_symlink(itself, "x")), expected);
  // Opening for writing counts as a mutation, whereas the read-only open at the end of this test
  // succeeds.
  EXPECT_EQ(failure_text(route_open_file(itself, true)), expected);
  EXPECT_EQ(failure_text(route_read_link(itself)), expected);
  EXPECT_EQ(failure_text(route_rename_entries(itself, child("x"))), expected);
  // Reads act on the directory itself.
  const auto metadata = route_entry_metadata(itself);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->kind, EntryKind::Directory);
  EXPECT_TRUE(route_open_file(itself, false));
}

TEST_F(RouteFixture, RenamesNeverReplace) {
  tmp.write("a", "A");
  tmp.write("b", "B");
  const auto a = route_entry_metadata(child("a"));
  ASSERT_TRUE(a);
  const auto onto = route_rename_noreplace(child("a"), child("b"), a->identity);
  ASSERT_FALSE(onto);
  EXPECT_EQ(onto.error().kind(), IoErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(path("a")), "A");
  EXPECT_EQ(read_file(path("b")), "B");

  mkdir("sub");
  const DirectoryRoute sub = enter(child("sub"));
  // A rename keeps the object, so the identity read at the start still fits after the refused
  // attempt, and the move into another folder is accepted.
  ASSERT_TRUE(route_rename_noreplace(child("a"), child(sub, "moved"), a->identity));
  EXPECT_EQ(read_file(path("sub/moved")), "A");

  // The identity is checked first: another object under the name stays put.
  tmp.write("a", "new A");
  // The old file still exists as sub/moved, so the new "a" cannot have received its inode number
  // and the identities are bound to differ.
  EXPECT_EQ(failure_text(route_rename_noreplace(child("a"), child("c"), a->identity)),
            "entry identity changed");
  EXPECT_EQ(read_file(path("a")), "new A");
}

// errnum is what the rename fails with, kind is the class the caller sees, and unsupported is the
// expected answer of rename_unsupported, which separates a missing feature from other failures.
struct RenameFault {
  int errnum;
  IoErrorKind kind;
  bool unsupported;
};

class RenameFailures : public RouteFixture, public ::testing::WithParamInterface<RenameFault> {};

TEST_P(RenameFailures, MapToTheirKindsAndKeepTheOsError) {
  tmp.write("a", "A");
  const auto a = route_entry_metadata(child("a"));
  ASSERT_TRUE(a);
  FaultSyscalls table;
  table.fault = [&](std::string_view call, std::string_view) -> std::optional<int> {
    if (call == "renameat2") {
      return GetParam().errnum;
    }
    return std::nullopt;
  };
  ScopedSyscalls installed(table);
  const auto renamed = route_rename_noreplace(child("a"), child("b"), a->identity);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().kind(), GetParam().kind);
  EXPECT_EQ(os_error_number(renamed.error()), GetParam().errnum);
  EXPECT_EQ(renamed.error().message(), core::IoError::from_errno(GetParam().errnum).message());
  EXPECT_EQ(rename_unsupported(renamed.error()), GetParam().unsupported);
  EXPECT_EQ(tmp.listing(), std::vector<std::string>{"a"});
}

// EINVAL counts as a missing feature just like ENOSYS and EOPNOTSUPP. EINTR is handed to the
// caller as Interrupted, unlike in a sync, which is repeated.
INSTANTIATE_TEST_SUITE_P(Table, RenameFailures,
                         ::testing::Values(RenameFault{EXDEV, IoErrorKind::CrossesDevices, false},
                                           RenameFault{EINVAL, IoErrorKind::Unsupported, true},
                                           RenameFault{ENOSYS, IoErrorKind::Unsupported, true},
                                           RenameFault{EOPNOTSUPP, IoErrorKind::Unsupported, true},
                                           RenameFault{ENOSPC, IoErrorKind::StorageFull, false},
                                           RenameFault{EINTR, IoErrorKind::Interrupted, false}));

TEST_F(RouteFixture, FullDiskLeavesNothingBehind) {
  FaultSyscalls table;
  table.fault = [](std::string_view call, std::string_view) -> std::optional<int> {
    // "create" is the name under which the table reports the creation of a file, "mkdirat" that of
    // a folder.
    if (call == "create" || call == "mkdirat") {
      return ENOSPC;
    }
    return std::nullopt;
  };
  ScopedSyscalls installed(table);
  const auto file = route_create_new_file(child("f"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), IoErrorKind::StorageFull);
  const auto folder = route_create_private_directory(child("d"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), IoErrorKind::StorageFull);
  EXPECT_TRUE(tmp.listing().empty());
}

TEST_F(RouteFixture, InterruptedSyncsAreRepeated) {
  tmp.write("file", "x");
  symlink("file", "link");
  FaultSyscalls table;
  int interruptions = 0;
  table.fault = [&](std::string_view call, std::string_view) -> std::optional<int> {
    // The first two fsync calls fail and the third goes through, so a count of 2 together with
    // success shows that the sync was tried again after each interruption.
    if (call == "fsync" && interruptions < 2) {
      ++interruptions;
      return EINTR;
    }
    return std::nullopt;
  };
  ScopedSyscalls installed(table);
  EXPECT_TRUE(route_sync_entry(child("file")));
  EXPECT_EQ(interruptions, 2);
  // Set back so that the syncs that follow meet interruptions again.
  interruptions = 0;
  EXPECT_TRUE(route_sync_entry(child("link")));
  EXPECT_TRUE(route_open_directory_for_sync(*root));
}

// Flushing many descriptors at once answers for each: files, a pipe that
// cannot be flushed, a number that is no descriptor. The kernel contexts of
// earlier flushes serve later ones, also from several threads at once, and
// never answer for another call's descriptors.
TEST_F(RouteFixture, FlushingManyAtOnceAnswersForEach) {
  std::vector<int> fds;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i);
    tmp.write(name, "x");
    fds.push_back(::open(path(name).c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
  }
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  // After both insertions there are 42 entries, with the pipe at index 10 and -1 at index 30; the
  // second insertion lies behind the first and does not shift it.
  fds.insert(fds.begin() + 10, pipe_ends[0]);
  fds.insert(fds.begin() + 30, -1);
  // The first `count` descriptors, flushed and checked.
  const auto flush_first = [&](std::size_t count) {
    const std::span<const int> some(fds.data(), count);
    // -2 is neither 0 nor an error number, so a slot left unanswered fails the comparison.
    std::vector<int> errors(count, -2);
    syscalls().fsync_each(some, errors);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(errors[i], i == 10 ? EINVAL : i == 30 ? EBADF : 0) << i << " of " << count;
    }
  };
  // A run of 12 between two runs of 42 meets whatever the larger one left behind; a stale answer
  // would put a wrong result in one of its slots.
  for (const std::size_t count : {fds.size(), std::size_t{12}, fds.size()}) flush_first(count);
  {
    // The threads share fds without a lock because none of them changes it. The end of the block
    // joins them, so the descriptors are closed after the last flush.
    std::vector<std::jthread> threads;
    // 31 just takes in the bad descriptor at index 30, and 2 holds ordinary files alone.
    for (const std::size_t count : {fds.size(), std::size_t{31}, std::size_t{2}, fds.size()}) {
      threads.emplace_back([&flush_first, count] { flush_first(count); });
    }
  }
  for (const int fd : fds) {
    // Skips the -1. The read end of the pipe is in fds and is closed here, the write end
    // separately.
    if (fd >= 0) ::close(fd);
  }
  ::close(pipe_ends[1]);
}

TEST_F(RouteFixture, BadInputIsRefusedAndChangesNothing) {
  // A name longer than the file system allows.
  const auto too_long = route_create_new_file(child(std::string(300, 'n')));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind(), IoErrorKind::InvalidFilename);

  // A path longer than the kernel accepts.
  std::string long_path = tmp.path().native();
  // Each round adds 10 characters until the path has at least 5000, beyond the Linux limit of
  // 4096. The error must be about the length and not about the missing components.
  while (long_path.size() < 5000) {
    long_path += "/component";
  }
  const auto long_route = route_from_path(long_path + "/file");
  ASSERT_FALSE(long_route);
  EXPECT_EQ(long_route.error().kind(), IoErrorKind::InvalidFilename);
  EXPECT_FALSE(route_open_directory_path(long_path));

  // NUL bytes never reach the kernel.
  const std::string with_nul = tmp.path().native() + std::string("/a\0b", 4);
  // The strings are built with explicit lengths to keep the NUL inside. The list holds copies of
  // the errors, since the results they come from are temporaries.
  for (const auto& result :
       {route_from_path(with_nul).error(), route_open_root_directory(with_nul).error(),
        route_child_entry(*root, std::string("x\0y", 3)).error()}) {
    EXPECT_EQ(result.kind(), IoErrorKind::InvalidInput);
  }
  EXPECT_EQ(route_create_symlink(child("l"), std::string("t\0u", 3)).error().kind(),
            IoErrorKind::InvalidInput);

  // A missing parent.
  const auto missing = route_from_path(path("no/such/file"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  // Covers the whole test: none of the refused calls may have left an entry.
  EXPECT_TRUE(tmp.listing().empty());
}

TEST_F(RouteFixture, ListingHonoursTheLimit) {
  mkdir("three");
  for (const char* name : {"one", "two", "three"}) {
    tmp.write(std::string("three/") + name, "x");
  }
  const DirectoryRoute three = enter(child("three"));
  // The limit itself is allowed: three entries pass with 3, a fourth is an error and not a
  // shortened list, and 0 is enough for an empty folder.
  const auto listed = route_list_directory(three, 3);
  ASSERT_TRUE(listed) << failure_text(listed);
  // Directories are read in no fixed order, so the names are compared as a set.
  std::set<std::string> names;
  for (const auto& entry : *listed) {
    names.insert(*entry.name());
  }
  EXPECT_EQ(names, (std::set<std::string>{"one", "three", "two"}));
  tmp.write("three/four", "x");
  EXPECT_EQ(failure_text(route_list_directory(three, 3)), "directory entry limit exceeded");

  mkdir("empty");
  const auto empty = route_list_directory(enter(child("empty")), 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(RouteFixture, ReadLinkGivesTheTargetBytes) {
  // Long enough that a small fixed buffer would cut it off; the target need not exist.
  const std::string target(1000, 't');
  symlink(target, "long");
  tmp.write("file", "x");
  EXPECT_EQ(route_read_link(child("long")).value_or(""), target);
  const auto not_link = route_read_link(child("file"));
  ASSERT_FALSE(not_link);
  EXPECT_EQ(not_link.error().raw_os_error(), EINVAL);
}

TEST_F(RouteFixture, MetadataCarriesNanosecondsAndIdentity) {
  tmp.write("file", "12345");
  // UTIME_OMIT leaves the access time alone; the second element sets the modification time, with a
  // nanosecond part that rounding would lose.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("file").c_str(), times, 0), 0);
  // 04751 includes the set-user-ID bit, so the comparison below also shows that permissions goes
  // beyond the nine rwx bits.
  ASSERT_EQ(::chmod(path("file").c_str(), 04751), 0);
  const auto metadata = route_entry_metadata(child("file"));
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->kind, EntryKind::RegularFile);
  EXPECT_EQ(metadata->size, 5u);
  EXPECT_EQ(metadata->permissions, 04751u);
  EXPECT_EQ(metadata->modified, (ModifiedTime{1'600'000'000, 123'456'789}));
  EXPECT_FALSE(metadata->immutable);
  struct stat status {};
  ASSERT_EQ(::lstat(path("file").c_str(), &status), 0);
  EXPECT_EQ(metadata->identity, identity_from_stat(status));
  EXPECT_TRUE(route_check_identity(child("file"), metadata->identity));
  tmp.write("other", "o");
  EXPECT_EQ(failure_text(route_check_identity(child("other"), metadata->identity)),
            "entry identity changed");
}

TEST_F(RouteFixture, AncestorsReachTheRoot) {
  const auto from_root = route_open_directory_path("/");
  ASSERT_TRUE(from_root);
  // The list begins with the directory itself, so even "/" has one element.
  EXPECT_EQ(route_has_ancestor(*from_root).value().size(), 1u);

  mkdir("a");
  mkdir("a/b");
  mkdir("a/b/c");
  const auto deep = route_open_directory_path(path("a/b/c"));
  const auto top = route_open_directory_path(tmp.path());
  ASSERT_TRUE(deep && top);
  const auto above_deep = route_has_ancestor(*deep).value();
  const auto above_top = route_has_ancestor(*top).value();
  // For a/b/c the list runs c, b, a and then the temporary folder at index 3, followed by what
  // lies above it: three more elements than the list of the temporary folder.
  EXPECT_EQ(above_deep.size(), above_top.size() + 3);
  EXPECT_EQ(above_deep[3], route_identity(*top).value());
}

TEST_F(RouteFixture, MountIdIsAbsentWithoutKernelSupport) {
  FaultSyscalls table;
  table.fault = [](std::string_view call, std::string_view) -> std::optional<int> {
    // Fails each statx with ENOSYS, so the mount id cannot be found out. That is a success with an
    // empty value and not an error.
    return call == "statx" ? std::optional<int>(ENOSYS) : std::nullopt;
  };
  ScopedSyscalls installed(table);
  const auto mount = route_mount_id(*root);
  ASSERT_TRUE(mount) << failure_text(mount);
  EXPECT_FALSE(mount->has_value());
  // Without statx every read still works through the older calls.
  tmp.write("file", "x");
  const auto metadata = route_entry_metadata(child("file"));
  ASSERT_TRUE(metadata);
  EXPECT_FALSE(metadata->mount_id);
  EXPECT_TRUE(route_identity(*root));
  EXPECT_EQ(table.statx_state.load(), Syscalls::StatxState::Absent);
}

// Refuses the single statx that asks for everything at once, so metadata
// comes from the older separate calls.
class SeparateMetadataCalls : public Syscalls {
 public:
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) override {
    // Matches a request for the mount id together with the full set of basic fields; a narrower
    // request goes on to the real call, as the separate calls need it.
    if ((mask & STATX_MNT_ID) != 0 && (mask & STATX_BASIC_STATS) == STATX_BASIC_STATS) {
      errno = EINVAL;
      return -1;
    }
    return Syscalls::statx(dirfd, path, flags, mask, out);
  }
};

TEST_F(RouteFixture, MetadataInOneCallMatchesTheSeparateCalls) {
  tmp.write("file", "some bytes");
  ASSERT_EQ(::chmod(path("file").c_str(), 0640), 0);
  mkdir("folder");
  symlink("file", "link");
  for (const char* name : {"file", "folder", "link"}) {
    SCOPED_TRACE(name);
    const auto whole = route_entry_metadata(child(name));
    ASSERT_TRUE(whole) << failure_text(whole);
    IoResult<EntryMetadata> separate = io_other("not read");
    {
      // The table covers this one read; the block ends it before the next name is read in a single
      // call.
      SeparateMetadataCalls table;
      ScopedSyscalls installed(table);
      separate = route_entry_metadata(child(name));
    }
    ASSERT_TRUE(separate) << failure_text(separate);
    EXPECT_EQ(whole->kind, separate->kind);
    EXPECT_EQ(whole->identity, separate->identity);
    EXPECT_EQ(whole->size, separate->size);
    EXPECT_EQ(whole->permissions, separate->permissions);
    EXPECT_EQ(whole->modified, separate->modified);
    // The test changes nothing between the two reads, so even the change time has to agree.
    EXPECT_EQ(whole->changed, separate->changed);
    EXPECT_EQ(whole->mount_id, separate->mount_id);
    EXPECT_EQ(whole->immutable, separate->immutable);
  }
}

TEST_F(RouteFixture, CurrentPathFollowsAMovedDirectory) {
  mkdir("before");
  const DirectoryRoute moved = enter(child("before"));
  std::filesystem::rename(path("before"), path("after"));
  // An entered route names its level by name, so after the rename it fails;
  // a root route holds the directory itself and reports where it is now.
  const auto pinned = route_open_directory_path(path("after"));
  ASSERT_TRUE(pinned);
  std::filesystem::rename(path("after"), path("again"));
  // The route was opened under the name "after"; getting "again" shows that the path is asked of
  // the held directory and not remembered.
  EXPECT_EQ(route_current_path(*pinned).value(), path("again"));
  EXPECT_FALSE(route_reopen_directory(moved));
}

}  // namespace
}  // namespace quorvanta::platform
