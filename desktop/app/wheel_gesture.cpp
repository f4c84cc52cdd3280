/*
 * Carries a file drag from the gesture observer's events to a planned job, an opened window or a
 * sentence in the HUD. Started sets the current drag number, ModifierRing notes the wanted wheel
 * and shows the window, DraggedFiles fills the wheel, Pointer moves the hover, and Dropped or
 * Ended closes it. These steps share app.wheel, where the drag number and the cancelled flag
 * decide whether an event still counts. Placing the window, measuring and planning run in
 * background tasks whose results return as messages. After a change of layout or origin the
 * snapshot must be published again, because a drop is checked against the ids it carries.
 */
#include "desktop/app/wheel_gesture.h"

#include <fmt/format.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/catalog/operation_catalog.h"
#include "desktop/app/editor_link.h"
#include "desktop/app/shelf_glue.h"
#include "desktop/app/panel_glue.h"
#include "desktop/app/update.h"
#include "desktop/app/wheel_window.h"
#include "desktop/background/background_task.h"
#include "desktop/dialogs/dialog_tasks.h"
#include "desktop/inputs/plan_dropped.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/jobs/small_tasks.h"
#include "desktop/panel/editor_kind.h"
#include "desktop/ui/host_window.h"
#include "platform/x11/gesture_runtime.h"
#include "platform/x11/observer_transport.h"
#include "platform/x11/wheel_handoff.h"

namespace quorvanta::desktop::app {
namespace {

using background::run_background_task;
using background::TaskResult;
using wheel::WheelKind;

constexpr std::string_view kAirDropText = "AirDrop: AirDrop is only on Mac";
constexpr std::string_view kEditorMissingText = "Editor not available yet";
constexpr auto kHoverSoundGap = std::chrono::milliseconds(40);

// The cast holds only while both enums give the rings the same numbers; a key without a ring
// becomes None.
WheelKind kind_of(std::optional<core::WheelRing> ring) {
  return ring ? static_cast<WheelKind>(*ring) : WheelKind::None;
}

// A measure set in App wins over the Qt one, which is built on the first call and then kept. Both
// outlive the call, so returning a reference is sound.
const wheel::TextMeasure& measure_of(const App& app) {
  static const wheel::TextMeasure qt = wheel::qt_text_measure();
  return app.wheel.measure ? app.wheel.measure : qt;
}

// Built on first use and then shared; background tasks take their own pointer to it, so the
// registry stays alive while they plan.
std::shared_ptr<const core::EngineRegistry> engines_of(App& app) {
  if (!app.wheel.engines) {
    app.wheel.engines = std::make_shared<const core::EngineRegistry>(core::builtin_engine_registry());
  }
  return app.wheel.engines;
}

// Withdraws the snapshot unless a wheel is open, unfinished and has an origin. Call it after a
// change to one of these or to the layout id, or the observer goes on with the old picture.
void publish(App& app) {
  const wheel::WheelSession& s = app.wheel.session;
  if (s.wheel == WheelKind::None || s.finished || !app.wheel.origin) {
    platform::publish_wheel_layout_snapshot(std::nullopt);
    return;
  }
  // The two ids at the end come back with a drop as words 0 and 1, and on_dropped compares them in
  // that order with the session.
  platform::publish_wheel_layout_snapshot(platform::WheelLayoutSnapshot{
      app.wheel.origin->first, app.wheel.origin->second, 436.0, 520.0, 1.0,
      {s.session_id, s.layout_id()}});
}

AppTask show_wheel_window(App& app, double x, double y) {
  AppTask task;
  if (app.wheel_window) task.append(AppTask::of(ui::Action<Message>::ShowWindow{*app.wheel_window, true}));
  // The new number makes the answers to earlier show and hide requests stale; wheel_window_shown
  // compares it before it takes over an origin.
  const std::uint64_t request = ++app.wheel.overlay_request;
  using Origin = std::optional<std::pair<double, double>>;
  task.append(run_background_task<Origin, Message>(
      "show wheel",
      [x, y]() -> TaskResult<Origin> {
        // The point is sent first and the show request follows only if that succeeded, so a failed
        // placement ends the task with its own error.
        auto placed = jobs::gesture_payload_request_task(platform::GesturePoint{x, y});
        if (!placed) return std::unexpected(placed.error());
        if (auto shown = jobs::gesture_request_task(true); !shown) {
          return std::unexpected(shown.error());
        }
        // No placement is not a failure: the message then carries no origin, and the one computed
        // from the pointer stays in force.
        if (!*placed) return Origin{};
        return Origin{std::pair{(*placed)->x, (*placed)->y}};
      },
      [request](TaskResult<Origin> r) -> Message {
        if (!r) return msg::WheelWindowShow{true, request, r.error(), std::nullopt};
        return msg::WheelWindowShow{true, request, std::nullopt, *r};
      }));
  return task;
}

AppTask hide_wheel_window(App& app) {
  // The snapshot and origin go even when the window is not presented, so nothing can be hit-tested
  // against a wheel that is gone.
  platform::publish_wheel_layout_snapshot(std::nullopt);
  app.wheel.origin.reset();
  // Makes a second call harmless: when Ended follows Dropped for the same drag, the first call has
  // cleared the flag and this one stops here.
  if (!app.wheel.presented) return AppTask::none();
  app.wheel.presented = false;
  AppTask task;
  if (app.wheel_window) task.append(AppTask::of(ui::Action<Message>::ShowWindow{*app.wheel_window, false}));
  // Hiding takes a number too. If show was request 3 and hide is 4, a late answer to 3 no longer
  // matches and cannot bring the origin back.
  const std::uint64_t request = ++app.wheel.overlay_request;
  task.append(run_background_task<std::monostate, Message>(
      "hide wheel",
      []() -> TaskResult<std::monostate> {
        (void)jobs::gesture_request_task(false);  // hiding failures are dropped
        return std::monostate{};
      },
      [request](TaskResult<std::monostate>) -> Message {
        return msg::WheelWindowShow{false, request, std::nullopt, std::nullopt};
      }));
  return task;
}

// Entries are pairs: the first value is 1 for haptic and 0 for sound, the second is the kind of
// feedback. Without a queue nothing is recorded.
void queue_feedback(App& app, std::uint8_t kind) {
  if (!app.settings_ui.feedback_queue) return;
  if (app.prefs.haptic_feedback) app.settings_ui.feedback_queue->emplace_back(1, kind);
  if (app.prefs.sound_effects) app.settings_ui.feedback_queue->emplace_back(0, kind);
}

void hover_feedback(App& app, std::optional<std::size_t> before, Instant now) {
  const auto after = app.wheel.session.hovered_slot;
  // Only entering a different slot gives feedback; leaving the slots or staying on the same one
  // does not.
  if (!after || after == before || !app.settings_ui.feedback_queue) return;
  if (app.prefs.haptic_feedback) app.settings_ui.feedback_queue->emplace_back(1, 0);
  if (!app.prefs.sound_effects) return;
  auto& last = app.wheel.last_hover_sound;
  // Limits the sound, not the haptic entry. With a sound at 100 ms, a slot entered at 130 ms is
  // silent and one at 140 ms sounds, since 40 is not below the gap. Silent slots leave the stored
  // time alone, so a quick sweep still sounds at intervals.
  if (last && (now < *last || now - *last < kHoverSoundGap)) return;
  last = now;
  app.settings_ui.feedback_queue->emplace_back(0, 0);
}

core::PlanOptions plan_options(const App& app) {
  core::PlanOptions options;
  // Without an output folder the destination keeps the default of PlanOptions.
  if (app.prefs.output_folder) options.destination = Path(*app.prefs.output_folder);
  options.collision_style = app.prefs.collision_style == persist::CollisionStyle::ParenNumber
                                ? core::CollisionStyle::ParenNumber
                                : core::CollisionStyle::SpaceNumber;
  return options;
}

// Plans and submits one operation in the background. What the task needs is copied out of App
// before it starts, since App belongs to the interface thread.
AppTask plan_dropped_task(App& app, const std::string& operation, std::vector<Path> paths,
                          std::optional<Path> destination = std::nullopt) {
  core::ParamMap params;
  if (operation == "tool.archive.compress") {
    params.emplace("format", core::ParamValue::of_choice(
                                 std::string(persist::compress_format_name(app.prefs.compress_format))));
  }
  auto registry = app.wheel.inputs;
  auto engines = engines_of(app);
  PlanSubmitter submit = app.wheel.submit;
  // A submitter set in App comes first; otherwise one is made around the job runtime, holding its
  // own handle to it. With neither, the submitter stays empty and the task answers with
  // kSubmissionUnavailable.
  if (!submit && app.job_runtime) {
    submit = [runtime = app.job_runtime](core::OperationPlan plan) {
      return jobs::submit_and_describe(*runtime, std::move(plan));
    };
  }
  auto drops = app.wheel.session.drop_sessions;
  core::PlanOptions options = plan_options(app);
  // A folder chosen for this drop replaces the one plan_options took from the settings.
  if (destination) options.destination = std::move(*destination);
  return run_background_task<jobs::PlanSubmitted, Message>(
      "plan dropped operation",
      [=]() -> TaskResult<jobs::PlanSubmitted> {
        // Planning precedes the test for a submitter, so files that cannot be planned report their
        // own reason first.
        auto plan = inputs::plan_dropped_operation(*registry, paths, operation, options, params,
                                                   *engines);
        if (!plan) return std::unexpected(plan.error());
        if (!submit) return std::unexpected(std::string(kSubmissionUnavailable));
        auto submitted = submit(std::move(*plan));
        // The drop's use counts once its batch is in the pool.
        if (submitted && drops) drops->mark_submitted(paths, operation);
        return submitted;
      },
      [](TaskResult<jobs::PlanSubmitted> r) -> Message { return msg::WheelSubmitResult{std::move(r)}; });
}

AppTask hand_to_panel(App& app, std::vector<Path> paths, std::optional<std::string> operation) {
  return app_panel_set_inputs(app, std::move(paths), std::move(operation));
}

// A move needs a folder to move into: without an output folder in the
// settings, the user chooses one first.
AppTask ask_move_destination(App& app, std::vector<Path> paths) {
  // The paths travel inside the message and are not kept in App, so a new drag during the dialog
  // cannot change what is moved. The answer arrives at wheel_move_destination.
  return dialogs::choose_move_folder_task<Message>(
      app.dialogs, [paths = std::move(paths)](dialogs::MaybePath folder) -> Message {
        return msg::WheelMoveDestination{paths, std::move(folder)};
      });
}

AppTask route_operation(App& app, const wheel::OperationDrop& drop) {
  if (drop.operation == "action.move" && !app.prefs.output_folder) {
    return ask_move_destination(app, drop.paths);
  }
  // The code sorts operations by what they need: 0 is planned at once, 1 and 7 go to the panel
  // with the operation chosen, 8 gets a sentence, and the rest go to open_operation_route.
  const std::uint8_t code = panel::tool_editor_kind_of(drop.operation);
  switch (code) {
    case 0: return plan_dropped_task(app, drop.operation, drop.paths);
    case 1: return hand_to_panel(app, drop.paths, drop.operation);
    case 7: return hand_to_panel(app, drop.paths, drop.operation);
    case 8: wheel_action_error_text(app.hud, std::string(kAirDropText)); return AppTask::none();
    default: return open_operation_route(app, code, drop.operation, drop.paths);
  }
}

}  // namespace

AppTask open_editor_window(App& app, std::string tool, std::vector<Path> paths) {
  return app_open_tool_editor(app, tool, paths);
}

// Codes 0, 1, 7 and 8 are dealt with in route_operation; passed in here they would end in the
// default sentence.
AppTask open_operation_route(App& app, std::uint8_t code, const std::string& operation, std::vector<Path> paths) {
  switch (code) {
    case 2: case 3: case 4: case 5: case 6:
      return app_open_tool_editor(app, operation, paths);
    case 9: return app_shelf_add_files(app, paths);
    case 10: return checksums_open_window(app, std::move(paths));
    case 11: return duplicates_window_open(app, std::move(paths));
    default:
      wheel_action_error_text(app.hud, std::string(kEditorMissingText));
      return AppTask::none();
  }
}

namespace {

// Asks three checks in turn: recipe, page slot, operation. An empty result means the slot is not
// of that kind and the next check is asked, a string is a refusal to show, and anything else is
// the accepted drop.
AppTask route_drop(App& app, const wheel::WheelDropEvent& drop) {
  wheel::WheelSession& s = app.wheel.session;
  if (auto recipe = wheel::wheel_check_drop_recipe(s, drop)) {
    if (auto* error = std::get_if<std::string>(&*recipe)) {
      wheel_action_error_text(app.hud, *error);
      return AppTask::none();
    }
    auto& chosen = std::get<wheel::RecipeDrop>(*recipe);
    queue_feedback(app, 1);
    if (chosen.recipe == nullptr) return AppTask::none();
    return app_open_recipe_editor(app, *chosen.recipe, chosen.paths);
  }
  if (auto page = wheel::wheel_check_drop_more_back(s, drop)) {
    if (auto* error = std::get_if<std::string>(&*page)) {
      wheel_action_error_text(app.hud, *error);
      return AppTask::none();
    }
    auto& chosen = std::get<wheel::MoreBackDrop>(*page);
    // A page slot names no operation, so the panel receives the files with none chosen.
    return hand_to_panel(app, std::move(chosen.paths), std::nullopt);
  }
  if (auto operation = wheel::wheel_finish_drop(s, drop)) {
    if (auto* error = std::get_if<std::string>(&*operation)) {
      wheel_action_error_text(app.hud, *error);
      return AppTask::none();
    }
    queue_feedback(app, 1);
    return route_operation(app, std::get<wheel::OperationDrop>(*operation));
  }
  wheel_action_error_text(app.hud, std::string(wheel::kDropBesideSlots));
  return AppTask::none();
}

std::vector<wheel::DraggedItem> dragged_items(const std::vector<Path>& paths) {
  std::vector<wheel::DraggedItem> items;
  for (const Path& p : paths) {
    std::error_code ec;
    // The error code form does not throw; a path that cannot be examined counts as a file.
    items.push_back({p, std::filesystem::is_directory(p, ec)});
  }
  return items;
}

// Sums the dragged files' sizes off the interface thread; a folder's size is
// unknown, so a drag with a folder shows none.
AppTask measure_payload(std::vector<Path> paths, std::uint64_t drag) {
  // The drag number goes along so that wheel_payload_measured can tell a sum for an earlier drag
  // from the current one.
  return run_background_task<std::uint64_t, Message>(
      "measure dragged files",
      [paths = std::move(paths)]() -> TaskResult<std::uint64_t> { return jobs::payload_size_task(paths); },
      [drag](TaskResult<std::uint64_t> r) -> Message { return msg::PayloadSizeMeasured{std::move(r), drag}; });
}

AppTask on_dragged_files(App& app, const platform::GestureMessage& m,
                         const platform::gesture::DraggedFiles& files) {
  WheelState& w = app.wheel;
  // Files that belong to another drag, or arrive after the drop or the end, must not open a wheel.
  if (m.session != w.drag || w.cancelled) return AppTask::none();
  // The learned order and the stars go into the session before wheel_shown opens the wheel below.
  wheel::wheel_set_learned_order(w.session, app.prefs.learned_order, app.prefs.most_used_first,
                                 app.settings_ui.learned_generation);
  wheel::wheel_set_starred_recipes(w.session, app.prefs.recipe_stars);
  wheel::wheel_begin_session(w.session, w.drag, dragged_items(files.paths));
  // Continues only if the session took this drag and has no wheel yet; files reported again while
  // the wheel is open stop here and are not registered twice.
  if (w.session.session_id != w.drag || w.session.wheel != WheelKind::None) return AppTask::none();
  // Pin the dragged files now; the drop plans on these records and refuses
  // a file that changed in between. A file that cannot be taken in keeps
  // its failure, which the drop shows.
  (void)w.inputs->register_dragged(files.paths);
  // Clears the previous drag's sum, which would otherwise show until the new one is measured.
  w.session.total_size.reset();
  // A pending kind means the key was reported before the files. The sequence number rises only in
  // that case, as the left side is tested first.
  if (w.pending != WheelKind::None &&
      wheel::wheel_shown(w.session, w.drag, ++w.open_sequence, w.pending, *engines_of(app))) {
    publish(app);
  }
  return measure_payload(files.paths, w.drag);
}

AppTask on_modifier_ring(App& app, const platform::GestureMessage& m,
                         const platform::gesture::ModifierRing& ring) {
  WheelState& w = app.wheel;
  const WheelKind kind = wheel::wheel_kind_from_byte(ring.ring);
  if (m.session != w.drag || w.cancelled || kind == WheelKind::None) return AppTask::none();
  wheel::WheelSession& s = w.session;
  // With the wheel already open, another key swaps its rings in place and the window stays where
  // it is.
  if (s.session_id == w.drag && s.wheel != WheelKind::None && !s.finished) {
    // Keeps the generation within 65535. With 3 rings, 65532 still goes up to 65535, but from
    // 65533 the key is ignored and the present wheel stays. The step counts the outgoing rings, so
    // it comes before the rebuild.
    if (kind != s.wheel && s.layout_generation + s.rings.size() <= 65535) {
      s.layout_generation += s.rings.size();
      wheel::wheel_build_rings(s, kind, *engines_of(app));
      publish(app);
    }
    return AppTask::none();
  }
  // Stored even when the window is already presented: if the key changes before the files arrive,
  // the last kind is the one that opens.
  w.pending = kind;
  if (w.presented) return AppTask::none();
  w.presented = true;
  // A provisional origin with the pointer at the wheel's centre; wheel_window_shown replaces it
  // once the real placement is known.
  w.origin = std::pair{ring.x - wheel::kCentre, ring.y - wheel::kCentre};
  return show_wheel_window(app, ring.x, ring.y);
}

// The observer has told the drag source that the files were taken, so the
// drop ends in what its slot starts or in a sentence saying why nothing did.
AppTask on_dropped(App& app, const platform::gesture::Dropped& dropped) {
  WheelState& w = app.wheel;
  const auto& info = dropped.info;
  AppTask task;
  // The size test guards the two word accesses after it. A drop without a position or with
  // outdated ids is refused, because its slot may by now mean another operation.
  if (!info.snapshot || !info.has_position || info.snapshot->words.size() < 2 ||
      !wheel::wheel_drop_current(w.session, info.snapshot->words[0], info.snapshot->words[1])) {
    wheel_action_error_text(app.hud, std::string(wheel::kDropOnChangedWheel));
  } else {
    // Turns the drop position into wheel coordinates with the origin stored in the snapshot. A
    // drop at 1000, 700 on a wheel at 800, 500 is tested at 200, 200.
    const double x = info.x - info.snapshot->x;
    const double y = info.y - info.snapshot->y;
    const wheel::WheelHit hit = wheel::wheel_hit_test(wheel_current_layout(app), x, y);
    if (hit.kind == wheel::WheelHit::Kind::Slot) {
      w.session.dwell_started.reset();
      w.session.dwell_progress = 0.0f;
      task.append(route_drop(app, wheel::WheelDropEvent{dropped.paths, info.snapshot->words[0],
                                                        info.snapshot->words[1], hit.slot}));
    } else {
      wheel_action_error_text(app.hud, std::string(wheel::kDropBesideSlots));
    }
  }
  if (!w.session.finished) wheel::wheel_end_session(w.session);
  // Late ring and file events of this drag are now ignored, until a Started with a higher number
  // clears the flag.
  w.cancelled = true;
  task.append(hide_wheel_window(app));
  return task;
}

}  // namespace

void app_queue_drop_feedback(App& app) { queue_feedback(app, 1); }

std::shared_ptr<const core::EngineRegistry> wheel_engines(App& app) { return engines_of(app); }

// With the wheels switched off the three keys map to None, and wheel_trigger_config passes that on
// to the observer.
wheel::WheelKeySettings wheel_key_settings(const App& app) {
  wheel::WheelKeySettings keys;
  keys.trigger_mode = app.prefs.trigger_mode == persist::TriggerMode::Tap ? 1 : 0;
  keys.reveal_after_convert = app.prefs.reveal_after_convert;
  const bool on = app.prefs.show_wheels;
  keys.shift = on ? kind_of(app.prefs.keys.shift) : WheelKind::None;
  keys.command = on ? kind_of(app.prefs.keys.command) : WheelKind::None;
  keys.control = on ? kind_of(app.prefs.keys.control) : WheelKind::None;
  return keys;
}

// Without a current ring an empty layout is measured. Hover and drop both take their slots from
// here, so what is highlighted is also what receives the files.
wheel::WheelLayout wheel_current_layout(const App& app) {
  const wheel::WheelRing* ring = app.wheel.session.current_ring();
  return wheel::wheel_ring_layout(ring ? ring->layout : wheel::WheelLayout{}, wheel_key_settings(app),
                                  measure_of(app));
}

AppTask wheel_gesture_event(App& app, const platform::GestureMessage& m) {
  WheelState& w = app.wheel;
  return std::visit(
      [&](const auto& e) -> AppTask {
        using T = std::decay_t<decltype(e)>;
        (void)e;
        if constexpr (std::is_same_v<T, platform::gesture::Failed> ||
                      std::is_same_v<T, platform::gesture::ProtocolError>) {
          wheel_action_error_text(app.hud, e.text);
          // Failed turns gestures off, which also stops app_apply_setting from sending; a protocol
          // error shows its text and leaves them on.
          if constexpr (std::is_same_v<T, platform::gesture::Failed>) app.gestures_available = false;
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, platform::gesture::Dropped>) {
          // Taken even with the wheels just hidden: the source was told so.
          return on_dropped(app, e);
        } else if (!app.prefs.show_wheels) {
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, platform::gesture::Started>) {
          // Drag numbers only move forward: during drag 5 a Started for 4 or 5 changes nothing,
          // while 6 resets the flag and the pending kind.
          if (m.session > w.drag) {
            w.drag = m.session;
            w.cancelled = false;
            w.pending = WheelKind::None;
          }
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, platform::gesture::ModifierRing>) {
          return on_modifier_ring(app, m, e);
        } else if constexpr (std::is_same_v<T, platform::gesture::DraggedFiles>) {
          return on_dragged_files(app, m, e);
        } else if constexpr (std::is_same_v<T, platform::gesture::Pointer>) {
          wheel::WheelSession& s = w.session;
          if (s.wheel == WheelKind::None || s.finished || s.session_id != w.drag) {
            return AppTask::none();
          }
          // Read before wheel_update_hover overwrites it, since hover_feedback compares the old
          // slot with the new one.
          const auto before = s.hovered_slot;
          const Instant now = std::chrono::steady_clock::now();
          const std::uint64_t layout = s.layout_id();
          wheel::wheel_update_hover(s, s.session_id, layout,
                                    wheel::wheel_hit_test(wheel_current_layout(app), e.x, e.y), now);
          hover_feedback(app, before, now);
          return AppTask::none();
        } else {  // Ended
          if (m.session != w.drag) return AppTask::none();
          w.cancelled = true;
          wheel::wheel_gesture_ended(w.session);
          return hide_wheel_window(app);
        }
      },
      m.event);
}

AppTask wheel_clock_tick(App& app, Instant now) {
  wheel::WheelSession& s = app.wheel.session;
  if (s.wheel == WheelKind::None || s.finished) return AppTask::none();
  // Both dwell ticks run, whichever reports a change, and either change makes the published layout
  // out of date.
  const bool switched = wheel::wheel_switch_dwell_tick(s, now, *engines_of(app));
  const bool paged = wheel::wheel_page_dwell_tick(s, now).has_value();
  if (switched || paged) publish(app);
  return AppTask::none();
}

AppTask wheel_window_shown(App& app, const msg::WheelWindowShow& shown) {
  // An error is shown whatever its request number; only the origin depends on the answer being
  // current.
  if (shown.error) wheel_action_error_text(app.hud, *shown.error);
  // Where the window really went: kept inside the screen's work area, it may
  // sit off-centre from the pointer, and drops are hit-tested from there.
  if (shown.visible && shown.origin && shown.request == app.wheel.overlay_request &&
      app.wheel.presented) {
    app.wheel.origin = shown.origin;
    publish(app);
  }
  return AppTask::none();
}

AppTask wheel_move_destination(App& app, const msg::WheelMoveDestination& chosen) {
  // A cancelled dialog ends the move without a message.
  if (!chosen.folder) return AppTask::none();
  return plan_dropped_task(app, "action.move", chosen.paths, *chosen.folder);
}

AppTask wheel_payload_measured(App& app, const msg::PayloadSizeMeasured& measured) {
  wheel::WheelSession& s = app.wheel.session;
  // The sum must belong to the current drag and to the session on show, or a slow count would
  // label the next drag's files.
  if (measured.drag != app.wheel.drag || s.session_id != measured.drag) return AppTask::none();
  // A failed measurement is not reported; the size just stays empty.
  if (measured.size) s.total_size = *measured.size;
  return AppTask::none();
}

// The receiver gets bare bytes told apart by position, so their order must not change.
platform::TriggerConfig wheel_trigger_config(const App& app) {
  const wheel::WheelKeySettings keys = wheel_key_settings(app);
  auto byte = [](WheelKind k) { return static_cast<std::uint8_t>(k); };
  return platform::TriggerConfig{{keys.trigger_mode, static_cast<std::uint8_t>(keys.reveal_after_convert ? 1 : 0),
                                  byte(keys.shift), byte(keys.command), byte(keys.control)}};
}

AppTask app_apply_setting(App& app) {
  // Raised even while gestures are unavailable, so that a later attach starts from the newest
  // number.
  const std::uint64_t generation = ++app.wheel.config_generation;
  if (!app.gestures_available) return AppTask::none();
  const platform::TriggerConfig config = wheel_trigger_config(app);
  return run_background_task<std::monostate, Message>(
      "configure gestures",
      [generation, config]() -> TaskResult<std::monostate> {
        if (auto sent = platform::gesture_observer_send(platform::request::Configure{generation, config}); !sent) {
          return std::unexpected(sent.error());
        }
        return std::monostate{};
      },
      [](TaskResult<std::monostate> sent) -> Message {
        // Success sends a notice as well, with no text in it.
        return msg::Notice{sent ? std::nullopt : std::optional<std::string>(sent.error())};
      });
}

// The configuration and its generation are read now, while the window handle is looked up when the
// action runs. That lookup walks Qt widgets, which belong to the interface thread, so it is not a
// background task.
AppTask attach_gesture_overlay(App& app) {
  if (!app.wheel_window) return AppTask::none();
  app.wheel.window_known = true;
  const WindowId window = *app.wheel_window;
  const platform::TriggerConfig config = wheel_trigger_config(app);
  const std::uint64_t generation = app.wheel.config_generation;
  ui::Sender<Message> sender = app.sender;
  return AppTask::of(ui::Action<Message>::Call{
      "attach gesture overlay", [=]() -> std::optional<Message> {
        std::optional<WId> native;
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (auto* host = dynamic_cast<ui::HostWindow*>(top); host && host->id() == window) {
            native = host->winId();
          }
        }
        if (!native) {
          return msg::GestureAttachResult{
              std::unexpected(std::string("Attach X11 gesture overlay: window handle unavailable"))};
        }
        // X11 window ids have 32 bits but WId can be wider. Without this test the cast would turn
        // 0x100000001 into 1, another window's id.
        if (*native > 0xFFFFFFFFu) {
          return msg::GestureAttachResult{std::unexpected(
              std::string("Query X11 gesture window: number too large to fit in target type"))};
        }
        auto attached = platform::attach_x11_gesture_to_window(
            static_cast<std::uint32_t>(*native),
            [sender](platform::GestureMessage gm) {
              // Observer events enter the application only as messages, so App is not touched from
              // the callback.
              return sender.send(msg::X11GestureEvent{std::move(gm)});
            },
            generation, config);
        if (!attached) {
          return msg::GestureAttachResult{std::unexpected(platform::x11_gesture_error_text(attached.error()))};
        }
        // The attach call can succeed and still report that the session is not X11; that is turned
        // into an error here, so gestures end up off.
        if (*attached == platform::GestureAttach::NotX11Session) {
          return msg::GestureAttachResult{
              std::unexpected(std::string("Attach X11 gesture overlay: unsupported display session"))};
        }
        return msg::GestureAttachResult{{}};
      }});
}

AppTask wheel_attach_result(App& app, const std::expected<void, std::string>& result) {
  if (!result) {
    app.gestures_available = false;
    wheel_action_error_text(app.hud, result.error());
    return AppTask::none();
  }
  const char* display = std::getenv("DISPLAY");
  // An unset or empty DISPLAY leaves gestures off even after a successful attach, without a
  // sentence in the HUD.
  app.gestures_available = display != nullptr && *display != '\0';
  return AppTask::none();
}

void wheel_learn_from_submission(App& app) {
  // The list is taken before the setting is looked at, so drops made while learning is off do not
  // pile up and teach later.
  const auto submitted = app.wheel.session.drop_sessions->take_submitted();
  if (!app.prefs.most_used_first) return;
  // A clock set before 1970 counts as 0; cast directly, a negative value would become a huge
  // unsigned time.
  const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count()));
  for (const wheel::DropSession& entry : submitted) {
    // A drop made before the learned order was reset (or "most used first"
    // changed) teaches nothing.
    if (entry.settings_token != app.settings_ui.learned_generation) continue;
    const auto ring = wheel::learned_ring(entry.wheel);
    if (!ring) continue;
    std::vector<core::SelectionEntry> sources;
    for (const Path& p : entry.paths) {
      std::error_code ec;
      // The paths are examined after submission, when a move may already have taken them away; a
      // missing path then counts as a file and does not throw.
      sources.push_back({wheel::format_from_file_name(p.filename().string()),
                         std::filesystem::is_directory(p, ec)});
    }
    core::record_learned_use(app.prefs.learned_order, wheel::session_source(sources), *ring,
                             entry.operation, now);
    app.prefs.learned_order_cleared = false;
  }
}

}  // namespace quorvanta::desktop::app
