/*
 * Looks up rows of the format table by id or extension, and turns formats, categories and
 * confidence classes into text. Searches are linear and stop at the first match, so row order
 * decides between rows that share an extension. Display names sit in a parallel array tied to the
 * table by position alone.
 */
#include "core/format/format_table.h"

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

// Display names in table order.
constexpr std::array<std::string_view, kFormatCount> kDisplayNames = {
    "SHA-256", "TAR.ZST", "TAR.XZ", "TAR.GZ",       "ZST",   "XZ",   "7Z",   "JPEG", "PNG",
    "JXL",     "WEBP",    "HEIC",   "TIFF",         "SVG",   "AVIF", "BMP",  "PDF",  "MP3",
    "M4A",     "WAV",     "FLAC",   "OGG",          "OPUS",  "AIFF", "WMA",  "MP4",  "MOV",
    "MKV",     "WEBM",    "AVI",    "WMV",          "GIF",   "DOCX", "DOC",  "ODT",  "PAGES",
    "PPT",     "PPTX",    "ODP",    "TXT",          "MD",    "RTF",  "RTFD", "TEXTCLIPPING",
    "HTML",    "EPUB",    "XLSX",   "XLS",          "ODS",   "CSV",  "TSV",  "SRT",  "VTT",
    "ZIP",     "TAR",     "GZ",     "RAR",
};

// 'A' (65) becomes 'a' (97); bytes outside A to Z, including those of multi-byte UTF-8 characters,
// pass unchanged.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// ASCII case-insensitive comparison of two texts of equal length.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Runs over the length of a and indexes b alike, so the caller must have compared the sizes
  // first.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The same comparison sixteen bytes at a time, for longer texts.
bool eq_ignore_ascii_case_wide(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  for (; i + 16 <= a.size(); i += 16) {
    if (!eq_ignore_ascii_case(a.substr(i, 16), b.substr(i, 16))) return false;
  }
  // The tail shorter than a block: 20 characters are one block of 16 and a tail of 4. An empty
  // tail compares equal.
  return eq_ignore_ascii_case(a.substr(i), b.substr(i));
}

}  // namespace

const FormatRecord* format_record(FormatId id) {
  for (const FormatRecord& record : kFormatTable) {
    if (record.id == id.as_str()) return &record;
  }
  return nullptr;
}

std::optional<FormatId> format_id_from_extension(std::string_view extension) {
  if (extension.empty() || !is_valid_utf8(extension)) return std::nullopt;
  const bool wide = extension.size() >= 16;
  // "tgz" is listed in both the tar.gz and the gz row; the earlier row wins, so it answers tar.gz.
  for (const FormatRecord& record : kFormatTable) {
    for (std::string_view candidate : record.extensions) {
      if (candidate.size() != extension.size()) continue;
      const bool equal = wide ? eq_ignore_ascii_case_wide(candidate, extension)
                              : eq_ignore_ascii_case(candidate, extension);
      if (equal) return record.format_id();
    }
  }
  return std::nullopt;
}

std::string_view format_display_name(std::string_view id) {
  for (std::size_t i = 0; i < kFormatTable.size(); ++i) {
    // The shared index means that a row added or moved in kFormatTable needs the same change in
    // kDisplayNames, or names shift to the wrong formats.
    if (kFormatTable[i].id == id) return kDisplayNames[i];
  }
  // This is the caller's own view, not static text, so it lives only as long as the argument's
  // storage.
  return id;
}

std::string_view format_category_name(FormatCategory category) {
  // Indexed by the enum's numeric value, so the order must follow FormatCategory; at() throws
  // std::out_of_range for a value outside the list.
  static constexpr std::array<std::string_view, 10> kNames = {
      "image",        "pdf",         "audio", "video",    "document",
      "presentation", "spreadsheet", "ebook", "subtitle", "archive"};
  return kNames.at(static_cast<std::size_t>(category));
}

std::string_view sniff_class_name(SniffClass sniff_class) {
  static constexpr std::array<std::string_view, 4> kNames = {"signature", "container",
                                                             "heuristic", "extension_only"};
  return kNames.at(static_cast<std::size_t>(sniff_class));
}

std::string format_id_debug(FormatId id, bool pretty) {
  if (pretty) return fmt::format("FormatId(\n    {},\n)", debug_quote(id.as_str()));
  return fmt::format("FormatId({})", debug_quote(id.as_str()));
}

}  // namespace quorvanta::core
