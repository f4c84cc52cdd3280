// What the desktop asks its file and folder dialogs: a title, named filters
// and whether one file, several files, one folder or a name to save under is
// wanted (with a suggested file name). No starting folder or parent window
// is set.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::desktop::dialogs {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  bool operator==(const DialogFilter&) const = default;
};

enum class DialogKind { OneFile, ManyFiles, Folder, Save };

struct DialogRequest {
  std::string title;
  std::vector<DialogFilter> filters;
  DialogKind kind = DialogKind::OneFile;
  std::string suggested_name = {};  // Save: the name the dialog starts with
};

// The extensions of the main window's "Images" filter: jpg, jpeg, png,
// webp, tif, tiff, bmp, jxl.
std::vector<std::string> image_filter_extensions();
// Adds the filter "Images" for the extensions (the main window's by default).
void file_dialog_add_image_filter(DialogRequest& request,
                                  std::vector<std::string> extensions = image_filter_extensions());

// What one dialog facility answered: nothing when it could not show a
// dialog (the next facility is then tried); otherwise the chosen paths, or
// none when the user cancelled.
struct DialogAnswer {
  std::optional<std::vector<std::filesystem::path>> chosen;
};

// Shows one dialog and waits for it on the calling thread: the chosen paths
// in the dialog's order, or nothing when the user cancelled or no dialog
// could be shown.
using DialogFacility = std::function<std::optional<std::vector<std::filesystem::path>>(const DialogRequest&)>;

// The desktop's file-chooser portal; zenity when no portal answers; the
// toolkit's own file dialog when neither could be shown, so a chooser
// always opens.
DialogFacility default_dialog_facility();

}  // namespace quorvanta::desktop::dialogs
