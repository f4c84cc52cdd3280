// App: the desktop application's single state record. The interface loop
// owns it; only the update changes it, and view, title and subscriptions
// read it. Interface thread only (the shared handles inside are
// thread-safe).
//
// Each window's own state (panel, HUD, shelf, settings, checksums,
// duplicates, editors) is its module's type, held here by window id or
// slot; this record adds only what the application itself keeps between
// them: window slots, preferences, the job runtime and the wheel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/job_runtime.h"
#include "desktop/app/message.h"
#include "desktop/app/wheel_state.h"
#include "desktop/checksums/checksums_state.h"
#include "desktop/dialogs/dialog_request.h"
#include "desktop/duplicates/duplicates_state.h"
#include "desktop/editor/editor_state.h"
#include "desktop/jobs/hud_model.h"
#include "desktop/jobs/job_list.h"
#include "desktop/jobs/submission.h"
#include "desktop/panel/panel_state.h"
#include "desktop/persist/settings_writer.h"
#include "desktop/settings/settings_state.h"
#include "desktop/shelf_view/shelf_state.h"
#include "desktop/ui/sender.h"

namespace quorvanta::desktop::app {

inline constexpr std::string_view kProductName = "Quorvanta";
inline constexpr std::string_view kSaveFailedText =
    "Your Quorvanta settings couldn’t be saved. Please try changing them again.";
inline constexpr std::string_view kFailureCardTitle = "Couldn’t complete wheel action";
inline constexpr std::string_view kShuttingDownText =
    "Canceling jobs and waiting for workers to finish…";
inline constexpr std::string_view kDownloadHost = "quorvanta.app";
inline constexpr std::string_view kDownloadPage = "https://quorvanta.app/download";

using checksums::ChecksumsWindow;
using duplicates::DuplicatesWindow;

using shelf::ShelfState;

struct App {
  // Windows.
  std::optional<WindowId> main_window, shelf_window, settings_window, hud_window, wheel_window;
  std::map<WindowId, DuplicatesWindow> duplicates_windows;
  std::map<WindowId, ChecksumsWindow> checksum_windows;
  std::map<WindowId, editor::EditorState> editors;

  // Each open window's size, from its Resized events, so views can follow it.
  std::map<WindowId, ui::WindowSize> window_sizes;

  // Window states.
  ShelfState shelf;
  settings::SettingsWindowState settings_ui;
  panel::PanelState panel = panel::panel_state_new();
  // The operation to choose once the running inspection finishes, and the
  // selection that replaces the inspected one then.
  std::optional<std::string> pending_operation;
  std::optional<std::vector<Path>> queued_selection;
  bool results_shown = false;
  // The batch the results page shows ("Details" of a row); none for every batch.
  std::optional<jobs::BatchId> results_batch;
  std::optional<std::string> focus_target;
  // Where each batch was started (a wheel drop's anchor), by batch id.
  std::map<std::uint64_t, std::optional<Anchor>> job_anchors;

  // Job tracking and the HUD.
  jobs::JobList job_list;
  jobs::HudState hud = jobs::create_hud_state();
  std::map<JobId, jobs::RetryPlan> retry_plans;
  std::shared_ptr<jobs::JobRuntimeShared> job_runtime = std::make_shared<jobs::JobRuntimeShared>();
  std::shared_ptr<const core::EngineRegistry> engines;
  Instant now = std::chrono::steady_clock::now();  // the last clock tick
  std::function<int()> monitor_width;  // of the monitor the HUD opens on
  bool panel_submitting = false;

  // Preferences and their persistence.
  persist::SettingsRecord prefs;
  persist::SettingsStore settings_store;
  bool show_progress = true;
  std::uint8_t system_theme = 0;  // the desktop's colour scheme, 2 = dark

  // HUD window placement as last sent.
  std::optional<int> hud_height;
  std::optional<std::optional<Anchor>> hud_placement;

  // Time.
  Instant started_at = std::chrono::steady_clock::now();
  std::chrono::nanoseconds hud_elapsed{0};

  // The job runtime.
  std::shared_ptr<JobPool> pool;
  std::shared_ptr<std::atomic<bool>> forwarder_stop;
  ui::Sender<Message> sender;
  bool shutting_down = false;
  bool gestures_available = false;

  // Opens a web address or a path with the desktop's default application;
  // an error text on failure. Runs on a background thread.
  std::function<std::optional<std::string>(std::string)> open_with_default_app;
  // Plays a feedback sound (cue 0 Tick, 1 Drop, 2 Done, 3 Failed) without
  // waiting for it; none: the cues stay in the settings' feedback queue.
  // Runs on a background thread.
  std::function<void(std::uint8_t)> play_sound;
  // Shows a file or folder dialog and waits for the answer (on a background
  // thread); the desktop's portal or zenity unless a test gives another.
  dialogs::DialogFacility dialogs = dialogs::default_dialog_facility();

  // The wheel and the gesture observer.
  WheelState wheel;
};

// The window's size as last reported; none before its first resize event.
std::optional<ui::WindowSize> window_size(const App& app, WindowId window);

// The settings of `prefs` as the writer stores them.
persist::SettingsRecord snapshot_settings(const App& app);

// Builds App from its shared handles and loads the settings; a notice of a
// damaged settings file goes onto the HUD's failure card.
std::unique_ptr<App> app_new(std::shared_ptr<JobPool> pool,
                             std::shared_ptr<std::atomic<bool>> stop, ui::Sender<Message> sender,
                             std::optional<WindowId> main_window,
                             const std::optional<std::filesystem::path>& settings_file);

}  // namespace quorvanta::desktop::app
