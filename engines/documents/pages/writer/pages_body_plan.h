// The body plan of a new Pages document: Markdown blocks flattened into one
// plain text, with the ranges that get heading, list and character styles
// and the tables that go on pages of their own. Ranges are half-open and
// count UTF-16 code units, the unit of the codec's text storages. Plain
// values built by one request on its thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document_model.h"
#include "pages-codec/text/styles.h"

namespace quorvanta::engines::documents::pages {

struct PagesRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool empty() const { return end <= start; }
  bool operator==(const PagesRange&) const = default;
};

// A formatted run: only the font family, bold and italic are ever set.
struct PagesRun {
  PagesRange range;
  pages_codec::IworkTextStyleSpec style;
};

struct PagesHeading {
  PagesRange range;
  std::uint32_t level = 1;
  bool operator==(const PagesHeading&) const = default;
};

struct PagesListParagraph {
  PagesRange range;
  bool bulleted = false;
  std::uint32_t level = 1;
  bool operator==(const PagesListParagraph&) const = default;
};

struct PagesTablePlan {
  std::uint32_t page_index = 0;  // the page between the table's two form feeds, from 0
  std::vector<std::vector<std::string>> rows;  // header row first, then body rows
};

struct PagesBodyPlan {
  std::string text;  // paragraphs end with U+000A, page breaks are U+000C
  std::uint64_t utf16_length = 0;
  std::vector<PagesRun> runs;
  std::vector<PagesHeading> headings;
  std::vector<PagesListParagraph> list_paragraphs;
  std::vector<PagesTablePlan> tables;
  std::uint32_t page_breaks = 0;
  bool wide_table = false;  // a table of more than 255 columns became paragraphs
};

// The widest table that becomes a real table.
inline constexpr std::uint64_t kPagesMaxTableColumns = 255;

// Appends `blocks`; `level` is the list nesting depth (0 outside lists) and
// `pending_marker` the list marker the next paragraph or heading takes.
void plan_markdown_blocks(PagesBodyPlan& plan, const core::DocumentBlocks& blocks,
                          std::uint32_t level, std::optional<std::string> pending_marker);

// Appends inline content; `bold` and `italic` come from enclosing strong and
// emphasis.
void plan_markdown_inlines(PagesBodyPlan& plan, const core::DocumentInlines& inlines, bool bold,
                           bool italic);

// The plain text of a table cell: no styles survive in cells.
std::string markdown_cell_text(const core::DocumentInlines& inlines);

}  // namespace quorvanta::engines::documents::pages
