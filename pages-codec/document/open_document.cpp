/*
 * Builds an IworkDocument in a fixed order: the protection check comes before any archive is
 * parsed, the `.iwa` entries are then split into records, and the kind is decided while entries
 * and streams are both at hand. iwork_open_path is the outer layer, which reads the package from
 * disk, hands it over and applies the extension last. The first failure ends the opening, and its
 * error is returned in place of a document.
 */
#include "pages-codec/document/open_document.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "pages-codec/document/protection.h"
#include "pages-codec/package/package_io.h"

namespace quorvanta::pages_codec {

namespace {

bool has_prefix(std::string_view path, std::string_view prefix) {
  return path.size() >= prefix.size() && path.substr(0, prefix.size()) == prefix;
}

DocumentKind kind_of(const IworkPackage& package, const IworkStreams& streams) {
  const auto any_prefix = [&](std::string_view prefix) {
    return std::any_of(package.entries.begin(), package.entries.end(),
                       [&](const IworkPackageEntry& e) { return has_prefix(e.path, prefix); });
  };
  // Entry names outrank the document archive, and tables are tested before slides, so a package
  // with both kinds of entry counts as Numbers.
  if (any_prefix("Index/Tables/")) return DocumentKind::Numbers;
  if (any_prefix("Index/Slide") || any_prefix("Index/TemplateSlide")) return DocumentKind::Keynote;
  const auto document = streams.find("Index/Document.iwa");
  if (document == streams.end()) return DocumentKind::Unknown;
  for (const IwaArchive& archive : document->second) {
    // The first record with identifier 1 settles the kind. Types 1 and 10000 are the ones known
    // here; Keynote is recognised by its slide entries alone.
    if (archive.identifier != 1) continue;
    if (archive.messages.empty()) return DocumentKind::Unknown;
    switch (archive.messages.front().type) {
      case 1: return DocumentKind::Numbers;
      case 10000: return DocumentKind::Pages;
      default: return DocumentKind::Unknown;
    }
  }
  return DocumentKind::Unknown;
}

}  // namespace

std::vector<std::string> iwork_iwa_entry_names(std::span<const IworkPackageEntry> entries) {
  std::vector<std::string> names;
  for (const IworkPackageEntry& entry : entries) {
    if (entry.path.size() > 3 && entry.path.ends_with(".iwa")) names.push_back(entry.path);
  }
  return names;
}

IworkResult<IworkDocument> iwork_document_from_package(IworkPackage package) {
  if (auto refused = iwork_check_encryption(package.entries); !refused) {
    return std::unexpected(refused.error());
  }
  // The first entry of each path; a repeated path is read from it again.
  std::unordered_map<std::string_view, const IworkPackageEntry*> first_entry;
  // Keys and pointers refer into `package.entries`, so the package may be moved only after the
  // parsing loop below.
  for (const IworkPackageEntry& entry : package.entries) first_entry.try_emplace(entry.path, &entry);
  IworkStreams streams;
  for (const std::string& path : iwork_iwa_entry_names(package.entries)) {
    auto archives = iwa_read_archives(first_entry.at(path)->bytes);
    if (!archives) {
      return std::unexpected(iwork_invalid(fmt::format("{}: {}", path, archives.error())));
    }
    streams.insert_or_assign(path, std::move(*archives));
  }
  IworkDocument document;
  // Must run before the two moves, since it reads both the package and the streams.
  document.kind = kind_of(package, streams);
  document.package = std::move(package);
  document.streams = std::move(streams);
  return document;
}

DocumentKind iwork_kind_from_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return DocumentKind::Unknown;
  const std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".pages" gives Unknown, while "Report.PAGES" gives
  // Pages.
  if (dot == std::string::npos || dot == 0) return DocumentKind::Unknown;
  std::string extension = name.substr(dot + 1);
  if (extension.empty() || !core::is_valid_utf8(extension)) return DocumentKind::Unknown;
  // Lowers ASCII letters only, so the result does not depend on the locale.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (extension == "key" || extension == "kth") return DocumentKind::Keynote;
  if (extension == "pages" || extension == "template") return DocumentKind::Pages;
  if (extension == "numbers" || extension == "nmbtemplate") return DocumentKind::Numbers;
  return DocumentKind::Unknown;
}

IworkResult<IworkDocument> iwork_open_path(const std::filesystem::path& path) {
  auto package = iwork_open_package(path);
  if (!package) return std::unexpected(package.error());
  auto document = iwork_document_from_package(std::move(*package));
  if (!document) return document;
  // An unknown extension leaves the kind found from the contents.
  if (const DocumentKind kind = iwork_kind_from_extension(path); kind != DocumentKind::Unknown) {
    document->kind = kind;
  }
  return document;
}

}  // namespace quorvanta::pages_codec
