// The shelf's update: adding files, the item refresh, selection, focus and
// keys, drops on the window, the window's life and the controls' actions.
// Each operation changes the state and returns the task the interface loop
// runs; what the rest of the application must do (open files in the main
// window, reveal them, play drop feedback, show a sentence) is left in
// `state.requests`. Interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "desktop/shelf_view/shelf_placement.h"
#include "desktop/shelf_view/shelf_state.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::shelf {

inline constexpr int kOpenWidth = 280;
inline constexpr int kOpenHeight = 300;

// Adds the files that are not on the shelf yet and shows the shelf.
ShelfTask shelf_add_files(ShelfState& state, const std::vector<Path>& paths);

ShelfTask shelf_update(ShelfState& state, Message message);

// A key pressed in the shelf window; the modifiers are stored first.
ShelfTask shelf_keyboard(ShelfState& state, const ui::Key& key, std::uint32_t modifiers);

// Hovered, dropped and left file-drag events of the shelf window.
ShelfTask shelf_drop_files(ShelfState& state, const ui::WindowEvent& event);

// The shelf window's events as the toolkit reports them.
ShelfTask shelf_window_event(ShelfState& state, const ui::WindowEvent& event);

ShelfTask shelf_close_window(ShelfState& state);
// The window gained the focus: refresh the items and re-place the window.
ShelfTask shelf_refresh(ShelfState& state);
ShelfTask shelf_start_refresh(ShelfState& state);

void shelf_select_item(ShelfState& state, std::size_t index);
ShelfTask shelf_remove_selected(ShelfState& state);
ShelfTask shelf_clear(ShelfState& state);

// The settings of the shelf window.
ui::WindowSettings shelf_window_settings(int width, int height, bool visible);

}  // namespace quorvanta::desktop::shelf
