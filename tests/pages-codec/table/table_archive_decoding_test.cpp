/*
 * Builds table archives field by field in memory, runs them through iwork_decode_table() and
 * compares the resulting IworkTable with expected values. Most tests go through decode(), which
 * supplies the model object, the fixed identifiers and, when the archive has none, a data store,
 * so a test states just the fields it is about. Objects that an archive points to are passed
 * alongside it, and the numbers in reference(...) and object(...) have to agree for the decoder to
 * find them. Several inputs are malformed or contradict each other, and the expectations pin what
 * is dropped, replaced or kept.
 */
#include <bit>
#include <limits>

#include <gtest/gtest.h>

#include "pages-codec/table/table_model.h"
#include "tests/pages-codec/table/table_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;
using testing::reference;

// The two halves become varint fields 1 and 2 of a nested message, so uid(1, 3, 4) reads back as
// IworkUid{3, 4}.
PbField uid(std::uint32_t number, std::uint64_t first, std::uint64_t second) {
  return message(number, {varint(1, first), varint(2, second)});
}
PbField fixed32(std::uint32_t number, std::uint32_t value) { return {number, PbFixed32{value}}; }
// The bits go into the fixed32 field unchanged, so exact float comparisons hold after decoding,
// for negative sizes too.
PbField float32(std::uint32_t number, float value) {
  return fixed32(number, std::bit_cast<std::uint32_t>(value));
}

// Decodes `archive` (a data store is added unless it has field 4) with the
// given objects in the document.
std::optional<IworkTable> decode(PbFields archive, std::vector<IwaArchive> objects = {},
                                 PbFields info = {}) {
  // An empty field 4 would give no table, so the added store carries one field. The archive is
  // taken by value, which keeps this addition away from the caller's copy.
  if (iwa_first_field(archive, 4) == nullptr) archive.push_back(message(4, {varint(99, 1)}));
  // The model object is empty because the table's fields reach the decoder through archive_fields.
  // It takes identifier 1, matching model_identifier below, so tests should not use 1 for objects
  // of their own.
  objects.push_back(object(1, 6001, {}));
  IworkDocument document = document_with(std::move(objects));
  TableDecodeInput input;
  input.identifier = 7;
  input.model_identifier = 1;
  input.stream_name = "Index/Tables/DataList.iwa";
  // The input borrows both field lists from this function's parameters. They live until the call
  // below returns, so the input must not be kept longer than that.
  input.archive_fields = &archive;
  input.info_fields = &info;
  return iwork_decode_table(document, input);
}

TEST(TableArchiveDecoding, NoReadableDataStoreGivesNoTable) {
  IworkDocument document = document_with({object(1, 6001, {})});
  // Four ways to lack a store: no field 4, a varint where a message belongs, a nested field that
  // claims 5 bytes with none following, and an empty message.
  for (const PbFields& archive : {PbFields{varint(6, 3)}, PbFields{varint(4, 1)},
                                  PbFields{bytes(4, "\x0a\x05")}, PbFields{bytes(4, "")}}) {
    TableDecodeInput input;
    input.archive_fields = &archive;
    EXPECT_FALSE(iwork_decode_table(document, input));
  }
  // Odd scalars are repaired rather than refused: the invalid byte FF becomes U+FFFD, 2^32 + 5
  // keeps its low 32 bits and gives 5, varint 2 counts as true, and the absent field 13 reads as
  // false.
  const auto table = decode({bytes(1, "id\xFF"), varint(6, 3), varint(7, 2), bytes(8, "T"),
                             varint(9, (1ULL << 32) + 5), varint(12, 2), {16, PbFixed64{std::bit_cast<std::uint64_t>(2.5)}}});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->table_id, "id\xEF\xBF\xBD");
  EXPECT_EQ(table->name, "T");
  EXPECT_EQ(table->row_count, 3U);
  EXPECT_EQ(table->number_9, 5U);
  EXPECT_TRUE(table->flag_12);
  EXPECT_FALSE(table->flag_13);
  EXPECT_EQ(table->real_16, 2.5);
  EXPECT_EQ(table->stream_name, "Index/Tables/DataList.iwa");
}

TEST(TableArchiveDecoding, HeaderBucketsAreSparseAndBounded) {
  const PbFields row_bucket{
      message(2, {varint(1, 5), float32(2, 30.0F)}),  // past the 5 rows: ignored
      message(2, {varint(1, 2), float32(2, 10.0F), varint(3, 1)}),
      message(2, {varint(1, 2), float32(2, 20.0F), varint(4, 9)}),
      message(2, {varint(1, 4), float32(2, -1.0F)}),
  };
  const PbFields column_bucket{message(2, {varint(1, 0), float32(2, 8.0F)}),
                               message(2, {float32(2, 9.0F), varint(3, 3)})};
  // Row buckets are listed one level down, in field 2 of the store's field 1, while the column
  // bucket is referenced directly by the store's field 2.
  const PbFields store{message(1, {reference(2, 50)}), reference(2, 51)};
  const auto table = decode({message(4, store), varint(6, 5), varint(7, 1)},
                            {object(50, 6006, row_bucket), object(51, 6006, column_bucket)});
  ASSERT_TRUE(table);
  // Five rows are declared but two records exist, for rows 2 and 4. The later entry for row 2
  // replaces the earlier one as a whole, so the 1 in the first entry's field 3 does not carry
  // over. A size of -1 is kept but has_size is false, and row 0, without a record, reads as a
  // default one.
  EXPECT_EQ(table->row_headers.size(), 2U);
  EXPECT_EQ(iwork_table_row_header(*table, 2), (HeaderRecord{true, 20.0F, 0, 9}));
  EXPECT_EQ(iwork_table_row_header(*table, 4), (HeaderRecord{false, -1.0F, 0, 0}));
  EXPECT_EQ(iwork_table_row_header(*table, 0), HeaderRecord{});
  // The entry without an index stands for column 0 and overwrites it; a
  // second column would need a count of 2.
  EXPECT_EQ(iwork_table_column_header(*table, 0), (HeaderRecord{true, 9.0F, 3, 0}));

  // With a column count of 2 and an explicit index 1, the two sizes land in separate columns
  // instead of overwriting each other.
  const auto two_columns = decode({message(4, store), varint(6, 5), varint(7, 2)},
                                  {object(50, 6006, row_bucket),
                                   object(51, 6006, {message(2, {varint(1, 0), float32(2, 8.0F)}),
                                                     message(2, {varint(1, 1), float32(2, 9.0F)})})});
  EXPECT_EQ(iwork_table_column_header(*two_columns, 0).size, 8.0F);
  EXPECT_EQ(iwork_table_column_header(*two_columns, 1).size, 9.0F);
}

TEST(TableArchiveDecoding, HugeDeclaredCountsCostNothing) {
  // Both counts are 2^60, and they are kept as declared. Header records come from the entries
  // present, so the one entry for the last row makes one record; storage sized by the declared
  // counts could not be allocated.
  const std::uint64_t rows = 1ULL << 60;
  const PbFields store{message(1, {reference(2, 50)})};
  const auto table = decode({message(4, store), varint(6, rows), varint(7, rows)},
                            {object(50, 6006, {message(2, {varint(1, rows - 1), float32(2, 4.0F)})})});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->row_count, rows);
  EXPECT_EQ(table->column_count, rows);
  EXPECT_EQ(table->row_headers.size(), 1U);
  EXPECT_TRUE(iwork_table_row_header(*table, rows - 1).has_size);
}

// Each element of the argument becomes one formula, and its nodes keep their order. The nodes are
// expected to be field 1 messages already, since they are copied into the array as they are.
PbField merge_formulas(const std::vector<PbFields>& first_nodes_of_each) {
  PbFields list;
  for (const PbFields& nodes : first_nodes_of_each) {
    PbFields array;
    for (const PbField& node : nodes) array.push_back(node);
    list.push_back(message(3, {message(2, {message(1, array)})}));
  }
  return message(47, {message(2, list)});
}

TEST(TableArchiveDecoding, MergeRegionsFromFormulasOrTheMergeMap) {
  // Fields 26 and 27 are zigzag-coded: 4 stands for 2 and 7 for -4. This node gives the 1 by 1
  // region {-4, 2, 1, 1}, with -4 held as an unsigned 64-bit value.
  const PbField dollar = message(1, {varint(1, 36), message(26, {varint(1, 4)}), message(27, {varint(1, 7)})});
  // Field 3 runs from 1 to 3, a span of 3, and field 4 starts at 0 without an end, a span of 1.
  // Field 4 fills the first and third place of the region, giving {0, 1, 1, 3}.
  const PbField tract = message(
      1, {varint(1, 67), message(40, {message(3, {varint(1, 1), varint(2, 3)}), message(4, {varint(1, 0)})})});
  const PbField plain = message(1, {varint(1, 17)});
  // The start 5 lies past the end 3, so this node gives no region.
  const PbField bad_range = message(
      1, {varint(1, 67), message(40, {message(3, {varint(1, 5), varint(2, 3)}), message(4, {varint(1, 0)})})});
  // Each fixed32 holds two 16-bit halves, low half first: 0x00020001 gives 1 and 2, 0x00040003
  // gives 3 and 4.
  const PbFields merge_map{message(1, {message(1, {fixed32(1, 0x00020001)}), message(2, {fixed32(1, 0x00040003)})})};
  const PbFields store{reference(13, 60)};

  // The merge map is present in both decodes, yet its region shows up just in the second, where
  // the formulas give none. The region of `tract` occurs in two formulas here but is expected
  // once.
  const auto from_formulas = decode(
      {message(4, store), merge_formulas({{plain, dollar, tract}, {tract}, {plain, bad_range}})},
      {object(60, 6007, merge_map)});
  ASSERT_TRUE(from_formulas);
  EXPECT_EQ(from_formulas->merge_regions,
            (std::vector<MergeRegion>{{0, 1, 1, 3}, {static_cast<std::uint64_t>(-4), 2, 1, 1}}));

  const auto from_map = decode({message(4, store), merge_formulas({{plain}})},
                               {object(60, 6007, merge_map)});
  EXPECT_EQ(from_map->merge_regions, (std::vector<MergeRegion>{{1, 2, 3, 4}}));
}

TEST(TableArchiveDecoding, UidMapsAndAxisStates) {
  // Field 2 comes once as a plain varint and once packed (0x0b is 11), and the values join up in
  // order as 10, 11. Uids pair with them by position, so the third uid has no partner and is left
  // out.
  const PbFields maps{uid(1, 1, 1), uid(1, 2, 2), uid(1, 3, 3), varint(2, 10), bytes(2, "\x0b"),
                      uid(4, 9, 9), bytes(5, "\x05\x80")};  // a cut-short packed value ends the list
  // Marked uids are turned into indices through the row uid map: {9, 9} becomes 5, while {8, 8} is
  // not in the map and is dropped from marked_2.
  const PbFields states{message(2, {message(3, {reference(8, 70), uid(7, 9, 9),
                                                message(2, {uid(1, 9, 9), varint(2, 1), varint(3, 1)}),
                                                message(2, {uid(1, 8, 8), varint(2, 1)})})})};
  const auto table = decode({reference(46, 61), message(70, states)}, {object(61, 6008, maps)});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->column_uid_map, (IworkUidMap{{{1, 1}, 10}, {{2, 2}, 11}}));
  EXPECT_EQ(table->row_uid_map, (IworkUidMap{{{9, 9}, 5}}));
  EXPECT_EQ(table->row_states.reference, 70U);
  EXPECT_EQ(table->row_states.uids, (std::vector<IworkUid>{{9, 9}}));
  EXPECT_EQ(table->row_states.marked_2, (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(table->row_states.marked_3, (std::vector<std::uint64_t>{5}));
  EXPECT_FALSE(table->column_states.reference);
}

PbFields rule_set_of(std::size_t items) {
  PbFields fields{varint(1, 1)};
  // Item i carries i as its condition's first number and i % 2 in field 2, which lets a test tell
  // the items apart.
  for (std::size_t i = 0; i < items; ++i) {
    fields.push_back(message(3, {message(1, {varint(1, i), message(4, {message(2, {bytes(4, "x")})})}),
                                 varint(2, i % 2)}));
  }
  return fields;
}

TEST(TableArchiveDecoding, RuleSetKeepsTheCandidateWithMoreItems) {
  const PbFields states{message(2, {message(3, {reference(8, 81)})})};
  // Object 80 is reached from archive field 38 and object 81 from the row states. With 2 and 3
  // items the second wins; with 2 and 2 the first is kept.
  const auto decide = [&](std::size_t first, std::size_t second) {
    return decode({reference(38, 80), message(70, states)},
                  {object(80, 6009, rule_set_of(first)), object(81, 6009, rule_set_of(second))});
  };
  const auto more = decide(2, 3);
  ASSERT_TRUE(more->rule_set);
  EXPECT_EQ(more->rule_set->object_identifier, 81U);
  EXPECT_EQ(more->rule_set->items.size(), 3U);
  const auto tie = decide(2, 2);
  EXPECT_EQ(tie->rule_set->object_identifier, 80U);
  const RuleSetItem& item = tie->rule_set->items[1];
  EXPECT_FALSE(item.flag);  // field 3 entry with field 2 = 1
  EXPECT_FALSE(item.position_value);
  ASSERT_EQ(item.condition.arguments.size(), 1U);
  EXPECT_EQ(item.condition.arguments[0].kind, 2);
  EXPECT_EQ(item.condition.arguments[0].text, "x");
  EXPECT_EQ(item.condition.numbers[0], 1U);
  EXPECT_TRUE(tie->rule_set->flag_1);
  // The rule set has no field 2, and flag_2 still reads as true.
  EXPECT_TRUE(tie->rule_set->flag_2);
  // Candidates without items count as no rule set, although both objects exist and have field 1
  // set.
  EXPECT_FALSE(decide(0, 0)->rule_set);
}

PbField range(std::uint64_t start, std::optional<std::uint64_t> end) {
  // A missing end is left out rather than written as 0, because the decoder reads it as a single
  // value: range(20, std::nullopt) gives just 20, whereas an end of 0 would lie before the start.
  PbFields fields{varint(1, start)};
  if (end) fields.push_back(varint(2, *end));
  return message(1, fields);
}

TEST(TableArchiveDecoding, RulesNodesAndTheirIndexRanges) {
  // Field 3 is present with the value 0 and has_3 is still expected to be true, so it reports
  // presence, not value.
  const PbField match = message(2, {uid(1, 1, 1), varint(2, 4), varint(3, 0)});
  // Node object 90 refers to itself and to 91.
  const PbFields node_90{uid(1, 5, 5), reference(10, 90), reference(10, 91),
                         message(8, {range(10, 12), range(0, 1000001), range(5, 3), range(20, std::nullopt)}),
                         message(7, {varint(1, 4), message(4, {{1, PbFixed64{std::bit_cast<std::uint64_t>(0.1)}}})})};
  const PbFields node_91{message(7, {varint(1, 5), message(5, {bytes(1, "abc")})})};
  const PbFields rule_a{uid(1, 3, 3), reference(18, 90), match, varint(6, 1)};
  const PbFields rule_b{message(3, {varint(2, 0)})};  // no matches: left out
  // The match's uid {1, 1} resolves through the column map to index 6. Uid {5, 5} belongs to node
  // 90 and also stands in the row states' list, and that node reads as selected; node 91 has no
  // uid and does not.
  const PbFields maps{uid(1, 1, 1), varint(2, 6), uid(4, 5, 5), varint(5, 0)};
  const PbFields states{message(2, {message(3, {uid(7, 5, 5)})})};
  const auto table = decode(
      {reference(46, 62), message(70, states), reference(86, 92)},
      {object(62, 6008, maps), object(90, 6010, node_90), object(91, 6010, node_91),
       object(92, 6011, {reference(1, 93), reference(1, 94)}), object(93, 6012, rule_a),
       object(94, 6012, rule_b)});
  ASSERT_TRUE(table);
  ASSERT_EQ(table->rules.size(), 1U);
  const RuleRecord& rule = table->rules[0];
  EXPECT_EQ(rule.object_identifier, 93U);
  EXPECT_TRUE(rule.flag_6);
  ASSERT_EQ(rule.matches.size(), 1U);
  EXPECT_TRUE(rule.matches[0].found);
  EXPECT_EQ(rule.matches[0].index, 6U);
  EXPECT_EQ(rule.matches[0].value_2, 4U);
  EXPECT_TRUE(rule.matches[0].has_3);
  ASSERT_TRUE(rule.node);
  const RuleNode& node = *rule.node;
  EXPECT_EQ(node.depth, 1U);
  EXPECT_TRUE(node.selected);
  // Ends are inclusive, so 10 to 12 gives three indices and the open range gives 20. The range up
  // to 1000001 is left out whole rather than cut short, and 5 to 3 is left out because it runs
  // backwards.
  EXPECT_EQ(node.indices, (std::vector<std::uint64_t>{10, 11, 12, 20}));
  EXPECT_EQ(node.argument.kind, 3);
  EXPECT_EQ(node.argument.decimal, (IworkDecimal{1, -1}));
  ASSERT_EQ(node.children.size(), 1U);  // the self reference is cut
  EXPECT_EQ(node.children[0].depth, 2U);
  EXPECT_EQ(node.children[0].argument.kind, 2);
  EXPECT_EQ(node.children[0].argument.text, "abc");
  EXPECT_FALSE(node.children[0].selected);
}

TEST(TableArchiveDecoding, InlineRulesAndTheIndexBudget) {
  // Two ranges of 600,000 values: the second passes the table's budget.
  const PbFields node{message(8, {range(0, 599999), range(0, 599999), range(7, 8)})};
  // This rule sits inside the archive, with its node in field 3 instead of behind a reference. It
  // has no object of its own, hence the object_identifier of 0 below.
  const PbFields rule{message(3, node), message(2, {uid(1, 4, 4)})};
  const auto table = decode({message(81, {message(2, rule)})});
  ASSERT_TRUE(table);
  ASSERT_EQ(table->rules.size(), 1U);
  EXPECT_EQ(table->rules[0].object_identifier, 0U);
  // The first range adds 600,000 indices, the second would bring the total to 1,200,000 and is
  // dropped whole, and the third still fits and adds 7 and 8. A dropped range does not end the
  // list.
  EXPECT_EQ(table->rules[0].node->indices.size(), 600002U);
  EXPECT_EQ(table->rules[0].node->indices.back(), 8U);
  // No uid map exists here, so the uid cannot be resolved; the match is kept and marked as not
  // found.
  EXPECT_FALSE(table->rules[0].matches[0].found);
  EXPECT_EQ(table->rules[0].node->argument.kind, 255);
}

TEST(TableArchiveDecoding, DoubleToDecimal) {
  // Each pair is digits and a power of ten, in the shortest form that names the double: 0.1 is {1,
  // -1} rather than its long binary expansion, and 1e22 is {1, 22}. NaN becomes zero, and the
  // infinities go to the ends of the 128-bit range.
  const std::pair<double, IworkDecimal> cases[] = {
      {0.1, {1, -1}}, {-2.5, {-25, -1}}, {1e22, {1, 22}}, {123.0, {123, 0}}, {0.0, {0, 0}},
      {std::numeric_limits<double>::quiet_NaN(), {0, 0}},
      {std::numeric_limits<double>::infinity(), {std::numeric_limits<IworkInt128>::max(), 0}},
      {-std::numeric_limits<double>::infinity(), {std::numeric_limits<IworkInt128>::min(), 0}}};
  for (const auto& [value, decimal] : cases) {
    EXPECT_TRUE(iwork_double_to_decimal(value) == decimal) << value;
  }
}

TEST(TableArchiveDecoding, SourceOwnerFlagsAndConditionalStyles) {
  const PbFields source{uid(2, 1, 2), bytes(12, "Origin"), uid(8, 0, 77),
                        message(3, {message(1, {uid(1, 1, 1)})}), message(5, {message(1, {uid(1, 2, 2), varint(3, 2)})}),
                        varint(7, 1), varint(13, 0)};
  const PbFields style{message(3, {message(1, {message(1, {varint(1, 2), message(5, {message(2, {varint(8, 1)})})}),
                                                reference(2, 97)})})};
  const PbFields store{reference(18, 96)};
  const PbFields archive{message(4, store), reference(85, 95), message(84, {uid(1, 3, 4)}),
                         message(44, {message(2, {varint(1, 6), varint(2, 1)}), message(2, {})})};
  const std::vector<IwaArchive> objects{
      object(95, 6013, source),
      object(96, 6005, {message(3, {varint(1, 4), reference(4, 98)})}),
      object(98, 6014, style)};
  // The archive and objects are the same in both runs. Without field 16 in the info fields the
  // source is left out, even though its reference resolves.
  const auto without_flag = decode(archive, objects);
  EXPECT_FALSE(without_flag->source);
  const auto table = decode(archive, objects, {varint(16, 1)});
  ASSERT_TRUE(table->source);
  EXPECT_EQ(table->source->reference_identifier, 95U);
  EXPECT_EQ(table->source->source_name, "Origin");
  EXPECT_EQ(table->source->source_uid, (IworkUid{0, 77}));
  EXPECT_EQ(table->source->uid_2, (IworkUid{1, 2}));
  EXPECT_EQ(table->source->matches_3.size(), 1U);
  ASSERT_EQ(table->source->extended_matches.size(), 1U);
  // Field 3 of this match holds 2, which makes the flag false.
  EXPECT_FALSE(table->source->extended_matches[0].value_3_not_2);
  EXPECT_TRUE(table->source->flag_7);
  EXPECT_FALSE(table->source->flag_13);
  EXPECT_EQ(table->owner_uid, (IworkUid{3, 4}));
  EXPECT_EQ(table->flag_list,
            (std::vector<std::pair<std::uint64_t, bool>>{{6, true}}));  // an empty entry does not parse
  // The style is reached in two hops: store field 18 names list 96, and its entry with key 4
  // refers to object 98. The record keeps both the key and that object's identifier.
  ASSERT_EQ(table->conditional_styles.size(), 1U);
  const ConditionalStyleRecord& record = table->conditional_styles[0];
  EXPECT_EQ(record.key, 4U);
  EXPECT_EQ(record.object_identifier, 98U);
  ASSERT_EQ(record.entries.size(), 1U);
  EXPECT_EQ(record.entries[0].style_reference, 97U);
  ASSERT_TRUE(record.entries[0].condition);
  EXPECT_EQ(record.entries[0].condition->numbers[0], 2U);
  ASSERT_EQ(record.entries[0].condition->arguments.size(), 1U);
  EXPECT_EQ(record.entries[0].condition->arguments[0].kind, 5);
  EXPECT_TRUE(record.entries[0].condition->arguments[0].boolean);
}

}  // namespace
}  // namespace quorvanta::pages_codec
