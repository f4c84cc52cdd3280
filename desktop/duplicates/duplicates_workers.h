// The duplicates window's background work as tasks: the scan, moves and put
// backs on detached `quorvanta-duplicates` threads, the list on a
// `quorvanta-duplicate-list` thread after the save dialog, the Trash check
// and the folder dialog on the background runner. Each task reports to the
// window through the services' post; none touches the window's state.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "desktop/dialogs/dialog_request.h"
#include "desktop/duplicates/duplicates_message.h"
#include "desktop/duplicates/duplicates_moves.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::duplicates {

using Task = ui::Task<Message>;

// What the window's work needs from the application: a way to send this
// window's messages from any thread, and the dialogs.
struct Services {
  std::function<bool(ui::WindowId, Message)> post;
  dialogs::DialogFacility dialogs;
};

inline constexpr std::string_view kWorkerThread = "quorvanta-duplicates";
inline constexpr std::string_view kListThread = "quorvanta-duplicate-list";
inline constexpr std::string_view kMoveFolderTitle = "Move to folder";

// The scan of the selection with the window's cancel flag.
Task duplicates_scan_thread(const Services& services, ui::WindowId window, std::vector<Path> selection,
                            core::CancelFlag cancel);
// Moves the selected copies of the scan into the Trash (no folder) or a folder.
Task duplicates_move_thread(const Services& services, ui::WindowId window,
                            std::shared_ptr<const dl::DuplicateScanResult> scan, std::set<Path> selected,
                            std::optional<Path> folder, core::CancelFlag cancel);
Task duplicates_put_back_thread(const Services& services, ui::WindowId window, std::vector<PutBackItem> items,
                                core::CancelFlag cancel);
// The save dialog, then the list written on its own thread.
Task duplicates_save_list_thread(const Services& services, std::shared_ptr<const dl::DuplicateScanResult> scan,
                                 std::vector<MoveOutcome> outcomes);
// Why each path cannot go to the Trash (none: it can), as request `request`.
Task duplicates_trash_check(std::vector<Path> paths, std::uint64_t request);
Task duplicates_choose_folder(const Services& services);

}  // namespace quorvanta::desktop::duplicates
