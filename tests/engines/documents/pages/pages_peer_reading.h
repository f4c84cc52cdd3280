// Pages documents read by readers we did not write: LibreOffice's Pages
// import (the document opened and saved as OpenDocument text, whose every
// paragraph, page-anchored frames and table cells included, is taken) and
// libetonyek's pages2text. Each answers the text it read, or nothing when the
// reader is not installed; a file the reader refuses reads as "refused: …".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing::pages_peers {

inline bool installed(std::string_view program) {
  return shell("command -v " + std::string(program) + " >/dev/null 2>&1 && echo yes").value_or("") == "yes\n";
}

// The paragraphs of an OpenDocument content.xml, one a line: the text of
// every text:p and text:h, tabs, spaces and line breaks as spaces.
inline std::string odt_paragraphs(const std::string& xml) {
  std::string out;
  std::size_t at = 0;
  int depth = 0;  // inside a text:p or text:h
  while (at < xml.size()) {
    if (xml[at] != '<') {
      const std::size_t next = xml.find('<', at);
      const std::string_view text(xml.data() + at, (next == std::string::npos ? xml.size() : next) - at);
      if (depth > 0) {
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
        for (std::size_t i = 0; i < text.size(); ++i) {
          char decoded = text[i];
          for (const auto& [entity, character] : kEntities) {
            if (text.substr(i).starts_with(entity)) {
              decoded = character;
              i += entity.size() - 1;
              break;
            }
          }
          out += decoded;
        }
      }
      at = next == std::string::npos ? xml.size() : next;
      continue;
    }
    const std::size_t end = xml.find('>', at);
    if (end == std::string::npos) break;
    const std::string_view tag(xml.data() + at + 1, end - at - 1);
    const bool closing = tag.starts_with('/');
    const bool empty = tag.ends_with('/');
    const std::string_view name = tag.substr(closing ? 1 : 0, tag.find_first_of(" /", closing ? 1 : 0) - (closing ? 1 : 0));
    if (name == "text:p" || name == "text:h") {
      if (closing) {
        if (--depth == 0) out += '\n';
      } else if (empty) {
        if (depth == 0) out += '\n';
      } else {
        ++depth;
      }
    } else if (depth > 0 && (name == "text:s" || name == "text:tab" || name == "text:line-break")) {
      out += ' ';
    }
    at = end + 1;
  }
  return out;
}

// What LibreOffice's Pages import reads from `pages`.
inline std::optional<std::string> libreoffice_text(const std::filesystem::path& pages) {
  if (!installed("soffice")) return std::nullopt;
  const TempDir office;
  const std::filesystem::path copy = office / "document.pages";
  std::filesystem::copy(pages, copy, std::filesystem::copy_options::recursive);
  const CommandRun converted = run_command(
      "cd " + quoted(office.path()) + " && HOME=" + quoted(office.path()) +
      " timeout 180 soffice -env:UserInstallation=file://" + (office / "profile").string() +
      " --headless --convert-to odt --outdir " + quoted(office / "out") + " document.pages 2>&1");
  const std::filesystem::path odt = office / "out" / "document.odt";
  if (!std::filesystem::exists(odt)) return "refused: " + converted.output;
  const auto xml = shell("unzip -p " + quoted(odt) + " content.xml");
  if (!xml) return "refused: no content.xml in LibreOffice's document";
  return odt_paragraphs(*xml);
}

// What libetonyek's pages2text reads from `pages`.
inline std::optional<std::string> pages2text_text(const std::filesystem::path& pages) {
  if (!installed("pages2text")) return std::nullopt;
  const CommandRun run = run_command("timeout 120 pages2text " + quoted(pages) + " 2>&1");
  if (run.status != 0 || run.output.find("Unsupported file format") != std::string::npos) {
    return "refused: " + run.output;
  }
  return run.output;
}

// Both readers open `pages` and find every one of `words`; a reader that is
// missing is named in the test's output instead.
template <typename Words>
void expect_peers_read_all(const std::filesystem::path& pages, const Words& words) {
  const struct {
    const char* name;
    std::optional<std::string> text;
  } readers[] = {{"LibreOffice", libreoffice_text(pages)}, {"pages2text", pages2text_text(pages)}};
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    if (!reader.text) {
      std::printf("%s is not installed; %s is read by this system only\n", reader.name, pages.c_str());
      continue;
    }
    EXPECT_FALSE(reader.text->starts_with("refused: ")) << *reader.text;
    for (const std::string_view word : words) {
      EXPECT_NE(reader.text->find(word), std::string::npos) << word << " in:\n" << *reader.text;
    }
  }
}

inline void expect_peers_read(const std::filesystem::path& pages, std::initializer_list<std::string_view> words) {
  expect_peers_read_all(pages, words);
}

}  // namespace quorvanta::testing::pages_peers
