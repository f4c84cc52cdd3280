// The values that travel between the drag-gesture observer thread and the
// rest of the program: the events it reports, the requests it takes, the
// trigger configuration and the error of starting it. Plain values, safe to
// move between threads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/x11/channel.h"
#include "platform/x11/wheel_handoff.h"

namespace quorvanta::platform {

struct GesturePoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const GesturePoint&) const = default;
};

// Ring indices of the wheel.
inline constexpr std::uint8_t kRingNone = 255;

// Five bytes sent with Configure: trigger mode (0 press, 1 tap), a byte carried
// along, and the rings chosen by Shift, Control and Alt (255 = nothing).
struct TriggerConfig {
  std::array<std::uint8_t, 5> bytes{0, 1, 0, 1, 2};

  std::uint8_t mode() const { return bytes[0]; }
  bool operator==(const TriggerConfig&) const = default;
};

// Reasons carried by GestureEvent::Ended.
inline constexpr std::uint8_t kEndedButtonReleased = 2;
inline constexpr std::uint8_t kEndedOwnerChanged = 4;
inline constexpr std::uint8_t kEndedTooOld = 5;
// A request or poll of the drag failed while the connection kept working.
inline constexpr std::uint8_t kEndedObserverFault = 6;
// The observer's connection failed; it connects again for the next drag.
inline constexpr std::uint8_t kEndedConnectionLost = 7;

namespace gesture {
struct Started {
  bool operator==(const Started&) const = default;
};
struct ModifierRing {
  double x = 0.0;
  double y = 0.0;
  std::uint8_t ring = kRingNone;
  bool operator==(const ModifierRing&) const = default;
};
struct Pointer {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Pointer&) const = default;
};
struct Ended {
  std::uint8_t reason = 0;
  bool operator==(const Ended&) const = default;
};
struct ProtocolError {
  std::string text;
  bool operator==(const ProtocolError&) const = default;
};
struct DraggedFiles {
  std::vector<std::filesystem::path> paths;
  std::vector<std::uint64_t> words;
  bool operator==(const DraggedFiles&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
using Dropped = WheelDropped;
}  // namespace gesture

using GestureEvent =
    std::variant<gesture::Started, gesture::ModifierRing, gesture::Pointer, gesture::Ended,
                 gesture::ProtocolError, gesture::DraggedFiles, gesture::Failed, gesture::Dropped>;

// One gesture event as the application receives it: with the configuration
// generation in force and the drag session counter.
struct GestureMessage {
  GestureEvent event;
  std::uint64_t generation = 0;
  std::uint64_t session = 0;
};

// Delivers a message into the application; false when the receiver is gone.
using GestureMessageSender = std::function<bool(GestureMessage)>;

// The answer to a request: success (with the pointer for QueryDropPointer,
// when it is over this screen) or a failure text.
using GestureReply = std::expected<std::optional<GesturePoint>, std::string>;
using GestureReplySender = Sender<GestureReply>;

namespace request {
struct PositionWheel {
  std::optional<GesturePoint> point;
  GestureReplySender reply;
};
struct Configure {
  std::uint64_t generation = 0;
  TriggerConfig config;
};
struct Present {
  bool show = false;
  GestureReplySender reply;
};
struct QueryDropPointer {
  GestureReplySender reply;
};
struct Stop {};
}  // namespace request

using GestureRequest = std::variant<request::PositionWheel, request::Configure, request::Present,
                                    request::QueryDropPointer, request::Stop>;

// Why the gesture runtime could not start.
struct X11GestureError {
  enum class Kind { AttachOverlay, OpenDisplay, QueryWindow, SelectXfixes, StartObserver };
  Kind kind;
  std::string text;

  bool operator==(const X11GestureError&) const = default;
};

// "Open X11 gesture display: <text>" and the like.
std::string x11_gesture_error_text(const X11GestureError& error);

}  // namespace quorvanta::platform
