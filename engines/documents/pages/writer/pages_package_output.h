// The last stage of a Markdown-to-Pages request: the finished document saved
// into a private folder beside the output, read back as package entries, its
// title written into Metadata/Properties.plist, and every entry re-packed as
// stored ZIP members (1980-01-01, mode 0644, no ZIP64) into a temporary file
// under the request's output byte limit, which is then moved to output_path
// without ever replacing anything. The private folder goes on every path.
// One request on its thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/detect/zip_writer.h"
#include "core/dochelper/doc_helper_protocol.h"
#include "pages-codec/document/object_store.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents::pages {

inline constexpr std::string_view kPagesOutputLimitText = "Pages output limit exceeded";
inline constexpr std::string_view kPagesWriteFolderPrefix = ".pages-write-";

// The archive writer's sink: refuses any write that would take the bytes
// handed to the file past `limit`.
class CappedFileWriter final : public core::ZipSink {
 public:
  CappedFileWriter(std::uint64_t limit, platform::UniqueFd file)
      : limit_(limit), file_(std::move(file)) {}

  // One write call; fails with "Pages output limit exceeded", writing
  // nothing, when the bytes would pass the limit. Answers the count the file
  // took, which may be less than asked.
  std::expected<std::size_t, core::IoError> write_some(std::string_view bytes);
  // Repeats write_some until all bytes are out.
  std::expected<void, core::IoError> write(std::string_view bytes) override;

  std::uint64_t written() const { return written_; }
  // Closes the file.
  std::expected<void, core::IoError> close();

 private:
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  platform::UniqueFd file_;
};

using PagesOutputResult = std::expected<void, core::dochelper::Failure>;

// Sets "title" of the first "Metadata/Properties.plist" entry (replaced in
// place when present, else appended); a list whose top value is no
// dictionary is re-encoded unchanged, and entries without the list stay as
// they are.
PagesOutputResult store_package_title(std::vector<pages_codec::IworkPackageEntry>& entries,
                                      std::string_view title,
                                      const core::dochelper::DocHelperRequest& request);

// Writes `entries` as an archive into a new `.tmpXXXXXX` file in `folder`
// under the request's output_bytes and moves it to its output_path.
PagesOutputResult publish_package_archive(const std::vector<pages_codec::IworkPackageEntry>& entries,
                                          const std::filesystem::path& folder,
                                          const core::dochelper::DocHelperRequest& request);

// The whole stage for `document`, titled `title`.
PagesOutputResult write_pages_package(const pages_codec::IworkDocument& document,
                                      std::string_view title,
                                      const core::dochelper::DocHelperRequest& request);

}  // namespace quorvanta::engines::documents::pages
