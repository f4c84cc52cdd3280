#include "core/sheet/workbook.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/memory/large_buffer.h"

namespace quorvanta::core::sheet {

namespace {

// Below this much, parts are moved in on the calling thread.
constexpr std::size_t kSideBySideBytes = std::size_t{8} << 20;

}  // namespace

bool operator==(const CellValue& a, const CellValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case CellKind::Number: return a.as_number() == b.as_number();
    case CellKind::Bool: return a.as_bool() == b.as_bool();
    case CellKind::DateTime:
    case CellKind::Text:
    case CellKind::Time: return a.as_text() == b.as_text();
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

void Worksheet::set_all(std::vector<std::vector<Cell>>&& parts) {
  // Parts that each ascend, and ascend after one another and after the last
  // cell stored, are what set() would append one by one.
  bool follow_on = ordered_;
  std::uint64_t last = cells_.empty() ? 0 : cells_.back().key();
  bool any = !cells_.empty();
  std::size_t total = 0;
  for (const std::vector<Cell>& part : parts) {
    for (const Cell& cell : part) {
      if (!follow_on) break;
      follow_on = !any || cell.key() > last;
      last = cell.key();
      any = true;
    }
    total += part.size();
  }
  if (!follow_on) {
    for (std::vector<Cell>& part : parts) {
      for (Cell& cell : part) set(cell.row, cell.column, std::move(cell.value));
    }
    return;
  }
  const std::size_t base = cells_.size();
  cells_.reserve(base + total);
  // Tens of megabytes of fresh storage: its pages are faulted in side by
  // side, then each part is moved into its place on a thread of its own.
  platform::fault_in_pages(cells_.data() + base, total * sizeof(Cell));
  cells_.resize(base + total);
  std::vector<std::size_t> offsets;
  offsets.reserve(parts.size());
  for (std::size_t at = base; const std::vector<Cell>& part : parts) {
    offsets.push_back(at);
    at += part.size();
  }
  std::vector<char> moved(parts.size(), 0);
  const auto move_part = [&](std::size_t k) {
    std::ranges::move(parts[k], cells_.begin() + static_cast<std::ptrdiff_t>(offsets[k]));
    moved[k] = 1;
  };
  if (total * sizeof(Cell) >= kSideBySideBytes && parts.size() >= 2) {
    try {
      std::vector<std::jthread> movers;
      movers.reserve(parts.size() - 1);
      for (std::size_t k = 1; k < parts.size(); ++k) movers.emplace_back(move_part, k);
    } catch (const std::system_error&) {
      // A thread that could not start: its part goes in below.
    }
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (moved[k] == 0) move_part(k);
  }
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
