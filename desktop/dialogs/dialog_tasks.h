// The dialog tasks of the main window and the settings window. Each shows
// one dialog on a background thread (the portal or zenity waits there) and
// turns the answer into one message, so the interface loop never waits.
// A dialog that cannot be shown, or is closed without a choice, answers none
// (or an empty list); these tasks show no text of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/background/background_task.h"
#include "desktop/dialogs/dialog_request.h"

namespace quorvanta::desktop::dialogs {

inline constexpr std::string_view kChooseFilesTitle = "Choose files for Quorvanta";
inline constexpr std::string_view kChooseImageTitle = "Choose image";
inline constexpr std::string_view kChooseOutputFolderTitle = "Choose output folder";
inline constexpr std::string_view kChooseResultsFolderTitle = "Choose wheel results folder";
inline constexpr std::string_view kChooseMoveFolderTitle = "Choose where to move";

using Paths = std::vector<std::filesystem::path>;
using MaybePath = std::optional<std::filesystem::path>;

namespace detail {

template <class Msg, class T>
ui::Task<Msg> dialog_task(std::string label, DialogFacility facility, DialogRequest request,
                          std::function<T(std::optional<Paths>)> answer, std::function<Msg(T)> to_message) {
  return background::run_background_task<T, Msg>(
      std::move(label),
      [facility = std::move(facility), request = std::move(request), answer]() -> background::TaskResult<T> {
        return answer(facility ? facility(request) : std::nullopt);
      },
      [to_message, answer](background::TaskResult<T> result) -> Msg {
        return to_message(result ? std::move(*result) : answer(std::nullopt));
      });
}

inline MaybePath first(std::optional<Paths> paths) {
  if (!paths || paths->empty()) return std::nullopt;
  return paths->front();
}

}  // namespace detail

// Several files; the chosen paths in the dialog's order, empty when cancelled.
template <class Msg>
ui::Task<Msg> choose_files_task(DialogFacility facility, std::function<Msg(Paths)> to_message) {
  DialogRequest request{std::string(kChooseFilesTitle), {}, DialogKind::ManyFiles};
  return detail::dialog_task<Msg, Paths>(
      "choose files", std::move(facility), std::move(request),
      [](std::optional<Paths> paths) { return paths.value_or(Paths{}); }, std::move(to_message));
}

// One image; the requester's context comes back unchanged with the answer.
// The title and the extensions of its "Images" filter are the caller's.
template <class Msg, class Context>
ui::Task<Msg> choose_image_task(DialogFacility facility, Context context,
                                std::function<Msg(MaybePath, Context)> to_message,
                                std::string title = std::string(kChooseImageTitle),
                                std::vector<std::string> extensions = image_filter_extensions()) {
  DialogRequest request{std::move(title), {}, DialogKind::OneFile};
  file_dialog_add_image_filter(request, std::move(extensions));
  return detail::dialog_task<Msg, MaybePath>(
      "choose image", std::move(facility), std::move(request), detail::first,
      std::function<Msg(MaybePath)>([to_message = std::move(to_message), context](MaybePath path) {
        return to_message(std::move(path), context);
      }));
}

template <class Msg>
ui::Task<Msg> choose_output_folder_task(DialogFacility facility, std::function<Msg(MaybePath)> to_message) {
  DialogRequest request{std::string(kChooseOutputFolderTitle), {}, DialogKind::Folder};
  return detail::dialog_task<Msg, MaybePath>("choose output folder", std::move(facility), std::move(request),
                                             detail::first, std::move(to_message));
}

template <class Msg>
ui::Task<Msg> choose_results_folder_task(DialogFacility facility, std::function<Msg(MaybePath)> to_message) {
  DialogRequest request{std::string(kChooseResultsFolderTitle), {}, DialogKind::Folder};
  return detail::dialog_task<Msg, MaybePath>("choose wheel results folder", std::move(facility),
                                             std::move(request), detail::first, std::move(to_message));
}

// The folder that files dropped on the wheel's Move are moved into.
template <class Msg>
ui::Task<Msg> choose_move_folder_task(DialogFacility facility, std::function<Msg(MaybePath)> to_message) {
  DialogRequest request{std::string(kChooseMoveFolderTitle), {}, DialogKind::Folder};
  return detail::dialog_task<Msg, MaybePath>("choose move folder", std::move(facility), std::move(request),
                                             detail::first, std::move(to_message));
}

// One folder, under the caller's title.
template <class Msg>
ui::Task<Msg> choose_folder_task(DialogFacility facility, std::string title, std::function<Msg(MaybePath)> to_message) {
  DialogRequest request{std::move(title), {}, DialogKind::Folder};
  return detail::dialog_task<Msg, MaybePath>("choose folder", std::move(facility), std::move(request), detail::first,
                                             std::move(to_message));
}

// The save dialog's request: no title, no filter, the suggested name.
inline DialogRequest save_file_request(std::string suggested_name) {
  DialogRequest request{{}, {}, DialogKind::Save};
  request.suggested_name = std::move(suggested_name);
  return request;
}

}  // namespace quorvanta::desktop::dialogs
