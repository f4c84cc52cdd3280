// The wheel drop that editor-preview replays inside the application: the
// gesture messages a drag of `files` onto the operation's slot produces
// (start, the modifier of the wheel that offers it, the files, a dwell on
// More for every page before it, the drop), handled by the application's
// own update. The wheel's background work runs in place; the wheel
// window's show and hide calls are skipped (the preview has no wheel
// window). What is left for the interface loop (the editor's window and its
// background work) is returned.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/wheel_gesture.h"

namespace quorvanta::desktop::app::testing {

std::expected<AppTask, std::string> replay_wheel_drop(App& app, std::string_view operation,
                                                      const std::vector<Path>& files);

}  // namespace quorvanta::desktop::app::testing
