// An operation offered for a selection, as ranking produces it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/catalog/operation_record.h"
#include "core/error/report.h"

namespace quorvanta::core {

struct Offer {
  // The rows that carry the offer: one per selected input for a conversion
  // (in input order), exactly one for a tool or an action.
  std::vector<const OperationRecord*> records;
  // The row the offer stands for (for a conversion: the row whose target is offered).
  const OperationRecord* representative = nullptr;
  // A conversion's fixed output extension; empty for tools and actions.
  std::string_view target_extension;
  // Empty when available.
  std::optional<UnavailableReason> unavailable;

  bool available() const { return !unavailable.has_value(); }
  bool operator==(const Offer&) const = default;
};

}  // namespace quorvanta::core
