// Taking a Pages package in for reading, and the package-on-disk operations
// the Pages reader and writer share.
//
// Intake reads a package given as a ZIP file or as a package folder under the
// request's byte limit, refuses password-protected, older-format and
// malformed packages with the helper's failures, copies the accepted parts
// into a private ZIP file beside the output and opens that copy with the
// codec. Nothing is written to the output path and the input is never
// changed. Each call works on its own files; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/output/staging.h"
#include "pages-codec/document/object_store.h"
#include "pages-codec/package/package.h"

namespace quorvanta::engines::documents {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;

// One part of a package: its '/'-separated relative path and its bytes.
using PackageEntry = pages_codec::IworkPackageEntry;

inline constexpr std::size_t kPagesPackageMaxEntries = 10000;
inline constexpr int kPagesPackageMaxDepth = 8;
inline constexpr std::uint64_t kPagesObjectStreamMaxBytes = 134217728;  // 128 MiB
inline constexpr std::size_t kPagesStreamMaxArchives = 65536;

// Bytes read from the input that may still be charged.
struct PackageByteBudget {
  std::uint64_t remaining = 0;
};

// The bytes of the regular file at `path` (opened without following a link),
// charged to `budget`: more than the remaining budget fails with
// resourceLimit "Pages package byte limit exceeded".
std::expected<std::string, Failure> read_package_file_capped(const DocHelperRequest& request,
                                                             const std::filesystem::path& path,
                                                             PackageByteBudget& budget);

// Appends the regular files below `root`/`relative` (at `depth` below the
// root) to `entries`, in listing order; links and special files are refused,
// as are more than 10000 files and folders deeper than 8 levels.
std::expected<void, Failure> read_pages_package_dir(const DocHelperRequest& request,
                                                    const std::filesystem::path& root,
                                                    const std::filesystem::path& relative,
                                                    int depth, PackageByteBudget& budget,
                                                    std::vector<PackageEntry>& entries);

// Writes a package as a ZIP file (created exclusively: the destination must
// not exist; stored entries in list order, names unchanged) or, with
// `as_directory`, as a package folder over whatever package is there (stale
// codec-owned files removed, other files kept). The first error is returned.
pages_codec::IworkResult<void> save_package_entries(const std::vector<PackageEntry>& entries,
                                                    const std::filesystem::path& destination,
                                                    bool as_directory);

// The package folder at `path` (links followed for the folder itself), its
// entries sorted by name bytes, marked as a folder package.
pages_codec::IworkResult<pages_codec::IworkPackage> read_package_dir_sorted(
    const std::filesystem::path& path);

// Opens the package at `path`: a folder through read_package_dir_sorted,
// anything else read whole as a ZIP file; then its object streams are decoded
// and the document kind is taken from the path's extension when it names one.
pages_codec::IworkResult<pages_codec::IworkDocument> open_saved_package(
    const std::filesystem::path& path);

// An accepted package: the opened private copy and the folder that holds it,
// removed when this is dropped.
struct PagesIntake {
  core::PrivateTempFolder copy_folder;
  pages_codec::IworkDocument document;
  std::optional<std::uint64_t> body_storage;  // from the document's outline
};

// The whole intake of the request's input (see the file comment).
std::expected<PagesIntake, Failure> take_in_pages_package(const DocHelperRequest& request);

// The checks on a package's entries (both package forms), in order: password
// markers, older-format index, the document stream, duplicate names and every
// object stream's chunks, archives and first messages under the object
// stream budget of `input_bytes`.
std::expected<void, Failure> check_pages_package_entries(const DocHelperRequest& request,
                                                         const std::vector<PackageEntry>& entries);

}  // namespace quorvanta::engines::documents
