// Writing a list file carefully: the bytes are staged in a private temporary
// file in the target folder, synced and read back, and only then given their
// final name, never replacing an existing entry. The duplicates window saves
// under the first free "name 2.csv" variant; the command line refuses a
// taken name. Where the folder's file system refuses the no-replace rename,
// the bytes are copied into a newly created file instead, synced and read
// back; a candidate made by that fallback is removed again when a later step
// of it fails. Stateless; callable from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/job/planned_job.h"

namespace quorvanta::duplicates {

// How a taken name is met: the next numbered candidate, or a refusal.
enum class StagedNaming : std::uint8_t { FreeVariant, RefuseTaken };

// Stages `bytes` in `folder`, checks them and publishes them as `file_name`
// (or its free variant). The published path, or the first failure; no
// temporary stays behind either way.
core::Result<std::filesystem::path> write_staged_file(const std::filesystem::path& folder,
                                                      const std::filesystem::path& file_name,
                                                      std::string_view bytes, StagedNaming naming);

// The read-back rule for an open file positioned at its start: exactly
// `expected`, else "check saved list" / "contents differ".
core::Result<void> check_saved_list(std::string_view expected, int fd, const std::filesystem::path& path);

}  // namespace quorvanta::duplicates
