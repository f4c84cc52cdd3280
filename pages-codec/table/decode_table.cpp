/*
 * Builds an IworkTable from the parsed fields of a table model and the objects those fields refer
 * to. iwork_decode_table works in numbered steps, and later steps lean on earlier ones: the counts
 * of step 1 bound the header records, and the uid maps of step 3 turn stored uids into indices for
 * axis states, rules and source matches. The helpers treat a missing or malformed field as absent
 * and fall back to zero, empty or nothing, so one broken part does not cost the rest of the table.
 * Only a data store that is missing or does not parse makes the decode answer nothing.
 */
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/error/utf8.h"
#include "pages-codec/table/field_reads.h"
#include "pages-codec/table/table_model.h"

namespace quorvanta::pages_codec {
namespace {

using field_reads::first_bytes;
using field_reads::first_message;
using field_reads::first_reference;
using field_reads::first_varint;

const PbField* first(const PbFields& fields, std::uint32_t number) {
  return iwa_first_field(fields, number);
}
// Keeps the low 32 bits of the varint, so 0x100000002 gives 2. An absent field reads as 0 and
// cannot be told from a stored zero; callers that need the difference test `first` for null.
std::uint32_t low32(const PbFields& fields, std::uint32_t number) {
  return static_cast<std::uint32_t>(first_varint(fields, number).value_or(0));
}
// An absent field counts as false. Flags whose absence means true, such as flag_2 of a rule set,
// cannot use this.
bool nonzero(const PbFields& fields, std::uint32_t number) {
  return first_varint(fields, number).value_or(0) != 0;
}
// Nothing means that the field has no bytes or that they do not parse. A uid message that lacks
// one half still gives a uid, with 0 for that half.
std::optional<IworkUid> first_uid(const PbFields& fields, std::uint32_t number) {
  const std::string* bytes = first_bytes(fields, number);
  return bytes == nullptr ? std::nullopt : iwork_read_varint_pair(*bytes);
}
// Goes through the lossy conversion, so a text with broken UTF-8 does not fail the table. A
// missing field and an empty text both come out as an empty string.
std::string first_text(const PbFields& fields, std::uint32_t number) {
  const std::string* bytes = first_bytes(fields, number);
  return bytes == nullptr ? std::string() : core::utf8_lossy(*bytes);
}
// Accepts only a 64-bit fixed value and reinterprets its bits instead of converting the number:
// 0x3FF0000000000000 gives 1.0. A field of another wire type reads as 0.0, just like an absent
// one.
double first_double(const PbFields& fields, std::uint32_t number) {
  const PbField* field = first(fields, number);
  const auto bits = field == nullptr ? std::nullopt : pb_fixed64(field->value);
  return bits ? std::bit_cast<double>(*bits) : 0.0;
}
// The lossless messages of every bytes field numbered `number`.
template <class Visit>
void each_message(const PbFields& fields, std::uint32_t number, Visit&& visit) {
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    // An entry that does not parse is passed over without a word, so `visit` may run fewer times
    // than the field occurs.
    if (auto message = iwa_parse_fields_lossless(*bytes)) visit(*message);
  }
}
// The message of the object a reference names.
std::optional<PbFields> referenced(IworkDocument& document, std::optional<std::uint64_t> id) {
  // Takes the optional as it comes from first_reference, so callers can chain the two calls
  // without a test between them. A message in the answer therefore also proves that the identifier
  // was set.
  if (!id) return std::nullopt;
  return iwork_object_message(document, *id);
}

// The values of the fields numbered `number`: one varint each, or packed
// varints in a bytes field; a broken packed value ends the list.
std::vector<std::uint64_t> varint_list(const PbFields& fields, std::uint32_t number) {
  std::vector<std::uint64_t> values;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    if (const auto value = pb_varint(field.value)) {
      values.push_back(*value);
    } else if (const std::string* bytes = pb_bytes(field.value)) {
      PbCursor cursor{*bytes, 0};
      while (!cursor.at_end()) {
        auto value = iwa_read_varint(cursor);
        // Gives back what was read so far, from earlier fields as well, and does not look at the
        // fields after the broken one.
        if (!value) return values;
        values.push_back(*value);
      }
    }
  }
  return values;
}

// Pairs uids and values by position, as they are stored in two parallel lists. What is left over
// on the longer side is dropped, and a repeated uid takes its later value: uids A, B, A with
// values 5, 6, 7 give A = 7 and B = 6.
IworkUidMap uid_map(const PbFields& fields, std::uint32_t uid_number, std::uint32_t value_number) {
  std::vector<IworkUid> uids;
  for (const PbField& field : fields) {
    if (field.number != uid_number) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    if (auto uid = iwork_read_varint_pair(*bytes)) uids.push_back(*uid);
  }
  const auto values = varint_list(fields, value_number);
  IworkUidMap map;
  for (std::size_t i = 0; i < std::min(uids.size(), values.size()); ++i) {
    map.insert_or_assign(uids[i], values[i]);
  }
  return map;
}

// Reads one axis: `uids` keeps the stored order, while the marked lists hold indices found through
// `map`, which must be filled before. An entry whose uid the map does not know is dropped, since
// it has no index to report. One entry can land in both marked lists. Without a message the state
// stays empty.
AxisState axis_state(const std::optional<PbFields>& message, const IworkUidMap& map) {
  AxisState state;
  if (!message) return state;
  state.reference = first_reference(*message, 8);
  for (const PbField& field : *message) {
    if (field.number != 7) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    if (auto uid = iwork_read_varint_pair(*bytes)) state.uids.push_back(*uid);
  }
  each_message(*message, 2, [&](const PbFields& entry) {
    const auto uid = first_uid(entry, 1);
    if (!uid) return;
    const auto it = map.find(*uid);
    if (it == map.end()) return;
    if (nonzero(entry, 2)) state.marked_2.push_back(it->second);
    if (nonzero(entry, 3)) state.marked_3.push_back(it->second);
  });
  // Entries arrive in stored order, which need not follow the indices; after sorting both lists
  // ascend.
  std::sort(state.marked_2.begin(), state.marked_2.end());
  std::sort(state.marked_3.begin(), state.marked_3.end());
  return state;
}

// Files each entry under the index it carries, not under its place in the bucket. An entry without
// an index counts as index 0, one at or past `count` is dropped, and a repeated index takes the
// later record, also across buckets that share `records`.
void apply_header_bucket(const PbFields& bucket, std::uint64_t count,
                         std::map<std::uint64_t, HeaderRecord>& records) {
  each_message(bucket, 2, [&](const PbFields& entry) {
    const std::uint64_t index = first_varint(entry, 1).value_or(0);
    if (index >= count) return;
    HeaderRecord record;
    if (const PbField* size = first(entry, 2)) {
      if (const auto bits = pb_fixed32(size->value)) {
        record.size = std::bit_cast<float>(*bits);
        // A stored size of zero, below zero or NaN stays in `size` but leaves has_size false, so
        // readers must ask has_size before they use the number.
        record.has_size = record.size > 0.0F;
      }
    }
    record.value_3 = low32(entry, 3);
    record.value_4 = low32(entry, 4);
    records.insert_or_assign(index, record);
  });
}

// Undoes zigzag coding: 0, 1, 2, 3, 4 stand for 0, -1, 1, -2, 2. The result type is unsigned, so a
// negative value comes back in two's complement, and 1 gives 2^64 - 1. Halving before the negation
// keeps the signed arithmetic in range for every input.
std::uint64_t zigzag(std::uint64_t v) {
  return (v & 1U) == 0 ? v / 2 : static_cast<std::uint64_t>(-static_cast<std::int64_t>(v / 2) - 1);
}

// Both ends belong to the range, and read_range sees to it that `end` is not below `start`.
struct Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
// A missing end makes a range of one index: start 3 alone gives 3..3. A missing start or an end
// before the start gives nothing.
std::optional<Range> read_range(const std::optional<PbFields>& message) {
  if (!message) return std::nullopt;
  const auto start = first_varint(*message, 1);
  if (!start) return std::nullopt;
  const std::uint64_t end = first_varint(*message, 2).value_or(*start);
  if (end < *start) return std::nullopt;
  return Range{*start, end};
}
// Counts the indices of the inclusive range, so 3..5 gives 3. The range over all 64-bit values
// would wrap to 0 with the + 1 and is held at the maximum instead.
std::uint64_t span(const Range& range) {
  const std::uint64_t width = range.end - range.start;
  return width == std::numeric_limits<std::uint64_t>::max() ? width : width + 1;
}

// Turns one formula node into a merge region, row before column. Type 36 gives a single cell from
// two zigzag values; type 67 gives a rectangle from two plain ranges, so rows 2..4 and columns
// 1..1 become start 2, 1 and span 3, 1. Nothing tells the caller to try the next node.
std::optional<MergeRegion> region_of_node(const PbFields& node) {
  const auto type = first_varint(node, 1);
  if (type == 36U) {
    const auto a = first_message(node, 26);
    const auto b = first_message(node, 27);
    if (!a || !b) return std::nullopt;
    const auto column = first_varint(*a, 1);
    const auto row = first_varint(*b, 1);
    if (!column || !row) return std::nullopt;
    return MergeRegion{zigzag(*row), zigzag(*column), 1, 1};
  }
  if (type == 67U) {
    const auto tract = first_message(node, 40);
    if (!tract) return std::nullopt;
    const auto rows = read_range(first_message(*tract, 4));
    const auto columns = read_range(first_message(*tract, 3));
    if (!rows || !columns) return std::nullopt;
    return MergeRegion{rows->start, columns->start, span(*rows), span(*columns)};
  }
  return std::nullopt;
}

// Looks the entry's uid up in `map`. An unknown uid leaves `found` false and `index` at its
// default, so `index` means something only together with `found`. An entry without a uid is looked
// up as {0, 0}. Of field 3 only the presence is kept, not the value.
MatchRecord match_record(const PbFields& entry, const IworkUidMap& map) {
  MatchRecord match;
  match.key = first_uid(entry, 1).value_or(IworkUid{0, 0});
  if (const auto it = map.find(match.key); it != map.end()) {
    match.found = true;
    match.index = it->second;
  }
  match.value_2 = low32(entry, 2);
  match.has_3 = first(entry, 3) != nullptr;
  return match;
}

// Uses the lookup of match_record, but reads fields 3 and 4 as numbers. A missing field 3 reads as
// 0 and so also sets value_3_not_2.
ExtendedMatchRecord extended_match_record(const PbFields& entry, const IworkUidMap& map) {
  const MatchRecord base = match_record(entry, map);
  ExtendedMatchRecord match;
  match.found = base.found;
  match.index = base.index;
  match.key = base.key;
  match.value_2 = base.value_2;
  match.value_3 = low32(entry, 3);
  match.value_4 = low32(entry, 4);
  match.value_3_not_2 = match.value_3 != 2;
  return match;
}

// Numbers travel as decimals made from the double's shortest text, so 0.1 becomes 1 with exponent
// -1 and not a long binary expansion.
ArgumentValue number_argument(double value) {
  ArgumentValue argument;
  argument.kind = 3;
  argument.decimal = iwork_double_to_decimal(value);
  return argument;
}

// Reads two layouts that differ in field 1. When it holds bytes, it is the formula, the numbers
// follow in fields 2 to 4, and there are no arguments. Otherwise the numbers are fields 1 to 3,
// the arguments come from fields 4 and 5, and the formula is field 7.
ConditionRecord condition_record(const PbFields& message) {
  ConditionRecord condition;
  const PbField* field_1 = first(message, 1);
  if (field_1 != nullptr && pb_bytes(field_1->value) != nullptr) {
    if (auto formula = first_message(message, 1)) condition.formula = iwork_read_formula(*formula);
    condition.numbers[0] = first_varint(message, 2).value_or(0);
    condition.numbers[1] = first_varint(message, 3).value_or(0);
    condition.numbers[2] = first_varint(message, 4).value_or(0);
    condition.flag = true;
    return condition;
  }
  for (const std::uint32_t number : {4U, 5U}) {
    const auto holder = first_message(message, number);
    if (!holder) continue;
    const auto value = first_message(*holder, 2);
    if (!value) continue;
    ArgumentValue argument;
    // The first value type present wins, in the order text, boolean, the two kinds of seconds,
    // number. A holder with none of them is skipped, so `arguments` may hold fewer than two
    // entries, and its first entry may come from field 5.
    if (first_bytes(*value, 4) != nullptr) {
      argument.kind = 2;
      argument.text = first_text(*value, 4);
    } else if (first_varint(*value, 8)) {
      argument.kind = 5;
      argument.boolean = nonzero(*value, 8);
    } else if (first(*value, 5) != nullptr && pb_fixed64(first(*value, 5)->value)) {
      argument.kind = 6;
      argument.seconds = first_double(*value, 5);
    } else if (first(*value, 6) != nullptr && pb_fixed64(first(*value, 6)->value)) {
      argument.kind = 7;
      argument.seconds = first_double(*value, 6);
    } else if (first(*value, 1) != nullptr && pb_fixed64(first(*value, 1)->value)) {
      argument = number_argument(first_double(*value, 1));
    } else {
      continue;
    }
    condition.arguments.push_back(std::move(argument));
  }
  condition.numbers[0] = first_varint(message, 1).value_or(0);
  condition.numbers[1] = first_varint(message, 2).value_or(0);
  condition.numbers[2] = first_varint(message, 3).value_or(0);
  if (auto formula = first_message(message, 7)) condition.formula = iwork_read_formula(*formula);
  // Says that the field is there, not that it could be read. The flag can therefore be true while
  // `formula` is unset, and the same holds for the first layout.
  condition.flag = first(message, 7) != nullptr;
  return condition;
}

// What the rules of one table may still use up together. A single instance goes by reference
// through rule_record and rule_node, so many small rules cannot add up to more than one large rule
// could take.
struct RuleBudget {
  std::uint64_t index_values = kIworkRuleIndexBudget;
  std::uint64_t nodes = kIworkRuleNodeBudget;
};

// Reads a node and, by recursion, its children: first the inline ones of field 3, then those of
// field 10, which are objects of their own. `path` holds the identifiers of the referenced objects
// between the root and this node, and `level` is 0 for the root, whose depth is then 1.
RuleNode rule_node(IworkDocument& document, const PbFields& message, std::uint64_t level,
                   const std::vector<IworkUid>& selection, std::vector<std::uint64_t>& path,
                   RuleBudget& budget) {
  RuleNode node;
  node.uid = first_uid(message, 1);
  // Bounds the recursion: nodes at levels 0 to 255 read their children, and a node at level 256 is
  // still read but stays a leaf.
  if (level < 256) {
    each_message(message, 3, [&](const PbFields& child) {
      if (budget.nodes == 0) return;
      --budget.nodes;
      node.children.push_back(rule_node(document, child, level + 1, selection, path, budget));
    });
    for (const PbField& field : message) {
      if (field.number != 10) continue;
      const std::string* bytes = pb_bytes(field.value);
      if (bytes == nullptr) continue;
      const auto id = iwork_reference_id(*bytes);
      // A reference to an object already on the path would recurse in a circle. Since `path` holds
      // ancestors alone, an object named under two different parents is read twice, each time at
      // the cost of the node budget.
      if (!id || std::find(path.begin(), path.end(), *id) != path.end()) continue;
      const auto child = iwork_object_message(document, *id);
      if (!child || budget.nodes == 0) continue;
      // Paid before the recursion, so the nested calls already see the smaller budget.
      --budget.nodes;
      path.push_back(*id);
      node.children.push_back(rule_node(document, *child, level + 1, selection, path, budget));
      path.pop_back();
    }
  }
  auto ranges = first_message(message, 8);
  // Field 9 stands in only when field 8 is absent altogether; a field 8 that does not parse leaves
  // the node without indices.
  if (first(message, 8) == nullptr) ranges = first_message(message, 9);
  if (ranges) {
    each_message(*ranges, 1, [&](const PbFields& entry) {
      const auto start = first_varint(entry, 1);
      if (!start) return;
      const std::uint64_t end = first_varint(entry, 2).value_or(*start);
      // A range with its ends more than a million apart is dropped, not shortened. Testing the
      // difference here also keeps the + 1 below from overflowing.
      if (end < *start || end - *start > 1'000'000) return;
      // Past the table's budget a range is skipped like an oversized one.
      if (end - *start + 1 > budget.index_values) return;
      budget.index_values -= end - *start + 1;
      // Compares after the push because `end` may be the largest 64-bit value, for which a
      // condition v <= end would never become false.
      for (std::uint64_t v = *start;; ++v) {
        node.indices.push_back(v);
        if (v == end) break;
      }
    });
  }
  // 255 stays in place when the node has no argument or one of a type the switch does not list.
  node.argument.kind = 255;
  if (const auto argument = first_message(message, 7)) {
    switch (first_varint(*argument, 1).value_or(0)) {
      case 1: node.argument.kind = 0; break;
      case 2: {
        node.argument.kind = 5;
        const auto inner = first_message(*argument, 2);
        node.argument.boolean = inner && nonzero(*inner, 1);
        break;
      }
      case 3: {
        node.argument.kind = 6;
        const auto inner = first_message(*argument, 3);
        node.argument.seconds = inner ? first_double(*inner, 1) : 0.0;
        break;
      }
      case 4: {
        const auto inner = first_message(*argument, 4);
        node.argument = number_argument(inner ? first_double(*inner, 1) : 0.0);
        break;
      }
      case 5: {
        node.argument.kind = 2;
        const auto inner = first_message(*argument, 5);
        if (inner) node.argument.text = first_text(*inner, 1);
        break;
      }
      default: break;
    }
  }
  node.depth = level + 1;
  // A node without a uid is searched as {0, 0}, so it counts as selected if the selection holds
  // that pair.
  const IworkUid key = node.uid.value_or(IworkUid{0, 0});
  node.selected = std::find(selection.begin(), selection.end(), key) != selection.end();
  return node;
}

// Takes the root node from field 3 or, failing that, from the object field 18 names. That object
// then opens `path`, so a child pointing back at the root is refused. With the node budget spent
// the rule gets no node, but its matches are still read. Needs the table's column uid map and row
// states.
RuleRecord rule_record(IworkDocument& document, const PbFields& message,
                       std::uint64_t object_identifier, const IworkTable& table,
                       RuleBudget& budget) {
  RuleRecord rule;
  rule.object_identifier = object_identifier;
  std::optional<PbFields> node_message = first_message(message, 3);
  std::vector<std::uint64_t> path;
  if (!node_message) {
    const auto id = first_reference(message, 18);
    node_message = referenced(document, id);
    if (node_message) path.push_back(*id);
  }
  if (node_message && budget.nodes > 0) {
    --budget.nodes;
    rule.node = rule_node(document, *node_message, 0, table.row_states.uids, path, budget);
  }
  rule.uid = first_uid(message, 1);
  rule.flag_6 = nonzero(message, 6);
  each_message(message, 2, [&](const PbFields& entry) {
    rule.matches.push_back(match_record(entry, table.column_uid_map));
  });
  each_message(message, 5, [&](const PbFields& entry) {
    rule.extended_matches.push_back(extended_match_record(entry, table.column_uid_map));
  });
  return rule;
}

RuleSetRecord rule_set(const PbFields& message, std::uint64_t identifier) {
  RuleSetRecord set;
  set.object_identifier = identifier;
  set.flag_1 = nonzero(message, 1);
  const auto flag_2 = first_varint(message, 2);
  // Unlike the other flags, this one is true when the field is absent.
  set.flag_2 = !flag_2 || *flag_2 != 0;
  const auto list_5 = varint_list(message, 5);
  const auto list_6 = varint_list(message, 6);
  const bool from_7 = first(message, 7) != nullptr;
  each_message(message, from_7 ? 7 : 3, [&](const PbFields& entry) {
    const auto condition = first_message(entry, 1);
    if (!condition) return;
    RuleSetItem item;
    // Counts the items kept so far, so an entry without a condition uses up no element of list_5
    // or list_6.
    const std::size_t position = set.items.size();
    if (position < list_5.size()) item.position_value = list_5[position];
    item.condition = condition_record(*condition);
    // The two layouts store opposite meanings. With field 7 the flag comes from list_6, where a
    // missing element means true; with field 3 a nonzero field 2 in the entry means false.
    item.flag = from_7 ? (position >= list_6.size() || list_6[position] != 0) : !nonzero(entry, 2);
    set.items.push_back(std::move(item));
  });
  return set;
}

}  // namespace

// Headers are kept sparse, so a row without a record gets a default one. A row past the end of the
// table gets the same answer, not an error.
HeaderRecord iwork_table_row_header(const IworkTable& table, std::uint64_t row) {
  const auto it = table.row_headers.find(row);
  return it == table.row_headers.end() ? HeaderRecord{} : it->second;
}

HeaderRecord iwork_table_column_header(const IworkTable& table, std::uint64_t column) {
  const auto it = table.column_headers.find(column);
  return it == table.column_headers.end() ? HeaderRecord{} : it->second;
}

std::optional<IworkUid> iwork_read_varint_pair(std::string_view message) {
  const auto fields = iwa_parse_fields_lossless(message);
  if (!fields) return std::nullopt;
  return IworkUid{first_varint(*fields, 1).value_or(0), first_varint(*fields, 2).value_or(0)};
}

IworkDecimal iwork_double_to_decimal(double value) {
  // The shortest text of a double takes at most 24 characters, so the conversion cannot run out of
  // room and its error code needs no test.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  IworkUint128 digits = 0;
  bool any_digit = false;
  bool point = false;
  bool fits = true;
  std::int64_t behind_point = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      any_digit = true;
      // Tested before the multiplication, so that digits * 10 + 9 still fits a signed 128-bit
      // coefficient. Once `fits` is false, the digits may wrap, but they are no longer used.
      if (digits > (static_cast<IworkUint128>(std::numeric_limits<IworkInt128>::max()) - 9) / 10) {
        fits = false;
      }
      digits = digits * 10 + static_cast<unsigned>(c - '0');
      if (point) ++behind_point;
    } else {
      break;
    }
  }
  std::int64_t exponent = 0;
  // Texts like "inf" and "nan" have no digit to start with, so they fail here and reach the
  // fallback at the end.
  bool valid = any_digit && fits;
  if (valid && i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') {
      valid = false;
    } else {
      ++i;
      std::int64_t sign = 1;
      // std::from_chars takes no leading plus sign, while std::to_chars writes one, as in 1e+22;
      // so the sign is read by hand.
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
      }
      std::int64_t magnitude = 0;
      const auto parsed = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
      valid = parsed.ec == std::errc{} && parsed.ptr == text.data() + text.size();
      exponent = sign * magnitude;
    }
  }
  if (valid) {
    IworkDecimal decimal;
    decimal.coefficient = negative ? -static_cast<IworkInt128>(digits) : static_cast<IworkInt128>(digits);
    // Digits behind the point lower the exponent: 1.5e-07 has the digits 15, one of them behind
    // the point, so the exponent is -7 - 1 = -8.
    decimal.exponent = static_cast<std::int32_t>(exponent - behind_point);
    return decimal;
  }
  IworkDecimal decimal;
  if (std::isnan(value)) return decimal;
  const IworkInt128 top = std::numeric_limits<IworkInt128>::max();
  const IworkInt128 bottom = std::numeric_limits<IworkInt128>::min();
  // Infinities and other values outside the range are clamped, because casting them to a 128-bit
  // integer would be undefined. NaN has already left with a default decimal.
  if (value >= 0x1p127) {
    decimal.coefficient = top;
  } else if (value <= -0x1p127) {
    decimal.coefficient = bottom;
  } else {
    decimal.coefficient = static_cast<IworkInt128>(value);
  }
  return decimal;
}

std::optional<IworkTable> iwork_decode_table(IworkDocument& document,
                                             const TableDecodeInput& input) {
  // Gives the two references below an empty message that outlives them. A null archive_fields thus
  // reads as an archive without a data store, and the decode answers nothing.
  static const PbFields kNoFields;
  const PbFields& archive = input.archive_fields != nullptr ? *input.archive_fields : kNoFields;
  const PbFields& info = input.info_fields != nullptr ? *input.info_fields : kNoFields;

  // 1. Data store.
  const auto store = first_message(archive, 4);
  if (!store) return std::nullopt;
  IworkTable table;
  table.parent = input.parent;
  table.identifier = input.identifier;
  table.model_identifier = input.model_identifier;
  table.sheet_name = input.sheet_name;
  table.row_count = first_varint(archive, 6).value_or(0);
  table.column_count = first_varint(archive, 7).value_or(0);

  // 2. Data lists.
  if (input.with_cells) {
    // Step 17 points the cell decoder at four of these lists, so they must be filled by then.
    // Without cells they stay empty.
    table.strings = iwork_read_data_list(document, *store, 4);
    table.formats = iwork_read_data_list(document, *store, 22);
    table.controls = iwork_read_data_list(document, *store, 21);
    table.formulas = iwork_read_data_list(document, *store, 6);
    table.list_5 = iwork_read_data_list(document, *store, 5);
  }

  // 3. UID maps.
  if (const auto maps = referenced(document, first_reference(archive, 46))) {
    // Must come before the axis states, the rules and the source, which store uids and find their
    // indices through these maps.
    table.column_uid_map = uid_map(*maps, 1, 2);
    table.row_uid_map = uid_map(*maps, 4, 5);
  }

  // 4. Axis states.
  if (const auto outer = first_message(archive, 70)) {
    if (const auto states = first_message(*outer, 2)) {
      table.column_states = axis_state(first_message(*states, 2), table.column_uid_map);
      table.row_states = axis_state(first_message(*states, 3), table.row_uid_map);
    }
  }

  // 5, 6. Texts and scalars.
  table.stream_name = input.stream_name;
  table.table_id = first_text(archive, 1);
  table.name = first_text(archive, 8);
  table.number_9 = low32(archive, 9);
  table.number_10 = low32(archive, 10);
  table.number_11 = low32(archive, 11);
  table.number_14 = low32(archive, 14);
  table.number_15 = low32(archive, 15);
  table.number_40 = low32(archive, 40);
  table.number_41 = low32(archive, 41);
  table.number_42 = low32(archive, 42);
  table.flag_12 = nonzero(archive, 12);
  table.flag_13 = nonzero(archive, 13);
  table.real_16 = first_double(archive, 16);
  table.real_17 = first_double(archive, 17);

  // 7. Headers, kept sparse.
  if (const auto rows = first_message(*store, 1)) {
    for (const PbField& field : *rows) {
      if (field.number != 2) continue;
      const std::string* bytes = pb_bytes(field.value);
      if (bytes == nullptr) continue;
      if (const auto bucket = referenced(document, iwork_reference_id(*bytes))) {
        // Several row buckets fill one map, while the columns below have a single bucket. The
        // bound is the row count, which is why the counts are read first.
        apply_header_bucket(*bucket, table.row_count, table.row_headers);
      }
    }
  }
  if (const auto bucket = referenced(document, first_reference(*store, 2))) {
    apply_header_bucket(*bucket, table.column_count, table.column_headers);
  }

  // 8. Merges from the merge formulas.
  if (const auto outer = first_message(archive, 47)) {
    if (const auto formulas = first_message(*outer, 2)) {
      each_message(*formulas, 3, [&](const PbFields& entry) {
        const auto formula = first_message(entry, 2);
        if (!formula) return;
        const auto nodes = first_message(*formula, 1);
        if (!nodes) return;
        for (const PbField& field : *nodes) {
          if (field.number != 1) continue;
          const std::string* bytes = pb_bytes(field.value);
          if (bytes == nullptr) continue;
          const auto node = iwa_parse_fields_lossless(*bytes);
          if (!node) continue;
          if (const auto region = region_of_node(*node)) {
            table.merge_regions.push_back(*region);
            // A formula gives at most one region, from the first of its nodes that converts.
            break;
          }
        }
      });
    }
  }
  // 9. Merges from the merge map, only when the formulas gave none.
  if (table.merge_regions.empty()) {
    if (const auto map = referenced(document, first_reference(*store, 13))) {
      each_message(*map, 1, [&](const PbFields& entry) {
        const auto origin = first_message(entry, 1);
        const auto size = first_message(entry, 2);
        if (!origin || !size) return;
        const PbField* o = first(*origin, 1);
        const PbField* s = first(*size, 1);
        const auto ov = o == nullptr ? std::nullopt : pb_fixed32(o->value);
        const auto sv = s == nullptr ? std::nullopt : pb_fixed32(s->value);
        if (!ov || !sv) return;
        // Each number packs two 16-bit halves, the row in the low one. Origin 0x00020005 with size
        // 0x00010003 gives row 5, column 2, three rows and one column.
        table.merge_regions.push_back({*ov & 0xFFFFU, *ov >> 16, *sv & 0xFFFFU, *sv >> 16});
      });
    }
  }
  // 10.
  std::stable_sort(table.merge_regions.begin(), table.merge_regions.end(),
                   [](const MergeRegion& a, const MergeRegion& b) {
                     // Orders the regions by starting row, then by starting column. The stable
                     // sort keeps regions with the same origin in stored order.
                     return a.first_start != b.first_start ? a.first_start < b.first_start
                                                           : a.second_start < b.second_start;
                   });

  // 11. Flag list.
  if (const auto flags = first_message(archive, 44)) {
    each_message(*flags, 2, [&](const PbFields& entry) {
      table.flag_list.emplace_back(first_varint(entry, 1).value_or(0), nonzero(entry, 2));
    });
  }

  // 12. Rule set: the candidate with the most items, the earlier on a tie.
  std::vector<std::uint64_t> candidates;
  if (const auto id = first_reference(archive, 38)) candidates.push_back(*id);
  if (table.row_states.reference) candidates.push_back(*table.row_states.reference);
  for (const std::uint64_t id : candidates) {
    const auto message = iwork_object_message(document, id);
    if (!message) continue;
    RuleSetRecord set = rule_set(*message, id);
    // Leaves rule_set unset when no candidate has an item, so a set that is present has at least
    // one.
    if (set.items.empty()) continue;
    if (!table.rule_set || set.items.size() > table.rule_set->items.size()) {
      table.rule_set = std::move(set);
    }
  }

  // 13. Rules.
  RuleBudget budget;
  if (const auto list = referenced(document, first_reference(archive, 86))) {
    for (const PbField& field : *list) {
      if (field.number != 1) continue;
      const std::string* bytes = pb_bytes(field.value);
      if (bytes == nullptr) continue;
      const auto id = iwork_reference_id(*bytes);
      if (!id) continue;
      if (const auto message = iwork_object_message(document, *id)) {
        table.rules.push_back(rule_record(document, *message, *id, table, budget));
      }
    }
  }
  // Inline rules are read only when the list gave no rule at all. They have no object of their own
  // and get identifier 0.
  if (table.rules.empty()) {
    if (const auto inline_rules = first_message(archive, 81)) {
      each_message(*inline_rules, 2, [&](const PbFields& message) {
        table.rules.push_back(rule_record(document, message, 0, table, budget));
      });
    }
  }
  // Comes after the choice between list and inline rules: if the list gave rules but none with
  // matches, the inline ones are still not read, and the table ends up without rules.
  std::erase_if(table.rules, [](const RuleRecord& rule) { return rule.matches.empty(); });

  // 14. Conditional styles.
  const DataList styles = iwork_read_data_list(document, *store, 18);
  for (const auto& [key, entry] : styles.entries) {
    if (!entry.reference) continue;
    const auto object = iwork_object_message(document, *entry.reference);
    if (!object) continue;
    ConditionalStyleRecord record;
    record.key = key;
    record.object_identifier = *entry.reference;
    const auto visit = [&](const PbFields& item) {
      ConditionalEntry conditional;
      if (const auto condition = first_message(item, 1)) {
        conditional.condition = condition_record(*condition);
      }
      conditional.style_reference = first_reference(item, 2);
      conditional.second_reference = first_reference(item, 3);
      record.entries.push_back(std::move(conditional));
    };
    if (const auto holder = first_message(*object, 3)) each_message(*holder, 1, visit);
    // Field 2 is consulted only when the holder in field 3 gave no entry. The record is added
    // below even if both are empty.
    if (record.entries.empty()) each_message(*object, 2, visit);
    table.conditional_styles.push_back(std::move(record));
  }

  // 15. Source.
  if (nonzero(info, 16)) {
    const auto id = first_reference(archive, 85);
    if (const auto message = referenced(document, id)) {
      SourceRecord source;
      // `id` is set here, since `referenced` answers no message without an identifier.
      source.reference_identifier = *id;
      source.uid_2 = first_uid(*message, 2).value_or(IworkUid{0, 0});
      source.source_name = first_text(*message, 12);
      source.source_uid = first_uid(*message, 8).value_or(IworkUid{0, 0});
      if (const auto list = first_message(*message, 3)) {
        each_message(*list, 1, [&](const PbFields& entry) {
          source.matches_3.push_back(match_record(entry, table.column_uid_map));
        });
      }
      if (const auto list = first_message(*message, 4)) {
        each_message(*list, 1, [&](const PbFields& entry) {
          source.matches_4.push_back(match_record(entry, table.column_uid_map));
        });
      }
      if (const auto list = first_message(*message, 5)) {
        each_message(*list, 1, [&](const PbFields& entry) {
          source.extended_matches.push_back(extended_match_record(entry, table.column_uid_map));
        });
      }
      source.flag_11 = nonzero(*message, 11);
      source.flag_13 = nonzero(*message, 13);
      source.flag_7 = nonzero(*message, 7);
      table.source = std::move(source);
    }
  }

  // 16. Owner.
  if (const auto owner = first_message(archive, 84)) {
    table.owner_uid = first_uid(*owner, 1).value_or(IworkUid{0, 0});
  }

  // 17. Cells.
  if (!input.with_cells) return table;
  const CellPassLists lists{&table.strings, &table.formats, &table.controls, &table.formulas};
  // Comes last because it needs the filled lists, which are passed as pointers into `table`, and
  // the column count. Whatever the decoder has to report goes into the table's warnings.
  table.cells = iwork_decode_cells(document, *store, table.column_count, lists, table.warnings);
  return table;
}

}  // namespace quorvanta::pages_codec
