// The operation catalog: all 384 operations (333 conversions, 44 tools,
// 7 actions) in one fixed order, and the scans over it.
//
// Every scan walks the rows in catalog order and the first match wins; a
// row's position also breaks ties wherever offers are ranked. The table is
// built once on first use, never changes afterwards and is shared by all
// threads without a lock; the pointers and views it hands out stay valid for
// the whole program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/catalog/operation_record.h"

namespace quorvanta::core {

inline constexpr std::size_t kOperationCount = 384;

// All rows in catalog order.
std::span<const OperationRecord> operation_catalog();

// The row whose id equals `id` byte for byte, or null.
const OperationRecord* find_operation(std::string_view id);

// The position of that row in catalog order, or none.
std::optional<std::size_t> operation_position(std::string_view id);

// The first row, in catalog order, for which `predicate` holds, or null.
template <class Predicate>
const OperationRecord* find_first_operation(Predicate&& predicate) {
  for (const OperationRecord& row : operation_catalog()) {
    if (predicate(row)) return &row;
  }
  return nullptr;
}

// Every row for which `predicate` holds, in catalog order.
template <class Predicate>
std::vector<const OperationRecord*> operations_where(Predicate&& predicate) {
  std::vector<const OperationRecord*> rows;
  for (const OperationRecord& row : operation_catalog()) {
    if (predicate(row)) rows.push_back(&row);
  }
  return rows;
}

// Every row of one engine domain, in catalog order.
std::vector<const OperationRecord*> operations_in_domain(std::uint8_t domain);

}  // namespace quorvanta::core
