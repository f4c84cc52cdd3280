/*
 * Flattens a tree of Markdown blocks into one body text and lists of ranges that say how parts of
 * it are styled. Blocks are visited in document order, nested lists and quotes by recursion, and
 * each piece of text is appended before its range is recorded. The ranges count UTF-16 units while
 * the text is UTF-8, so a running length is kept beside the text. Tables narrow enough to be
 * placed leave only page breaks in the text, and their cells go into a separate list.
 */
#include "engines/documents/pages/writer/pages_body_plan.h"

#include <fmt/format.h>

#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/document/preflight.h"

namespace quorvanta::engines::documents::pages {

namespace {

namespace block = core::document_block;
namespace inline_node = core::document_inline;

constexpr std::string_view kBullet = "\xE2\x80\xA2";  // U+2022

// All body text must pass through here, because adding to the text directly would shift every
// later range. The two lengths differ: "é" adds 2 bytes but 1 unit, and an emoji outside the basic
// plane adds 4 bytes and 2 units.
void append(PagesBodyPlan& plan, std::string_view text) {
  plan.text.append(text);
  plan.utf16_length += core::utf16_length_of_utf8(text);
}

void add_run(PagesBodyPlan& plan, PagesRange range, bool code, bool bold, bool italic) {
  PagesRun run{range, {}};
  if (code) run.style.font_name = "Courier";
  if (bold) run.style.bold = 1;
  if (italic) run.style.italic = 1;
  plan.runs.push_back(std::move(run));
}

std::uint64_t item_number(std::uint64_t start, std::size_t index) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The comparison is made by subtraction so that the sum can't wrap. A start of 3 with index 2
  // gives 5, and a number past the largest value stays at that value.
  return index > kMax - start ? kMax : start + index;
}

// A heading or paragraph: the pending marker (with its tabs) first, then the
// inline content, then the line feed that ends it.
void plan_paragraph(PagesBodyPlan& plan, const core::DocumentInlines& inlines,
                    std::optional<std::uint32_t> heading_level, std::uint32_t level,
                    std::optional<std::string> marker) {
  // Two starts are kept because a list range covers the tabs and marker while a heading range
  // covers only the content. A bulleted "a" at level 1 gives the list range 0 to 3: bullet, space
  // and letter.
  const std::uint64_t start = plan.utf16_length;
  if (marker) {
    // Level 1 gets no tab and level 3 gets two.
    for (std::uint32_t tab = 1; tab < level; ++tab) append(plan, "\t");
    append(plan, *marker);
  }
  const std::uint64_t content_start = plan.utf16_length;
  plan_markdown_inlines(plan, inlines, false, false);
  if (heading_level) {
    plan.headings.push_back(PagesHeading{{content_start, plan.utf16_length}, *heading_level});
  }
  if (marker) {
    // The bullet is three bytes long. A numbered marker such as "1. " also has three bytes but
    // begins with a digit, so the prefix decides.
    const bool bulleted = marker->size() >= 3 && marker->starts_with(kBullet);
    plan.list_paragraphs.push_back(
        PagesListParagraph{{start, plan.utf16_length}, bulleted, level});
  }
  // Added after the ranges are recorded, so that none of them includes the line feed.
  append(plan, "\n");
}

void plan_table(PagesBodyPlan& plan, const core::DocumentTable& table) {
  // The rows are only pointed to, so the table must outlive this call. The header, when there is
  // one, comes first.
  std::vector<const core::DocumentRow*> rows;
  if (table.header) rows.push_back(&*table.header);
  for (const core::DocumentRow& row : table.rows) rows.push_back(&row);
  if (table.alignments.size() > kPagesMaxTableColumns) {
    // A table that is too wide stays in the body text, where its cells keep their bold, italic and
    // code runs. It adds no page break, so the page indexes of later tables don't move.
    plan.wide_table = true;
    for (const core::DocumentRow* row : rows) {
      for (std::size_t cell = 0; cell < row->size(); ++cell) {
        if (cell > 0) append(plan, "\t");
        plan_markdown_inlines(plan, (*row)[cell], false, false);
      }
      append(plan, "\n");
    }
    return;
  }
  append(plan, "\f");
  ++plan.page_breaks;
  PagesTablePlan placed;
  // The index is taken after the first break is counted, so it names the page that break opens.
  // Two tables in a row get indexes 1 and 3, as the closing break of the first and the opening
  // break of the second both count.
  placed.page_index = plan.page_breaks;
  placed.rows.reserve(rows.size());
  for (const core::DocumentRow* row : rows) {
    std::vector<std::string>& cells = placed.rows.emplace_back();
    cells.reserve(row->size());
    for (const core::DocumentCell& cell : *row) cells.push_back(markdown_cell_text(cell));
  }
  plan.tables.push_back(std::move(placed));
  append(plan, "\f");
  ++plan.page_breaks;
}

void append_cell_text(std::string& out, const core::DocumentInlines& inlines) {
  for (const core::DocumentInline& node : inlines) {
    std::visit(
        [&out](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, inline_node::Text> || std::is_same_v<T, inline_node::Code>) {
            out += value.text;
          } else if constexpr (std::is_same_v<T, inline_node::SoftBreak>) {
            out += ' ';
          } else if constexpr (std::is_same_v<T, inline_node::HardBreak>) {
            out += '\n';
          } else if constexpr (std::is_same_v<T, inline_node::NoteReference>) {
            // The Pages writer reads no notes.
          } else {
            // What remains are nodes with children, such as emphasis and links. Only their text is
            // kept, so a placed cell has no styles.
            append_cell_text(out, value.children);
          }
        },
        node.value);
  }
}

}  // namespace

void plan_markdown_blocks(PagesBodyPlan& plan, const core::DocumentBlocks& blocks,
                          std::uint32_t level, std::optional<std::string> pending_marker) {
  for (const core::DocumentBlock& node : blocks) {
    // An item that starts with a list, code, a table or a rule keeps its
    // marker on a paragraph of its own, so that its number is not lost.
    const bool takes_marker = std::holds_alternative<block::Heading>(node.value) ||
                              std::holds_alternative<block::Paragraph>(node.value) ||
                              std::holds_alternative<block::Quote>(node.value);
    if (pending_marker && !takes_marker) {
      plan_paragraph(plan, {}, std::nullopt, level, std::exchange(pending_marker, std::nullopt));
    }
    if (const auto* heading = std::get_if<block::Heading>(&node.value)) {
      // The exchange empties the marker as it is handed over, so only the first block of an item
      // carries it. A second paragraph in the same item gets no marker, no tabs and no list range.
      plan_paragraph(plan, heading->inlines, heading->level, level, std::exchange(pending_marker, std::nullopt));
    } else if (const auto* paragraph = std::get_if<block::Paragraph>(&node.value)) {
      plan_paragraph(plan, paragraph->inlines, std::nullopt, level,
                     std::exchange(pending_marker, std::nullopt));
    } else if (const auto* list = std::get_if<block::List>(&node.value)) {
      for (std::size_t i = 0; i < list->items.size(); ++i) {
        // A list that starts at 3 gives "3. ", then "4. ". A list without a start number is a
        // bulleted one.
        std::string marker = list->start ? fmt::format("{}. ", item_number(*list->start, i))
                                         : std::string(kBullet) + " ";
        // Only lists raise the level; a quote passes its own level on unchanged.
        plan_markdown_blocks(plan, list->items[i], level + 1, std::move(marker));
      }
    } else if (const auto* quote = std::get_if<block::Quote>(&node.value)) {
      plan_markdown_blocks(plan, quote->blocks, level, std::exchange(pending_marker, std::nullopt));
    } else if (const auto* code = std::get_if<block::Code>(&node.value)) {
      const std::uint64_t start = plan.utf16_length;
      append(plan, code->text);
      // An empty code block still records a run here, and the document builder skips it because
      // its range is empty.
      add_run(plan, {start, plan.utf16_length}, true, false, false);
      append(plan, "\n");
    } else if (const auto* table = std::get_if<block::Table>(&node.value)) {
      plan_table(plan, table->table);
    } else {
      append(plan, "\n");  // a rule: an empty paragraph
    }
  }
}

void plan_markdown_inlines(PagesBodyPlan& plan, const core::DocumentInlines& inlines, bool bold,
                           bool italic) {
  for (const core::DocumentInline& node : inlines) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, inline_node::Text> || std::is_same_v<T, inline_node::Code>) {
            const std::uint64_t start = plan.utf16_length;
            append(plan, value.text);
            constexpr bool code = std::is_same_v<T, inline_node::Code>;
            // Plain text needs no run. For bold "a " followed by bold italic "b", the runs cover 0
            // to 2 and 2 to 3, since each nested call keeps the outer style and adds its own.
            if (!value.text.empty() && (bold || italic || code)) {
              add_run(plan, {start, plan.utf16_length}, code, bold, italic);
            }
          } else if constexpr (std::is_same_v<T, inline_node::Emphasis>) {
            plan_markdown_inlines(plan, value.children, bold, true);
          } else if constexpr (std::is_same_v<T, inline_node::Strong>) {
            plan_markdown_inlines(plan, value.children, true, italic);
          } else if constexpr (std::is_same_v<T, inline_node::Link>) {
            // Only the link's text is kept; its target doesn't reach the plan.
            plan_markdown_inlines(plan, value.children, bold, italic);
          } else if constexpr (std::is_same_v<T, inline_node::SoftBreak>) {
            append(plan, " ");
          } else if constexpr (std::is_same_v<T, inline_node::NoteReference>) {
            // The Pages writer reads no notes.
          } else {
            append(plan, "\n");
          }
        },
        node.value);
  }
}

std::string markdown_cell_text(const core::DocumentInlines& inlines) {
  std::string text;
  append_cell_text(text, inlines);
  return text;
}

}  // namespace quorvanta::engines::documents::pages
