// WheelKind: which of the four wheels (Convert, Tools, Actions, Recipes) a
// ring, tab or key slot names, with the words texts use for it. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ranking/learned_order.h"

namespace quorvanta::desktop::wheel {

enum class WheelKind : std::uint8_t { Convert = 0, Tools = 1, Actions = 2, Recipes = 3, None = 255 };

inline constexpr WheelKind kWheelTabOrder[] = {WheelKind::Convert, WheelKind::Tools,
                                               WheelKind::Actions, WheelKind::Recipes};

// Any byte other than 0-3 is none.
WheelKind wheel_kind_from_byte(std::uint8_t byte);

// "Convert", "Tools", "Actions", "Recipes" (tab texts); empty for none.
std::string_view wheel_title(WheelKind kind);

// "formats" (Convert and none), "tools", "actions", "recipes".
std::string_view wheel_word(WheelKind kind);

// The ranking's ring of Convert, Tools and Actions; none for the others.
std::optional<core::WheelRing> learned_ring(WheelKind kind);

}  // namespace quorvanta::desktop::wheel
