// Opening duplicates windows and what each message does to one: the groups,
// pages, selection and comparison, the scan's, moves' and put backs' events,
// the Trash check and saving the list. Runs on the interface thread; the
// work it starts comes back as messages.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "desktop/duplicates/duplicates_workers.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::duplicates {

using Windows = std::map<ui::WindowId, DuplicatesWindow>;

// The confirmation's "Move to Trash", which takes the focus when it opens.
inline constexpr std::string_view kConfirmTrashWidget = "duplicates-confirm-trash";

// 1000 × 700, at least 800 × 560.
ui::WindowSettings duplicates_window_settings();

// A new window for the selection, scanning from scratch: its id and the
// tasks that open it and start the scan; nothing for an empty selection.
struct OpenedWindow {
  std::optional<ui::WindowId> id;
  Task task;
};
OpenedWindow duplicates_open_window(Windows& windows, std::vector<Path> selection, const Services& services);

// The message for the window `id`; a message for a window that is gone is
// dropped.
Task duplicates_update(Windows& windows, ui::WindowId id, Message message, const Services& services);

// "Duplicates · {n} folders" while folders are scanned, else the photos.
std::string duplicates_title(const DuplicatesWindow& window);

// Whether a move to the Trash may start now: idle, something selected and a
// selected path the Trash check allows.
bool duplicates_can_move_to_trash(const DuplicatesWindow& window);

// Starts a thumbnail batch for the current page or the comparison: the old
// batch is canceled and the thumbnails are cleared.
Task duplicates_reload_thumbnails(DuplicatesWindow& window, ui::WindowId id, const Services& services);

}  // namespace quorvanta::desktop::duplicates
