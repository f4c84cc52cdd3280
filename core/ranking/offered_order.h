// The one ordering rule for the operations offered in a ring or list: the
// ring's featured entries first (its first entry well ahead), lifted by what
// the user picked often and recently, otherwise catalog order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/catalog/operation_record.h"
#include "core/ranking/learned_order.h"

namespace quorvanta::core {

// What is fixed for one sort.
struct OfferOrderContext {
  WheelRing ring = WheelRing::Convert;
  std::span<const std::string_view> featured;  // target format ids, or operation ids
  const LearnedOrder* learned = nullptr;       // null when most_used_first is off
  SourceKey source;
  std::uint64_t now = 0;
};

// One offered action: its catalog row and, for a conversion, its target.
struct OfferedAction {
  const OperationRecord* record = nullptr;
  std::optional<std::string_view> target_format;
};

// True when `a` goes before `b`; a strict weak order for a stable sort.
bool offered_action_precedes(const OfferOrderContext& context, const OfferedAction& a,
                             const OfferedAction& b);

}  // namespace quorvanta::core
