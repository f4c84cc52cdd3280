// Removal of a job's own staged entry through a handle of the folder it was
// made in, so that the entry goes wherever that folder has been renamed or
// moved meanwhile: a path would name whatever stands at the old place now.
//
// Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "platform/files/unique_fd.h"

namespace quorvanta::core {

// A handle of `folder` that names it wherever it goes (O_PATH, no reading);
// an invalid handle when it cannot be opened.
platform::UniqueFd open_staging_folder_handle(const std::filesystem::path& folder);

// Removes the entry `name` of the folder `folder_fd` refers to: a file or a
// link itself, or a folder with everything below it. Links are never
// followed; failures are ignored (what cannot go stays).
void remove_staged_entry_at(int folder_fd, const std::string& name);

// The same by the handle when there is one, else by `path`.
void remove_staged_entry(const platform::UniqueFd& folder, const std::filesystem::path& path);

}  // namespace quorvanta::core
