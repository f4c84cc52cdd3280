// Laying a ring's ranked offers out on the radial wheel: the best offer at the
// top, then alternately right and left, in pages of at most eight slots with
// More and Back controls. Pure computations.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "core/ranking/offer.h"

namespace quorvanta::core {

struct MoreSlot {
  std::size_t count = 0;  // offers on the pages after this one
  bool operator==(const MoreSlot&) const = default;
};
struct BackSlot {
  std::size_t count = 0;  // offers after the first page
  bool operator==(const BackSlot&) const = default;
};
struct EmptySlot {
  bool operator==(const EmptySlot&) const = default;
};

using WheelSlot = std::variant<EmptySlot, Offer, MoreSlot, BackSlot>;

struct WheelPage {
  std::vector<WheelSlot> slots;  // slot 0 at the top, clockwise
  // Interaction state the wheel fills in while it is shown; empty when laid out.
  std::array<std::optional<std::size_t>, 4> interaction{};
  std::size_t slot_count = 0;
  double offset = 0;  // radians, added to every slot's angle
};

// Slots for n offers: the first in slot 0, then slots 1, n-1, 2, n-2, ...
std::vector<WheelSlot> place_offers_alternating(const std::vector<Offer>& offers);

std::vector<WheelPage> layout_wheel_pages(const std::vector<Offer>& offers);

}  // namespace quorvanta::core
