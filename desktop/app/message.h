// Message: the desktop application's one message type, a variant of 47
// alternatives in a fixed order. Views, subscriptions, background tasks and
// the update itself produce Messages; only the update consumes them. Every
// payload is owned, so a copy is a deep copy. Thread-compatible values.
//
// Each window's own message (checksums, duplicates, shelf, editors,
// settings window, panel) comes from its module and is mapped in here.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/app/job_runtime.h"
#include "desktop/checksums/checksums_message.h"
#include "desktop/duplicates/duplicates_message.h"
#include "desktop/editor/editor_message.h"
#include "desktop/hud/hud_message.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/panel/panel_message.h"
#include "desktop/settings/settings_message.h"
#include "desktop/shelf_view/shelf_message.h"
#include "desktop/ui/window.h"
#include "platform/x11/gesture_types.h"

namespace quorvanta::desktop::app {

using ui::Key;
using ui::WindowEvent;
using ui::WindowId;
using Instant = std::chrono::steady_clock::time_point;
using Path = std::filesystem::path;

// The messages of the windows, each owned by its window's module.
using ChecksumsMessage = checksums::Message;
using DuplicatesMessage = duplicates::Message;
using ShelfMessage = shelf::Message;
using EditorMessage = editor::Message;
using SettingsMessage = settings::Message;
using PanelMessage = panel::Message;

// A rectangle where a job was started; the HUD places itself beside it.
struct Anchor {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Anchor&) const = default;
};

// A planning task's answer: the submitted batch with its title and each
// job's input ids, or one failure sentence.
using SubmitResult = jobs::PlanSubmitResult;

// A drag outcome of the gesture runtime; eight kinds, one with the files.
struct DragOutcome {
  enum class Kind : std::uint8_t {
    Started, Moved, Dropped, Cancelled, Left, OverlayUnavailable, KeyHeld, KeyReleased,
  };
  Kind kind = Kind::Cancelled;
  std::vector<Path> files;
  std::uint64_t drag = 0;
  bool operator==(const DragOutcome&) const = default;
};

using RowKey = std::uint64_t;

using HudAction = hud::HudMessage;

namespace msg {
// 0-9
struct Checksums { WindowId window; ChecksumsMessage message; bool operator==(const Checksums&) const = default; };
struct Duplicates { WindowId window; DuplicatesMessage message; bool operator==(const Duplicates&) const = default; };
struct WindowEventMsg { WindowId window; WindowEvent event; bool operator==(const WindowEventMsg&) const = default; };
struct Shelf { ShelfMessage message; bool operator==(const Shelf&) const = default; };
struct Editor { EditorMessage message; WindowId window; bool operator==(const Editor&) const = default; };
struct EditorFrame { Instant instant; bool operator==(const EditorFrame&) const = default; };
struct KeyPressed { WindowId window; Key key; std::uint32_t modifiers = 0; bool operator==(const KeyPressed&) const = default; };
struct WheelWindowOpened { WindowId window; bool operator==(const WheelWindowOpened&) const = default; };
struct GestureOutcome { DragOutcome outcome; bool operator==(const GestureOutcome&) const = default; };
struct X11GestureEvent {
  platform::GestureMessage event;
  bool operator==(const X11GestureEvent& o) const {
    return event.event == o.event.event && event.generation == o.event.generation && event.session == o.event.session;
  }
};
// 10-19
struct WheelWindowFileDrag { std::optional<std::vector<Path>> drag; WindowEvent event; bool operator==(const WheelWindowFileDrag&) const = default; };
struct OverlayUnavailable { std::optional<std::string> error; std::uint64_t request = 0; bool operator==(const OverlayUnavailable&) const = default; };
struct WheelWindowShow { bool visible = false; std::uint64_t request = 0; std::optional<std::string> error; std::optional<std::pair<double, double>> origin; bool operator==(const WheelWindowShow&) const = default; };
struct OpenDownloadPage { bool operator==(const OpenDownloadPage&) const = default; };
struct DownloadPageResult { std::optional<std::string> error; bool operator==(const DownloadPageResult&) const = default; };
struct GestureAttachResult { std::expected<void, std::string> result; bool operator==(const GestureAttachResult&) const = default; };
struct QuitRequested { bool operator==(const QuitRequested&) const = default; };
struct WheelSubmitResult { SubmitResult result; bool operator==(const WheelSubmitResult&) const = default; };
struct PanelKeyPressed { WindowId window; Key key; std::uint32_t modifiers = 0; bool operator==(const PanelKeyPressed&) const = default; };
// A message of the main window.
struct Panel { PanelMessage message; bool operator==(const Panel&) const = default; };
// 20-29
struct OpenSettings { bool operator==(const OpenSettings&) const = default; };
struct Settings { SettingsMessage message; bool operator==(const Settings&) const = default; };
struct SettingsSaveFailed { bool operator==(const SettingsSaveFailed&) const = default; };
// A save succeeded after saves had failed.
struct SettingsSaved { bool operator==(const SettingsSaved&) const = default; };
struct ModifiersChanged { WindowId window; std::uint32_t modifiers = 0; bool operator==(const ModifiersChanged&) const = default; };
struct ShowProgressChanged { bool flag = false; bool operator==(const ShowProgressChanged&) const = default; };
struct ClockTick { Instant instant; bool operator==(const ClockTick&) const = default; };
struct HudWindowOpened { WindowId window; bool operator==(const HudWindowOpened&) const = default; };
struct HudRowHover { hud::HudRowKey row; bool hovered = false; bool operator==(const HudRowHover&) const = default; };
struct HudActionMsg { HudAction action; bool operator==(const HudActionMsg&) const = default; };
struct ScrollResults { std::optional<JobId> job; bool operator==(const ScrollResults&) const = default; };
// 30-39
// JobsMapUpdate also carries the pool's answers to a cancel request: the job
// id and the CancelOutcome number, both in decimal.
struct ShowPanel { bool operator==(const ShowPanel&) const = default; };
struct WheelDropResolved { std::optional<Anchor> anchor; std::optional<DragOutcome> outcome; bool operator==(const WheelDropResolved&) const = default; };
struct SubmitResultRouted { std::optional<Anchor> anchor; SubmitResult result; bool from_wheel = false; bool operator==(const SubmitResultRouted&) const = default; };
struct JobsMapUpdate { std::expected<std::vector<std::pair<std::string, std::string>>, std::string> result; bool operator==(const JobsMapUpdate&) const = default; };
struct SystemThemeChanged { std::uint8_t scheme = 0; bool operator==(const SystemThemeChanged&) const = default; };
// The folder chosen for a move dropped on the wheel; none when the dialog
// was closed without a choice.
struct WheelMoveDestination { std::vector<Path> paths; std::optional<Path> folder; bool operator==(const WheelMoveDestination&) const = default; };
struct PayloadSizeMeasured { std::expected<std::uint64_t, std::string> size; std::uint64_t drag = 0; bool operator==(const PayloadSizeMeasured&) const = default; };
// 40-49
// 50-59
struct PanelSubmitResult { SubmitResult result; bool operator==(const PanelSubmitResult&) const = default; };
struct JobEventMsg { JobEvent event; bool operator==(const JobEventMsg&) const = default; };
// 60-66
struct CancelJob { JobId job = 0; bool operator==(const CancelJob&) const = default; };
struct QueryJob { JobId job = 0; bool operator==(const QueryJob&) const = default; };
struct JobRemoved { std::expected<RowKey, std::string> result; bool operator==(const JobRemoved&) const = default; };
struct RevealPath { Path path; bool operator==(const RevealPath&) const = default; };
struct Notice { std::optional<std::string> text; bool operator==(const Notice&) const = default; };
struct DismissNote { std::string text; bool operator==(const DismissNote&) const = default; };
struct ClearResults { bool operator==(const ClearResults&) const = default; };
struct ShutdownFinished { std::optional<std::string> error; bool operator==(const ShutdownFinished&) const = default; };
}  // namespace msg

using Message = std::variant<
    msg::Checksums, msg::Duplicates, msg::WindowEventMsg, msg::Shelf, msg::Editor,
    msg::EditorFrame, msg::KeyPressed, msg::WheelWindowOpened, msg::GestureOutcome,
    msg::X11GestureEvent, msg::WheelWindowFileDrag, msg::OverlayUnavailable,
    msg::WheelWindowShow, msg::OpenDownloadPage, msg::DownloadPageResult,
    msg::GestureAttachResult, msg::QuitRequested, msg::WheelSubmitResult, msg::PanelKeyPressed, msg::Panel,
    msg::OpenSettings, msg::Settings, msg::SettingsSaveFailed, msg::SettingsSaved,
    msg::ModifiersChanged, msg::ShowProgressChanged, msg::ClockTick, msg::HudWindowOpened,
    msg::HudRowHover, msg::HudActionMsg, msg::ScrollResults, msg::ShowPanel,
    msg::WheelDropResolved, msg::SubmitResultRouted, msg::JobsMapUpdate,
    msg::SystemThemeChanged, msg::PayloadSizeMeasured, msg::WheelMoveDestination,
    msg::PanelSubmitResult, msg::JobEventMsg, msg::CancelJob, msg::QueryJob, msg::JobRemoved,
    msg::RevealPath, msg::Notice, msg::ClearResults, msg::ShutdownFinished, msg::DismissNote>;

static_assert(std::variant_size_v<Message> == 48);

}  // namespace quorvanta::desktop::app
