// The main window's update: applies one panel message to the panel's state
// and returns the task to run. It reads and writes the application's shared
// pieces through a context (the input registry, engines, the job runtime
// and list, retry plans, the submitting flag) and hands what only the
// application can do (windows, the HUD, the job runtime's bookkeeping) back
// as requests. Interface thread only; background work gets copies.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/ranking/learned_order.h"
#include "desktop/dialogs/dialog_request.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/jobs/job_list.h"
#include "desktop/jobs/submission.h"
#include "desktop/panel/panel_state.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::panel {

using PanelTask = ui::Task<Message>;

inline constexpr std::string_view kSelectionUnavailable = "The selection isn't available";
inline constexpr std::string_view kAirDropUnavailable = "AirDrop is only on Mac";

// What the panel's update reaches outside its own state. The pointers are
// the application's fields; they outlive the call.
struct PanelContext {
  std::shared_ptr<inputs::InputRegistry> registry;
  std::shared_ptr<const core::EngineRegistry> engines;
  std::shared_ptr<jobs::JobRuntimeShared> runtime;
  const jobs::JobList* job_list = nullptr;
  std::map<JobId, jobs::RetryPlan>* retry_plans = nullptr;
  bool* submitting = nullptr;
  std::optional<std::string>* pending_operation = nullptr;
  std::optional<std::vector<Path>>* queued_selection = nullptr;
  std::vector<std::string>* recipe_stars = nullptr;
  std::uint8_t* appearance = nullptr;
  bool shutting_down = false;
  const core::LearnedOrder* learned = nullptr;  // null: most used first is off
  dialogs::DialogFacility dialogs;
  // The panel view's focus order, built afresh for each key press.
  std::function<std::vector<FocusTarget>(const PanelState&)> focus_targets;
  // Out: what the application does after the update.
  std::vector<Request> requests;
};

PanelTask panel_update(PanelState& state, PanelContext& ctx, Message message);

// Shows exactly these files: replaces the selection (or waits as the queued
// selection while an inspection runs) and brings the window forward.
PanelTask panel_set_inputs(PanelState& state, PanelContext& ctx, std::vector<Path> paths);

// The files under `ids` were read again (a retry after their originals
// changed): when the selection shows one, it is inspected again so its rows
// show the files as they are now. An inspection that is running may have
// read a file before it was read again: the selection is inspected again
// once its answer is in.
PanelTask panel_inputs_reread(PanelState& state, PanelContext& ctx, const std::vector<InputId>& ids);

// Whether Run is enabled.
bool panel_can_convert(const PanelState& state, const PanelContext& ctx);

// One note per distinct text.
void panel_push_note(PanelState& state, std::string text);

// Orders the available entries of the three groups for the selection.
void panel_refresh_offered_operations(PanelState& state, const PanelContext& ctx);

// The groups of a ranking result, unordered.
std::vector<OfferedGroup> panel_groups_from(const core::RankedActions& ranked);

// Opens the recipe editor for the registered inputs the recipe accepts;
// nothing when none does.
PanelTask panel_open_recipe(PanelState& state, PanelContext& ctx, const std::string& recipe_id);
// Opens the metadata editor for the selection; nothing without inputs.
PanelTask panel_open_metadata_editor(PanelState& state, PanelContext& ctx, const std::string& operation);

// The duplicates window's folder test: equal byte strings, or the folder's
// components lead the path's.
bool panel_path_in_folder(const Path& path, const Path& folder);

// The registered paths of the selection, or the failure text.
std::expected<std::vector<Path>, std::string> panel_selection_paths(const PanelState& state,
                                                                   const PanelContext& ctx);

}  // namespace quorvanta::desktop::panel
