// The checksums window's update: opening a window for a selection, starting
// its worker, and what each message does to the window's state and which
// tasks it starts. The application keeps the states by window id and hands
// each message here with the services it needs; what the application must do
// itself (track the saved jobs, drop the state) comes back in the outcome.
// Interface thread; the tasks run elsewhere.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/plan/operation_plan.h"
#include "desktop/checksums/checksums_message.h"
#include "desktop/checksums/checksums_state.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/jobs/small_tasks.h"
#include "desktop/jobs/submission.h"
#include "desktop/ui/task.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::checksums {

using Task = ui::Task<Message>;

inline constexpr int kWindowWidth = 560;
inline constexpr int kWindowHeight = 620;
inline constexpr auto kCopiedMarkFade = std::chrono::milliseconds(1500);

// What the save and the copies reach: copies of the application's handles.
struct ChecksumsServices {
  std::shared_ptr<inputs::InputRegistry> inputs;
  std::shared_ptr<jobs::JobRuntimeShared> runtime;
  std::shared_ptr<const core::EngineRegistry> engines;
  core::CollisionStyle collision_style = core::CollisionStyle::SpaceNumber;
  // The desktop's clipboard; called on the copy task's thread.
  std::function<jobs::ClipboardHandle()> clipboard;
  Instant now{};
};

struct ChecksumsOutcome {
  Task task;
  std::optional<jobs::PlanSubmitted> track;  // jobs for the application's job tracking
  bool drop = false;                         // the state goes (its window closes with the task)
};

ui::WindowSettings checksums_window_settings();

// A new window for the selection under `id`: its state and the task that
// opens it and starts the worker; none for an empty selection.
struct OpenedChecksums {
  ChecksumsWindow state;
  Task task;
};
std::optional<OpenedChecksums> checksums_open_window(ui::WindowId id, std::vector<Path> selection);

// Creates the window's event channel and the task that starts the worker
// thread and receives its first event.
Task checksums_start_worker(ChecksumsWindow& window);

ChecksumsOutcome checksums_update(ChecksumsWindow& window, ui::WindowId id, Message message,
                                  const ChecksumsServices& services);

// Applies one worker event; only while reading and not cancelled.
void checksums_apply_event(ChecksumsWindow& window, ChecksumsEvent event);

// The copy's notice goes 4 s after it was set, as the progress window's
// finished rows do.
inline constexpr auto kCopiedNoticeFade = std::chrono::seconds(4);

// The copied marks fade 1.5 s after their copy and the copy's notice after
// 4 s; the clock runs while one is set.
void checksums_clock_tick(ChecksumsWindow& window, Instant now);
bool checksums_needs_clock(const ChecksumsWindow& window);

}  // namespace quorvanta::desktop::checksums
