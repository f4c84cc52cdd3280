// A package held as a ZIP file: read from its bytes in memory, written as
// stored members. Stateless; safe on any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "pages-codec/package/package.h"

namespace quorvanta::pages_codec {

// Every member in archive order with its whole content; folder members
// ("name/") come back with empty data. Stored and DEFLATE members and ZIP64
// fields are read; encrypted members and other methods fail with Zip. No
// limit on member counts or sizes: callers bound the input first.
IworkResult<IworkPackage> iwork_read_package_zip(std::string_view bytes);

// Writes the entries as a ZIP file at `destination` (created or truncated):
// each path as it stands, stored, dated 1980-01-01 00:00:00, mode 0644, with
// ZIP64 size fields in every local header.
IworkResult<void> iwork_write_package_zip(const std::vector<IworkPackageEntry>& entries,
                                          const std::filesystem::path& destination);

// The same archive in memory.
IworkResult<std::string> iwork_package_zip_bytes(const std::vector<IworkPackageEntry>& entries);

}  // namespace quorvanta::pages_codec
