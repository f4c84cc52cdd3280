/*
 * Turns plain text into paragraphs: blank lines separate them, and line ends within one become
 * hard breaks. Encoding and size are checked before anything is built, then a single loop gathers
 * lines into an open paragraph and moves it to the result when a blank line or the end comes.
 * Empty or wholly blank input succeeds with no blocks.
 */
#include "core/document/preflight.h"

#include "core/error/utf8.h"

namespace quorvanta::core {
namespace {

// Blank lines count too: 32,768 lines pass and the next one is refused.
constexpr std::uint64_t kLineCountLimit = 65'536;  // counted in steps of 2
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Result<DocumentBlocks> preflight_plain_text_walk(std::string_view input, std::uint64_t byte_limit,
                                                 std::uint64_t text_limit,
                                                 const std::filesystem::path& path,
                                                 const JobContext& job) {
  // Must come before the unit count below, which judges lead bytes alone and relies on valid
  // UTF-8.
  if (const auto fault = find_utf8_fault(input)) {
    return std::unexpected(document_error(ErrorKind::DecodeFailed, path,
                                          "plain text requires UTF-8: " + utf8_fault_text(*fault)));
  }
  const std::uint64_t input_bytes = input.size();
  std::string_view text = input;
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // The byte limit covers the input with its byte order marks, the unit limit only the text after
  // them.
  if (input_bytes > byte_limit || utf16_length_of_utf8(text) > text_limit) {
    return std::unexpected(
        document_error(ErrorKind::LimitsExceeded, path, "plain text allocation limit exceeded"));
  }

  DocumentBlocks blocks;
  DocumentInlines open;
  std::uint64_t lines = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t feed = text.find('\n', at);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(at, end - at);
    // A carriage return is dropped only as part of a line ending; one at the very end of the text
    // without a line feed stays.
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Text ending in a line feed stops here, with no extra empty line.
    at = feed == std::string_view::npos ? text.size() : feed + 1;

    if (auto checked = check_job_deadline(job); !checked) {
      return std::unexpected(std::move(checked).error());
    }
    // Trimming only decides whether the line is blank; the stored text keeps its spaces. Repeated
    // blank lines add no empty paragraphs.
    if (trim_unicode_white_space(line).empty()) {
      if (!open.empty()) {
        blocks.push_back(DocumentBlock{document_block::Paragraph{std::move(open)}});
        // A moved-from container has no guaranteed content, so it is reset before reuse.
        open = {};
      }
    } else {
      // Breaks go between lines only: "a", "b", blank, "c" gives one paragraph of a, break, b and
      // another of c.
      if (!open.empty()) open.push_back(DocumentInline{document_inline::HardBreak{}});
      open.push_back(DocumentInline{document_inline::Text{std::string(line)}});
    }
    if (lines >= kLineCountLimit) {
      return std::unexpected(
          document_error(ErrorKind::LimitsExceeded, path, "plain text node count limit exceeded"));
    }
    lines += 2;
  }
  // The last paragraph needs no blank line after it.
  if (!open.empty()) blocks.push_back(DocumentBlock{document_block::Paragraph{std::move(open)}});
  return blocks;
}

}  // namespace

// Counts from lead bytes without decoding; continuation bytes (0x80 to 0xBF) add nothing. The two
// bytes C3 A9 give 1 unit.
std::uint64_t utf16_length_of_utf8(std::string_view text) {
  std::uint64_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 || (byte >= 0xC0 && byte <= 0xEF)) {
      units += 1;
    } else if (byte >= 0xF0) {
      // Four-byte sequences lie above U+FFFF and take a surrogate pair in UTF-16.
      units += 2;
    }
  }
  return units;
}

Result<DocumentBlocks> preflight_plain_text(std::string_view input, std::uint64_t byte_limit,
                                            std::uint64_t text_limit,
                                            const std::filesystem::path& path,
                                            const JobContext& job) {
  return preflight_plain_text_walk(input, byte_limit, text_limit, path, job);
}

Result<DocumentBlocks> preflight_plain_text_for_office(std::string_view input,
                                                       std::uint64_t byte_limit,
                                                       std::uint64_t text_limit,
                                                       const std::filesystem::path& path,
                                                       const JobContext& job) {
  return preflight_plain_text_walk(input, byte_limit, text_limit, path, job);
}

}  // namespace quorvanta::core
