// The table model: one table archive decoded with its cells, headers, merges,
// identifier maps, rules and sources. Decoding never fails; what is missing or
// malformed gives defaults, and only a table archive without a readable data
// store gives no table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/table/cell_storage.h"
#include "pages-codec/table/formula.h"

namespace quorvanta::pages_codec {

// (first half, second half), compared first half first.
using IworkUid = std::pair<std::uint64_t, std::uint64_t>;
using IworkUidMap = std::map<IworkUid, std::uint64_t>;

struct HeaderRecord {
  bool has_size = false;
  float size = 0.0F;
  std::uint32_t value_3 = 0;
  std::uint32_t value_4 = 0;
  bool operator==(const HeaderRecord&) const = default;
};

// first start, second start, first span, second span.
struct MergeRegion {
  std::uint64_t first_start = 0;
  std::uint64_t second_start = 0;
  std::uint64_t first_span = 0;
  std::uint64_t second_span = 0;
  bool operator==(const MergeRegion&) const = default;
};

struct AxisState {
  std::optional<std::uint64_t> reference;
  std::vector<IworkUid> uids;
  std::vector<std::uint64_t> marked_2;
  std::vector<std::uint64_t> marked_3;
};

// Kinds numbered as cell value kinds: 0 none, 2 text, 3 number, 5 boolean,
// 6 date, 7 duration, 255 unknown.
struct ArgumentValue {
  std::uint8_t kind = 0;
  std::string text;
  IworkDecimal decimal;
  bool boolean = false;
  double seconds = 0;
  bool operator==(const ArgumentValue&) const = default;
};

struct RuleNode {
  std::optional<IworkUid> uid;
  ArgumentValue argument;
  std::uint64_t depth = 1;
  std::vector<std::uint64_t> indices;
  std::vector<RuleNode> children;
  bool selected = false;
};

struct MatchRecord {
  bool found = false;
  std::uint64_t index = 0;
  IworkUid key{0, 0};
  std::uint32_t value_2 = 0;
  bool has_3 = false;
};

struct ExtendedMatchRecord {
  bool found = false;
  std::uint64_t index = 0;
  IworkUid key{0, 0};
  std::uint32_t value_2 = 0;
  std::uint32_t value_3 = 0;
  std::uint32_t value_4 = 0;
  bool value_3_not_2 = false;
};

struct RuleRecord {
  std::optional<RuleNode> node;
  std::optional<IworkUid> uid;
  std::uint64_t object_identifier = 0;
  std::vector<MatchRecord> matches;
  std::vector<ExtendedMatchRecord> extended_matches;
  bool flag_6 = false;
};

struct ConditionRecord {
  std::optional<IworkFormula> formula;
  std::uint64_t numbers[3] = {0, 0, 0};
  std::vector<ArgumentValue> arguments;
  bool flag = false;
};

struct ConditionalEntry {
  std::optional<ConditionRecord> condition;
  std::optional<std::uint64_t> style_reference;
  std::optional<std::uint64_t> second_reference;
};

struct ConditionalStyleRecord {
  std::uint32_t key = 0;
  std::uint64_t object_identifier = 0;
  std::vector<ConditionalEntry> entries;
};

struct RuleSetItem {
  std::optional<std::uint64_t> position_value;
  ConditionRecord condition;
  bool flag = false;
};

struct RuleSetRecord {
  std::uint64_t object_identifier = 0;
  bool flag_1 = false;
  bool flag_2 = true;
  std::vector<RuleSetItem> items;
};

struct SourceRecord {
  std::uint64_t reference_identifier = 0;
  std::string source_name;
  IworkUid uid_2{0, 0};
  IworkUid source_uid{0, 0};
  std::vector<MatchRecord> matches_3;
  std::vector<MatchRecord> matches_4;
  std::vector<ExtendedMatchRecord> extended_matches;
  bool flag_7 = false;
  bool flag_11 = false;
  bool flag_13 = false;
};

struct IworkTable {
  std::optional<std::uint64_t> parent;
  std::uint64_t identifier = 0;
  std::uint64_t model_identifier = 0;
  std::string stream_name;
  std::optional<std::string> sheet_name;
  std::string table_id;
  std::string name;
  std::uint64_t row_count = 0;
  std::uint64_t column_count = 0;
  std::uint32_t number_9 = 0, number_10 = 0, number_11 = 0, number_14 = 0, number_15 = 0,
                number_40 = 0, number_41 = 0, number_42 = 0;
  bool flag_12 = false, flag_13 = false;
  double real_16 = 0, real_17 = 0;
  // Sparse: only the indices a header bucket names; any other row or column
  // reads as the all-zero record (iwork_table_row_header).
  std::map<std::uint64_t, HeaderRecord> row_headers;
  std::map<std::uint64_t, HeaderRecord> column_headers;
  std::vector<MergeRegion> merge_regions;
  IworkUidMap column_uid_map;
  IworkUidMap row_uid_map;
  AxisState column_states;
  AxisState row_states;
  std::vector<std::pair<std::uint64_t, bool>> flag_list;
  std::vector<RuleRecord> rules;
  std::vector<ConditionalStyleRecord> conditional_styles;
  std::optional<RuleSetRecord> rule_set;
  std::optional<SourceRecord> source;
  IworkUid owner_uid{0, 0};
  IworkUid base_owner_uid{0, 0};
  DataList strings, formats, controls, formulas, list_5;
  std::vector<TableCell> cells;
  std::vector<std::string> warnings;
};

// A decoded table shared by the reads that hand it out (iwork_read_table_views).
using IworkTableView = std::shared_ptr<const IworkTable>;

HeaderRecord iwork_table_row_header(const IworkTable& table, std::uint64_t row);
HeaderRecord iwork_table_column_header(const IworkTable& table, std::uint64_t column);

// A UID message (fields 1 and 2, each 0 when absent); nothing when the bytes
// do not parse losslessly.
std::optional<IworkUid> iwork_read_varint_pair(std::string_view message);

// A binary64 value as a decimal through its shortest round-trip text.
IworkDecimal iwork_double_to_decimal(double value);

// What the caller of iwork_decode_table knows about the table.
struct TableDecodeInput {
  std::uint64_t identifier = 0;
  std::uint64_t model_identifier = 0;
  std::string stream_name;
  const PbFields* info_fields = nullptr;
  const PbFields* archive_fields = nullptr;
  std::optional<std::string> sheet_name;
  std::optional<std::uint64_t> parent;
  // False leaves the data lists and the cells empty: the rest of the table
  // never depends on them.
  bool with_cells = true;
};

// At most this many values are expanded from the index ranges of one table's
// rule nodes, and at most this many rule nodes are decoded per table.
inline constexpr std::uint64_t kIworkRuleIndexBudget = 1'000'001;
inline constexpr std::uint64_t kIworkRuleNodeBudget = 100'000;

std::optional<IworkTable> iwork_decode_table(IworkDocument& document, const TableDecodeInput& input);

}  // namespace quorvanta::pages_codec
