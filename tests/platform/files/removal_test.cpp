/*
 * Drives route_remove_entry on real entries in a temporary folder and judges each outcome twice:
 * by the returned error (kind, exact message, payload) and by what the folder holds afterwards. A
 * guarded removal first renames the entry to a hidden private name and unlinks it there, while a
 * plain one renames nothing, so the failure tests differ in which of these steps is made to fail.
 * Faults come from a FaultSyscalls table that ScopedSyscalls puts in place and whose hooks see the
 * call and the entry name. The last tests check the private names and the keyed hash.
 */
#include "platform/files/removal.h"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/files/private_name.h"
#include "platform/files/route_io.h"
#include "tests/platform/files/fault_syscalls.h"
#include "tests/platform/files/route_fixture.h"

namespace quorvanta::platform {
namespace {

using core::IoErrorKind;
using quorvanta::testing::read_file;
using testing::failure_text;
using testing::FaultSyscalls;
using testing::RouteFixture;

bool is_removal_name(std::string_view name) { return name.starts_with(kRemovalPrefix); }

// prefix, "-", 16 lowercase hexadecimal digits
bool has_private_form(std::string_view name, std::string_view prefix) {
  // The 17 extra characters are the dash and 16 digits, so a prefix of 8 characters needs a name
  // of 25. The length is compared first because the index prefix.size() into the name is known to
  // be valid only after that.
  if (name.size() != prefix.size() + 17 || !name.starts_with(prefix) ||
      name[prefix.size()] != '-') {
    return false;
  }
  for (char c : name.substr(prefix.size() + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

class RemovalTest : public RouteFixture {
 public:
  EntryMetadata metadata_of(const EntryRoute& entry) {
    auto metadata = route_entry_metadata(entry);
    EXPECT_TRUE(metadata) << failure_text(metadata);
    return metadata.value_or(EntryMetadata{});
  }

  // Removes `name` (guarded or not) as it is now.
  IoResult<void> remove(const std::string& name, bool guarded) {
    // The metadata is read just before the removal through the same entry, so the identity check
    // passes; a test that needs stale metadata calls route_remove_entry itself.
    const EntryRoute entry = route_clone_entry(child(name), guarded);
    return route_remove_entry(entry, metadata_of(entry));
  }

  std::string shown(const std::string& name) const { return path(name).native(); }
};

TEST_F(RemovalTest, RemovesFilesLinksAndEmptyFoldersLeavingNoHiddenName) {
  tmp.write("file", "x");
  tmp.write("target", "t");
  symlink("target", "link");
  mkdir("empty");
  // Each pass puts the three entries back at its end, so the plain removals start from the same
  // folder as the guarded ones.
  for (bool guarded : {true, false}) {
    for (const char* name : {"file", "link", "empty"}) {
      ASSERT_TRUE(remove(name, guarded)) << name;
    }
    // The link's target must be all that remains: a leftover hidden name would show up here as an
    // extra entry.
    EXPECT_EQ(tmp.listing(), std::vector<std::string>{"target"});
    tmp.write("file", "x");
    symlink("target", "link");
    mkdir("empty");
  }
  EXPECT_EQ(read_file(path("target")), "t");
}

TEST_F(RemovalTest, GuardedRemovalOfAFullFolderIsRolledBackUnderItsName) {
  mkdir("full");
  tmp.write("full/inside", "content");
  const auto removed = remove("full", true);
  ASSERT_FALSE(removed);
  // The folder was already hidden when its unlink failed with ENOTEMPTY, so the error tells of the
  // rollback and has kind Other; a plain removal of such a folder gives DirectoryNotEmpty.
  EXPECT_EQ(removed.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(removed.error().message(),
            fmt::format("remove {}: {}; the entry was restored and kept", shown("full"),
                        core::IoError::from_errno(ENOTEMPTY).message()));
  EXPECT_EQ(read_file(path("full/inside")), "content");
  EXPECT_EQ(tmp.listing(), std::vector<std::string>{"full"});
}

TEST_F(RemovalTest, PlainRemovalOfAFullFolderRenamesNothing) {
  mkdir("full");
  tmp.write("full/inside", "content");
  FaultSyscalls table;
  int renames = 0;
  // The comparison adds 1 for a renameat2 call and 0 for another one, so a count of 0 shows that
  // no rename was even attempted.
  table.before = [&](std::string_view call, std::string_view) { renames += call == "renameat2"; };
  ScopedSyscalls installed(table);
  const auto removed = remove("full", false);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), IoErrorKind::DirectoryNotEmpty);
  EXPECT_EQ(removed.error().message(), fmt::format("remove {}: {}", shown("full"),
                                                   core::IoError::from_errno(ENOTEMPTY).message()));
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(read_file(path("full/inside")), "content");
}

TEST_F(RemovalTest, AnotherObjectUnderTheNameIsNeverRemoved) {
  tmp.write("file", "old");
  const EntryMetadata old = metadata_of(child("file"));
  // The old file stays (under another name), so the new one cannot reuse
  // its inode number.
  std::filesystem::rename(path("file"), path("old"));
  tmp.write("file", "new");
  for (bool guarded : {true, false}) {
    // Both modes compare the entry now under the name with the old metadata, but they word the
    // refusal differently.
    const auto removed = route_remove_entry(route_clone_entry(child("file"), guarded), old);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(),
              fmt::format("remove {}: {}", shown("file"),
                          guarded ? "entry identity changed" : "entry changed before removal"));
    EXPECT_EQ(read_file(path("file")), "new");
  }
}

TEST_F(RemovalTest, DirectoryItselfCannotBeRemoved) {
  const EntryRoute itself = EntryRoute::directory_itself(*root);
  EXPECT_EQ(failure_text(route_remove_entry(itself, metadata_of(itself))),
            "selected directory has no entry component to mutate");
}

// One failure of the rename to the hidden name: the errno to inject and the error it must become.
// The message is a format string that receives the path and the system's text for errnum; a row
// with a single {} leaves the second argument unused.
struct HideFault {
  int errnum;
  IoErrorKind kind;
  const char* message;  // {} is the display path
};

class HidingFails : public RemovalTest, public ::testing::WithParamInterface<HideFault> {};

TEST_P(HidingFails, KeepsTheEntryUnderItsName) {
  tmp.write("file", "x");
  FaultSyscalls table;
  // Fails each rename to a hidden name, not just the first. With EEXIST every candidate therefore
  // looks taken, and the attempts end in the "candidates exhausted" row.
  table.fault = [](std::string_view call, std::string_view to) -> std::optional<int> {
    if (call == "renameat2" && is_removal_name(to)) {
      return GetParam().errnum;
    }
    return std::nullopt;
  };
  ScopedSyscalls installed(table);
  const auto removed = remove("file", true);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), GetParam().kind);
  EXPECT_EQ(removed.error().message(),
            fmt::format(fmt::runtime(GetParam().message), shown("file"),
                        core::IoError::from_errno(GetParam().errnum).message()));
  EXPECT_EQ(tmp.listing(), std::vector<std::string>{"file"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, HidingFails,
    ::testing::Values(HideFault{EINVAL, IoErrorKind::Unsupported,
                                "cannot remove {} safely: this drive does not support safe "
                                "renaming; the entry was kept"},
                      HideFault{EOPNOTSUPP, IoErrorKind::Unsupported,
                                "cannot remove {} safely: this drive does not support safe "
                                "renaming; the entry was kept"},
                      HideFault{ENOSPC, IoErrorKind::StorageFull, "prepare removal of {}: {}"},
                      HideFault{EEXIST, IoErrorKind::Other,
                                "prepare removal of {}: private name candidates exhausted"}));

TEST_F(RemovalTest, ATakenRemovalNameIsSkipped) {
  tmp.write("file", "x");
  FaultSyscalls table;
  std::string squatted;
  table.before = [&](std::string_view call, std::string_view to) {
    // Acts once, while squatted is still empty: a file appears under the chosen name right before
    // the rename, which then finds the name taken and has to try another.
    if (call == "renameat2" && is_removal_name(to) && squatted.empty()) {
      squatted = std::string(to);
      tmp.write(squatted, "made by hand");
    }
  };
  ScopedSyscalls installed(table);
  ASSERT_TRUE(remove("file", true));
  EXPECT_EQ(tmp.listing(), std::vector<std::string>{squatted});
  EXPECT_EQ(read_file(path(squatted)), "made by hand");
}

// The unlink under the hidden name fails and so does the move back: the entry
// goes to a visible recovery name, reported with both failures.
TEST_F(RemovalTest, FailedRestoreLeavesTheEntryUnderARecoveryName) {
  mkdir("folder");
  tmp.write("folder/file", "precious");
  const DirectoryRoute folder = enter(child("folder"));
  const EntryRoute entry = child(folder, "file");
  const EntryMetadata expected = metadata_of(entry);

  FaultSyscalls table;
  // The renames to the hidden name and to the recovery name match neither condition and go
  // through; the unlink and the rename back to "file" fail.
  table.fault = [](std::string_view call, std::string_view name) -> std::optional<int> {
    if (call == "unlinkat") {
      return EBUSY;
    }
    if (call == "renameat2" && name == "file") {
      return EIO;
    }
    return std::nullopt;
  };
  // Meanwhile the folder is moved away and another takes its name: the
  // removal must stay with the folder it started in.
  table.before = [&](std::string_view call, std::string_view) {
    // The existence test makes the swap happen at the first unlink alone, when the entry already
    // has its hidden name.
    if (call == "unlinkat" && !std::filesystem::exists(path("moved"))) {
      std::filesystem::rename(path("folder"), path("moved"));
      mkdir("folder");
      tmp.write("folder/file", "decoy");
    }
  };
  ScopedSyscalls installed(table);
  const auto removed = route_remove_entry(entry, expected);
  ASSERT_FALSE(removed);
  const auto* recovery = removed.error().payload<RemovalRecovery>();
  ASSERT_NE(recovery, nullptr) << removed.error().message();
  EXPECT_EQ(removed.error().kind(), IoErrorKind::Other);
  // The original path keeps the name the caller used, whereas the recovery path lies in "moved",
  // where the folder is now, so the entry can be found there.
  EXPECT_EQ(recovery->original, path("folder/file"));
  EXPECT_EQ(recovery->reason.raw_os_error(), EBUSY);
  EXPECT_EQ(recovery->restore_error.raw_os_error(), EIO);
  EXPECT_EQ(recovery->recovery.parent_path(), path("moved"));
  EXPECT_TRUE(has_private_form(recovery->recovery.filename().native(), kRecoveryPrefix));
  EXPECT_EQ(read_file(recovery->recovery), "precious");
  EXPECT_EQ(read_file(path("folder/file")), "decoy");
  EXPECT_EQ(removed.error().message(),
            fmt::format("remove {}: {}; could not restore its name ({}); the entry was kept at {}",
                        path("folder/file").native(), recovery->reason.message(),
                        recovery->restore_error.message(), recovery->recovery.native()));
}

TEST_F(RemovalTest, WithoutARecoveryNameTheErrorNamesTheHiddenOne) {
  tmp.write("file", "precious");
  FaultSyscalls table;
  table.fault = [](std::string_view call, std::string_view name) -> std::optional<int> {
    if (call == "unlinkat") {
      return EBUSY;
    }
    // This refuses the way back to "file" and the recovery name as well, so the entry ends up
    // staying under its hidden name.
    if (call == "renameat2" && !is_removal_name(name)) {
      return EIO;
    }
    return std::nullopt;
  };
  ScopedSyscalls installed(table);
  const auto removed = remove("file", true);
  ASSERT_FALSE(removed);
  const auto* recovery = removed.error().payload<RemovalRecovery>();
  ASSERT_NE(recovery, nullptr);
  EXPECT_TRUE(is_removal_name(recovery->recovery.filename().native()));
  EXPECT_EQ(read_file(recovery->recovery), "precious");
}

TEST(PrivateNames, AreFreshAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = private_name(kRemovalPrefix);
    EXPECT_TRUE(has_private_form(name, kRemovalPrefix)) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

TEST(PrivateNames, SipHashDependsOnKeysAndEveryByte) {
  EXPECT_EQ(siphash13(1, 2, "abc"), siphash13(1, 2, "abc"));
  EXPECT_NE(siphash13(1, 2, "abc"), siphash13(2, 2, "abc"));
  EXPECT_NE(siphash13(1, 2, "abc"), siphash13(1, 2, "abd"));
  // The view needs its explicit length of 1; made from the literal alone it would stop at the NUL
  // byte and hold nothing.
  EXPECT_NE(siphash13(1, 2, std::string_view("\0", 1)), siphash13(1, 2, ""));
}

}  // namespace
}  // namespace quorvanta::platform
