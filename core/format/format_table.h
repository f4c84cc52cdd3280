// The table of the 57 file formats and the lookups over it.
//
// Every FormatId of the program points into this table: get one with
// canonical_format_id (exact id text), format_id_from_extension (a file-name
// extension) or, for a constant known at compile time, known_format_id("jpg").
// The table is immutable and shared by all threads without a lock; its texts
// have static storage and never need freeing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error/format_id.h"

namespace quorvanta::core {

enum class FormatCategory : std::uint8_t {
  Image = 0,
  Pdf = 1,
  Audio = 2,
  Video = 3,
  Document = 4,
  Presentation = 5,
  Spreadsheet = 6,
  Ebook = 7,
  Subtitle = 8,
  Archive = 9,
};

// How content detection recognises a format; also the confidence of one
// detection.
enum class SniffClass : std::uint8_t {
  Signature = 0,      // a fixed signature at a fixed offset
  Container = 1,      // found by parsing a container structure
  Heuristic = 2,      // text heuristics
  ExtensionOnly = 3,  // the content alone cannot tell; the extension decides
};

struct FormatRecord {
  std::string_view id;
  std::span<const std::string_view> extensions;  // preferred (output) extension first
  std::string_view mime_type;
  FormatCategory category;
  SniffClass sniff_class;

  constexpr FormatId format_id() const { return FormatId(id); }
};

inline constexpr std::size_t kFormatCount = 57;

namespace format_table_detail {
using Ext = std::string_view;
inline constexpr Ext kSha256[] = {"sha256"};
inline constexpr Ext kTarZst[] = {"tar.zst", "tzst"};
inline constexpr Ext kTarXz[] = {"tar.xz", "txz"};
inline constexpr Ext kTarGz[] = {"tar.gz", "tgz"};
inline constexpr Ext kZst[] = {"zst"};
inline constexpr Ext kXz[] = {"xz"};
inline constexpr Ext k7z[] = {"7z"};
inline constexpr Ext kJpg[] = {"jpg", "jpeg"};
inline constexpr Ext kPng[] = {"png"};
inline constexpr Ext kJxl[] = {"jxl"};
inline constexpr Ext kWebp[] = {"webp"};
inline constexpr Ext kHeic[] = {"heic", "heif"};
inline constexpr Ext kTiff[] = {"tiff", "tif"};
inline constexpr Ext kSvg[] = {"svg"};
inline constexpr Ext kAvif[] = {"avif"};
inline constexpr Ext kBmp[] = {"bmp"};
inline constexpr Ext kPdf[] = {"pdf"};
inline constexpr Ext kMp3[] = {"mp3"};
inline constexpr Ext kM4a[] = {"m4a"};
inline constexpr Ext kWav[] = {"wav"};
inline constexpr Ext kFlac[] = {"flac"};
inline constexpr Ext kOgg[] = {"ogg"};
inline constexpr Ext kOpus[] = {"opus"};
inline constexpr Ext kAiff[] = {"aiff", "aif", "aifc"};
inline constexpr Ext kWma[] = {"wma"};
inline constexpr Ext kMp4[] = {"mp4"};
inline constexpr Ext kMov[] = {"mov"};
inline constexpr Ext kMkv[] = {"mkv"};
inline constexpr Ext kWebm[] = {"webm"};
inline constexpr Ext kAvi[] = {"avi"};
inline constexpr Ext kWmv[] = {"wmv"};
inline constexpr Ext kGif[] = {"gif"};
inline constexpr Ext kDocx[] = {"docx"};
inline constexpr Ext kDoc[] = {"doc"};
inline constexpr Ext kOdt[] = {"odt"};
inline constexpr Ext kPages[] = {"pages"};
inline constexpr Ext kPpt[] = {"ppt"};
inline constexpr Ext kPptx[] = {"pptx"};
inline constexpr Ext kOdp[] = {"odp"};
inline constexpr Ext kTxt[] = {"txt"};
inline constexpr Ext kMd[] = {"md", "markdown"};
inline constexpr Ext kRtf[] = {"rtf"};
inline constexpr Ext kRtfd[] = {"rtfd"};
inline constexpr Ext kTextClipping[] = {"textClipping"};
inline constexpr Ext kHtml[] = {"html", "htm"};
inline constexpr Ext kEpub[] = {"epub"};
inline constexpr Ext kXlsx[] = {"xlsx"};
inline constexpr Ext kXls[] = {"xls"};
inline constexpr Ext kOds[] = {"ods"};
inline constexpr Ext kCsv[] = {"csv"};
inline constexpr Ext kTsv[] = {"tsv"};
inline constexpr Ext kSrt[] = {"srt"};
inline constexpr Ext kVtt[] = {"vtt"};
inline constexpr Ext kZip[] = {"zip"};
inline constexpr Ext kTar[] = {"tar"};
inline constexpr Ext kGz[] = {"gz", "gzip", "tar.gz", "tgz"};
inline constexpr Ext kRar[] = {"rar"};

using C = FormatCategory;
using S = SniffClass;
}  // namespace format_table_detail

// The rows in their fixed order; lookups answer the first matching row.
inline constexpr std::array<FormatRecord, kFormatCount> kFormatTable = [] {
  using namespace format_table_detail;
  return std::array<FormatRecord, kFormatCount>{{
      {"sha256", kSha256, "text/plain", C::Document, S::Heuristic},
      {"tar.zst", kTarZst, "application/zstd", C::Archive, S::Signature},
      {"tar.xz", kTarXz, "application/x-xz", C::Archive, S::Signature},
      {"tar.gz", kTarGz, "application/gzip", C::Archive, S::Signature},
      {"zst", kZst, "application/zstd", C::Archive, S::Signature},
      {"xz", kXz, "application/x-xz", C::Archive, S::Signature},
      {"7z", k7z, "application/x-7z-compressed", C::Archive, S::Signature},
      {"jpg", kJpg, "image/jpeg", C::Image, S::Signature},
      {"png", kPng, "image/png", C::Image, S::Signature},
      {"jxl", kJxl, "image/jxl", C::Image, S::Signature},
      {"webp", kWebp, "image/webp", C::Image, S::Container},
      {"heic", kHeic, "image/heic", C::Image, S::Container},
      {"tiff", kTiff, "image/tiff", C::Image, S::Signature},
      {"svg", kSvg, "image/svg+xml", C::Image, S::Heuristic},
      {"avif", kAvif, "image/avif", C::Image, S::Container},
      {"bmp", kBmp, "image/bmp", C::Image, S::Signature},
      {"pdf", kPdf, "application/pdf", C::Pdf, S::Signature},
      {"mp3", kMp3, "audio/mpeg", C::Audio, S::Container},
      {"m4a", kM4a, "audio/mp4", C::Audio, S::Container},
      {"wav", kWav, "audio/wav", C::Audio, S::Container},
      {"flac", kFlac, "audio/flac", C::Audio, S::Signature},
      {"ogg", kOgg, "audio/ogg", C::Audio, S::Signature},
      {"opus", kOpus, "audio/opus", C::Audio, S::Container},
      {"aiff", kAiff, "audio/aiff", C::Audio, S::Container},
      {"wma", kWma, "audio/x-ms-wma", C::Audio, S::Container},
      {"mp4", kMp4, "video/mp4", C::Video, S::Container},
      {"mov", kMov, "video/quicktime", C::Video, S::Container},
      {"mkv", kMkv, "video/x-matroska", C::Video, S::Container},
      {"webm", kWebm, "video/webm", C::Video, S::Container},
      {"avi", kAvi, "video/x-msvideo", C::Video, S::Container},
      {"wmv", kWmv, "video/x-ms-wmv", C::Video, S::Container},
      {"gif", kGif, "image/gif", C::Video, S::Signature},
      {"docx", kDocx,
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document", C::Document,
       S::Container},
      {"doc", kDoc, "application/msword", C::Document, S::Container},
      {"odt", kOdt, "application/vnd.oasis.opendocument.text", C::Document, S::Container},
      {"pages", kPages, "application/vnd.apple.pages", C::Document, S::Container},
      {"ppt", kPpt, "application/vnd.ms-powerpoint", C::Presentation, S::Container},
      {"pptx", kPptx,
       "application/vnd.openxmlformats-officedocument.presentationml.presentation",
       C::Presentation, S::Container},
      {"odp", kOdp, "application/vnd.oasis.opendocument.presentation", C::Presentation,
       S::Container},
      {"txt", kTxt, "text/plain", C::Document, S::Heuristic},
      {"md", kMd, "text/markdown", C::Document, S::Heuristic},
      {"rtf", kRtf, "application/rtf", C::Document, S::Signature},
      {"rtfd", kRtfd, "application/rtfd", C::Document, S::ExtensionOnly},
      {"text_clipping", kTextClipping, "application/octet-stream", C::Document,
       S::ExtensionOnly},
      {"html", kHtml, "text/html", C::Document, S::Heuristic},
      {"epub", kEpub, "application/epub+zip", C::Ebook, S::Container},
      {"xlsx", kXlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       C::Spreadsheet, S::Container},
      {"xls", kXls, "application/vnd.ms-excel", C::Spreadsheet, S::Container},
      {"ods", kOds, "application/vnd.oasis.opendocument.spreadsheet", C::Spreadsheet,
       S::Container},
      {"csv", kCsv, "text/csv", C::Spreadsheet, S::Heuristic},
      {"tsv", kTsv, "text/tab-separated-values", C::Spreadsheet, S::Heuristic},
      {"srt", kSrt, "application/x-subrip", C::Subtitle, S::Heuristic},
      {"vtt", kVtt, "text/vtt", C::Subtitle, S::Heuristic},
      {"zip", kZip, "application/zip", C::Archive, S::Signature},
      {"tar", kTar, "application/x-tar", C::Archive, S::Container},
      {"gz", kGz, "application/gzip", C::Archive, S::Container},
      {"rar", kRar, "application/vnd.rar", C::Archive, S::Signature},
  }};
}();

// The row whose id equals `id` exactly (case-sensitive), or none.
constexpr std::optional<FormatId> canonical_format_id(std::string_view id) {
  for (const FormatRecord& record : kFormatTable) {
    if (record.id == id) return record.format_id();
  }
  return std::nullopt;
}

// A FormatId for an id text known when the program is compiled; a text that
// is not in the table does not compile.
consteval FormatId known_format_id(std::string_view id) {
  for (const FormatRecord& record : kFormatTable) {
    if (record.id == id) return record.format_id();
  }
  throw "not a format id of the table";
}

// The first row whose id text equals the id's text, or null.
const FormatRecord* format_record(FormatId id);

// The format that owns the extension (without the dot), compared under ASCII
// case folding; none for an empty or non-UTF-8 extension. Rows are searched
// in table order, and within a row its extensions in order.
std::optional<FormatId> format_id_from_extension(std::string_view extension);

// "JPEG", "SHA-256", "TEXTCLIPPING", otherwise the id in capital letters; a
// text that is no format id is returned unchanged.
std::string_view format_display_name(std::string_view id);

// The serialised names: "image", ..., "archive"; "signature", ...,
// "extension_only".
std::string_view format_category_name(FormatCategory category);
std::string_view sniff_class_name(SniffClass sniff_class);

// Debug form: FormatId("jpg"); the pretty form puts the quoted text on its own
// indented line.
std::string format_id_debug(FormatId id, bool pretty = false);

}  // namespace quorvanta::core
