// A package held as a folder: read, written in place, and cleared of stale
// codec-owned files.
//
// Below the package root no symbolic link is ever followed: reading skips
// links, writing reaches every parent folder and file component by component
// through identity-checked routes, so a link inside the destination (at Index
// or Data, say) fails the write instead of leading it elsewhere. Walks enter
// at most kIworkMaxPackageLevel levels. Stateless; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pages-codec/package/package.h"
#include "platform/files/route.h"

namespace quorvanta::pages_codec {

// Appends the regular files below `directory`, paths prefixed with `prefix`
// (empty, or ending with '/'); ".DS_Store" and everything that is not a
// regular file or a folder are skipped. A folder deeper than level 8 fails
// with Invalid "package directory nests more than 8 levels deep at {prefix}".
IworkResult<void> iwork_read_package_dir(const platform::DirectoryRoute& directory,
                                         std::string_view prefix, int level,
                                         std::vector<IworkPackageEntry>& entries);

// Whether `directory` holds a package: a folder "Index" and a regular file
// "Metadata/Properties.plist" (links followed). Any failure answers false.
bool iwork_package_has_index(const std::filesystem::path& directory);

// The regular files below `directory` except ".DS_Store", to level 8; never fails.
void iwork_list_package_files(const platform::DirectoryRoute& directory, std::string_view prefix,
                              int level, std::vector<std::string>& paths);

// Writes one file at `target`, first removing a folder (with everything in
// it) or any other non-regular entry that stands there; a link is replaced
// itself, never followed. Fails with Io.
IworkResult<void> iwork_write_package_file(const platform::EntryRoute& target,
                                           std::string_view bytes);

// Removes the empty folders below `directory` (to level 8, plus empty folders
// at level 9), never files and never `directory` itself; never fails.
void iwork_remove_empty_dirs(const platform::DirectoryRoute& directory, int level);

// Writes the entries as a package folder at `destination`: every path checked
// before anything is written; then, when the destination held a package, the
// codec-owned files the entries no longer have are removed with the folders
// they leave empty. Foreign files stay. A folder entry ("name/", empty) makes
// that folder; one that holds data fails with Io.
IworkResult<void> iwork_write_package_directory(const std::vector<IworkPackageEntry>& entries,
                                                const std::filesystem::path& destination);

// Reads the folder at `path` (links followed for the folder itself) with its
// entries sorted by path bytes.
IworkResult<IworkPackage> iwork_read_package_directory(const std::filesystem::path& path);

}  // namespace quorvanta::pages_codec
