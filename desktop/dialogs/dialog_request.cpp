/*
 * Puts together the image filter and a chooser that tries three dialog facilities in turn.
 */
#include "desktop/dialogs/dialog_request.h"

#include "desktop/dialogs/portal_dialog.h"
#include "desktop/dialogs/toolkit_dialog.h"
#include "desktop/dialogs/zenity_dialog.h"

namespace quorvanta::desktop::dialogs {

std::vector<std::string> image_filter_extensions() {
  return {"jpg", "jpeg", "png", "webp", "tif", "tiff", "bmp", "jxl"};
}

void file_dialog_add_image_filter(DialogRequest& request, std::vector<std::string> extensions) {
  request.filters.push_back({"Images", std::move(extensions)});
}

DialogFacility default_dialog_facility() {
  return [](const DialogRequest& request) -> std::optional<std::vector<std::filesystem::path>> {
    // An engaged answer ends the search even when its chosen paths are none, so cancelling the
    // portal's dialog does not open zenity's next.
    if (auto answer = portal_dialog(request)) return answer->chosen;
    if (auto answer = zenity_dialog(request)) return answer->chosen;
    return toolkit_dialog(request);
  };
}

}  // namespace quorvanta::desktop::dialogs
