// Workbook: the value model a spreadsheet is carried in from reading to the
// re-read comparison: ordered worksheets whose cells hold a number, a
// boolean, a normalised date-time or a text, and nothing else (no formulas,
// no styles).
//
// Cells are kept in one vector ordered by (row, column). Readers append in
// document order, which is already that order for every format we read;
// finish() restores the order (the last value at a position wins) after an
// out-of-order append. A finished workbook is a plain value, safe to share
// read-only between threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorvanta::core::sheet {

// Time: a time of day without a date, text of the form HH:MM:SS.mmm.
enum class CellKind : std::uint8_t { Number, Bool, DateTime, Text, Time };

// index + 1, saturating at the largest u32: the extent a cell at `index` needs.
inline std::uint32_t saturating_next(std::uint32_t index) {
  return index == UINT32_MAX ? index : index + 1;
}

class CellValue {
 public:
  // The number 0: what storage holds before a value is moved in.
  CellValue() : CellValue(CellKind::Number, 0.0) {}
  static CellValue number(double value) { return CellValue(CellKind::Number, value); }
  static CellValue boolean(bool value) { return CellValue(CellKind::Bool, value); }
  // Text of the form YYYY-MM-DDTHH:MM:SS.mmm, as date_text_to_cell makes it.
  static CellValue date_time(std::string text) { return CellValue(CellKind::DateTime, std::move(text)); }
  static CellValue text(std::string text) { return CellValue(CellKind::Text, std::move(text)); }
  // Text of the form HH:MM:SS.mmm, as time_of_day_text makes it.
  static CellValue time(std::string text) { return CellValue(CellKind::Time, std::move(text)); }

  CellKind kind() const { return kind_; }
  // DateTime, Text and Time carry a text.
  bool holds_text() const { return kind_ != CellKind::Number && kind_ != CellKind::Bool; }
  double as_number() const { return std::get<double>(payload_); }
  bool as_bool() const { return std::get<bool>(payload_); }
  // DateTime, Text and Time.
  const std::string& as_text() const { return std::get<std::string>(payload_); }
  std::string& mutable_text() { return std::get<std::string>(payload_); }

  // Kinds must match; numbers compare as doubles (0 equals -0), texts byte for byte.
  friend bool operator==(const CellValue& a, const CellValue& b);

 private:
  CellValue(CellKind kind, double value) : kind_(kind), payload_(value) {}
  CellValue(CellKind kind, bool value) : kind_(kind), payload_(value) {}
  CellValue(CellKind kind, std::string value) : kind_(kind), payload_(std::move(value)) {}

  CellKind kind_;
  std::variant<double, bool, std::string> payload_;
};

struct Cell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  CellValue value;

  std::uint64_t key() const { return (std::uint64_t{row} << 32) | column; }
};

class Worksheet {
 public:
  Worksheet() = default;
  explicit Worksheet(std::string name) : name(std::move(name)) {}

  std::string name;
  std::uint32_t row_count = 0;
  std::uint32_t column_count = 0;

  // Stores `value` at (row, column), replacing what was there; the extent is
  // the caller's business.
  void set(std::uint32_t row, std::uint32_t column, CellValue value);
  // set() for each cell of `parts`, part after part, in their order. Parts
  // that follow on in (row, column) order are moved in side by side.
  void set_all(std::vector<std::vector<Cell>>&& parts);
  // Restores (row, column) order after out-of-order appends.
  void finish();
  void reserve(std::size_t cells) { cells_.reserve(cells); }
  void clear_cells() { cells_.clear(); }

  std::span<const Cell> cells() const { return cells_; }
  std::span<Cell> cells() { return cells_; }
  std::vector<Cell>& cell_vector() { return cells_; }
  // What the reader had to change, as sentences for the job's report; not
  // part of the sheet's value (the comparison leaves them out).
  std::vector<std::string> notes;
  // The cell comments the reader found and left out; not part of the value
  // either.
  std::uint64_t comments_left_out = 0;
  // The value at (row, column), or null.
  const CellValue* find(std::uint32_t row, std::uint32_t column) const;

  // Sets the extent to (largest row + 1, largest column + 1), 0 x 0 when empty.
  void fit_extent();

  friend bool operator==(const Worksheet& a, const Worksheet& b);

 private:
  std::vector<Cell> cells_;
  bool ordered_ = true;
};

struct Workbook {
  std::vector<Worksheet> sheets;
  friend bool operator==(const Workbook&, const Workbook&) = default;
};

}  // namespace quorvanta::core::sheet
