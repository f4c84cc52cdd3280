// The shelf window's view: a header with the title, the count and the
// controls, the item rows (or an empty-state message), and a footer with the
// actions for the selected items. Pure function of the state; interface
// thread.
#pragma once

#include <string>

#include "desktop/look/palette.h"
#include "desktop/shelf_view/shelf_state.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::shelf {

ui::Element<Message> shelf_view(const ShelfState& state, const look::Theme& theme);

// The two lines of an item row: its file name fitted to the row, and its
// folder's name ("/" for the root) or "Missing · " and that name.
std::string shelf_item_title(const Path& path);
std::string shelf_item_detail(const ShelfItem& item);

}  // namespace quorvanta::desktop::shelf
