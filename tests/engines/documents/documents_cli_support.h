// Small fixtures of the documents tests that run the built quorvanta.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/zip_writer.h"

namespace quorvanta::testing {

// The names in `folder`, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// `text` with each run of white space as one space.
inline std::string collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

// A table whose first cell holds a line break, as HTML (for pandoc to write
// as DOCX, ODT or EPUB) and as the RTF row of a word processor.
inline constexpr std::string_view kLineBreakCellHtml =
    "<table><tr><td>Alpha<br>second</td><td>Bravo</td></tr></table>\n";
inline constexpr std::string_view kLineBreakCellRtf =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n\\trowd\\cellx3000\\cellx6000\n"
    "\\pard\\intbl Alpha\\line second\\cell Bravo\\cell\\row\n\\pard After.\\par\n}\n";

// A ZIP that intake takes for an Office document of the given main part
// ("word/document.xml", "ppt/presentation.xml", ...).
inline std::string small_office_package(std::string_view main_part) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "package", "write test document");
  EXPECT_TRUE(writer.add_stored("[Content_Types].xml", "<Types/>").has_value());
  EXPECT_TRUE(writer.add_stored(main_part, "<document/>").has_value());
  EXPECT_TRUE(writer.finish().has_value());
  return sink.take();
}

}  // namespace quorvanta::testing
