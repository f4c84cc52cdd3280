/*
 * Applies messages to the panel's state in place and returns any slow work as a background task
 * whose answer comes back as another message. A new selection goes through an inspection, whose
 * answer replaces the input list, the facts about each row and the offered groups together. While
 * one is running, further paths, a whole replacement selection and a repeat request wait, and its
 * answer starts them in turn. Choosing an operation either asks the application to open an editor
 * or fills the options in the panel; running it checks those options again and submits a plan.
 * Windows and editors are opened by pushing requests to the context, not from here.
 */
#include "desktop/panel/panel_update.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/plan/operation_plan.h"
#include "core/ranking/default_ring.h"
#include "core/ranking/offered_order.h"
#include "core/recipes/recipe_stars.h"
#include "desktop/background/background_task.h"
#include "desktop/dialogs/dialog_tasks.h"
#include "desktop/panel/editor_kind.h"
#include "desktop/panel/options.h"
#include "desktop/wheel/wheel_session.h"

namespace quorvanta::desktop::panel {
namespace {

using background::run_background_task;
using background::TaskResult;
using WE = ui::WindowEvent::Type;

std::uint64_t wall_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Takes `paths` in after the selection and inspects all of it afresh: each
// row's facts and the offered operations come from this one answer.
PanelTask inspect(PanelState& state, PanelContext& ctx, std::vector<Path> paths) {
  // Set before the task starts, so paths that arrive meanwhile are queued and edits to the
  // selection are refused until the answer is in.
  state.inspecting = true;
  // This inspection covers the whole selection, so an earlier wish to inspect again is met by it.
  state.reinspect = false;
  // Makes the answer of a selection read still under way stale; without it, that late answer would
  // overwrite the groups this inspection brings.
  ++state.generation;
  auto registry = ctx.registry;
  auto engines = ctx.engines;
  // The task gets its own copy of the ids, because the state may change on the interface thread
  // while it runs.
  std::vector<InputId> selection = state.inputs;
  using Result = std::expected<jobs::InspectedFiles, std::string>;
  return run_background_task<jobs::InspectedFiles, Message>(
      "inspect files",
      [registry, engines, selection, paths]() -> Result {
        return jobs::inspect_files_task(paths, selection, *registry, *engines);
      },
      [](Result r) -> Message { return msg::InspectionFinished{Handle<Result>(std::move(r))}; });
}

// Adds to the selection without replacing it. During an inspection the paths are put aside, and
// inspection_finished passes them here again once the answer is in.
PanelTask add_paths(PanelState& state, PanelContext& ctx, std::vector<Path> paths) {
  if (state.inspecting) {
    state.pending_paths.insert(state.pending_paths.end(), paths.begin(), paths.end());
    return PanelTask::none();
  }
  // Nothing to add leaves the chosen operation and its typed options alone. inspection_finished
  // relies on this, as it calls here even when no paths were waiting.
  if (paths.empty()) return PanelTask::none();
  state.chosen.reset();
  return inspect(state, ctx, std::move(paths));
}

// Fills the groups as for an empty selection, as a placeholder until the real offers have been
// worked out.
void selection_changed_groups(PanelState& state, const PanelContext& ctx) {
  state.groups = panel_groups_from(core::rank_actions({}, *ctx.engines));
}

// Follows a removal or a clearing, where the remaining inputs are already known and need no new
// inspection. The offers are read again in the background while inspecting stays false, so the
// user can go on editing the selection.
PanelTask selection_changed(PanelState& state, PanelContext& ctx) {
  state.chosen.reset();
  // An operation waiting to be chosen was meant for the selection as it was before this change.
  if (ctx.pending_operation) ctx.pending_operation->reset();
  // The answer carries this number back and is dropped if it no longer matches. After two quick
  // removals numbered 5 and 6, answer 5 is ignored even if it arrives last.
  const std::uint64_t generation = ++state.generation;
  selection_changed_groups(state, ctx);
  auto registry = ctx.registry;
  auto engines = ctx.engines;
  std::vector<InputId> ids = state.inputs;
  using Result = std::expected<core::RankedActions, std::string>;
  return run_background_task<core::RankedActions, Message>(
      "read selection",
      [registry, engines, ids]() -> Result { return jobs::read_selection_task(ids, *registry, *engines); },
      [generation](Result r) -> Message {
        return msg::OfferedOperationsReady{generation, Handle<Result>(std::move(r))};
      });
}

// Declared ahead because inspection_finished chooses a waiting operation, while the definition
// follows it.
PanelTask choose_operation(PanelState& state, PanelContext& ctx, const std::string& id);

// Takes in an inspection's answer, then starts what had to wait for it, in this order: a queued
// selection, added paths, a repeat inspection, the waiting operation. At most one new inspection
// is started, since each step first looks at whether one is running.
PanelTask inspection_finished(PanelState& state, PanelContext& ctx, const msg::InspectionFinished& m) {
  // A queued selection replaces this one once it is taken in; the operation
  // to choose waits for that selection.
  if (ctx.queued_selection && *ctx.queued_selection && ctx.pending_operation) {
    // Taken out for two reasons: the nested call below would otherwise choose it for the old
    // selection, and panel_set_inputs clears it. It is put back after both.
    std::optional<std::string> waiting = std::move(*ctx.pending_operation);
    ctx.pending_operation->reset();
    std::vector<Path> queued = std::move(**ctx.queued_selection);
    // Must be emptied before the nested call, which would otherwise enter this branch again.
    ctx.queued_selection->reset();
    state.reinspect = false;  // the queued selection is inspected whole
    // Handles the answer in the ordinary way first, which also ends the inspecting state. If added
    // paths were waiting, this starts another inspection; panel_set_inputs then queues the
    // selection again and the next answer takes it up.
    PanelTask task = inspection_finished(state, ctx, m);
    task.append(panel_set_inputs(state, ctx, std::move(queued)));
    *ctx.pending_operation = std::move(waiting);
    return task;
  }
  // Cleared before add_paths is called below, which would otherwise put the waiting paths straight
  // back in the queue.
  state.inspecting = false;
  const auto& result = *m.result;
  if (!result) {
    // A failed inspection leaves the former inputs and groups in place. The waiting operation is
    // given up, because the selection it was meant for was not taken in.
    panel_push_note(state, result.error());
    if (ctx.pending_operation) ctx.pending_operation->reset();
  } else {
    // The answer describes the whole selection, so the old facts are dropped rather than merged;
    // otherwise rows no longer selected would keep entries.
    state.inspection.clear();
    for (const auto& [id, facts] : result->image_facts) state.inspection[id] = facts;
    state.folder_contents.clear();
    for (const auto& [id, contents] : result->folder_contents) state.folder_contents[id] = contents;
    state.inputs = result->ids;
    state.groups = panel_groups_from(result->offers);
    // Comes after both inputs and groups are set: it sorts the new groups by the kind of source
    // found in the new inputs.
    panel_refresh_offered_operations(state, ctx);
    for (const std::string& refusal : result->refusals) panel_push_note(state, refusal);
    // One refused file is enough to give up the waiting operation, so it is not started on part of
    // what was handed over. The accepted files stay selected.
    if (!result->refusals.empty() && ctx.pending_operation) ctx.pending_operation->reset();
  }
  // The waiting list is emptied as it is passed on, so the same paths are not added again at the
  // next answer.
  PanelTask task = add_paths(state, ctx, std::exchange(state.pending_paths, {}));
  // This answer may have read a file before it was read again.
  if (!state.inspecting && state.reinspect) task.append(inspect(state, ctx, {}));
  // A queued selection can be left over when the nested call has just begun another inspection;
  // the waiting operation then holds on for a later answer.
  const bool queued = ctx.queued_selection && ctx.queued_selection->has_value();
  if (!state.inspecting && !queued && ctx.pending_operation && *ctx.pending_operation) {
    // The id is moved out before the slot is reset, so the operation is chosen once and not again
    // after a later inspection.
    const std::string id = std::move(**ctx.pending_operation);
    ctx.pending_operation->reset();
    task.append(choose_operation(state, ctx, id));
  }
  return task;
}

// Selects an available operation by id. Depending on its editor kind this opens a separate editor
// and leaves nothing chosen, or shows its options in the panel. An unknown or unavailable id just
// clears the former choice.
PanelTask choose_operation(PanelState& state, PanelContext& ctx, const std::string& id) {
  // The groups are about to be replaced by the running inspection, so a choice made from them now
  // is ignored.
  if (state.inspecting) return PanelTask::none();
  state.chosen.reset();
  state.custom_options.clear();
  const OfferedEntry* entry = panel_available_entry(state, id);
  if (entry == nullptr) return PanelTask::none();
  const std::uint8_t code = tool_editor_kind(*entry->record);
  if (code == 7) return panel_open_metadata_editor(state, ctx, id);
  // Kinds 2 to 6 open at once with the selected paths. Kinds 8 to 11 fall through and are chosen
  // like a plain operation; they act when run is called.
  if (code >= 2 && code <= 6) {
    auto paths = panel_selection_paths(state, ctx);
    if (!paths) {
      panel_push_note(state, paths.error());
      return PanelTask::none();
    }
    ctx.requests.push_back(request::OpenRoute{code, id, std::move(*paths), panel_output_settings(state)});
    return PanelTask::none();
  }
  // The note does not stop the choice: the operation is still shown with its options.
  if (code == 12) panel_push_note(state, std::string(kEditorMissingNote));
  state.chosen = chosen_operation_new(*entry->record);
  // An operation chosen for the user (the wheel's hand-off) shows its own tab.
  for (std::size_t g = 0; g < state.groups.size() && g < 3; ++g) {
    for (const OfferedEntry& e : state.groups[g].available) {
      // Compares addresses, not ids: entry points into these same groups, so exactly one slot
      // matches. This holds because nothing rebuilds or sorts the groups between the lookup and
      // this loop.
      if (&e == entry) state.tab = g;
    }
  }
  return PanelTask::none();
}

// Names the operation in a notice. It is called for kinds 8 to 11, so the default stands for 11.
std::string_view special_label(std::uint8_t code) {
  switch (code) {
    case 8: return "AirDrop";
    case 9: return "Open shelf";
    case 10: return "Checksums";
    default: return "Find duplicates";
  }
}

// Starts the chosen operation. Kinds 8 to 11 end in a notice or an opened route; the others are
// planned in the background, and the submitting flag holds off a second run until RunSubmitted
// arrives.
PanelTask run(PanelState& state, PanelContext& ctx) {
  // Checked here as well as by whoever offers the button, since a run can be asked for in other
  // ways. It also guarantees that chosen is set for the lines below.
  if (!panel_can_convert(state, ctx)) return PanelTask::none();
  const core::OperationRecord& record = *state.chosen->operation;
  const std::uint8_t code = tool_editor_kind(record);
  if (code >= 8 && code <= 11) {
    auto paths = panel_selection_paths(state, ctx);
    if (!paths) {
      ctx.requests.push_back(request::HudNotice{fmt::format("{}: {}", special_label(code), paths.error())});
    } else if (code == 8) {
      ctx.requests.push_back(request::HudNotice{fmt::format("AirDrop: {}", kAirDropUnavailable)});
    } else {
      ctx.requests.push_back(
          request::OpenRoute{code, std::string(record.id), std::move(*paths), panel_output_settings(state)});
    }
    return PanelTask::none();
  }
  // Validated a second time for its parameters; panel_can_convert has just found this same input
  // free of errors.
  OptionValidation checked = validate_option_input(*state.chosen);
  *ctx.submitting = true;
  jobs::PlanRequest request;
  request.destination = state.output_folder;
  request.limits = state.limits;
  // Style 1 gives ParenNumber; 0, the initial value, and any other number give SpaceNumber.
  request.collision_style =
      state.collision_style == 1 ? core::CollisionStyle::ParenNumber : core::CollisionStyle::SpaceNumber;
  auto registry = ctx.registry;
  auto engines = ctx.engines;
  auto runtime = ctx.runtime;
  // Inputs, operation id and parameters are copied for the background thread, so the user may
  // change the panel while the plan is made without affecting it.
  std::vector<InputId> ids = state.inputs;
  std::string operation(record.id);
  core::ParamMap params = std::move(checked.params);
  return run_background_task<jobs::PlanSubmitted, Message>(
      "plan operation",
      [=]() -> jobs::PlanSubmitResult {
        return jobs::plan_operation_task(*registry, *runtime, *engines, ids, operation, params, request);
      },
      [](jobs::PlanSubmitResult r) -> Message { return msg::RunSubmitted{std::move(r)}; });
}

PanelTask on_window_event(PanelState& state, PanelContext& ctx, const ui::WindowEvent& event) {
  switch (event.type) {
    case WE::FileHovered: state.drop_hover = true; return PanelTask::none();
    case WE::FilesHoveredLeft: state.drop_hover = false; return PanelTask::none();
    // One path comes with each event. If three files are dropped together, the first starts an
    // inspection, and those that arrive before its answer wait and are then inspected together.
    case WE::FileDropped: state.drop_hover = false; return add_paths(state, ctx, {event.path});
    default: return PanelTask::none();
  }
}

// Tells whether the chosen operation has an option with this key and, if a kind is given, of that
// kind. False when nothing is chosen, so a true result also means chosen may be dereferenced.
bool has_option(const PanelState& state, std::string_view key, std::optional<core::ParamKind> kind = {}) {
  if (!state.chosen) return false;
  return std::any_of(state.chosen->entries.begin(), state.chosen->entries.end(), [&](const OptionEntry& e) {
    return e.spec.key == key && (!kind || e.spec.kind == *kind);
  });
}

PanelTask on_recipes(PanelState& state, PanelContext& ctx, const msg::Recipes& m) {
  switch (m.kind) {
    case msg::Recipes::Kind::Search: state.recipe_search = m.text; break;
    // The id is stored unchecked; panel_open_recipe looks it up and does nothing if it is unknown.
    case msg::Recipes::Kind::Select: state.selected_recipe = m.text; break;
    case msg::Recipes::Kind::ToggleStar:
      if (ctx.recipe_stars) core::toggle_recipe_star(*ctx.recipe_stars, m.text);
      break;
    case msg::Recipes::Kind::OpenSelected:
      if (state.selected_recipe) return panel_open_recipe(state, ctx, *state.selected_recipe);
      break;
  }
  return PanelTask::none();
}

// Switches tabs and keeps the chosen operation if the new tab offers it too, so the options shown
// belong to the visible tab.
PanelTask on_tab(PanelState& state, std::size_t index) {
  // Larger numbers land on the last tab: 9 becomes 3.
  state.tab = std::min<std::size_t>(index, 3);
  if (state.chosen) {
    bool keep = false;
    // Tab 3 has no group of operations, so moving there drops the choice.
    if (state.tab < 3 && state.tab < state.groups.size()) {
      const auto& available = state.groups[state.tab].available;
      keep = std::any_of(available.begin(), available.end(),
                         [&](const OfferedEntry& e) { return e.record == state.chosen->operation; });
    }
    if (!keep) state.chosen.reset();
  }
  return PanelTask::none();
}

// Swaps an input with its neighbour, for operations where order matters. With inputs A, B, C,
// moving C up gives A, C, B; moving A up changes nothing. The set of inputs stays the same, so
// nothing is inspected again.
PanelTask on_move(PanelState& state, const msg::MoveInput& m) {
  if (state.inspecting || !panel_operation_has_order(state)) return PanelTask::none();
  const auto it = std::find(state.inputs.begin(), state.inputs.end(), m.input);
  if (it == state.inputs.end()) return PanelTask::none();
  if (m.up && it != state.inputs.begin()) std::iter_swap(it, it - 1);
  if (!m.up && it + 1 != state.inputs.end()) std::iter_swap(it, it + 1);
  return PanelTask::none();
}

// Opens the image dialog for an option that takes a file. The operation id and key travel with the
// dialog, because another operation may be chosen before it is answered.
PanelTask on_option_image(PanelState& state, PanelContext& ctx, const std::string& key) {
  if (state.dialog_open || !has_option(state, key, core::ParamKind::FileRef)) return PanelTask::none();
  state.dialog_open = true;
  using Context = std::pair<std::string, std::string>;
  return dialogs::choose_image_task<Message, Context>(
      ctx.dialogs, Context{std::string(state.chosen->operation->id), key},
      [](dialogs::MaybePath path, Context c) -> Message {
        return msg::OptionImageChosen{c.first, c.second, std::move(path)};
      });
}

}  // namespace

// Defined in panel_keys.cpp.
PanelTask panel_control_activated(PanelState& state, PanelContext& ctx, const msg::ControlActivated& m);
PanelTask panel_key_pressed(PanelState& state, PanelContext& ctx, const msg::KeyPressed& m);
// Makes the run step above, which is local to this source, callable from elsewhere.
PanelTask panel_run(PanelState& state, PanelContext& ctx) { return run(state, ctx); }

// Picks the branch by the message's type at compile time. Handlers return a task, or none when the
// state change is all there is to do.
PanelTask panel_update(PanelState& state, PanelContext& ctx, Message message) {
  return std::visit(
      [&](auto&& m) -> PanelTask {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, msg::WindowEvent>) {
          return on_window_event(state, ctx, m.event);
        } else if constexpr (std::is_same_v<T, msg::KeyPressed>) {
          return panel_key_pressed(state, ctx, m);
        } else if constexpr (std::is_same_v<T, msg::ControlActivated>) {
          return panel_control_activated(state, ctx, m);
        } else if constexpr (std::is_same_v<T, msg::AppearanceChosen>) {
          if (ctx.appearance) *ctx.appearance = m.appearance;
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::TabChosen>) {
          return on_tab(state, m.tab);
        } else if constexpr (std::is_same_v<T, msg::Recipes>) {
          return on_recipes(state, ctx, m);
        } else if constexpr (std::is_same_v<T, msg::ChooseFiles>) {
          // One flag covers the file, folder and image dialogs, so a second one cannot be opened
          // over the first. Each dialog's answer clears it.
          if (state.dialog_open) return PanelTask::none();
          state.dialog_open = true;
          return dialogs::choose_files_task<Message>(
              ctx.dialogs, [](dialogs::Paths paths) -> Message { return msg::FilesChosen{std::move(paths)}; });
        } else if constexpr (std::is_same_v<T, msg::FilesChosen>) {
          // Cleared before the result is looked at, so that a failed dialog does not block later
          // ones.
          state.dialog_open = false;
          if (!m.paths) {
            panel_push_note(state, m.paths.error());
            return PanelTask::none();
          }
          return add_paths(state, ctx, std::move(*m.paths));
        } else if constexpr (std::is_same_v<T, msg::InspectionFinished>) {
          return inspection_finished(state, ctx, m);
        } else if constexpr (std::is_same_v<T, msg::RemoveInput>) {
          // The running inspection will assign the whole input list from the ids it was started
          // with, which would bring a removed row back.
          if (state.inspecting) return PanelTask::none();
          std::erase(state.inputs, m.input);
          state.inspection.erase(m.input);
          state.folder_contents.erase(m.input);
          return selection_changed(state, ctx);
        } else if constexpr (std::is_same_v<T, msg::MoveInput>) {
          return on_move(state, m);
        } else if constexpr (std::is_same_v<T, msg::ChooseOptionImage>) {
          return on_option_image(state, ctx, m.key);
        } else if constexpr (std::is_same_v<T, msg::OptionImageChosen>) {
          state.dialog_open = false;
          // The picture is stored if the same operation is still chosen and still has this file
          // option; otherwise the answer belongs to an earlier choice and is dropped.
          if (state.chosen && state.chosen->operation->id == m.operation &&
              has_option(state, m.key, core::ParamKind::FileRef) && m.path) {
            state.chosen->picked.insert_or_assign(m.key, core::ParamValue::of_file_ref(*m.path));
          }
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::ClearSelection>) {
          // Refused during an inspection for the same reason as a removal.
          if (state.inspecting) return PanelTask::none();
          state.inputs.clear();
          state.inspection.clear();
          state.folder_contents.clear();
          return selection_changed(state, ctx);
        } else if constexpr (std::is_same_v<T, msg::OfferedOperationsReady>) {
          // The selection has changed or been inspected since this read began, so its offers no
          // longer fit.
          if (m.generation != state.generation) return PanelTask::none();
          if (!*m.result) {
            panel_push_note(state, m.result->error());
          } else {
            state.groups = panel_groups_from(**m.result);
            panel_refresh_offered_operations(state, ctx);
          }
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::ToggleGroupExpanded>) {
          if (m.group < 3 && m.group < state.groups.size()) {
            // Lasts until the groups are next rebuilt; panel_groups_from makes them collapsed.
            state.groups[m.group].expanded = !state.groups[m.group].expanded;
          }
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::ChooseOperation>) {
          return choose_operation(state, ctx, m.operation);
        } else if constexpr (std::is_same_v<T, msg::OptionValuePicked>) {
          // Picking a listed value ends the option's custom state, while typing text, handled
          // below, leaves it as it is.
          state.custom_options.erase(m.key);
          if (state.chosen) chosen_operation_set_value(*state.chosen, m.key, m.value);
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::FocusOptionField>) {
          state.focused_control = "field-" + m.key;
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::OptionTextEdited>) {
          state.focused_control = "field-" + m.key;
          if (state.chosen) chosen_operation_set_value(*state.chosen, m.key, m.text);
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::OutputBesideOriginals>) {
          state.output_folder.reset();
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::ChooseOutputFolder>) {
          if (state.dialog_open) return PanelTask::none();
          state.dialog_open = true;
          return dialogs::choose_output_folder_task<Message>(
              ctx.dialogs, [](dialogs::MaybePath folder) -> Message { return msg::OutputFolderChosen{folder}; });
        } else if constexpr (std::is_same_v<T, msg::OutputFolderChosen>) {
          state.dialog_open = false;
          if (!m.folder) {
            panel_push_note(state, m.folder.error());
          } else if (*m.folder) {
            // An answer without a folder keeps the former output setting; OutputBesideOriginals is
            // what clears it.
            state.output_folder = **m.folder;
          }
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::CollisionStyleChosen>) {
          state.collision_style = m.style;
          return PanelTask::none();
        } else if constexpr (std::is_same_v<T, msg::Run>) {
          return run(state, ctx);
        } else if constexpr (std::is_same_v<T, msg::RunSubmitted>) {
          // Cleared on success and failure alike; left set, it would make panel_can_convert refuse
          // every later run.
          if (ctx.submitting) *ctx.submitting = false;
          if (!m.result) {
            panel_push_note(state, m.result.error());
            return PanelTask::none();
          }
          // Inputs that were read again while planning may have new facts, so the rows are
          // refreshed if they are still shown.
          return panel_inputs_reread(state, ctx, m.result->reread);
        } else if constexpr (std::is_same_v<T, msg::AppRequest>) {
          ctx.requests.push_back(m.request);
          return PanelTask::none();
        }
      },
      std::move(message.variant()));
}

// Replaces the whole selection, unlike add_paths. A caller that wants an operation chosen
// afterwards must set pending_operation after this call, since it is cleared first.
PanelTask panel_set_inputs(PanelState& state, PanelContext& ctx, std::vector<Path> paths) {
  if (ctx.pending_operation) ctx.pending_operation->reset();
  ctx.requests.push_back(request::ShowWindow{});
  if (state.inspecting) {
    // There is one slot: a later selection overwrites an earlier one still waiting.
    if (ctx.queued_selection) *ctx.queued_selection = std::move(paths);
    return PanelTask::none();
  }
  // Emptied first because inspect sends the current inputs along with the new paths; left in
  // place, the old rows would be in the new selection.
  state.inputs.clear();
  state.inspection.clear();
  state.folder_contents.clear();
  state.chosen.reset();
  return add_paths(state, ctx, std::move(paths));
}

// Refreshes the rows after files were read again. It calls inspect directly and not add_paths, so
// the chosen operation and its options are kept.
PanelTask panel_inputs_reread(PanelState& state, PanelContext& ctx, const std::vector<InputId>& ids) {
  if (ids.empty()) return PanelTask::none();
  // The running inspection's selection is known only once it answers.
  if (state.inspecting) {
    state.reinspect = true;
    return PanelTask::none();
  }
  const bool shown = std::any_of(ids.begin(), ids.end(), [&](InputId id) {
    return std::find(state.inputs.begin(), state.inputs.end(), id) != state.inputs.end();
  });
  if (!shown) return PanelTask::none();
  return inspect(state, ctx, {});
}

// Decides whether the chosen operation can start now. It validates the options on every call, so
// the answer follows the text as it is typed.
bool panel_can_convert(const PanelState& state, const PanelContext& ctx) {
  if (ctx.shutting_down || state.inspecting || (ctx.submitting && *ctx.submitting)) return false;
  if (state.inputs.empty() || !state.chosen) return false;
  // The choice can outlive a rebuild of the groups, so it is looked up again: after a fresh
  // inspection the operation may have become unavailable.
  if (panel_available_entry(state, state.chosen->operation->id) == nullptr) return false;
  const OptionValidation checked = validate_option_input(*state.chosen);
  return checked.errors.empty() && !checked.needs_editor;
}

// A text already in the list is not added twice and keeps its place, so a repeated failure shows
// one note.
void panel_push_note(PanelState& state, std::string text) {
  if (std::find(state.notes.begin(), state.notes.end(), text) != state.notes.end()) return;
  state.notes.push_back(std::move(text));
}

// Turns ranked offers into the three groups, split by availability. The order of the lists must
// match kGroupTitles, the tab numbers 0 to 2 and the ring numbers used for sorting, because all of
// them use the same index.
std::vector<OfferedGroup> panel_groups_from(const core::RankedActions& ranked) {
  const std::vector<core::Offer>* lists[] = {&ranked.conversions, &ranked.tools, &ranked.actions};
  const std::optional<std::string_view> reasons[] = {ranked.conversions_empty_reason, ranked.tools_empty_reason,
                                                     ranked.actions_empty_reason};
  std::vector<OfferedGroup> groups(3);
  for (std::size_t i = 0; i < 3; ++i) {
    OfferedGroup& g = groups[i];
    g.title = std::string(kGroupTitles[i]);
    if (reasons[i]) g.empty_message = std::string(*reasons[i]);
    for (const core::Offer& offer : *lists[i]) {
      // An offer without a catalog row is left out, so entries built here have a record that other
      // code can dereference without a check.
      if (offer.representative == nullptr) continue;
      OfferedEntry entry{offer.representative, wheel::offer_target_format(offer), offer.unavailable};
      (offer.available() ? g.available : g.unavailable).push_back(entry);
    }
  }
  return groups;
}

// Sorts the available entries of each group by the order context: default operations, what was
// learned, the source kind and the time. Unavailable entries keep their ranked order. Sorting
// moves entries, so an entry pointer taken earlier may now show a different one.
void panel_refresh_offered_operations(PanelState& state, const PanelContext& ctx) {
  // Stays mixed when the registry cannot be read or none of the inputs has a record.
  core::SourceKey source = core::SourceKey::mixed();
  std::vector<core::IntakeRecord> records;
  const bool read = ctx.registry && ctx.registry->with_table([&](const core::PinnedInputs& table) {
    for (InputId id : state.inputs) {
      if (auto record = inputs::input_entry_for_id(table, id)) records.push_back(std::move(*record));
    }
  });
  if (read && !records.empty()) source = jobs::source_kind_of(records);
  // Read once for all groups, so the comparison gives the same answer for the same pair throughout
  // a sort.
  const std::uint64_t now = wall_seconds();
  for (std::size_t r = 0; r < state.groups.size() && r < 3; ++r) {
    const auto ring = static_cast<core::WheelRing>(r);
    const core::OfferOrderContext context{ring, core::default_ring_operations(source, ring), ctx.learned, source,
                                          now};
    auto& available = state.groups[r].available;
    // A stable sort leaves entries that neither precedes the other in the order the ranking gave
    // them.
    std::stable_sort(available.begin(), available.end(), [&](const OfferedEntry& a, const OfferedEntry& b) {
      return core::offered_action_precedes(context, core::OfferedAction{a.record, a.target_format},
                                           core::OfferedAction{b.record, b.target_format});
    });
  }
}

// Returns the paths in the order of the inputs, so a move made by the user carries through. It is
// all or nothing: with three inputs and one missing record the result is an error, not two paths.
std::expected<std::vector<Path>, std::string> panel_selection_paths(const PanelState& state,
                                                                   const PanelContext& ctx) {
  std::vector<Path> paths;
  bool missing = false;
  const bool read = ctx.registry && ctx.registry->with_table([&](const core::PinnedInputs& table) {
    for (InputId id : state.inputs) {
      if (auto record = inputs::input_entry_for_id(table, id)) {
        paths.push_back(record->path);
      } else {
        missing = true;
      }
    }
  });
  // Tested before missing, because a table that could not be read says nothing about single
  // inputs.
  if (!read) return std::unexpected(std::string(kSelectionUnavailable));
  if (missing) return std::unexpected(std::string(inputs::kPanelMissing));
  return paths;
}

// Opens a recipe with those selected inputs its operation accepts. Others are skipped without a
// note: of five inputs with two accepted, the recipe gets two, and with none accepted nothing
// opens.
PanelTask panel_open_recipe(PanelState& state, PanelContext& ctx, const std::string& recipe_id) {
  auto catalog = core::recipe_catalog();
  if (!catalog) return PanelTask::none();
  const core::Recipe* recipe = (*catalog)->find(recipe_id);
  if (recipe == nullptr || recipe->operation == nullptr) return PanelTask::none();
  std::vector<Path> accepted;
  if (ctx.registry) {
    ctx.registry->with_table([&](const core::PinnedInputs& table) {
      for (InputId id : state.inputs) {
        auto record = inputs::input_entry_for_id(table, id);
        if (record && core::selector_accepts(recipe->operation->selector, record->format, record->is_directory)) {
          accepted.push_back(record->path);
        }
      }
    });
  }
  if (accepted.empty()) return PanelTask::none();
  ctx.requests.push_back(request::OpenRecipe{recipe_id, std::move(accepted), panel_output_settings(state)});
  return PanelTask::none();
}

PanelTask panel_open_metadata_editor(PanelState& state, PanelContext& ctx, const std::string& operation) {
  // Without this an empty selection would give an empty path list, which is not an error, and the
  // editor would be requested for no files.
  if (state.inputs.empty()) return PanelTask::none();
  auto paths = panel_selection_paths(state, ctx);
  if (!paths) {
    panel_push_note(state, paths.error());
    return PanelTask::none();
  }
  ctx.requests.push_back(request::OpenMetadataEditor{operation, std::move(*paths), panel_output_settings(state)});
  return PanelTask::none();
}

// True for the folder itself and for what lies below it. Comparing whole components and not text
// prefixes keeps "/a/bc" out of "/a/b", while "/a/b/c" is inside.
bool panel_path_in_folder(const Path& path, const Path& folder) {
  if (path.native() == folder.native()) return true;
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // The end test must come first: a path shorter than the folder runs out of components, and its
    // end must not be dereferenced.
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

PanelState panel_state_new() {
  PanelState state;
  // Needs no registry or engines, so a state can be made before a context exists.
  state.groups = panel_groups_from(core::offered_actions_for_selection({}));
  return state;
}

std::string job_debug(JobId job) { return fmt::format("JobId({})", job); }

OutputSettings panel_output_settings(const PanelState& state) {
  return OutputSettings{state.output_folder, state.limits, state.collision_style};
}

const OfferedEntry* panel_available_entry(const PanelState& state, std::string_view operation) {
  for (const OfferedGroup& g : state.groups) {
    for (const OfferedEntry& e : g.available) {
      if (e.record->id == operation) return &e;
    }
  }
  return nullptr;
}

}  // namespace quorvanta::desktop::panel
