/*
 * Holds a second, hand-written copy of the family word and display name of each format and
 * compares it with what the lookups return for the format table. The table drives the loop and the
 * map supplies the answers, so a format added to one and not the other fails. Ids outside the
 * table are checked separately for their fallback word.
 */
#include "core/texts/format_family.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

// Every format of the table with its family word and display name.
const std::map<std::string_view, std::pair<std::string_view, std::string_view>>& expected() {
  // Built once and returned by reference, so iterators from separate calls of expected() belong to
  // the same map and can be compared with its end().
  static const std::map<std::string_view, std::pair<std::string_view, std::string_view>> table{
      {"sha256", {"document", "SHA-256"}},   {"tar.zst", {"archive", "TAR.ZST"}},
      {"tar.xz", {"archive", "TAR.XZ"}},     {"tar.gz", {"archive", "TAR.GZ"}},
      {"zst", {"archive", "ZST"}},           {"xz", {"archive", "XZ"}},
      {"7z", {"archive", "7Z"}},             {"jpg", {"lossy", "JPEG"}},
      {"png", {"lossless", "PNG"}},          {"jxl", {"image", "JXL"}},
      {"webp", {"lossless", "WEBP"}},        {"heic", {"lossy", "HEIC"}},
      {"tiff", {"lossless", "TIFF"}},        {"svg", {"vector", "SVG"}},
      {"avif", {"lossy", "AVIF"}},           {"bmp", {"lossless", "BMP"}},
      {"pdf", {"document", "PDF"}},          {"mp3", {"audio only", "MP3"}},
      {"m4a", {"audio only", "M4A"}},        {"wav", {"audio only", "WAV"}},
      {"flac", {"audio only", "FLAC"}},      {"ogg", {"audio only", "OGG"}},
      {"opus", {"audio only", "OPUS"}},      {"aiff", {"audio only", "AIFF"}},
      {"wma", {"audio only", "WMA"}},        {"mp4", {"video", "MP4"}},
      {"mov", {"video", "MOV"}},             {"mkv", {"video", "MKV"}},
      {"webm", {"video", "WEBM"}},           {"avi", {"video", "AVI"}},
      {"wmv", {"video", "WMV"}},             {"gif", {"animation", "GIF"}},
      {"docx", {"document", "DOCX"}},        {"doc", {"document", "DOC"}},
      {"odt", {"document", "ODT"}},          {"pages", {"document", "PAGES"}},
      {"ppt", {"slides", "PPT"}},            {"pptx", {"slides", "PPTX"}},
      {"odp", {"slides", "ODP"}},            {"txt", {"plain text", "TXT"}},
      {"md", {"Markdown", "MD"}},            {"rtf", {"document", "RTF"}},
      {"rtfd", {"document", "RTFD"}},        {"text_clipping", {"document", "TEXTCLIPPING"}},
      {"html", {"web page", "HTML"}},        {"epub", {"e-book", "EPUB"}},
      {"xlsx", {"spreadsheet", "XLSX"}},     {"xls", {"spreadsheet", "XLS"}},
      {"ods", {"spreadsheet", "ODS"}},       {"csv", {"text", "CSV"}},
      {"tsv", {"text", "TSV"}},              {"srt", {"text", "SRT"}},
      {"vtt", {"text", "VTT"}},              {"zip", {"archive", "ZIP"}},
      {"tar", {"archive", "TAR"}},           {"gz", {"archive", "GZ"}},
      {"rar", {"archive", "RAR"}},
  };
  return table;
}

TEST(FormatFamilyWord, EveryFormatHasItsWordAndDisplayName) {
  // A std::map drops a repeated key, so an id listed twice above makes the size fall short here.
  // Equal sizes, with each record found below, mean that the map holds no leftover id either.
  ASSERT_EQ(expected().size(), kFormatCount);
  for (const FormatRecord& record : kFormatTable) {
    const auto it = expected().find(record.id);
    // Must stop the test and not just record a failure, since the next lines dereference the
    // iterator.
    ASSERT_NE(it, expected().end()) << record.id;
    EXPECT_EQ(format_family_word(record.id), it->second.first) << record.id;
    EXPECT_EQ(format_display_name(record.id), it->second.second) << record.id;
  }
}

TEST(FormatFamilyWord, UnknownIdsAreDocuments) {
  // An unknown id gets a usable word instead of an empty one, so this result doesn't tell an
  // unknown format from a real document such as pdf.
  EXPECT_EQ(format_family_word("nope"), "document");
  EXPECT_EQ(format_family_word(""), "document");
  // The id png is lossless; in capitals it matches nothing and falls back.
  EXPECT_EQ(format_family_word("PNG"), "document") << "ids are exact";
}

}  // namespace
}  // namespace quorvanta::core
