/*
 * Checks how extended attributes are read, compared and carried from one descriptor or link to
 * another. An in-memory table answers for the descriptor numbers entered in its map and passes
 * other numbers to its base class, which allows oversized, cut-off or changing data. The remaining
 * tests set attributes on real files and links, run the carry and read the result back. A table
 * must be installed before the code under test runs, and failures are compared through their text.
 */
#include "platform/files/xattr.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "platform/files/metadata_carry.h"
#include "platform/files/route_io.h"
#include "tests/platform/files/fault_syscalls.h"
#include "tests/platform/files/route_fixture.h"

namespace quorvanta::platform {
namespace {

using core::IoErrorKind;
using quorvanta::testing::TempDir;
using testing::failure_text;
using testing::FaultSyscalls;
using testing::RouteFixture;

// Attributes of made-up descriptors, kept in memory, so that sizes, names and
// file systems without support can be shown that no real file system offers.
class FakeAttributes : public FaultSyscalls {
 public:
  // An entry made by operator[] alone supports attributes and has none, so its list has length 0.
  struct Entry {
    bool supported = true;
    // It may hold names found in neither map; reading one of those gives ENODATA.
    std::string raw_list;                       // when set, listed as is
    std::map<std::string, std::string> values;  // name without NUL
    // Searched before values, so a name in both maps reads as the synthetic value.
    std::map<std::string, std::size_t> sizes;   // synthetic values of this many bytes
  };
  std::map<int, Entry> entries;
  int writes = 0;
  std::function<void()> on_get;  // runs before every value read

  ssize_t flistxattr(int fd, char* list, std::size_t size) override {
    const auto found = entries.find(fd);
    if (found == entries.end()) {
      return FaultSyscalls::flistxattr(fd, list, size);
    }
    if (!found->second.supported) {
      errno = EOPNOTSUPP;
      return -1;
    }
    std::string names = found->second.raw_list;
    if (names.empty()) {
      for (const auto& [name, value] : found->second.values) {
        // Every name in a list ends with its own NUL, as the system call returns them: "a" and "b"
        // give the four bytes a, NUL, b, NUL.
        names += name + '\0';
      }
      for (const auto& [name, length] : found->second.sizes) {
        names += name + '\0';
      }
    }
    return answer(names, list, size);
  }

  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override {
    const auto found = entries.find(fd);
    if (found == entries.end()) {
      return FaultSyscalls::fgetxattr(fd, name, value, size);
    }
    // Runs before the lookup, so a change made by the hook already shows in this call's answer.
    // Size queries trigger it as well.
    if (on_get) {
      on_get();
    }
    if (auto synthetic = found->second.sizes.find(name); synthetic != found->second.sizes.end()) {
      return answer(std::string(synthetic->second, 'v'), value, size);
    }
    const auto stored = found->second.values.find(name);
    if (stored == found->second.values.end()) {
      errno = ENODATA;
      return -1;
    }
    return answer(stored->second, value, size);
  }

  // Does not look at supported: a write to an unsupported entry succeeds and is counted, which
  // lets a test notice it. The flags are ignored, so create-only and replace-only writes both
  // store the value.
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) override {
    const auto found = entries.find(fd);
    if (found == entries.end()) {
      return FaultSyscalls::fsetxattr(fd, name, value, size, flags);
    }
    ++writes;
    found->second.values[name] = std::string(static_cast<const char*>(value), size);
    return 0;
  }

 private:
  // Follows the size convention of the xattr calls. For 3 bytes of data, size 0 returns 3 and
  // leaves out untouched, size 2 fails with ERANGE, and size 3 or more copies 3 bytes without
  // adding a NUL.
  static ssize_t answer(const std::string& data, void* out, std::size_t size) {
    if (size == 0) {
      return static_cast<ssize_t>(data.size());
    }
    if (size < data.size()) {
      errno = ERANGE;
      return -1;
    }
    std::memcpy(out, data.data(), data.size());
    return static_cast<ssize_t>(data.size());
  }
};

// These numbers are only keys into entries and are never opened here.
constexpr int kSource = 1001;
constexpr int kDestination = 1002;

struct UnsupportedCase {
  std::vector<std::string> source_names;
  std::string failure;  // empty: success
  std::vector<std::string> left_behind;
};

class DestinationWithoutSupport : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(DestinationWithoutSupport, DropsOnlyTheDroppableNames) {
  FakeAttributes table;
  // Creates the entry even when the row has no names; without it the calls for kSource would go to
  // the base class.
  table.entries[kSource];
  for (const auto& name : GetParam().source_names) {
    table.entries[kSource].values[name] = "value";
  }
  table.entries[kDestination].supported = false;
  ScopedSyscalls installed(table);
  // The last argument permits writing, so the zero writes checked below show that the call gave up
  // or dropped names before trying any.
  const auto carried = verify_extended_attributes(kSource, kDestination, true);
  if (GetParam().failure.empty()) {
    ASSERT_TRUE(carried) << failure_text(carried);
    EXPECT_EQ(*carried, GetParam().left_behind);
  } else {
    EXPECT_EQ(failure_text(carried), GetParam().failure);
  }
  EXPECT_EQ(table.writes, 0);
}

// Dropped names come back sorted, not in the order given: FinderInfo precedes quarantine because
// "F" sorts before "q". One name that cannot be dropped fails the whole call, and the message then
// lists the droppable names too.
INSTANTIATE_TEST_SUITE_P(
    Table, DestinationWithoutSupport,
    ::testing::Values(
        UnsupportedCase{{}, "", {}},
        UnsupportedCase{{"com.apple.quarantine"}, "", {"com.apple.quarantine"}},
        UnsupportedCase{{"com.apple.quarantine", "com.apple.FinderInfo"},
                        "",
                        {"com.apple.FinderInfo", "com.apple.quarantine"}},
        UnsupportedCase{{"user.comment"},
                        "destination has no extended attribute support; cannot carry user.comment",
                        {}},
        UnsupportedCase{{"com.apple.quarantine", "user.comment"},
                        "destination has no extended attribute support; cannot carry "
                        "com.apple.quarantine, user.comment",
                        {}}));

TEST(ExtendedAttributeBudgets, AreEnforcedBeforeReading) {
  FakeAttributes table;
  ScopedSyscalls installed(table);

  table.entries[kSource].sizes = {{"user.big", kXattrValueBudget}};
  const auto exact = read_extended_attributes(kSource);
  ASSERT_TRUE(exact) << failure_text(exact);
  // Keys in the result include the final NUL: 8 letters plus 1 make 9. Without the length the
  // literal would end at 8 and at() would throw.
  EXPECT_EQ(exact->at(std::string("user.big\0", 9)).size(), kXattrValueBudget);

  table.entries[kSource].sizes = {{"user.big", kXattrValueBudget + 1}};
  EXPECT_EQ(failure_text(read_extended_attributes(kSource)),
            "extended attribute user.big: value exceeds the bounded metadata copy budget");

  // Four full values fit the total; the fifth exceeds it.
  table.entries[kSource].sizes.clear();
  // Each value is within the limit for a single value, so only the running total can refuse
  // user.e.
  for (char c : std::string("abcde")) {
    table.entries[kSource].sizes[std::string("user.") + c] = kXattrValueBudget;
  }
  EXPECT_EQ(failure_text(read_extended_attributes(kSource)),
            "extended attribute user.e: value exceeds the bounded metadata copy budget");

  table.entries[kSource].sizes.clear();
  table.entries[kSource].raw_list = std::string(kXattrNameListBudget + 1, 'n');
  EXPECT_EQ(failure_text(read_extended_attributes(kSource)),
            "extended attribute name list exceeds 1 MiB");

  // The 16 bytes are 7 for user.ok, its NUL, and 8 for user.cut, which has no NUL after it.
  table.entries[kSource].raw_list = std::string("user.ok\0user.cut", 16);
  table.entries[kSource].values = {{"user.ok", "1"}};
  const auto cut = read_extended_attributes(kSource);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message().starts_with("extended attribute user.cut: "))
      << cut.error().message();

  // A value that grew between the size query and the read.
  table.entries[kSource].raw_list.clear();
  table.entries[kSource].values = {{"user.grows", "1"}};
  // The size query grows the value to "1+" and reports 2; the read then grows it to "1++", and 3
  // bytes no longer fit, giving ERANGE.
  table.on_get = [&] { table.entries[kSource].values["user.grows"] += "+"; };
  EXPECT_EQ(failure_text(read_extended_attributes(kSource)),
            "extended attribute user.grows: " + core::IoError::from_errno(ERANGE).message());
}

// Real files on the test folder's file system, which keeps user.* attributes.
class XattrFiles : public RouteFixture {
 public:
  UniqueFd open(const std::string& name) {
    auto fd = route_open_file(child(name), false);
    EXPECT_TRUE(fd) << failure_text(fd);
    return std::move(*fd);
  }
  // Calls the system directly, so an installed table neither counts nor refuses this write. A
  // failed ASSERT leaves only this helper, and the test goes on.
  void set(const std::string& name, const char* key, std::string_view value) {
    ASSERT_EQ(::setxattr(path(name).c_str(), key, value.data(), value.size(), 0), 0) << key;
  }
  // Any failure reads as "<missing>", including a value longer than the buffer. An empty value
  // gives "", so the two stay distinct.
  std::string get(const std::string& name, const char* key) {
    char buffer[256];
    const ssize_t length = ::getxattr(path(name).c_str(), key, buffer, sizeof buffer);
    return length < 0 ? std::string("<missing>")
                      : std::string(buffer, static_cast<std::size_t>(length));
  }
};

TEST_F(XattrFiles, UserAttributesAreCarriedAndVerified) {
  tmp.write("source", "s");
  tmp.write("copy", "c");
  set("source", "user.comment", "hello");
  set("source", "user.empty", "");
  set("source", "user.binary", std::string_view("\0\xff\x01", 3));
  set("copy", "user.extra", "only here");

  FaultSyscalls counting;
  int writes = 0;
  counting.before = [&](std::string_view call, std::string_view) { writes += call == "fsetxattr"; };
  ScopedSyscalls installed(counting);

  // The temporary descriptors live until the end of the full expression, so both stay open during
  // the call.
  const auto carried = verify_extended_attributes(open("source").get(), open("copy").get(), true);
  ASSERT_TRUE(carried) << failure_text(carried);
  EXPECT_TRUE(carried->empty());
  // One write each for comment, empty and binary. The attribute found only on the copy is neither
  // removed nor reported.
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(get("copy", "user.comment"), "hello");
  EXPECT_EQ(get("copy", "user.empty"), "");
  EXPECT_EQ(get("copy", "user.binary"), std::string("\0\xff\x01", 3));
  EXPECT_EQ(get("copy", "user.extra"), "only here");

  // Everything already there: nothing is written again.
  writes = 0;
  EXPECT_TRUE(verify_extended_attributes(open("source").get(), open("copy").get(), true));
  EXPECT_EQ(writes, 0);
}

TEST_F(XattrFiles, VerifyOnlyNamesWhatIsMissingOrDifferent) {
  tmp.write("source", "s");
  tmp.write("copy", "c");
  set("source", "user.tag", "t");
  set("source", "user.note", "new");
  set("copy", "user.note", "old");
  set("copy", "user.extra", "x");
  // Differences are listed by name: user.note differs and user.tag is absent. An extra attribute
  // on the copy is no difference, and without permission to write nothing is repaired.
  EXPECT_EQ(
      failure_text(verify_extended_attributes(open("source").get(), open("copy").get(), false)),
      "extended attribute verification differs: user.note, user.tag");
  EXPECT_EQ(get("copy", "user.tag"), "<missing>");
}

TEST_F(XattrFiles, AWriteRefusedByTheKernelNamesTheAttribute) {
  tmp.write("source", "s");
  tmp.write("copy", "c");
  set("source", "user.a", "1");
  FaultSyscalls table;
  // The optional type is spelled out because an int and nullopt have no common type for the
  // conditional operator.
  table.fault = [](std::string_view call, std::string_view) -> std::optional<int> {
    return call == "fsetxattr" ? std::optional<int>(EPERM) : std::nullopt;
  };
  ScopedSyscalls installed(table);
  EXPECT_EQ(
      failure_text(verify_extended_attributes(open("source").get(), open("copy").get(), true)),
      "extended attribute user.a: " + core::IoError::from_errno(EPERM).message());
}

TEST_F(XattrFiles, LinksAreReachedThroughTheirCheckedFolder) {
  // Both links dangle, so a call that followed them would find no file to work on.
  symlink("nowhere", "source-link");
  symlink("nowhere", "copy-link");
  // Links only take trusted.* attributes (the test runs as root).
  ASSERT_TRUE(set_link_extended_attribute(path("source-link"), "trusted.note", "kept"));
  const auto source = route_entry_metadata(child("source-link"));
  const auto copy = route_entry_metadata(child("copy-link"));
  ASSERT_TRUE(source && copy);

  // Here true means verify only, the reverse of the last argument of verify_extended_attributes,
  // where true permits writing.
  EXPECT_EQ(failure_text(copy_extended_attributes(child("source-link"), child("copy-link"), *source,
                                                  *copy, true)),
            "extended attribute verification differs: trusted.note");
  const auto carried =
      copy_extended_attributes(child("source-link"), child("copy-link"), *source, *copy, false);
  ASSERT_TRUE(carried) << failure_text(carried);
  const auto arrived = read_link_extended_attributes(path("copy-link"));
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->at(std::string("trusted.note\0", 13)), "kept");

  // The new link has the same name and target, but copy still describes the old one. Renaming
  // keeps the old link in existence, so its inode number cannot be reused for the new one.
  std::filesystem::rename(path("copy-link"), path("moved-link"));
  symlink("nowhere", "copy-link");
  EXPECT_EQ(failure_text(copy_extended_attributes(child("source-link"), child("copy-link"), *source,
                                                  *copy, false)),
            "metadata link identity changed");
}

}  // namespace
}  // namespace quorvanta::platform
