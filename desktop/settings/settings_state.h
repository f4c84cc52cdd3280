// The settings window's own state. It lives as long as the application and
// survives closing the window, so the page and the focus are kept for the
// next opening. The settings themselves stay in the application's one
// settings record, which the window edits in place; this state holds what
// only the window needs: page, focus, key capture, notices, the launch-at-
// login service, the format rows and credits. Interface thread only (the
// login service is shared with its running task).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"
#include "desktop/jobs/planning_members.h"
#include "desktop/persist/settings_record.h"
#include "desktop/settings/settings_message.h"

namespace quorvanta::desktop::settings {

inline constexpr std::uint8_t kPageCount = 5;
inline constexpr std::string_view kPlatformName = "Linux";

// One family of the "Formats and engines" page.
struct FormatFamilyStatus {
  std::vector<std::string> detail_lines;
  std::size_t available = 0;
  std::size_t planned = 0;         // AVIF reading included
  std::size_t missing_engine = 0;  // an engine program is missing or cannot serve it
  std::size_t unavailable = 0;
  bool engine_program_missing = false;  // FFmpeg or PDFium is not installed
  std::uint8_t family = 0;              // 0 Images ... 5 Video and audio
  bool operator==(const FormatFamilyStatus&) const = default;
};

// One entry of the About page's "Engines" section.
struct EngineCredit {
  std::string title;
  std::string licence;
  std::string display;  // the registered engine's display text
  bool operator==(const EngineCredit&) const = default;
};

// How the shell classes an operation on this machine.
enum class OperationStanding : std::uint8_t { Available, Planned, NeedsProgram, Unavailable };
using StandingOf = std::function<OperationStanding(const core::EngineRegistry&, const core::OperationRecord&)>;

// A focusable control: its bare id and what activating it sends (none for
// the sidebar).
struct FocusTarget {
  std::string id;
  std::optional<Message> message;
};

struct SettingsWindowState {
  std::string focus_id = "sidebar";
  std::vector<FormatFamilyStatus> family_rows;
  std::vector<EngineCredit> engine_credits;
  StandingOf standing;  // the shell's classing, kept to recompute the rows
  std::optional<std::string> login_error;
  std::shared_ptr<jobs::LoginItemService> login_service;
  bool login_busy = false;
  jobs::LoginItemStatus login_status = jobs::LoginItemStatus::Off;
  // Key-capture hints, output-folder chooser failures and the download
  // page's failure.
  std::optional<std::string> notice;
  std::optional<std::uint32_t> previous_modifiers;
  // Raised whenever the learned order or "most used first" changes; a use
  // recorded for another generation is dropped.
  std::uint64_t learned_generation = 0;
  bool folder_chooser_busy = false;
  bool shift_pending = false;
  std::uint8_t page = 0;
  std::optional<persist::WheelRing> capture;
  // Whether feedback sounds can be heard: unknown until the probe answered.
  std::optional<bool> sound_available;
  bool sound_checking = false;
  // Asks the session's sound server; run on a background thread.
  std::function<bool()> sound_probe;
  // Feedback cues (channel, cue) handed to the feedback hook, kept only
  // when a test asks for them; Linux plays none.
  std::optional<std::vector<std::pair<std::uint8_t, std::uint8_t>>> feedback_queue;
};

// A state with the rows and credits of `engines`; `login_service` may be
// null (no launch at login).
SettingsWindowState settings_state_new(const core::EngineRegistry& engines, StandingOf standing,
                                       std::shared_ptr<jobs::LoginItemService> login_service);

// The ring names used in ids and texts: "Convert", "Tools", "Actions", "Recipes".
std::string_view ring_title(persist::WheelRing ring);

}  // namespace quorvanta::desktop::settings
