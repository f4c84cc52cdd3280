// The record of the drag under way, and the rules that turn selection-owner
// changes and pointer polls into gesture events. Pure logic without X11; used
// by the observer thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/x11/gesture_types.h"

namespace quorvanta::platform {

inline constexpr std::uint8_t kNoDrag = 2;
inline constexpr std::uint16_t kButton1Mask = 0x100;
inline constexpr std::uint64_t kTapLimitMs = 400;
inline constexpr std::uint64_t kDragAgeLimitMs = 60000;

struct DragTracker {
  std::uint32_t owner = 0;
  std::uint32_t owner_time = 0;
  std::uint64_t session = 0;
  std::uint8_t pending_ring = kRingNone;
  std::uint8_t pending_key = 0;
  std::uint64_t pressed_at = 0;
  std::uint8_t modifiers = 0;
  std::uint8_t state = kNoDrag;
  // The configuration copied in when the drag started.
  TriggerConfig config;
  // Millisecond clock value at the drag's start.
  std::uint64_t started_at = 0;

  bool dragging() const { return state != kNoDrag; }

  // A new owner `owner` (0 = none) of the drag selection with timestamp
  // `time`; `mask` is the pointer's button and modifier mask. Yields an Ended
  // (reason 4) when a drag was under way and a Started when a new one begins.
  std::vector<GestureEvent> owner_changed(std::uint32_t new_owner, std::uint32_t time,
                                          std::uint16_t mask, const TriggerConfig& current,
                                          std::uint64_t now);

  // A drag found under way when observation begins or begins again (after a
  // lost connection): its owner change went by unseen. With an owner and
  // button 1 held and no drag tracked, it starts as a new one would (a
  // Started); otherwise nothing.
  std::vector<GestureEvent> found_under_way(std::uint32_t current_owner, std::uint16_t mask,
                                            const TriggerConfig& current, std::uint64_t now);

  // One pointer poll during a drag: yields Ended (reason 2) when button 1 was
  // released, or ModifierRing when a modifier chose a ring.
  std::vector<GestureEvent> pointer_update(std::uint64_t now, std::uint16_t mask, double x,
                                           double y);

 private:
  void begin(const TriggerConfig& current, std::uint64_t now);
};

// Shift (0x1), Control (0x4) and Mod1 (0x8) of an X11 mask as bits 0, 1 and 2.
std::uint8_t modifier_bits(std::uint16_t mask);

}  // namespace quorvanta::platform
