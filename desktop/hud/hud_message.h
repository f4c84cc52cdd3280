// The messages of the HUD window and of the results page. The application
// wraps them in its own message type. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "desktop/jobs/hud_model.h"

namespace quorvanta::desktop::hud {

using jobs::HudRowKey;
using jobs::RowJobKey;

struct HudMessage {
  enum class Kind : std::uint8_t { CancelJob = 0, CancelBatch = 1, RevealPath = 2, Details = 3, Dismiss = 4, ShowAll = 5 };
  Kind kind = Kind::ShowAll;
  std::uint64_t id = 0;  // the job of CancelJob, the batch of CancelBatch
  std::string path;      // RevealPath
  RowJobKey key;         // Details
  HudRowKey row;         // Dismiss

  static HudMessage cancel_job(std::uint64_t job) { return {Kind::CancelJob, job, {}, {}, {}}; }
  static HudMessage cancel_batch(std::uint64_t batch) { return {Kind::CancelBatch, batch, {}, {}, {}}; }
  static HudMessage reveal(std::string path) { return {Kind::RevealPath, 0, std::move(path), {}, {}}; }
  static HudMessage details(RowJobKey key) { return {Kind::Details, 0, {}, key, {}}; }
  static HudMessage dismiss(HudRowKey row) { return {Kind::Dismiss, 0, {}, {}, row}; }
  static HudMessage show_all() { return {}; }
  bool operator==(const HudMessage&) const = default;
};

// The pointer entered (true) or left (false) a row card.
struct HudRowHover {
  HudRowKey key;
  bool hovered = false;
  bool operator==(const HudRowHover&) const = default;
};

// "Back" on the results page.
struct LeaveResults {
  bool operator==(const LeaveResults&) const = default;
};

using HudViewMessage = std::variant<HudMessage, HudRowHover, LeaveResults>;

// The message a row's "Cancel" sends for its cancel target.
inline HudMessage cancel_message_for(const jobs::CancelTarget& target) {
  return target.kind == jobs::CancelTarget::Kind::Job ? HudMessage::cancel_job(target.id)
                                                      : HudMessage::cancel_batch(target.id);
}

}  // namespace quorvanta::desktop::hud
