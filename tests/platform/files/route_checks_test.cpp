/*
 * Tests the checks that decide whether an entry could be removed: the parent must be writable and
 * searchable, neither parent nor entry may be immutable or append-only, and a sticky parent must
 * let the effective user delete the entry. Mode bits and owners are set on real files, while
 * kernel answers that are hard to provoke come from replaced system call tables. Files that a test
 * needs are prepared before its table is installed, so the faults and counters concern the check
 * alone.
 */
#include "platform/files/route_checks.h"

#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/files/fault_syscalls.h"
#include "tests/platform/files/route_fixture.h"

namespace quorvanta::platform {
namespace {

using core::IoErrorKind;
using testing::failure_text;
using testing::FaultSyscalls;
using testing::RouteFixture;

// The attribute report cannot tell; the flags ioctl answers `flags`.
class FlagsSyscalls : public FaultSyscalls {
 public:
  int flags = 0;
  int ioctl_get_flags(int, int* out) override {
    *out = flags;
    return 0;
  }
};

// With the named statx refused, the checks have to take the immutable and append-only state from
// the flags ioctl.
void attribute_report_cannot_tell(FaultSyscalls& table) {
  table.fault = [](std::string_view call, std::string_view name) -> std::optional<int> {
    // Descriptor identities (empty path) and the availability probe keep working.
    return call == "statx" && !name.empty() ? std::optional<int>(EINVAL) : std::nullopt;
  };
}

TEST_F(RouteFixture, OrdinaryEntriesAreRemovable) {
  tmp.write("file", "x");
  EXPECT_TRUE(route_check_parent_writable(*root));
  EXPECT_TRUE(route_check_removable(child("file")));
  EXPECT_EQ(failure_text(route_check_removable(EntryRoute::directory_itself(*root))),
            "selected directory has no entry component to mutate");
}

TEST_F(RouteFixture, ParentWithoutWriteOrSearchBitsIsRefused) {
  // 0555 lacks the write bits and 0666 the search bits; either lack is enough to refuse.
  for (mode_t mode : {0555, 0666}) {
    mkdir("locked");
    tmp.write("locked/file", "x");
    ASSERT_EQ(::chmod(path("locked").c_str(), mode), 0);
    const auto check = route_check_removable(child(enter(child("locked")), "file"));
    // The mode is put back before the assertions, because a failed ASSERT leaves the test at once
    // and clean-up might then be unable to enter the folder.
    ASSERT_EQ(::chmod(path("locked").c_str(), 0755), 0);
    ASSERT_FALSE(check) << mode;
    EXPECT_EQ(check.error().kind(), IoErrorKind::PermissionDenied);
    EXPECT_EQ(check.error().message(), "parent folder is not writable and searchable");
    std::filesystem::remove_all(path("locked"));
  }
}

TEST_F(RouteFixture, KernelRefusalOfAccessIsReported) {
  FaultSyscalls table;
  table.fault = [](std::string_view call, std::string_view) -> std::optional<int> {
    return call == "faccessat2" ? std::optional<int>(EACCES) : std::nullopt;
  };
  ScopedSyscalls installed(table);
  const auto check = route_check_parent_writable(*root);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().raw_os_error(), EACCES);
}

TEST_F(RouteFixture, OlderKernelsAnswerThroughFaccessat) {
  FaultSyscalls table;
  table.fault = [](std::string_view call, std::string_view) -> std::optional<int> {
    // ENOSYS says that the call does not exist, not that access is denied, so the check must ask
    // in another way.
    return call == "faccessat2" ? std::optional<int>(ENOSYS) : std::nullopt;
  };
  ScopedSyscalls installed(table);
  EXPECT_TRUE(route_check_parent_writable(*root));
}

struct FlagCase {
  int flags;
  const char* message;  // empty when the folder is writable
};

class ImmutableParent : public RouteFixture, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(ImmutableParent, IsFoundThroughTheFlagsWhenStatxCannotTell) {
  FlagsSyscalls table;
  table.flags = GetParam().flags;
  attribute_report_cannot_tell(table);
  ScopedSyscalls installed(table);
  const auto check = route_check_parent_writable(*root);
  if (GetParam().message[0] == '\0') {
    EXPECT_TRUE(check) << failure_text(check);
  } else {
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind(), IoErrorKind::PermissionDenied);
    EXPECT_EQ(check.error().message(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImmutableParent,
    ::testing::Values(FlagCase{FS_IMMUTABLE_FL, "parent folder is immutable or append-only"},
                      FlagCase{FS_APPEND_FL, "parent folder is immutable or append-only"},
                      FlagCase{0, ""}));

TEST_F(RouteFixture, ImmutableEntryIsRefused) {
  mkdir("folder");
  tmp.write("folder/file", "x");
  const DirectoryRoute folder = enter(child("folder"));
  // The parent's flags are clear; the entry's say append-only.
  class EntryOnly : public FaultSyscalls {
   public:
    int calls = 0;
    // The first query gets 0 and the second FS_APPEND_FL. Were the entry asked first, the refusal
    // would name the parent folder instead.
    int ioctl_get_flags(int, int* out) override {
      *out = calls++ == 0 ? 0 : FS_APPEND_FL;
      return 0;
    }
  } table;
  attribute_report_cannot_tell(table);
  ScopedSyscalls installed(table);
  EXPECT_EQ(failure_text(route_check_removable(child(folder, "file"))),
            "entry is immutable or append-only");
  EXPECT_EQ(table.calls, 2);
}

// The owners are the numeric ids given to the file and its folder; effective is what the table
// reports as the caller's id, while the process keeps its real one.
struct StickyCase {
  uid_t entry_owner;
  uid_t folder_owner;
  uid_t effective;
  bool removable;
};

class StickyFolder : public RouteFixture, public ::testing::WithParamInterface<StickyCase> {};

TEST_P(StickyFolder, OnlyTheOwnersMayRemove) {
  const auto& c = GetParam();
  mkdir("shared");
  tmp.write("shared/file", "x");
  // Mode 01777 gives everybody write and search access, so the sticky bit is what decides here.
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  // Handing files to other users needs the privilege to change owners; without it these assertions
  // end the test.
  ASSERT_EQ(::chown(path("shared").c_str(), c.folder_owner, 0), 0);
  ASSERT_EQ(::lchown(path("shared/file").c_str(), c.entry_owner, 0), 0);
  FaultSyscalls table;
  table.effective_uid = c.effective;
  ScopedSyscalls installed(table);
  const auto check = route_check_removable(child(enter(child("shared")), "file"));
  if (c.removable) {
    EXPECT_TRUE(check) << failure_text(check);
  } else {
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind(), IoErrorKind::PermissionDenied);
    EXPECT_EQ(check.error().message(), "sticky parent does not permit deleting this entry");
  }
}

// Id 3000 owns neither the file nor the folder and is refused, and so is id 0, which gets no
// exemption; owning either one is enough.
INSTANTIATE_TEST_SUITE_P(Table, StickyFolder,
                         ::testing::Values(StickyCase{1000, 2000, 3000, false},
                                           StickyCase{1000, 2000, 0, false},
                                           StickyCase{1000, 2000, 1000, true},
                                           StickyCase{1000, 2000, 2000, true}));

}  // namespace
}  // namespace quorvanta::platform
