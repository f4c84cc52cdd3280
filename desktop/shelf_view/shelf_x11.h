// The shelf's window tasks, run on the interface thread with the window's
// native handle: its scale factor, its monitor's size, its frame as the X
// server sees it, and the X11 placement that moves and sizes it in one
// configure request. Each answers a shelf message (or nothing).
#pragma once

#include "desktop/shelf_view/shelf_message.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::shelf {

// The scale of the monitor that holds the window (on X11 by the platform
// layer's rules), answered as ScaleFactor with `reason`.
ui::Task<Message> shelf_scale_query(ui::WindowId window, PlacementReason reason);

// The size of the window's monitor, answered as MonitorSize.
ui::Task<Message> shelf_monitor_size_query(ui::WindowId window);

// The window's frame in logical pixels, answered as Frame with `reason`.
ui::Task<Message> shelf_frame_query(ui::WindowId window, double scale, PlacementReason reason);

// Moves and sizes the window to `frame`; after the first placement the
// outcome is answered as Placed; later ones answer nothing.
ui::Task<Message> shelf_x11_place(ui::WindowId window, const ShelfRect& frame, double scale, bool first);

// Starts a drag of the files out of the shelf window: on X11 an XDND drag
// offering the file list as URIs, as files to copy and as the paths' text
// (the forms a Ctrl+C offers), so they land in a file manager, an upload
// field or a mail composer. Elsewhere the list is released at once.
ui::Task<Message> shelf_drag_out(ui::WindowId window, std::vector<std::filesystem::path> paths);

// Whether rows may start a drag of files out of the shelf: on X11.
bool shelf_drag_out_available();
// How far the pointer moves with the button held before a row's press
// becomes a drag: more than 4 px, and at least the desktop's own drag
// distance, so a click that wobbles a little still selects.
double shelf_drag_out_threshold();

}  // namespace quorvanta::desktop::shelf
