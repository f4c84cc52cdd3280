/*
 * Tracks one drag at a time as a small state machine. An owner change or a late discovery starts
 * it through begin(), which fixes the configuration for the whole drag; pointer polls then compare
 * modifier masks to choose rings, until button 1 is released or the owner changes again. Events
 * are returned in order for the caller to send, and time comes in as `now`.
 */
#include "platform/x11/drag_tracker.h"

namespace quorvanta::platform {
namespace {

// The ring chosen by a single modifier bit, from bytes 2, 3 and 4.
std::uint8_t ring_for_key(const TriggerConfig& config, std::uint8_t key) {
  switch (key) {
    case 1:
      return config.bytes[2];
    case 2:
      return config.bytes[3];
    case 4:
      return config.bytes[4];
    default:
      return kRingNone;
  }
}

}  // namespace

std::uint8_t modifier_bits(std::uint16_t mask) {
  std::uint8_t bits = 0;
  if (mask & 0x1) bits |= 1;
  if (mask & 0x4) bits |= 2;
  if (mask & 0x8) bits |= 4;
  return bits;
}

std::vector<GestureEvent> DragTracker::owner_changed(std::uint32_t new_owner, std::uint32_t time,
                                                     std::uint16_t mask,
                                                     const TriggerConfig& current,
                                                     std::uint64_t now) {
  std::vector<GestureEvent> out;
  // A repeated notice must not end the drag it started; the same owner with a new timestamp counts
  // as a new drag.
  if (new_owner == owner && time == owner_time) return out;
  if (dragging()) {
    state = kNoDrag;
    out.emplace_back(gesture::Ended{kEndedOwnerChanged});
  }
  owner = new_owner;
  owner_time = time;
  if (new_owner != 0 && (mask & kButton1Mask) != 0) {
    begin(current, now);
    out.emplace_back(gesture::Started{});
  }
  return out;
}

std::vector<GestureEvent> DragTracker::found_under_way(std::uint32_t current_owner,
                                                       std::uint16_t mask,
                                                       const TriggerConfig& current,
                                                       std::uint64_t now) {
  std::vector<GestureEvent> out;
  if (dragging() || current_owner == 0 || (mask & kButton1Mask) == 0) return out;
  owner = current_owner;
  begin(current, now);
  out.emplace_back(gesture::Started{});
  return out;
}

void DragTracker::begin(const TriggerConfig& current, std::uint64_t now) {
  // Stays at the maximum rather than wrapping to 0, so the count never goes down.
  if (session != UINT64_MAX) ++session;
  pending_ring = kRingNone;
  // A key already down when the drag is noticed was pressed for it (Shift
  // held before the drag began, or pressed before the selection changed
  // hands): the first poll sees it as a press.
  modifiers = 0;
  config = current;
  state = current.mode();
  started_at = now;
}

std::vector<GestureEvent> DragTracker::pointer_update(std::uint64_t now, std::uint16_t mask,
                                                      double x, double y) {
  std::vector<GestureEvent> out;
  if (!dragging()) return out;
  if ((mask & kButton1Mask) == 0) {
    state = kNoDrag;
    out.emplace_back(gesture::Ended{kEndedButtonReleased});
    return out;
  }
  const std::uint8_t down = modifier_bits(mask);
  // Newly pressed keys only: with Shift held (1) and Control added, down is 3 and pressed is 3 &
  // ~1 = 2.
  const std::uint8_t pressed = down & static_cast<std::uint8_t>(~modifiers);
  modifiers = down;
  if (pressed != 0) {
    pending_ring = kRingNone;
    // Two keys first seen in one poll choose no ring: 3 & 2 is not 0, while 2 & 1 is.
    const bool single = (pressed & (pressed - 1)) == 0;
    const std::uint8_t ring = single ? ring_for_key(config, pressed) : kRingNone;
    if (ring != kRingNone) {
      if (state == 0) {
        out.emplace_back(gesture::ModifierRing{x, y, ring});
      } else {
        // Outside state 0 the ring waits for a tap: pressed at 1000, a release seen at 1400
        // reports it, at 1401 drops it.
        pending_ring = ring;
        pending_key = pressed;
        pressed_at = now;
      }
    }
  } else if (pending_ring != kRingNone && (down & pending_key) == 0) {
    const std::uint8_t ring = pending_ring;
    pending_ring = kRingNone;
    // The first comparison keeps the unsigned subtraction from wrapping when `now` is earlier.
    if (now >= pressed_at && now - pressed_at <= kTapLimitMs) {
      out.emplace_back(gesture::ModifierRing{x, y, ring});
    }
  }
  return out;
}

}  // namespace quorvanta::platform
