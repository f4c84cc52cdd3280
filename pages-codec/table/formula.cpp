/*
 * Maps node type numbers to names through a fixed table, unpacks a formula message into nodes, and
 * converts between zero-based columns and letters or cell names. The name table also acts as the
 * reader's filter, since one node whose number has no name makes the whole formula unreadable.
 * Nothing here keeps state between calls, and unreadable input comes back as an empty optional
 * instead of an error.
 */
#include "pages-codec/table/formula.h"

#include <algorithm>
#include <array>

namespace quorvanta::pages_codec {
namespace {

// Indexed by node type minus one; empty slots are unknown numbers.
constexpr std::array<std::string_view, 70> kNodeNames = {
    "ADDITION_NODE", "SUBTRACTION_NODE", "MULTIPLICATION_NODE", "DIVISION_NODE", "POWER_NODE",
    "CONCATENATION_NODE", "GREATER_THAN_NODE", "GREATER_THAN_OR_EQUAL_TO_NODE", "LESS_THAN_NODE",
    "LESS_THAN_OR_EQUAL_TO_NODE", "EQUAL_TO_NODE", "NOT_EQUAL_TO_NODE", "NEGATION_NODE",
    "PLUS_SIGN_NODE", "PERCENT_NODE", "FUNCTION_NODE", "NUMBER_NODE", "BOOLEAN_NODE",
    "STRING_NODE", "DATE_NODE", "DURATION_NODE", "EMPTY_ARGUMENT_NODE", "TOKEN_NODE",
    "ARRAY_NODE", "LIST_NODE", "THUNK_NODE", "LOCAL_CELL_REFERENCE_NODE",
    "CROSS_TABLE_CELL_REFERENCE_NODE", "COLON_NODE", "REFERENCE_ERROR_NODE",
    "UNKNOWN_FUNCTION_NODE", "APPEND_WHITESPACE_NODE", "PREPEND_WHITESPACE_NODE",
    "BEGIN_THUNK_NODE", "END_THUNK_NODE", "CELL_REFERENCE_NODE",
    // 37 to 44
    "", "", "", "", "", "", "", "",
    "COLON_NODE_WITH_UIDS", "REFERENCE_ERROR_WITH_UIDS", "", "UID_REFERENCE_NODE",
    // 49 to 51
    "", "", "",
    "LET_BIND_NODE", "VAR_NODE", "END_SCOPE_NODE", "LAMBDA_NODE", "BEGIN_LAMBDA_THUNK_NODE",
    "END_LAMBDA_THUNK_NODE",
    // 58 to 62
    "", "", "", "", "",
    "LINKED_CELL_REF_NODE", "LINKED_COLUMN_REF_NODE", "LINKED_ROW_REF_NODE", "CATEGORY_REF_NODE",
    "COLON_TRACT_NODE", "VIEW_TRACT_REF_NODE", "INTERSECTION_NODE", "SPILL_RANGE_NODE"};

}  // namespace

std::optional<std::string_view> iwork_formula_node_name(std::uint32_t node_type) {
  if (node_type == 0 || node_type > kNodeNames.size()) return std::nullopt;
  // The range check has to come first, because type 0 would wrap the index. Type 1 reads slot 0,
  // "ADDITION_NODE", while type 37 lands on an empty slot and gives nothing.
  const std::string_view name = kNodeNames[node_type - 1];
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<IworkFormula> iwork_read_formula(const PbFields& fields) {
  const PbField* array_field = iwa_first_field(fields, 1);
  if (array_field == nullptr) return std::nullopt;
  const std::string* array_bytes = pb_bytes(array_field->value);
  if (array_bytes == nullptr) return std::nullopt;
  auto array = iwa_parse_fields_lossless(*array_bytes);
  if (!array) return std::nullopt;

  IworkFormula formula;
  formula.nodes.reserve(array->size());
  for (PbField& entry : *array) {
    const std::string* node_bytes = pb_bytes(entry.value);
    // A stray field or an entry that is not bytes rejects the whole formula, so a caller never
    // gets a partial node list. An empty array still yields a formula, with no nodes.
    if (entry.number != 1 || node_bytes == nullptr) return std::nullopt;
    auto node_fields = iwa_parse_fields_lossless(*node_bytes);
    if (!node_fields) return std::nullopt;
    const auto type = iwa_first_varint(*node_fields, 1);
    if (!type) return std::nullopt;
    // Only the low 32 bits of the type count, so 4294967297 reads as type 1.
    const auto low = static_cast<std::uint32_t>(*type);
    if (!iwork_formula_node_name(low)) return std::nullopt;
    formula.nodes.push_back({low, std::move(*node_fields)});
  }

  const auto column = iwa_first_varint(fields, 2);
  const auto row = iwa_first_varint(fields, 3);
  // A host needs both coordinates; with one missing it stays empty and the formula is still
  // returned.
  if (column && row) {
    auto c = static_cast<std::int64_t>(*column);
    auto r = static_cast<std::int64_t>(*row);
    // Fields 4 and 5 are sign flags for column and row: column 3 with field 4 set to 1 becomes -3.
    // Negating in unsigned arithmetic avoids signed overflow.
    if (iwa_first_varint(fields, 4).value_or(0) != 0) c = static_cast<std::int64_t>(0 - *column);
    if (iwa_first_varint(fields, 5).value_or(0) != 0) r = static_cast<std::int64_t>(0 - *row);
    formula.host = std::pair{c, r};
  }
  // Failure to parse here only leaves attached_fields empty, and the raw field survives in
  // formula.fields.
  if (const PbField* attached = iwa_first_field(fields, 6)) {
    if (const std::string* bytes = pb_bytes(attached->value)) {
      formula.attached_fields = iwa_parse_fields_lossless(*bytes);
    }
  }
  formula.fields = fields;
  return formula;
}

std::string iwork_cell_reference_text(std::int64_t column) {
  if (column < 0) return "#REF!";
  std::string letters;
  // Adding one after the cast keeps the largest signed column from overflowing.
  auto n = static_cast<std::uint64_t>(column) + 1;
  while (true) {
    // The letters have no zero digit, so one is taken off before each division. Column 27 starts
    // as 28, gives 'B' from 27, then 'A' from 0, which reverses to "AB".
    n -= 1;
    letters.push_back(static_cast<char>('A' + n % 26));
    // Decided before the division, since a quotient of 0 would wrap at the next decrement.
    const bool last = n < 26;
    n /= 26;
    if (last) break;
  }
  std::reverse(letters.begin(), letters.end());
  return letters;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> iwork_parse_cell_name(
    std::string_view text) {
  std::size_t split = 0;
  while (split < text.size() && ((text[split] >= 'A' && text[split] <= 'Z') ||
                                 (text[split] >= 'a' && text[split] <= 'z'))) {
    ++split;
  }
  // Both parts are required, so "B" and "12" are refused.
  if (split == 0 || split == text.size()) return std::nullopt;
  std::uint64_t column = 0;
  for (std::size_t i = 0; i < split; ++i) {
    const char c = text[i];
    const std::uint64_t letter =
        static_cast<std::uint64_t>(c >= 'a' ? c - 'a' : c - 'A') + 1;
    // Tested before multiplying, so an overlong column is refused instead of wrapping.
    if (column > (UINT64_MAX - letter) / 26) return std::nullopt;
    column = column * 26 + letter;
  }
  std::string_view rest = text.substr(split);
  // One plus sign may precede the row, so "A+3" reads as "A3", but "A+" is refused.
  if (rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  if (number == 0) return std::nullopt;
  // Neither subtraction can wrap: row 0 was refused and at least one letter was read. The row
  // comes first, so "B3" gives (2, 1).
  return std::pair{number - 1, column - 1};
}

}  // namespace quorvanta::pages_codec
