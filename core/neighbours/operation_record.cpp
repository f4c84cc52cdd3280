/*
 * Searches whichever catalog it is handed, row by row; the process catalog is an empty span, so a
 * search of it yields null.
 */
#include "core/neighbours/operation_record.h"

namespace quorvanta::core {

std::span<const OperationRecord> operation_catalog() { return {}; }

const OperationRecord* find_operation(std::span<const OperationRecord> catalog,
                                      std::string_view id) {
  for (const auto& record : catalog) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

}  // namespace quorvanta::core
