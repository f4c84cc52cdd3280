// Opening and writing a package in either form: a folder or a ZIP file.
// Stateless; safe on any thread.
#pragma once

#include <filesystem>
#include <vector>

#include "pages-codec/package/package.h"

namespace quorvanta::pages_codec {

// A folder at `path` (links followed for the path itself) is read as a
// package folder, anything else is read whole and parsed as a ZIP file.
IworkResult<IworkPackage> iwork_open_package(const std::filesystem::path& path);

// Writes the entries at `destination` as a package folder when `as_directory`
// is set, else as a ZIP file.
IworkResult<void> iwork_write_package(const std::vector<IworkPackageEntry>& entries,
                                      const std::filesystem::path& destination, bool as_directory);

}  // namespace quorvanta::pages_codec
