/*
 * Checks how raw archive member names become output paths and when they are refused. A raw name is
 * first normalised, or given a free numbered name by choose_member_output_path, and the result is
 * then entered in a MemberRegistry that detects conflicts and charges the ArchiveBudget. The
 * registry carries state from one member to the next, so outcomes depend on the order of
 * registration. In the renaming pass a DirectoryMap travels with the registry and a name must be
 * chosen before it is registered.
 */
#include "engines/archive/member_name.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engines/archive/member_registry.h"
#include "tests/engines/archive/archive_fixture.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

// One row of the normalising table. The same raw name can pass as a folder and fail as a file:
// "docs/" gives "docs" when is_directory is true and is refused when it is false.
struct NameCase {
  const char* raw;
  bool is_directory;
  const char* result;  // the normalised name, or null when refused as outside
};

class MemberNameRules : public ::testing::TestWithParam<NameCase> {};

// A null result selects the refusal branch. An empty result is something else: "./" as a folder is
// accepted and normalises to "", the top folder itself.
TEST_P(MemberNameRules, NormaliseOrRefuse) {
  const NameCase& c = GetParam();
  auto name = normalize_member_name(c.raw, c.is_directory, "a.zip");
  if (c.result != nullptr) {
    // This has to be an ASSERT, because the next line dereferences the name and must not run when
    // there is none.
    ASSERT_TRUE(name.has_value()) << c.raw << ": " << core::error_text(name.error());
    EXPECT_EQ(*name, c.result);
  } else {
    ASSERT_FALSE(name.has_value()) << c.raw << " was accepted";
    EXPECT_EQ(name.error().kind, ErrorKind::ValidationFailed);
    EXPECT_EQ(name.error().detail, kOutsideFolderText);
    // The error's path is the archive given as the third argument; the member name is not put
    // there.
    EXPECT_EQ(name.error().path, "a.zip");
  }
}

// Backslashes count as separators before the components are judged, so "a\..\b" is refused just
// like "a/../b". An empty component is refused too, which is why "docs//" fails although a folder
// may end in one slash. A last component of "." can only name a folder: "a/." is refused for a
// file and gives "a" for a folder.
INSTANTIATE_TEST_SUITE_P(
    Refused, MemberNameRules,
    ::testing::Values(NameCase{"a/../b", false, nullptr}, NameCase{"/etc/x", false, nullptr},
                      NameCase{"../x", false, nullptr}, NameCase{"./../x", false, nullptr},
                      NameCase{"a//b", false, nullptr}, NameCase{"a/.", false, nullptr},
                      NameCase{".", false, nullptr}, NameCase{"a\\..\\b", false, nullptr},
                      NameCase{"a\tb", false, nullptr}, NameCase{"docs/", false, nullptr},
                      NameCase{"/", true, nullptr}, NameCase{"", false, nullptr},
                      NameCase{"docs//", true, nullptr}));

// "." components name the folder they are in; names that only Windows
// refuses are ordinary here.
INSTANTIATE_TEST_SUITE_P(
    Accepted, MemberNameRules,
    ::testing::Values(NameCase{"./a.txt", false, "a.txt"}, NameCase{"./docs/./b", false, "docs/b"},
                      NameCase{"./", true, ""}, NameCase{".", true, ""},
                      NameCase{"./docs/", true, "docs"}, NameCase{"a/.", true, "a"},
                      NameCase{"nul.txt", false, "nul.txt"}, NameCase{"Con", false, "Con"},
                      NameCase{"dir/aux/x", false, "dir/aux/x"}, NameCase{"a:b.txt", false, "a:b.txt"},
                      NameCase{"a.", false, "a."}, NameCase{"a ", false, "a "},
                      NameCase{"a*b?<c>|\"", false, "a*b?<c>|\""},
                      NameCase{"na\xC3\xAFve/\xC3\xBC" "ber.txt", false,
                               "na\xC3\xAFve/\xC3\xBC" "ber.txt"},
                      NameCase{"docs/", true, "docs"}, NameCase{"a\\b.txt", false, "a/b.txt"},
                      NameCase{"Mixed Case/File.TXT", false, "Mixed Case/File.TXT"}));

// The limit counts bytes of the whole name, separators included: 4000 + 1 + 95 is exactly 4096 and
// passes, and one more byte is refused.
TEST(MemberName, LengthAndEncodingLimits) {
  const std::string exact = std::string(4000, 'a') + "/" + std::string(95, 'b');
  ASSERT_EQ(exact.size(), 4096u);
  EXPECT_TRUE(normalize_member_name(exact, false, "a.zip").has_value());
  auto longer = normalize_member_name(exact + "c", false, "a.zip");
  ASSERT_FALSE(longer.has_value());
  EXPECT_EQ(longer.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(longer.error().detail, "archive member name exceeds 4096 bytes");

  // In UTF-8 the byte E9 opens a three-byte sequence, but a full stop follows it here, so the name
  // is malformed. It is refused as unsupported input, not as a name outside the folder.
  auto latin1 = normalize_member_name("caf\xE9.txt", false, "a.zip");
  ASSERT_FALSE(latin1.has_value());
  EXPECT_EQ(latin1.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(latin1.error().detail, "non-UTF-8 archive member name unsupported");
}

using Member = std::pair<std::string, bool>;  // name, is_directory

// Registers the members in order; answers the index of the first refusal, or
// -1 when all were accepted, and that refusal.
std::pair<int, core::Error> register_all(const std::vector<Member>& members,
                                         const ArchiveBudget& budget,
                                         std::uint64_t size_each = 0, bool fold_case = false) {
  // A new registry for each call keeps entries and byte totals of one case from leaking into the
  // next.
  MemberRegistry registry;
  registry.fold_case = fold_case;
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto registered = register_member_path(registry, members[i].first, members[i].second,
                                           size_each, "a.zip", budget);
    if (!registered) return {static_cast<int>(i), registered.error()};
  }
  // The empty Error is only a filler; it means nothing when the index is -1.
  return {-1, core::Error{}};
}

TEST(MemberNameRegistry, ConflictsAndWhatIsAllowed) {
  struct Case {
    std::vector<Member> members;
    int refused;          // index of the conflicting member, or -1
    int refused_folding;  // the same where the destination folds case
  };
  // Order matters in these rows. After "a/b", the name "a" is already an implied folder, so a file
  // "a" conflicts, while a folder entry "a" is accepted once and refused the second time. Folding
  // is not one letter to one letter: the sharp s matches "SS", in either order. The literals are
  // split after \x9F because the "e" would otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {{{"Readme.txt", false}, {"README.TXT", false}}, -1, 1},
      {{{"Stra\xC3\x9F" "e", false}, {"STRASSE", false}}, -1, 1},
      {{{"strasse", false}, {"Stra\xC3\x9F" "e", false}}, -1, 1},
      {{{"a", false}, {"a/b", false}}, 1, 1},
      {{{"a/b", false}, {"a", false}}, 1, 1},
      {{{"a/b", false}, {"a", true}}, -1, -1},
      {{{"a", true}, {"a/b", false}, {"a/c", false}}, -1, -1},
      {{{"a", true}, {"a", true}}, 1, 1},
      {{{"a/b", false}, {"a", true}, {"a", true}}, 2, 2},
      {{{"a", true}, {"A/b", false}}, -1, 1},
      {{{"x/y", false}, {"x/Y", false}}, -1, 1},
      {{{"\xE2\x84\xAA", false}, {"k", false}}, -1, 1},  // the Kelvin sign folds to k
  };
  for (const Case& c : cases) {
    for (const bool folding : {false, true}) {
      const auto [refused, error] = register_all(c.members, test_budget(), 0, folding);
      const int expected = folding ? c.refused_folding : c.refused;
      // The message reads the second member, so a row needs at least two members.
      EXPECT_EQ(refused, expected) << c.members.front().first << " then " << c.members[1].first
                                   << (folding ? " (folding)" : "");
      // There is no error to inspect when nothing was refused, and a mismatch with the expected
      // index has already been reported above.
      if (refused < 0 || expected < 0) continue;
      EXPECT_EQ(error.kind, ErrorKind::ValidationFailed);
      // A conflict that exists only because of folding has its own wording. Rows that conflict
      // without folding keep the general message in both modes.
      if (folding && c.refused < 0) {
        // Both members are named.
        EXPECT_NE(error.detail.find("differ only in letter case"), std::string::npos) << error.detail;
        EXPECT_NE(error.detail.find(c.members.front().first.substr(0, 1)), std::string::npos);
      } else {
        EXPECT_EQ(error.detail, "duplicate, case-colliding or conflicting member \"" +
                                    c.members[static_cast<std::size_t>(refused)].first + "\"");
      }
    }
  }
}

// The registry takes the name as given, without normalising it, so the backslash survives. The
// detail puts a backslash before the quote and before the backslash, so the three characters of
// the name become five.
TEST(MemberNameRegistry, ConflictDetailQuotesControlCharacters) {
  MemberRegistry registry;
  ASSERT_TRUE(register_member_path(registry, "q\"\\", false, 0, "a.zip", test_budget()));
  auto again = register_member_path(registry, "q\"\\", false, 0, "a.zip", test_budget());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().detail, "duplicate, case-colliding or conflicting member \"q\\\"\\\\\"");
}

TEST(MemberNameRegistry, EntryByteAndDepthLimits) {
  ArchiveBudget budget = test_budget();
  budget.max_output_entries = 2;
  auto [refused, error] =
      register_all({{"a", false}, {"b", false}, {"c", false}}, budget);
  // Reaching the limit is allowed: "a" and "b" fill the two entries and the third member, at index
  // 2, is refused.
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(error.kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(error.detail, "This archive expands too much to unpack safely.");

  // One member, but three registry entries with its ancestors.
  std::tie(refused, error) = register_all({{"a/b/c", false}}, budget);
  EXPECT_EQ(refused, 0);
  // One member is within the limit of 2, so it is the count of registry entries that fails here,
  // with a message of its own.
  EXPECT_EQ(error.detail, "archive metadata memory or implied directory limit exceeded");

  // Starting from a new budget removes the entry limit of 2, so that only the limit under test can
  // refuse.
  budget = test_budget();
  budget.max_output_bytes = 100;
  std::tie(refused, error) = register_all({{"a", false}, {"b", false}}, budget, 50);
  EXPECT_EQ(refused, -1);
  // Sizes add up over the members: 50 + 50 meets the limit of 100, while 51 + 51 makes 102 and the
  // second member is refused.
  std::tie(refused, error) = register_all({{"a", false}, {"b", false}}, budget, 51);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(error.detail, "This archive expands too much to unpack safely.");

  budget = test_budget();
  // Depth counts components, the file name included: "a/b/c" has three and passes, "a/b/c/d" has
  // four.
  budget.max_output_depth = 3;
  std::tie(refused, error) = register_all({{"a/b/c", false}, {"a/b/c/d", false}}, budget);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(error.detail, "archive nesting depth limit exceeded");
}

TEST(MemberNameRegistry, MetadataMemoryIsHalfTheWorkingMemory) {
  // "a" costs 1024 + 8, "a/b" 1024 + 24: 2080 bytes in all.
  ArchiveBudget budget = test_budget();
  // Half of 4160 is exactly the 2080 bytes needed, and half of 4159 falls short. The implied
  // folder "a" is charged as well, so a single member can exceed the limit.
  budget.memory_budget_bytes = 4160;
  EXPECT_EQ(register_all({{"a/b", false}}, budget).first, -1);
  budget.memory_budget_bytes = 4159;
  const auto [refused, error] = register_all({{"a/b", false}}, budget);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(error.kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(error.detail, "archive metadata memory or implied directory limit exceeded");
}

TEST(MemberNameRegistry, CancelledRegistrationFails) {
  ArchiveBudget budget = test_budget();
  // The cancel request travels in the budget and is made before registration starts, so the very
  // first member is refused.
  core::request_cancel(budget.cancel);
  const auto [refused, error] = register_all({{"a", false}}, budget);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(error.kind, ErrorKind::Cancelled);
}

// A renaming pass: each member gets its numbered name, then is registered.
std::vector<std::string> staged_names(const std::vector<Member>& members) {
  MemberRegistry registry;
  registry.fold_case = true;
  // Remembers where a renamed folder went. Once "docs/a.txt" has become "docs 2/a.txt", later
  // members of "docs" must land in the same folder; a new map for each member would lose that.
  DirectoryMap directories;
  const ArchiveBudget budget = test_budget();
  std::vector<std::string> names;
  for (const auto& [raw, is_directory] : members) {
    // Choosing does not replace registering: the next member sees this name as taken only after
    // the call below has entered it in the registry.
    auto name = choose_member_output_path(registry, directories, raw, is_directory, "a.tgz", budget);
    EXPECT_TRUE(name.has_value()) << raw;
    if (!name) break;
    auto registered = register_member_path(registry, *name, is_directory, 0, "a.tgz", budget);
    // The text after the check is evaluated only when the check fails, so error() is not called on
    // a success.
    EXPECT_TRUE(registered.has_value()) << *name << ": " << core::error_text(registered.error());
    names.push_back(*name);
  }
  return names;
}

TEST(MemberNameNumbering, ConflictingNamesAreNumbered) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(staged_names({{"report.txt", false}, {"report.txt", false}, {"report.txt", false}}),
            (Names{"report.txt", "report 2.txt", "report 3.txt"}));
  // The number goes before the last extension only, hence "archive.tar 2.gz". A leading dot does
  // not start an extension, so ".hidden" gets its number at the end.
  EXPECT_EQ(staged_names({{"archive.tar.gz", false}, {"archive.tar.gz", false}}),
            (Names{"archive.tar.gz", "archive.tar 2.gz"}));
  EXPECT_EQ(staged_names({{".hidden", false}, {".hidden", false}}), (Names{".hidden", ".hidden 2"}));
  EXPECT_EQ(staged_names({{"x", true}, {"x", false}}), (Names{"x", "x 2"}));
  // The comparison folds case because the registry does, but the new name keeps the member's own
  // spelling.
  EXPECT_EQ(staged_names({{"Readme.txt", false}, {"README.TXT", false}}),
            (Names{"Readme.txt", "README 2.TXT"}));
  // The folder's own entry joins its children in "docs 2".
  EXPECT_EQ(staged_names({{"docs", false}, {"docs/a.txt", false}, {"docs/b.txt", false},
                          {"docs", true}}),
            (Names{"docs", "docs 2/a.txt", "docs 2/b.txt", "docs 2"}));
  // An implied folder may still be listed once, and then keeps its name.
  EXPECT_EQ(staged_names({{"docs/a", false}, {"docs", true}, {"docs", true}}),
            (Names{"docs/a", "docs", "docs 2"}));
}

TEST(MemberNameNumbering, DepthIsCheckedBeforeNumbering) {
  ArchiveBudget budget = test_budget();
  budget.max_output_depth = 2;
  MemberRegistry registry;
  DirectoryMap directories;
  // Nothing is registered, so there is no conflict to number; the three components alone exceed
  // the depth of 2.
  auto name = choose_member_output_path(registry, directories, "a/b/c", false, "a.tgz", budget);
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error().detail, "archive nesting depth limit exceeded");
}

TEST(MemberNameNumbering, WhenEveryNumberIsTakenRegistrationReportsTheConflict) {
  ArchiveBudget budget = test_budget();
  budget.max_output_entries = 3;
  MemberRegistry registry;
  DirectoryMap directories;
  for (const char* taken : {"r.txt", "r 2.txt", "r 3.txt"}) {
    ASSERT_TRUE(register_member_path(registry, taken, false, 0, "a.tgz", budget));
  }
  // Lowered only now, since a limit of 2 would have refused the third name in the loop above.
  budget.max_output_entries = 2;  // candidates 1 to 3 only
  auto name = choose_member_output_path(registry, directories, "r.txt", false, "a.tgz", budget);
  // Success does not mean that the name is free. When the candidates run out the last one is
  // returned although it is taken, and the caller learns of the conflict only from
  // register_member_path.
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "r 3.txt");
}

}  // namespace
}  // namespace quorvanta::engines::archive
