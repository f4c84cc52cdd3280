// pages_markdown_bench PARAGRAPHS FOLDER
//   Writes FOLDER/doc.pages, a Pages document made with the codec: PARAGRAPHS
//   paragraphs of prose, one bold word in each (PARAGRAPHS styled runs), and
//   one 6 × 4 table on the page per 200 paragraphs (50 for 10,000); and
//   FOLDER/doc.md, the same content as Markdown, from which pandoc makes the
//   peer's DOCX.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/package/package_zip.h"
#include "pages-codec/table/place_tables.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"

namespace pc = quorvanta::pages_codec;

namespace {

// Prints the step that failed and returns 1, so that main can hand the result straight back as its
// exit status; wrong usage exits with 2 instead.
int fail(const std::string& what, const pc::IworkError& error) {
  std::cerr << what << ": " << pc::iwork_error_message(error) << "\n";
  return 1;
}

// The text is plain ASCII and holds "notable" exactly once. main searches for that word and takes
// its length as 7, so a change to the word here must be made there too.
std::string paragraph(int index) {
  return "Paragraph " + std::to_string(index) +
         " reports steady progress across the regions with a notable word and a few more words to "
         "read";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pages_markdown_bench PARAGRAPHS FOLDER\n";
    return 2;
  }
  const int paragraphs = std::atoi(argv[1]);
  const std::filesystem::path folder = argv[2];
  auto document = pc::iwork_new_pages_document(false);
  if (!document) return fail("new document", document.error());
  const auto outline = pc::iwork_pages_outline(*document);
  const std::uint64_t body = outline->body_storage.value_or(0);

  std::string text;
  std::string markdown;
  std::vector<std::uint64_t> bold_starts;
  for (int i = 0; i < paragraphs; ++i) {
    const std::string line = paragraph(i);
    const std::size_t word = line.find("notable");
    // Taken before the line is appended, while text.size() is still the offset at which this
    // paragraph starts. In paragraph 0 the word is at 62; that line is 103 bytes plus its newline,
    // so the run in paragraph 1 starts at 104 + 62 = 166.
    bold_starts.push_back(text.size() + word);
    text += line + "\n";
    // The blank line is needed, since Markdown would join lines separated by a single newline into
    // one paragraph.
    markdown += line.substr(0, word) + "**notable**" + line.substr(word + 7) + "\n\n";
  }
  // The whole text goes in before any styling, because the offsets in bold_starts count from the
  // start of the complete text.
  if (auto set = pc::iwork_set_storage_text(*document, body, text); !set)
    return fail("text", set.error());
  pc::IworkTextStyleSpec bold;
  bold.bold = 1;
  for (const std::uint64_t start : bold_starts) {
    if (auto run = pc::iwork_character_style_for_run(*document, body, start, start + 7, bold);
        !run) {
      return fail("bold run", run.error());
    }
  }
  // Integer division, raised to at least one table: 100 paragraphs give 1, 450 give 2.
  const int tables = std::max(1, paragraphs / 200);
  for (int t = 0; t < tables; ++t) {
    std::vector<std::vector<pc::CellValue>> cells;
    markdown += "\n";
    for (int r = 0; r < 6; ++r) {
      auto& row = cells.emplace_back();
      markdown += "|";
      for (int c = 0; c < 4; ++c) {
        pc::CellValue value;
        value.kind = pc::CellValueKind::Text;
        value.text = "T" + std::to_string(t) + " r" + std::to_string(r) + " c" + std::to_string(c);
        markdown += " " + value.text + " |";
        // The move comes last, after the Markdown cell has been built from value.text.
        row.push_back(std::move(value));
      }
      markdown += "\n";
      // The delimiter row must follow the first row directly, or the lines are not read as a pipe
      // table; it makes row 0 the header.
      if (r == 0) markdown += "| --- | --- | --- | --- |\n";
    }
    markdown += "\n";
    const auto added = pc::iwork_edit_with_rollback(*document, [&](pc::IworkDocument& d) {
      return pc::add_table_edit(d, "page 1", "Table " + std::to_string(t + 1), cells, 6, 4, 54, 54);
    });
    if (!added) return fail("table", added.error());
  }
  std::filesystem::create_directories(folder);
  // The document is saved once, after all runs and tables are in.
  if (auto written = pc::iwork_write_package_zip(pc::iwork_save_document(*document).entries,
                                                 folder / "doc.pages");
      !written) {
    return fail("write", written.error());
  }
  std::ofstream(folder / "doc.md") << markdown;
  return 0;
}
