/*
 * Runs the main panel's updates against the application state and turns what the panel asks for
 * into application tasks. An update gets a context of pointers into App, changes state through it
 * and leaves requests in it. Once it returns, its task is mapped to application messages and the
 * requests are carried out in their order. The drawing side builds its input from the same App
 * fields, and the focus lookup goes through that input too.
 */
#include "desktop/app/panel_glue.h"

#include "desktop/app/editor_link.h"
#include "desktop/app/job_tracking.h"
#include "desktop/app/update.h"
#include "desktop/app/wheel_gesture.h"
#include "desktop/ui/task_convert.h"

namespace quorvanta::desktop::app {
namespace {

// The context borrows from app and from the caller's appearance variable, so both must outlive it.
panel::PanelContext context_of(App& app, std::uint8_t& appearance) {
  panel::PanelContext ctx;
  ctx.registry = app.wheel.inputs;
  ctx.engines = app.engines ? app.engines : app.wheel.engines;
  // With no registry in either place, the built-in one is made and kept in app.wheel.engines, so
  // later calls and app_panel_view_input find that same registry.
  if (!ctx.engines) {
    ctx.engines = std::make_shared<const core::EngineRegistry>(core::builtin_engine_registry());
    app.wheel.engines = ctx.engines;
  }
  ctx.runtime = app.job_runtime;
  ctx.job_list = &app.job_list;
  ctx.retry_plans = &app.retry_plans;
  ctx.submitting = &app.panel_submitting;
  ctx.pending_operation = &app.pending_operation;
  ctx.queued_selection = &app.queued_selection;
  ctx.recipe_stars = &app.prefs.recipe_stars;
  ctx.appearance = &appearance;
  ctx.shutting_down = app.shutting_down;
  ctx.learned = app.prefs.most_used_first ? &app.prefs.learned_order : nullptr;
  ctx.dialogs = app.dialogs;
  // The callback reads App when it is called, not when it is made, so the focus list matches the
  // view as it would be built at that moment.
  const App* whole = &app;
  ctx.focus_targets = [whole](const panel::PanelState&) {
    const look::Theme theme = app_palette(static_cast<std::uint8_t>(whole->prefs.appearance), whole->system_theme);
    return panel::panel_view(app_panel_view_input(*whole, theme)).focus;
  };
  return ctx;
}

AppTask show_main_window(App& app) {
  if (app.main_window) return AppTask::focus_window(*app.main_window);
  const WindowId id = WindowId::unique();
  // Stored before the window has opened, so a second request in the meantime focuses this id
  // instead of opening another window.
  app.main_window = id;
  return AppTask::open_window(id, main_window_settings(), nullptr);
}

AppTask carry_out(App& app, panel::Request request) {
  namespace rq = panel::request;
  return std::visit(
      [&](auto&& r) -> AppTask {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, rq::OpenSettings>) {
          return settings_window_open(app);
        } else if constexpr (std::is_same_v<T, rq::RevealPath>) {
          return app_reveal_paths(app, {r.path});
        } else if constexpr (std::is_same_v<T, rq::CancelJob>) {
          return app_cancel_job(app, r.job);
        } else if constexpr (std::is_same_v<T, rq::ClearFinished>) {
          // While panel_submitting is set, the request is dropped whole: notes and finished jobs
          // both stay.
          if (app.panel_submitting) return AppTask::none();
          app.panel.notes.clear();
          return app_clear_finished(app);
        } else if constexpr (std::is_same_v<T, rq::DismissNote>) {
          std::erase(app.panel.notes, r.text);
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, rq::ForgetJob>) {
          // The row leaves the job list first, then the pool is told to forget a job the list no
          // longer shows.
          jobs::jobs_remove_finished_job(app.job_list, r.job);
          return app_forget_job(app, r.job);
        } else if constexpr (std::is_same_v<T, rq::OpenRoute>) {
          return open_operation_route(app, r.code, r.operation, std::move(r.paths));
        } else if constexpr (std::is_same_v<T, rq::OpenRecipe>) {
          const auto catalog = core::recipe_catalog();
          const core::Recipe* recipe = catalog ? (*catalog)->find(r.recipe) : nullptr;
          // A catalog that failed to load, an unknown recipe and a recipe without an operation all
          // end here, with no editor opened.
          if (recipe == nullptr || recipe->operation == nullptr) return AppTask::none();
          return app_open_recipe_editor(
              app, *recipe, r.paths,
              editor::EditorPlanContext{r.output.output_folder, r.output.limits,
                                        r.output.collision_style == 1 ? core::CollisionStyle::ParenNumber
                                                                      : core::CollisionStyle::SpaceNumber});
        } else if constexpr (std::is_same_v<T, rq::OpenMetadataEditor>) {
          editor::EditorPlanContext plan{r.output.output_folder, r.output.limits,
                                         static_cast<core::CollisionStyle>(r.output.collision_style)};
          return app_open_metadata_editor(app, r.operation, r.paths, std::move(plan));
        } else if constexpr (std::is_same_v<T, rq::HudNotice>) {
          wheel_action_error_text(app.hud, std::move(r.text));
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, rq::ShowWindow>) {
          return show_main_window(app);
        }
      },
      std::move(request));
}

// The panel's task with its messages mapped in; a submitted run goes the
// application's way, so its jobs are tracked.
AppTask map_in(panel::PanelTask task) {
  return ui::convert_task<Message>(std::move(task), [](panel::Message m) -> Message {
    if (auto* submitted = std::get_if<panel::msg::RunSubmitted>(&m.variant())) {
      // The empty anchor and the false flag mark a batch that came neither from a known place on
      // screen nor from the wheel.
      return msg::SubmitResultRouted{std::nullopt, std::move(submitted->result), false};
    }
    return msg::Panel{std::move(m)};
  });
}

// Runs one panel call with a fresh context. Appearance travels as a local number because the
// context wants a std::uint8_t pointer while the preference is an enum; it is written back after
// the call, so a change f makes to app.prefs.appearance directly would be overwritten.
template <class F>
AppTask with_context(App& app, F f) {
  std::uint8_t appearance = static_cast<std::uint8_t>(app.prefs.appearance);
  panel::PanelContext ctx = context_of(app, appearance);
  AppTask task = map_in(f(ctx));
  app.prefs.appearance = static_cast<persist::Appearance>(appearance);
  // Requests run after the write-back, so they see the new appearance, and after f has returned,
  // so they do not change App in the middle of a panel update.
  for (panel::Request& request : ctx.requests) task.append(carry_out(app, std::move(request)));
  return task;
}

}  // namespace

AppTask app_panel_update(App& app, panel::Message message) {
  return with_context(app, [&](panel::PanelContext& ctx) {
    return panel::panel_update(app.panel, ctx, std::move(message));
  });
}

AppTask app_panel_set_inputs(App& app, std::vector<Path> paths, std::optional<std::string> operation) {
  return with_context(app, [&](panel::PanelContext& ctx) {
    panel::PanelTask task = panel::panel_set_inputs(app.panel, ctx, std::move(paths));
    // Set after panel_set_inputs, which can reach the same field through the context, so the
    // caller's operation is the one that stays; passing none replaces an earlier pending one.
    app.pending_operation = std::move(operation);
    return task;
  });
}

AppTask app_panel_inputs_reread(App& app, const std::vector<jobs::InputId>& ids) {
  if (ids.empty()) return AppTask::none();
  return with_context(app, [&](panel::PanelContext& ctx) { return panel::panel_inputs_reread(app.panel, ctx, ids); });
}

void app_panel_refresh_offers(App& app) {
  std::uint8_t appearance = static_cast<std::uint8_t>(app.prefs.appearance);
  // The context is const, so this call queues no requests, and the local appearance is not copied
  // back.
  const panel::PanelContext ctx = context_of(app, appearance);
  panel::panel_refresh_offered_operations(app.panel, ctx);
}

// The input holds raw pointers into app and its registries, so it is good for one use while app
// stays unchanged. The engines pointer can be null here, since a const App cannot be given the
// built-in registry.
panel::PanelViewInput app_panel_view_input(const App& app, const look::Theme& theme) {
  panel::PanelViewInput in;
  in.state = &app.panel;
  in.registry = app.wheel.inputs.get();
  in.engines = app.engines ? app.engines.get() : app.wheel.engines.get();
  in.job_list = &app.job_list;
  in.retry_plans = &app.retry_plans;
  in.recipe_stars = &app.prefs.recipe_stars;
  in.theme = theme;
  in.submitting = app.panel_submitting;
  in.shutting_down = app.shutting_down;
  in.gestures_available = app.gestures_available;
  // Without a main window, or before its size is known, window_width keeps its default.
  if (app.main_window) {
    if (const auto size = window_size(app, *app.main_window)) in.window_width = size->width;
  }
  in.tap_mode = app.prefs.trigger_mode == persist::TriggerMode::Tap;
  const std::optional<core::WheelRing> key_rings[] = {app.prefs.keys.shift, app.prefs.keys.command, app.prefs.keys.control};
  // The index follows the array: 0 shift, 1 command, 2 control. The first match wins, so with
  // Convert on both command and control the result is 1; with no match convert_key keeps its
  // default.
  for (std::uint8_t i = 0; i < 3; ++i) {
    if (key_rings[i] == core::WheelRing::Convert) {
      in.convert_key = i;
      break;
    }
  }
  return in;
}

}  // namespace quorvanta::desktop::app
