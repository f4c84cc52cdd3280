/*
 * Decides which of two offered operations comes first. Each gets a score, a fixed bonus for its
 * place in the featured list plus its learned lift, and the higher one wins; equal scores fall
 * back to catalog position. The context must stay unchanged during a sort, or the comparisons
 * would contradict each other.
 */
#include "core/ranking/offered_order.h"

#include <cmath>
#include <cstring>

#include "core/catalog/operation_catalog.h"

namespace quorvanta::core {

namespace {

double featured_score(const OfferOrderContext& context, const OfferedAction& action) {
  const std::string_view key = context.ring == WheelRing::Convert
                                   ? action.target_format.value_or(std::string_view())
                                   : action.record->id;
  for (std::size_t i = 0; i < context.featured.size(); ++i) {
    if (context.featured[i] == key) return i == 0 ? 3.5 : 1.0;
  }
  return 0.0;
}

// One use recorded just now lifts by 2.0, so an unfeatured operation needs two of them (4.0) to
// pass the first featured entry at 3.5.
double score(const OfferOrderContext& context, const OfferedAction& action) {
  double total = featured_score(context, action);
  if (context.learned != nullptr) {
    total += learned_use_score(*context.learned, context.source, context.ring, action.record->id,
                               context.now);
  }
  return total;
}

// IEEE 754 totalOrder as a signed integer key.
std::int64_t total_order_key(double value) {
  // As integers even NaN has a fixed place in the order; -0.0 gives -1, just below 0.0 at 0.
  std::int64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// Position in the catalog; ids outside the catalog sort before every row.
std::int64_t catalog_rank(std::string_view id) {
  const auto position = operation_position(id);
  return position ? static_cast<std::int64_t>(*position) : -1;
}

}  // namespace

bool offered_action_precedes(const OfferOrderContext& context, const OfferedAction& a,
                             const OfferedAction& b) {
  const std::int64_t sa = total_order_key(score(context, a));
  const std::int64_t sb = total_order_key(score(context, b));
  if (sa != sb) return sa > sb;
  return catalog_rank(a.record->id) < catalog_rank(b.record->id);
}

}  // namespace quorvanta::core
