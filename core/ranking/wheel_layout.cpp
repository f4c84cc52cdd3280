/*
 * Places offers into wheel pages. Up to eight go on one page without controls; longer lists are
 * split, with a control at the bottom of each page and the offers filling the remaining slots
 * outwards from the top. The first page has More at the bottom, later ones have Back there and
 * More beside it while offers remain.
 */
#include "core/ranking/wheel_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvanta::core {

namespace {

constexpr std::size_t kOnePageMax = 8;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Slot indices other than `taken`, nearest to the top first; on a tie (within
// 1e-9) the smaller angle, the clockwise side, first.
std::vector<std::size_t> slots_by_distance_from_top(std::size_t count, double offset,
                                                    const std::vector<std::size_t>& taken) {
  struct Candidate {
    std::size_t index;
    double angle;
    double distance;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::find(taken.begin(), taken.end(), i) != taken.end()) continue;
    double angle = std::fmod(kTwoPi * static_cast<double>(i) / static_cast<double>(count) + offset,
                             kTwoPi);
    if (angle < 0) angle += kTwoPi;
    // The way round is measured on the shorter side, so a slot at 350° is as near to the top as
    // one at 10°.
    candidates.push_back({i, angle, std::min(angle, kTwoPi - angle)});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (std::abs(a.distance - b.distance) >= 1e-9) return a.distance < b.distance;
    return a.angle < b.angle;
  });
  std::vector<std::size_t> order;
  for (const auto& c : candidates) order.push_back(c.index);
  return order;
}

}  // namespace

std::vector<WheelSlot> place_offers_alternating(const std::vector<Offer>& offers) {
  const std::size_t n = offers.size();
  std::vector<WheelSlot> slots(n);
  for (std::size_t k = 0; k < n; ++k) {
    // k = 0 -> 0, 1 -> 1, 2 -> n-1, 3 -> 2, 4 -> n-2, ...
    const std::size_t step = (k + 1) / 2;
    // With five offers, k = 0 to 4 lands in slots 0, 1, 4, 2, 3.
    slots[k % 2 == 1 || k == 0 ? step : n - step] = offers[k];
  }
  return slots;
}

std::vector<WheelPage> layout_wheel_pages(const std::vector<Offer>& offers) {
  if (offers.size() <= kOnePageMax) {
    WheelPage page;
    page.slots = place_offers_alternating(offers);
    page.slot_count = offers.size();
    return {page};
  }
  std::vector<WheelPage> pages;
  std::size_t next = 0;
  std::size_t left_after_first = 0;
  while (next < offers.size()) {
    const bool first = pages.empty();
    const std::size_t remaining = offers.size() - next;
    // Keeps pages within eight slots: 20 offers split into 7, 6 and 7. With 8 remaining, seven
    // offers plus Back and More would need nine slots, so six are taken.
    const std::size_t take = first ? 7 : (remaining >= 8 ? 6 : 7);
    const std::size_t k = std::min(take, remaining);
    const std::size_t left = remaining - k;
    if (first) left_after_first = left;
    const std::size_t e = k + (first ? 0 : 1) + (left > 0 ? 1 : 0);

    WheelPage page;
    page.slot_count = e;
    // For odd e, half a step of turn puts slot e / 2 exactly at the bottom; with three slots, slot
    // 1 sits at 120° + 60° = 180°.
    page.offset = e % 2 == 1 ? std::numbers::pi / static_cast<double>(e) : 0.0;
    page.slots.assign(e, EmptySlot{});
    std::vector<std::size_t> taken{e / 2};
    page.slots[e / 2] = first ? WheelSlot(MoreSlot{left}) : WheelSlot(BackSlot{left_after_first});
    if (!first && left > 0) {
      const std::size_t more = (e / 2 + 1) % e;
      page.slots[more] = MoreSlot{left};
      taken.push_back(more);
    }
    const auto order = slots_by_distance_from_top(e, page.offset, taken);
    // e is k plus the controls, so order has exactly k entries and no slot stays empty.
    for (std::size_t i = 0; i < k; ++i) page.slots[order[i]] = offers[next + i];
    next += k;
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace quorvanta::core
