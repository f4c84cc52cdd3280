// Where an item goes in the Trash: the home data folder, the choice between
// the home Trash and a volume's Trash, the private-folder test, and making
// the Trash folders.
//
// Stateless; thread-safe. Paths are absolute.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/files/io_result.h"

namespace quorvanta::platform {

// The canonical absolute form of an existing path (links resolved).
IoResult<std::filesystem::path> trash_resolve_path(const std::filesystem::path& path);

// XDG_DATA_HOME when set, non-empty and absolute; else HOME/.local/share;
// nothing without HOME.
std::optional<std::filesystem::path> trash_home_data_dir();

struct TrashLocation {
  std::filesystem::path trash;               // holds `files` and `info`
  std::optional<std::filesystem::path> top;  // the volume's mount point, for a volume Trash
};

// The Trash folder for `source`, given the home data folder.
IoResult<TrashLocation> trash_select_directory(const std::filesystem::path& source,
                                               const std::filesystem::path& home_data);

// The nearest ancestor of `path` (itself included) that exists, looked at
// without following links; it must be a real folder.
IoResult<std::filesystem::path> trash_nearest_existing_ancestor(const std::filesystem::path& path);

// Whether two existing folders lie on the same volume (device, then mount id).
IoResult<bool> trash_same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

// Passes when `path` does not exist, or is a real folder owned by the real
// user with no group or other permission bits.
IoResult<void> trash_check_private_directory(const std::filesystem::path& path);

// Makes sure the Trash folder and its `files` and `info` exist as private
// folders (for the home Trash, the home data folder first).
IoResult<void> trash_prepare(const TrashLocation& location, const std::filesystem::path& home_data);

}  // namespace quorvanta::platform
