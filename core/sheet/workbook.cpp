#include "core/sheet/workbook.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quorvanta::core::sheet {

namespace {
std::uint32_t saturating_next(std::uint32_t n) { return n == UINT32_MAX ? n : n + 1; }
}  // namespace

bool operator==(const CellValue& a, const CellValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case CellKind::Number: return a.as_number() == b.as_number();
    case CellKind::Bool: return a.as_bool() == b.as_bool();
    case CellKind::DateTime:
    case CellKind::Text: return a.as_text() == b.as_text();
  }
  return false;
}

void Worksheet::set(std::uint32_t row, std::uint32_t column, CellValue value) {
  const std::uint64_t key = (std::uint64_t{row} << 32) | column;
  if (!cells_.empty() && ordered_) {
    const std::uint64_t last = cells_.back().key();
    if (key == last) {
      cells_.back().value = std::move(value);
      return;
    }
    if (key < last) ordered_ = false;
  }
  cells_.emplace_back(row, column, std::move(value));
}

void Worksheet::set_all(std::vector<Cell>&& cells) {
  // Cells in ascending order after the last one stored (or any cells once
  // the order is lost) are appended as they are.
  const bool ascending = std::ranges::adjacent_find(cells, [](const Cell& a, const Cell& b) {
                           return a.key() >= b.key();
                         }) == cells.end();
  const bool after = cells.empty() || cells_.empty() || cells_.back().key() < cells.front().key();
  if (!ordered_ || (ascending && after)) {
    if (cells_.empty()) {
      cells_ = std::move(cells);
    } else {
      cells_.insert(cells_.end(), std::make_move_iterator(cells.begin()),
                    std::make_move_iterator(cells.end()));
    }
    return;
  }
  for (Cell& cell : cells) set(cell.row, cell.column, std::move(cell.value));
}

void Worksheet::finish() {
  if (ordered_) return;
  std::stable_sort(cells_.begin(), cells_.end(),
                   [](const Cell& a, const Cell& b) { return a.key() < b.key(); });
  // Of equal positions the last appended wins.
  std::vector<Cell> kept;
  kept.reserve(cells_.size());
  for (Cell& cell : cells_) {
    if (!kept.empty() && kept.back().key() == cell.key()) {
      kept.back().value = std::move(cell.value);
    } else {
      kept.push_back(std::move(cell));
    }
  }
  cells_ = std::move(kept);
  ordered_ = true;
}

const CellValue* Worksheet::find(std::uint32_t row, std::uint32_t column) const {
  const std::uint64_t key = (std::uint64_t{row} << 32) | column;
  const auto it = std::lower_bound(cells_.begin(), cells_.end(), key,
                                   [](const Cell& cell, std::uint64_t k) { return cell.key() < k; });
  if (it == cells_.end() || it->key() != key) return nullptr;
  return &it->value;
}

void Worksheet::fit_extent() {
  row_count = 0;
  column_count = 0;
  for (const Cell& cell : cells_) {
    row_count = std::max(row_count, saturating_next(cell.row));
    column_count = std::max(column_count, saturating_next(cell.column));
  }
}

bool operator==(const Worksheet& a, const Worksheet& b) {
  return a.name == b.name && a.row_count == b.row_count && a.column_count == b.column_count &&
         std::ranges::equal(a.cells_, b.cells_, [](const Cell& x, const Cell& y) {
           return x.row == y.row && x.column == y.column && x.value == y.value;
         });
}

}  // namespace quorvanta::core::sheet
