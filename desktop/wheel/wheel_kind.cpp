/*
 * Maps wheel kinds from bytes and to their texts and ranking rings, by plain lookups that keep no
 * state.
 */
#include "desktop/wheel/wheel_kind.h"

namespace quorvanta::desktop::wheel {

WheelKind wheel_kind_from_byte(std::uint8_t byte) {
  // Bytes 0 to 3 are the enumerators' own values, so 2 becomes Actions, while 4 becomes None
  // instead of a value no enumerator names.
  return byte <= 3 ? static_cast<WheelKind>(byte) : WheelKind::None;
}

std::string_view wheel_title(WheelKind kind) {
  switch (kind) {
    case WheelKind::Convert: return "Convert";
    case WheelKind::Tools: return "Tools";
    case WheelKind::Actions: return "Actions";
    case WheelKind::Recipes: return "Recipes";
    case WheelKind::None: break;
  }
  return {};
}

std::string_view wheel_word(WheelKind kind) {
  switch (kind) {
    case WheelKind::Tools: return "tools";
    case WheelKind::Actions: return "actions";
    case WheelKind::Recipes: return "recipes";
    default: return "formats";
  }
}

std::optional<core::WheelRing> learned_ring(WheelKind kind) {
  switch (kind) {
    case WheelKind::Convert: return core::WheelRing::Convert;
    case WheelKind::Tools: return core::WheelRing::Tools;
    case WheelKind::Actions: return core::WheelRing::Actions;
    default: return std::nullopt;
  }
}

}  // namespace quorvanta::desktop::wheel
