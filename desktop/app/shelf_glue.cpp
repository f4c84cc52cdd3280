/*
 * Runs the shelf's own update functions and connects them to the application. Every entry point
 * first lets the shelf change app.shelf, then passes the returned task to carry_out, which
 * converts it to application messages and serves the requests the shelf left in its state.
 */
#include "desktop/app/shelf_glue.h"

#include <utility>

#include "desktop/app/job_tracking.h"
#include "desktop/app/panel_glue.h"
#include "desktop/app/update.h"
#include "desktop/app/wheel_gesture.h"
#include "desktop/shelf_view/shelf_update.h"
#include "desktop/ui/task_convert.h"

namespace quorvanta::desktop::app {
namespace {

// The main window takes the shelf's files as its new inputs.
AppTask open_in_main_window(App& app, std::vector<Path> paths) {
  return app_panel_set_inputs(app, std::move(paths), std::nullopt);
}

AppTask carry_out(App& app, shelf::ShelfTask task) {
  // The window id is mirrored on each pass because the application routes window events and keys
  // by app.shelf_window.
  app.shelf_window = app.shelf.window;
  AppTask out = ui::convert_task<Message>(std::move(task), [](shelf::Message m) { return Message(msg::Shelf{std::move(m)}); });
  // Swapped for an empty set, so a request is carried out once and not again on the next shelf
  // message.
  shelf::ShelfRequests asked = std::exchange(app.shelf.requests, {});
  if (asked.drop_feedback) app_queue_drop_feedback(app);
  // The shelf's own task comes first, and what the main window and the reveal return is appended
  // to it.
  if (asked.open_in_app) out.append(open_in_main_window(app, std::move(*asked.open_in_app)));
  if (!asked.reveal.empty()) out.append(app_reveal_paths(app, std::move(asked.reveal)));
  for (std::string& notice : asked.notices) wheel_action_error_text(app.hud, std::move(notice));
  return out;
}

}  // namespace

AppTask app_shelf_add_files(App& app, const std::vector<Path>& paths) {
  return carry_out(app, shelf::shelf_add_files(app.shelf, paths));
}

AppTask app_shelf_message(App& app, ShelfMessage message) {
  return carry_out(app, shelf::shelf_update(app.shelf, std::move(message)));
}

AppTask app_shelf_window_event(App& app, const WindowEvent& event) {
  return carry_out(app, shelf::shelf_window_event(app.shelf, event));
}

AppTask app_shelf_key(App& app, const Key& key, std::uint32_t modifiers) {
  return carry_out(app, shelf::shelf_keyboard(app.shelf, key, modifiers));
}

}  // namespace quorvanta::desktop::app
