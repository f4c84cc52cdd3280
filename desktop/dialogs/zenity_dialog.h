// The zenity program as the dialog facility: its arguments for a request, and
// reading its answer so that no file name is ever split into other paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/dialogs/dialog_request.h"

namespace quorvanta::desktop::dialogs {

// zenity's arguments (after the program name) for a request.
std::vector<std::string> zenity_arguments(const DialogRequest& request);

// The chosen paths of zenity's output. Each must exist as a whole; an answer
// that could be read in more than one way counts as cancelled.
std::optional<std::vector<std::filesystem::path>> parse_zenity_answer(const DialogRequest& request,
                                                                     std::string_view output);

// Runs zenity and waits for the user's answer: nothing when zenity is not
// installed or failed to show its dialog (it answers 1 for Cancel).
std::optional<DialogAnswer> zenity_dialog(const DialogRequest& request);

}  // namespace quorvanta::desktop::dialogs
