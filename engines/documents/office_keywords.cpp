/*
 * Restores the keywords of an Office package in the PDF rendered from it. The package is read into
 * memory, its core properties part is unpacked and parsed, and the text is split into a list. The
 * PDF is loaded, edited and saved only when some keyword has a blank inside. Trouble with the
 * properties ends the work with success and an untouched PDF, whereas trouble reading the package
 * file or handling the PDF is an error. The new PDF is written beside the old one and renamed over
 * it as the last step.
 */
#include "engines/documents/office_keywords.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/document/document_model.h"
#include "core/document/document_output.h"
#include "core/error/utf8.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_save.h"
#include "core/xml/xml_reader.h"
#include "engines/pdf/pdf_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCorePropertiesNamespace =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kCorePropertiesPart = "docProps/core.xml";
constexpr std::string_view kOperation = "keep document keywords";
// 1,048,576 bytes. It bounds both the unpacked size recorded for the member and the input of the
// XML reader.
constexpr std::uint64_t kCorePropertiesLimit = 1 << 20;

// The text of the first cp:keywords element.
class KeywordsHandler final : public core::xml::XmlHandler {
 public:
  core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
    if (!done_ && element.name.namespace_uri == kCorePropertiesNamespace && element.name.local_name == "keywords") {
      // A depth other than zero means the element is open. Text inside child elements is gathered
      // too, until the end tag at this depth sets done_, which shuts out later keywords elements.
      depth_ = element.depth;
    }
    return {};
  }
  core::Result<void> end_element(const core::xml::XmlEndElement& element) override {
    if (depth_ != 0 && element.depth == depth_) {
      depth_ = 0;
      done_ = true;
    }
    return {};
  }
  core::Result<void> text(const core::xml::XmlText& text) override {
    if (depth_ != 0) text_ += text.text;
    return {};
  }
  const std::string& keywords() const { return text_; }

 private:
  std::uint32_t depth_ = 0;
  bool done_ = false;
  std::string text_;
};

core::Error keywords_error(const fs::path& path, std::string detail) {
  core::Error error = core::document_error(core::ErrorKind::DecodeFailed, path, std::move(detail));
  error.operation = std::string(kOperation);
  return error;
}

// The core properties part of the package, or nothing when it has none.
core::Result<std::optional<std::string>> core_properties(std::string_view package, const fs::path& path) {
  core::MemoryDetectionFile file(package);
  auto list = core::read_zip_member_records(file, package.size(), path,
                                            core::zip_unbounded_limits(core::kDocumentOperation));
  if (!list) return std::unexpected(keywords_error(path, list.error().detail));
  const auto member = std::ranges::find(list->members, kCorePropertiesPart, &core::ZipMemberRecord::name);
  if (member == list->members.end()) return std::optional<std::string>{};
  // Checked before the member is read, so a part recorded as larger is not unpacked at all.
  if (member->unpacked_size > kCorePropertiesLimit) {
    return std::unexpected(core::document_error(core::ErrorKind::LimitsExceeded, path,
                                                "document properties byte limit exceeded"));
  }
  return std::optional<std::string>{QV_TRY(core::read_zip_member_data(file, *list, *member, path, kOperation))};
}

}  // namespace

core::Result<std::vector<std::string>> office_core_keywords(std::string_view core_xml, const fs::path& path) {
  KeywordsHandler handler;
  core::xml::XmlReaderOptions options;
  options.limits.input_bytes = kCorePropertiesLimit;
  const core::xml::XmlResult read = core::xml::read_xml(core_xml, options, handler);
  if (!read) return std::unexpected(keywords_error(path, "Read document properties: " + read.error().description));
  std::vector<std::string> keywords;
  const std::string_view text = handler.keywords();
  std::size_t start = 0;
  // For "keyword 1, keyword 2" the comma at 9 ends the first piece, the second runs from 10 to the
  // end at 20, and start becomes 21, which stops the loop. Without the min, a missing separator
  // would leave end at npos, and end + 1 would wrap to 0 and start over.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
    const std::string_view piece = core::trim_unicode_white_space(text.substr(start, end - start));
    if (!piece.empty()) keywords.emplace_back(piece);
    start = end + 1;
  }
  return keywords;
}

core::Result<void> keep_office_keywords(const fs::path& package, const fs::path& pdf, const core::JobContext& context,
                                        const fs::path& path) {
  const core::PdfBudget budget = core::pdf_budget_from_job(context);
  std::string bytes;
  {
    platform::UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::unexpected(core::error_from_io(kOperation, path, core::IoError::from_errno(errno), false));
    bytes = QV_TRY(core::read_document_limited(fd.get(), budget.input_byte_limit, path));
  }
  // The helper has checked and rendered the package; properties that cannot
  // be read here leave the keywords as LibreOffice made them.
  const auto properties = core_properties(bytes, path);
  if (!properties || !*properties) return {};
  const auto listed = office_core_keywords(**properties, path);
  if (!listed) return {};
  const std::vector<std::string>& keywords = *listed;
  // Pieces are already trimmed, so a blank found here lies between words. One such keyword is
  // enough to rewrite the whole list; "a;b" alone needs no change.
  const bool divided = std::ranges::any_of(keywords, [](const std::string& keyword) {
    return keyword.find_first_of(" \t\r\n") != std::string::npos;
  });
  if (!divided) return {};
  std::string joined;
  // No keyword is empty, so joined is empty only before the first one: "a b;c" gives "a b, c".
  for (const std::string& keyword : keywords) joined += (joined.empty() ? "" : ", ") + keyword;

  core::PdfDocument document;
  {
    platform::UniqueFd fd(::open(pdf.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::unexpected(core::error_from_io(kOperation, path, core::IoError::from_errno(errno), false));
    const core::PdfSource source = QV_TRY(core::map_pdf_bounded(budget, fd.get(), budget.output_byte_limit, path));
    document = QV_TRY(core::load_pdf_document(source, budget, path));
  }
  core::MetadataEdits edits;
  edits.set.emplace("keywords", joined);
  QV_TRY(pdf::rewrite_pdf_metadata(document, edits, budget, path));
  // The new file replaces the rendered one in the private folder at once.
  const fs::path written = fs::path(pdf).concat(".keywords");
  // O_EXCL makes a leftover file of this name an error instead of overwriting it. The name differs
  // from the PDF's only by its suffix, so both lie in one folder and the rename need not cross
  // file systems.
  platform::UniqueFd out(::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) return std::unexpected(core::error_from_io(kOperation, path, core::IoError::from_errno(errno), true));
  auto saved = core::pdf_save_document(document, out.get(), path, budget, false);
  // Releasing the descriptor keeps UniqueFd from closing it a second time and lets a late write
  // error show up here. EINTR counts as closed.
  const int close_error = ::close(out.release()) != 0 && errno != EINTR ? errno : 0;
  // The order matters: the rename runs only after both the save and the close succeeded, so a
  // partly written file does not replace the PDF.
  if (!saved || close_error != 0 || ::rename(written.c_str(), pdf.c_str()) != 0) {
    // Taken before unlink, which may change errno. The number is used only for a failed close or
    // rename; a failed save reports its own error.
    const int error_number = close_error != 0 ? close_error : errno;
    ::unlink(written.c_str());
    if (!saved) return std::unexpected(std::move(saved).error());
    return std::unexpected(core::error_from_io(kOperation, path, core::IoError::from_errno(error_number), true));
  }
  return {};
}

}  // namespace quorvanta::engines::documents
