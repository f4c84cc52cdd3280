// Helpers of the Pages reader tests: a new Pages document from the codec,
// packages as ZIP bytes or folders, and requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/zip_writer.h"
#include "core/dochelper/doc_helper_protocol.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/document/object_store.h"
#include "pages-codec/package/package.h"

namespace quorvanta::engines::documents::pages_test {

using pages_codec::IworkPackageEntry;

// A new, empty Pages document from the codec.
inline pages_codec::IworkDocument new_pages_document() {
  auto document = pages_codec::iwork_new_pages_document(false);
  if (!document) ADD_FAILURE() << pages_codec::iwork_error_message(document.error());
  return std::move(*document);
}

// Saves the document in memory and hands back its package entries, so a test can change or drop
// single entries before zip_bytes or write_folder packs them.
inline std::vector<IworkPackageEntry> package_entries(const pages_codec::IworkDocument& document) {
  return pages_codec::iwork_save_document(document).entries;
}

// The entries of an empty document, a starting point for tests that need a valid package but no
// particular text.
inline std::vector<IworkPackageEntry> new_package_entries() {
  return package_entries(new_pages_document());
}

// The entries as a ZIP archive: stored, or deflated where that shrinks them.
inline std::string zip_bytes(const std::vector<IworkPackageEntry>& entries, bool deflate = false) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "package.pages", "write test package");
  for (const IworkPackageEntry& entry : entries) {
    const auto added = deflate ? writer.add_deflated(entry.path, entry.bytes)
                               : writer.add_stored(entry.path, entry.bytes);
    // A refused entry is recorded as a failure without ending the loop, so the test still fails
    // but gets bytes that may lack that entry.
    EXPECT_TRUE(added.has_value());
  }
  EXPECT_TRUE(writer.finish().has_value());
  return sink.take();
}

// Writes the entries as files below `root`.
inline void write_folder(const std::vector<IworkPackageEntry>& entries,
                         const std::filesystem::path& root) {
  for (const IworkPackageEntry& entry : entries) {
    const std::filesystem::path path = root / entry.path;
    // Entry paths can hold folders, as in "Index/Document.iwa", so the parents are made first.
    std::filesystem::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal assertion leaves this function but not the test that called it; the caller goes on
    // with a partly written folder.
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(entry.bytes.data(), 1, entry.bytes.size(), file), entry.bytes.size());
    std::fclose(file);
  }
}

// Fills in a request to turn Pages into Markdown without touching the disk, so the paths need not
// exist. Both limits default to 1 << 24 bytes, 16 MiB; a test of a limit lowers the one it needs.
inline core::dochelper::DocHelperRequest pages_request(const std::filesystem::path& input,
                                                       const std::filesystem::path& output,
                                                       std::uint64_t input_bytes = 1 << 24,
                                                       std::uint64_t output_bytes = 1 << 24) {
  core::dochelper::DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::ToMarkdown;
  request.input_path = input.string();
  request.input_format = "pages";
  request.output_path = output.string();
  request.input_bytes = input_bytes;
  request.output_bytes = output_bytes;
  return request;
}

// The names in `folder` that start with ".pages-read-".
inline std::vector<std::string> private_copies(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Looks at direct children and not into subfolders. The order of a directory listing is
  // unspecified, so compare more than one name after sorting.
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with(".pages-read-")) names.push_back(name);
  }
  return names;
}

}  // namespace quorvanta::engines::documents::pages_test
