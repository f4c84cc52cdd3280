// Formula messages of table cells, read without interpreting them, and the
// A1-style names of cells ("B3"). Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

// One node of a formula's syntax tree: its type (always a known one) and its
// message's fields.
struct FormulaNode {
  std::uint32_t node_type = 0;
  PbFields fields;
  bool operator==(const FormulaNode&) const = default;
};

struct IworkFormula {
  // The cell holding the formula: (column, row).
  std::optional<std::pair<std::int64_t, std::int64_t>> host;
  std::vector<FormulaNode> nodes;
  PbFields fields;                        // every field of the message, in order
  std::optional<PbFields> attached_fields;  // its field 6, when that parses losslessly
  bool operator==(const IworkFormula&) const = default;
};

// The name of a known node type ("ADDITION_NODE"), or nothing for an unknown
// number.
std::optional<std::string_view> iwork_formula_node_name(std::uint32_t node_type);

// The formula of a formula message, or nothing when the message is not a
// readable formula.
std::optional<IworkFormula> iwork_read_formula(const PbFields& fields);

// The column letters of `column` ("A", "Z", "AA"); "#REF!" when negative.
std::string iwork_cell_reference_text(std::int64_t column);

// The zero-based (row, column) of a cell name like "B3", or nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> iwork_parse_cell_name(std::string_view text);

}  // namespace quorvanta::pages_codec
