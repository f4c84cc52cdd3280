// The steps the file actions run on their selected inputs: whether an input
// still has the kind it had when selected, which files go to the clipboard,
// paths as clipboard text, and the folders terminals open in.
//
// Stateless; run on the calling pool worker.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::actions {

inline constexpr std::size_t kTerminalFolderLimit = 4;

// Passes when the input is still a regular file or a folder as selected.
// With `allow_links` a selected link may point at either.
core::Result<void> check_selected_source(const core::IntakeRecord& input, bool allow_links);

// The inputs whose kind is unchanged, in selection order; a note for each
// other one.
std::vector<std::filesystem::path> clipboard_file_list(const std::vector<core::IntakeRecord>& inputs,
                                                       core::JobContext& context);

// One text per path, refusing a path that is not UTF-8.
core::Result<std::vector<std::string>> clipboard_path_texts(const std::vector<std::filesystem::path>& paths);

// At most four distinct canonical folders: selected folders themselves,
// selected files' parents.
core::Result<std::vector<std::filesystem::path>> resolve_terminal_folders(const core::PlannedJob& job);

}  // namespace quorvanta::engines::actions
