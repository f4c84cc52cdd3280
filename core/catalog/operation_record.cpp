/*
 * Compares output formats by content, since std::span has no equality operator of its own, and
 * looks up a row's parameters by linear scan.
 */
#include "core/catalog/operation_record.h"

#include <algorithm>

namespace quorvanta::core {

bool operator==(const OutputFormat& a, const OutputFormat& b) {
  return a.tag == b.tag && a.fixed == b.fixed && std::ranges::equal(a.list, b.list);
}

const ParamSpec* OperationRecord::param(std::string_view key) const {
  for (const ParamSpec& spec : params) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

}  // namespace quorvanta::core
