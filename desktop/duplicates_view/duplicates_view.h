// The duplicates window's view: the top panel with progress, results and
// notices; the sidebar of groups; the photo grid or the side-by-side
// comparison; the bottom bar and the confirmation over everything. Pure
// functions of the window's state; interface thread.
#pragma once

#include <optional>
#include <string>

#include "desktop/duplicates/duplicates_message.h"
#include "desktop/duplicates/duplicates_state.h"
#include "desktop/duplicates/duplicates_update.h"
#include "desktop/look/palette.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::duplicates {

using E = ui::Element<Message>;

inline constexpr float kSidebarWidth = 300;
inline constexpr float kDefaultWidth = 1000;

// The whole window for its inner width in logical pixels.
E duplicates_view(const DuplicatesWindow& window, const look::Theme& theme, float width = kDefaultWidth);

// A message panel (the scan's error, the empty group view): an optional
// alert icon, the title and "Close".
E duplicates_header_panel(const look::Theme& theme, std::string title, bool with_icon);
// The sidebar: the group list with its selection buttons.
E duplicates_selection_summary(const DuplicatesWindow& window, const look::Theme& theme);
// The group view: the photo grid of the current group, or the comparison.
E duplicates_compare_view(const DuplicatesWindow& window, const look::Theme& theme, float width);
// A square tile of the photo's preview, `side` px.
E duplicates_thumbnail_view(const DuplicatesWindow& window, const look::Theme& theme, const Path& path, float side);

// A check box's message: the path the view captured for the box and its new
// state.
Message duplicates_check_toggle_message(const std::string& captured, bool on);

// The grid's columns and card width for the group view's width.
struct GridGeometry {
  int columns = 1;
  float card_width = 180;
};
GridGeometry duplicates_grid_geometry(float width);

// "Very similar" or "Similar" for a look-alike's card.
std::string duplicates_similarity_label(const dl::DuplicateGroup& group, const dl::DuplicatePhoto& photo);

// The zoom button's label: "Fit" at 1.0, else "{Z} %".
std::string duplicates_zoom_label(float zoom);

}  // namespace quorvanta::desktop::duplicates
