/*
 * Checks the formula reader from three sides: turning column numbers into letters, parsing typed
 * cell names, and decoding a formula message into nodes, a host cell and attached fields. Inputs
 * are built in memory as protobuf fields, so each test depends on nothing but its own literals. A
 * bad node array makes the whole read fail, while a missing host or unparsable attached fields
 * only leave that part absent.
 */
#include <gtest/gtest.h>

#include "pages-codec/table/formula.h"
#include "tests/pages-codec/table/table_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using table_test::bytes;
using table_test::message;
using table_test::varint;

// Nodes sit two levels deep: each is a field 1 message inside an array that is itself field 1 of
// the formula.
PbField node_array(const std::vector<PbFields>& nodes) {
  PbFields array;
  for (const PbFields& node : nodes) array.push_back(message(1, node));
  return message(1, array);
}

TEST(FormulaReader, ColumnLettersInBijectiveBase26) {
  // There is no zero digit, so 25 is Z and 26 starts again at AA; two letters run out at 26 * 26 +
  // 26 - 1 = 701. Negative columns give #REF!.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {-1, "#REF!"}};
  for (const auto& [column, letters] : cases) {
    EXPECT_EQ(iwork_cell_reference_text(column), letters) << column;
  }
}

TEST(FormulaReader, CellNamesParseOrAreRefused) {
  using Cell = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  // Pairs are zero-based and hold the row first: B3 is row 2, column 1. Letters may be lower case
  // and a plus sign may precede the row, but row 0 and trailing text are refused.
  const std::pair<std::string, Cell> cases[] = {
      {"B3", std::pair{2, 1}}, {"b3", std::pair{2, 1}}, {"AA10", std::pair{9, 26}},
      {"B+3", std::pair{2, 1}}, {"B0", std::nullopt},  {"B", std::nullopt},
      {"3", std::nullopt},      {"B-3", std::nullopt}, {"B3x", std::nullopt},
      {"", std::nullopt},       {"B18446744073709551616", std::nullopt},
      // Fourteen Z letters overflow 64 bits.
      {"ZZZZZZZZZZZZZZ1", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(iwork_parse_cell_name(text), expected) << text;
  }
  // The largest row that fits 64 bits still parses, and is stored one lower.
  EXPECT_EQ(iwork_parse_cell_name("A18446744073709551615"),
            (Cell{std::pair{18446744073709551614ULL, 0}}));
}

TEST(FormulaReader, ReadsNodesHostAndFields) {
  // Host column 4 comes from field 2 and row 7 from field 3; the nonzero field 4 makes the column
  // negative, giving {-4, 7}. Unlike a parsed cell name, the host pair holds the column first.
  const PbFields fields{node_array({{varint(1, 17), varint(2, 4)}, {varint(1, 70)}}), varint(2, 4),
                        varint(3, 7), varint(4, 1), message(6, {varint(1, 9)})};
  const auto formula = iwork_read_formula(fields);
  ASSERT_TRUE(formula);
  ASSERT_EQ(formula->nodes.size(), 2U);
  EXPECT_EQ(formula->nodes[0].node_type, 17U);
  EXPECT_EQ(formula->nodes[0].fields.size(), 2U);
  EXPECT_EQ(formula->nodes[1].node_type, 70U);
  EXPECT_EQ(formula->host, (std::pair<std::int64_t, std::int64_t>{-4, 7}));
  EXPECT_EQ(formula->fields, fields);
  ASSERT_TRUE(formula->attached_fields);
  EXPECT_EQ(*formula->attached_fields, (PbFields{varint(1, 9)}));
  EXPECT_EQ(iwork_formula_node_name(70), "SPILL_RANGE_NODE");
  EXPECT_EQ(iwork_formula_node_name(36), "CELL_REFERENCE_NODE");
}

TEST(FormulaReader, HostNeedsVarintColumnAndRow) {
  const PbField nodes = node_array({{varint(1, 1)}});
  // The node array is valid, so the formula itself reads and may be dereferenced; only the host is
  // absent.
  EXPECT_FALSE(iwork_read_formula({nodes, varint(2, 4)})->host);
  EXPECT_FALSE(iwork_read_formula({nodes, bytes(2, "x"), varint(3, 7)})->host);
  // Field 5 negates the row; a non-varint field 4 negates nothing.
  EXPECT_EQ(iwork_read_formula({nodes, varint(2, 4), varint(3, 7), bytes(4, "x"), varint(5, 2)})->host,
            (std::pair<std::int64_t, std::int64_t>{4, -7}));
}

TEST(FormulaReader, UnreadableFormulasGiveNothing) {
  // One bad entry refuses the whole formula: the foreign field case also holds a good node.
  const std::vector<PbFields> cases = {
      {},                                                  // no node array
      {varint(1, 3)},                                      // node array not bytes
      {node_array({{varint(1, 37)}})},                     // unused node type
      {node_array({{varint(1, 0)}})},                      // type 0
      {node_array({{varint(1, 71)}})},                     // above 70
      {node_array({{bytes(1, "x")}})},                     // node type not a varint
      {node_array({{varint(2, 1)}})},                      // node without type
      {message(1, {message(1, {varint(1, 1)}), varint(2, 1)})},  // foreign field in the array
      {message(1, {message(2, {varint(1, 1)})})},          // node in field 2
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(iwork_read_formula(cases[i])) << i;
  }
}

TEST(FormulaReader, UnparsableAttachedFieldsLeaveThemAbsent) {
  // Field 6 is present here but its bytes are not a readable message.
  const auto formula = iwork_read_formula({node_array({{varint(1, 1)}}), bytes(6, "\x0a\x05")});
  ASSERT_TRUE(formula);
  EXPECT_FALSE(formula->attached_fields);
}

}  // namespace
}  // namespace quorvanta::pages_codec
