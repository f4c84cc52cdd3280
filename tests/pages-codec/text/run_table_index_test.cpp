/*
 * Pins down how the index over an encoded run table tells tables apart and when a kept index may
 * be used again. One test indexes a series of byte strings, compares three flags and the entry
 * positions, and reads the entries back through their offsets. The other asks a document for
 * indexes under an object and field number, changing the bytes, the object or the document between
 * calls.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/text/run_table_index.h"
#include "tests/pages-codec/text/text_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace text_test;

std::string encoded(const std::vector<PbField>& fields) { return iwa_encode_fields(fields); }

// Only the form a run write leaves may be rewritten in place; every table
// keeps the entries the whole-table readers see.
TEST(RunTableIndex, TellsTheFormARunWriteLeavesFromEveryOther) {
  struct Case {
    const char* name;
    std::string bytes;
    bool lossless;
    bool sorted;
    bool canonical;
    std::vector<std::uint64_t> positions;
  };
  const auto e = [](std::uint64_t position, std::optional<std::uint64_t> object) {
    return message(1, entry(position, object));
  };
  // The flags fall separately: a position listed twice still counts as sorted, neighbours with one
  // object cost only canonical, and an overlong varint costs lossless when it is the length around
  // an entry but not when it lies inside one.
  const std::vector<Case> cases = {
      {"empty", "", true, true, true, {}},
      {"written form",
       encoded({e(0, 5), e(4, 6), e(9, std::nullopt)}),
       true,
       true,
       true,
       {0, 4, 9}},
      {"equal neighbours", encoded({e(0, 5), e(4, 5)}), true, true, false, {0, 4}},
      {"one position twice", encoded({e(0, 5), e(0, 6)}), true, true, false, {0, 0}},
      {"out of order", encoded({e(4, 5), e(0, 6)}), true, false, false, {4, 0}},
      {"a field that is no entry",
       encoded({e(0, 5), varint(9, 7), e(4, 6)}),
       true,
       true,
       false,
       {0, 4}},
      {"two entry numbers", encoded({e(0, 5), message(2, entry(4, 6))}), true, true, false, {0, 4}},
      {"an entry with a varint longer than it needs",
       testing::hex("0A 04 08 00 12 00 0A 03 08 84 00"),
       true,
       true,
       false,
       {0}},
      {"a table length longer than it needs",
       testing::hex("0A 84 00 08 00 12 00"),
       false,
       true,
       false,
       {0}},
  };
  for (const Case& c : cases) {
    const IworkRunTableIndex index = iwork_make_run_table_index(c.bytes);
    EXPECT_EQ(index.lossless, c.lossless) << c.name;
    EXPECT_EQ(index.sorted, c.sorted) << c.name;
    EXPECT_EQ(index.canonical, c.canonical) << c.name;
    std::vector<std::uint64_t> positions;
    for (const IworkRunTableEntry& entry : index.entries) {
      positions.push_back(entry.position);
      // Body and end are offsets into the index's own bytes, so the view is valid only while the
      // index lives.
      const auto view = iwork_read_entry_view(
          std::string_view(index.bytes).substr(entry.body, entry.end - entry.body));
      ASSERT_TRUE(view.has_value()) << c.name;
      EXPECT_EQ(view->object, entry.object) << c.name;
    }
    // Positions are compared in table order, so the unsorted table must give 4 before 0.
    EXPECT_EQ(positions, c.positions) << c.name;
  }
}

TEST(RunTableIndex, AKeptIndexServesOnlyTheBytesItWasMadeFrom) {
  IworkDocument document;
  const std::string first = encoded({message(1, entry(0, 5)), message(1, entry(3, 6))});
  const std::string second = encoded({message(1, entry(0, 7))});
  EXPECT_EQ(iwork_run_table_index(document, 40, 8, first).entries.size(), 2U);
  // Same object and field, other bytes: a stale index would still report 2 entries.
  EXPECT_EQ(iwork_run_table_index(document, 40, 8, second).entries.size(), 1U);
  EXPECT_EQ(iwork_run_table_index(document, 41, 8, first).entries.size(), 2U);
  // Entries start at 0 and 3, so one of them lies at or before position 2.
  EXPECT_EQ(iwork_entries_through(iwork_run_table_index(document, 41, 8, first), 2), 1U);
  // A copy of the document starts without kept indexes.
  IworkDocument copy = document;
  EXPECT_EQ(iwork_run_table_index(copy, 40, 8, second).bytes, second);
}

}  // namespace
}  // namespace quorvanta::pages_codec
