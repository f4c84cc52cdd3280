/*
 * Picks a language tag for a book, either from the source bytes or from the recognition setting.
 * detect_document_language branches on the format id: a Word package is unzipped and its parts are
 * walked by an XML handler until one yields a valid tag, RTF is searched for a language number
 * that a table maps to a tag, and Markdown gives the tag in its front matter. Books made with text
 * recognition use the other entry point, which maps the recognition language. Nothing is kept
 * between calls.
 */
#include "engines/documents/ebook_language.h"

#include <array>
#include <optional>
#include <utility>

#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/document/document_model.h"
#include "core/error/utf8.h"
#include "core/xml/xml_reader.h"
#include "engines/documents/source_helpers.h"

namespace quorvanta::engines::documents {
namespace {

// Looked up by number, so two numbers may share a tag: 1034 and 3082 both give es-ES.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 17> kLcids = {{
    {1025, "ar-SA"}, {1028, "zh-TW"}, {1031, "de-DE"}, {1033, "en-US"}, {1034, "es-ES"}, {1036, "fr-FR"},
    {1040, "it-IT"}, {1041, "ja-JP"}, {1042, "ko-KR"}, {1043, "nl-NL"}, {1046, "pt-BR"}, {1049, "ru-RU"},
    {1081, "hi-IN"}, {2052, "zh-CN"}, {2057, "en-GB"}, {2070, "pt-PT"}, {3082, "es-ES"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kRecognitionLanguages = {{
    {"eng", "en"}, {"rus", "ru"}, {"jpn", "ja"}, {"kor", "ko"}, {"ara", "ar"}, {"heb", "he"}, {"hin", "hi"},
    {"mar", "mr"}, {"guj", "gu"}, {"ben", "bn"}, {"tam", "ta"}, {"tel", "te"}, {"chi_sim", "zh-Hans"},
    {"chi_tra", "zh-Hant"},
}};

// The first valid tag of one part: a "lang" element's "val" attribute, or
// the text right after a "language" element's start.
class LanguageHandler final : public core::xml::XmlHandler {
 public:
  core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
    // A child element inside "language" ends the wait, so only text that directly follows the
    // start tag can count.
    after_language_ = false;
    if (found_) return {};
    if (element.name.local_name == "lang") {
      for (const core::xml::XmlAttribute& item : element.attributes) {
        // An invalid value does not end the search; later attributes and later "lang" elements
        // still get their turn.
        if (item.name.local_name == "val" && is_valid_language_tag(item.value)) {
          found_ = std::string(item.value);
          return stop();
        }
      }
    } else if (element.name.local_name == "language") {
      after_language_ = true;
    }
    return {};
  }
  core::Result<void> end_element(const core::xml::XmlEndElement&) override {
    after_language_ = false;
    return {};
  }
  core::Result<void> text(const core::xml::XmlText& text) override {
    // Each text event is tested on its own and pieces are not joined. Text that is no valid tag
    // leaves the flag set.
    if (after_language_ && !found_ && is_valid_language_tag(text.text)) {
      found_ = std::string(text.text);
      return stop();
    }
    return {};
  }
  core::Result<void> comment(const core::xml::XmlComment&) override {
    after_language_ = false;
    return {};
  }
  core::Result<void> processing_instruction(const core::xml::XmlProcessingInstruction&) override {
    after_language_ = false;
    return {};
  }

  const std::optional<std::string>& found() const { return found_; }

 private:
  // Ends the walk once a tag is found.
  static core::Result<void> stop() {
    // An error is the handler's way to end the read early. word_language recognizes it and does
    // not pass it on to its caller.
    return std::unexpected(core::document_error(core::ErrorKind::Cancelled, {}, "language found"));
  }

  bool after_language_ = false;
  std::optional<std::string> found_;
};

// The parts are tried in the order listed and the first valid tag wins, so one in
// word/document.xml hides one in docProps/core.xml. A part that is absent or has no valid tag
// passes the turn on. Archive, size and UTF-8 problems are errors and end the search.
core::Result<std::string> word_language(std::string_view bytes, std::uint64_t limit, const std::filesystem::path& path) {
  core::MemoryDetectionFile file(bytes);
  auto list = core::read_zip_member_records(file, bytes.size(), path, core::zip_unbounded_limits(core::kDocumentOperation));
  if (!list) return std::unexpected(core::document_error(core::ErrorKind::DecodeFailed, path, list.error().detail));
  for (std::string_view part : {"word/document.xml", "word/styles.xml", "docProps/core.xml"}) {
    const core::ZipMemberRecord* member = nullptr;
    for (const core::ZipMemberRecord& record : list->members) {
      if (record.name == part) {
        member = &record;
        break;
      }
    }
    if (member == nullptr) continue;
    // Tested on the recorded size, before the part is unpacked. The limit holds for each part
    // alone: under a limit of 1000, two parts of 800 bytes both pass.
    if (member->unpacked_size > limit) {
      return std::unexpected(core::document_error(core::ErrorKind::LimitsExceeded, path,
                                                  "document language XML byte limit exceeded"));
    }
    auto data = core::read_zip_member_data(file, *list, *member, path, "read document language");
    if (!data) {
      core::Error error = std::move(data).error();
      error.operation = "read document language";
      return std::unexpected(std::move(error));
    }
    if (const auto fault = core::find_utf8_fault(*data)) {
      return std::unexpected(core::error_from_io(
          "read document language", path, core::IoError(core::IoErrorKind::InvalidData, core::utf8_fault_text(*fault)),
          false));
    }
    LanguageHandler handler;
    core::xml::XmlReaderOptions options;
    options.limits.input_bytes = limit;
    // Malformed XML ends this part's walk without a tag.
    const core::xml::XmlResult read = core::xml::read_xml(*data, options, handler);
    // Finding a tag makes the read fail with the handler's own error, so that kind of failure
    // counts as success here.
    const bool stopped = !read && read.error().kind == core::xml::XmlFailure::Kind::Handler;
    if ((read || stopped) && handler.found()) return *handler.found();
  }
  return std::string("und");
}

// The number after the first `keyword`, when digits follow it directly and
// it fits 16 bits.
std::optional<std::uint32_t> control_number(std::string_view text, std::string_view keyword) {
  // In "\deflang1031" the digits start right after the keyword and give 1031. In "\deflangfe1041"
  // a letter follows it, so there is no number.
  const std::size_t at = text.find(keyword);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + keyword.size();
  std::uint32_t value = 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    // Tested after each digit, so the value is at most 65535 before it is multiplied and cannot
    // overflow 32 bits.
    if (value > 65535) return std::nullopt;
    ++i;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

// 1031 gives de-DE; 2055 is not in the table and gives und-x-lcid-2055, which keeps the number
// readable.
std::string rtf_language_tag(std::uint32_t lcid) {
  for (const auto& [number, tag] : kLcids)
    if (number == lcid) return std::string(tag);
  return "und-x-lcid-" + std::to_string(lcid);
}

core::Result<std::string> detect_document_language(std::string_view bytes, std::string_view format,
                                                   std::uint64_t limit, const std::filesystem::path& path) {
  if (format == "docx") return word_language(bytes, limit, path);
  if (format == "rtf" || format == "rtfd") {
    // Bytes that are not UTF-8 are replaced instead of failing the call; the control words are
    // ASCII and come through unchanged.
    const std::string text = core::utf8_lossy(bytes);
    auto number = control_number(text, "\\deflang");
    // The document default goes first. This search cannot hit the tail of "\deflang", because the
    // backslash is part of the keyword.
    if (!number) number = control_number(text, "\\lang");
    return number ? rtf_language_tag(*number) : std::string("und");
  }
  if (format == "md") {
    const MarkdownFrontMatter front = split_markdown_front_matter(bytes);
    if (front.language && is_valid_language_tag(*front.language)) return std::string(*front.language);
  }
  return std::string("und");
}

std::string ebook_language_tag(bool recognition_used, const core::ParamMap& params) {
  if (!recognition_used) return "und";
  std::string language = "eng";
  if (const core::ParamValue* value = core::params_lookup(params, "language")) {
    // A missing parameter, or one without text, leaves "eng", which maps to "en".
    if (const std::string* text = value->as_any_text()) language = *text;
  }
  // Names must match whole: "eng+rus" equals no key and ends as "und".
  for (const auto& [name, tag] : kRecognitionLanguages)
    if (name == language) return std::string(tag);
  return "und";
}

}  // namespace quorvanta::engines::documents
