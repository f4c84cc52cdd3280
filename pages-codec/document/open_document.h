// Opening a package as an IworkDocument: refusing a password-protected one,
// splitting every `.iwa` entry into its archive records and deciding the
// document's kind from the entry names, the document archive and, for a file,
// its extension. Opening only reads. Safe on any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pages-codec/document/object_store.h"

namespace quorvanta::pages_codec {

// Reads the package at `path`, opens it, and lets a known extension decide
// the kind.
IworkResult<IworkDocument> iwork_open_path(const std::filesystem::path& path);

// Opens a package read by other means; the package is taken over.
IworkResult<IworkDocument> iwork_document_from_package(IworkPackage package);

// The paths ending in ".iwa" (longer than three bytes), in entry order.
std::vector<std::string> iwork_iwa_entry_names(std::span<const IworkPackageEntry> entries);

// The kind named by the extension of the path's last component.
DocumentKind iwork_kind_from_extension(const std::filesystem::path& path);

}  // namespace quorvanta::pages_codec
