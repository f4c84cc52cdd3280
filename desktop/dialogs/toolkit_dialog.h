// The toolkit's own file dialog, the chooser of last resort: it opens on
// any session, with or without a portal or zenity. It is shown on the
// interface thread (the toolkit's widgets live there); a caller on another
// thread waits while it is open.
#pragma once

#include <QStringList>

#include <filesystem>
#include <optional>
#include <vector>

#include "desktop/dialogs/dialog_request.h"

namespace quorvanta::desktop::dialogs {

// The dialog's name filters for a request: "Images (*.jpg *.png)" and so on.
QStringList toolkit_name_filters(const DialogRequest& request);

// Shows the dialog; the chosen paths, or none when it was closed without a
// choice or no application is running to show it.
std::optional<std::vector<std::filesystem::path>> toolkit_dialog(const DialogRequest& request);

}  // namespace quorvanta::desktop::dialogs
