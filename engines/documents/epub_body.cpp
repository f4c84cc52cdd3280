/*
 * Turns a tree of document blocks and inlines into XHTML appended to one string. The block and
 * inline writers dispatch on the kind of node and call the public list writers for children, so
 * the recursion follows the document's nesting. The context carries state between calls: the next
 * navigation entry and the notes still to be written. Chapters must therefore be written in book
 * order, with write_ebook_notes after a chapter's blocks. The first error unwinds the whole walk
 * and can leave partial markup in the string.
 */
#include "engines/documents/epub_body.h"

#include <fmt/format.h>

#include "core/document/preflight.h"
#include "core/document/xml_text.h"

namespace quorvanta::engines::documents {
namespace {

namespace block = core::document_block;
namespace inl = core::document_inline;

// Joins several lambdas into one callable, so that std::visit picks the one for the alternative
// held. A node kind without a lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The deadline, then the budget: run before and after every node.
core::Result<void> guard(const ChapterWriteContext& context, const std::string& out) {
  QV_TRY(core::check_job_deadline(*context.job));
  // The whole string is measured, so it should hold one chapter body and nothing else. With a
  // budget of 1000, 1000 bytes pass and 1001 fail.
  if (out.size() > context.budget) return std::unexpected(epub_limit_error(context.path));
  return {};
}

// Keeps the level within the heading elements HTML has: 0 becomes 1 and 9 becomes 6.
int clamp_level(std::uint8_t level) { return level < 1 ? 1 : level > 6 ? 6 : level; }

// The type attribute of a numbered list whose labels are not digits.
std::string list_type(core::ListLabelKind label) {
  // The result starts with a space so that it can follow the tag name directly; an empty result
  // leaves the tag bare.
  const std::string_view type = core::html_list_type(label);
  return type.empty() ? std::string() : fmt::format(" type=\"{}\"", type);
}

core::Result<void> write_table(ChapterWriteContext& context, const core::DocumentTable& table, std::string& out) {
  // Checked before the first tag is appended, so a refused table adds nothing to the output.
  if (auto checked = core::validate_document_table(table); !checked) {
    return std::unexpected(core::conversion_failure_to_error(checked.error(), context.path));
  }
  out += "<table>";
  if (table.header) {
    out += "<thead>";
    QV_TRY(write_ebook_table_row(context, *table.header, "th", out));
    out += "</thead>";
  }
  out += "<tbody>";
  for (const core::DocumentRow& row : table.rows) QV_TRY(write_ebook_table_row(context, row, "td", out));
  out += "</tbody></table>";
  return {};
}

core::Result<void> write_block(ChapterWriteContext& context, const core::DocumentBlock& item, std::string& out) {
  return std::visit(
      Overloaded{
          [&](const block::Paragraph& paragraph) -> core::Result<void> {
            out += "<p>";
            QV_TRY(write_ebook_inlines(context, paragraph.inlines, out));
            out += "</p>";
            return {};
          },
          [&](const block::Heading& heading) -> core::Result<void> {
            // Entries are matched to headings by position, not by text. The list must have been
            // gathered in the order of this walk, including headings inside lists and quotes; a
            // heading without an entry has no anchor, so it is an error.
            if (context.nav == nullptr || context.next_nav >= context.nav->size()) {
              return std::unexpected(
                  core::document_error(core::ErrorKind::EncodeFailed, context.path, "missing e-book heading"));
            }
            // With next_nav at 4, this heading takes entry 4 and leaves 5 for the next one, even
            // if that one is in another chapter.
            const NavEntry& entry = (*context.nav)[context.next_nav++];
            // The tag's level comes from the block; only the anchor comes from the entry.
            const int level = clamp_level(heading.level);
            out += fmt::format("<h{} id=\"", level);
            core::append_xml_escaped(out, entry.anchor);
            out += "\">";
            QV_TRY(write_ebook_inlines(context, heading.inlines, out));
            out += fmt::format("</h{}>", level);
            return {};
          },
          [&](const block::List& list) -> core::Result<void> {
            // The presence of a start number is what makes a list numbered; without one, the label
            // kind is ignored.
            out += list.start ? fmt::format("<ol{} start=\"{}\">", list_type(list.label), *list.start)
                              : std::string("<ul>");
            for (const core::DocumentBlocks& entry : list.items) {
              out += "<li>";
              QV_TRY(write_ebook_blocks(context, entry, out));
              out += "</li>";
            }
            out += list.start ? "</ol>" : "</ul>";
            return {};
          },
          [&](const block::Quote& quote) -> core::Result<void> {
            out += "<blockquote>";
            QV_TRY(write_ebook_blocks(context, quote.blocks, out));
            out += "</blockquote>";
            return {};
          },
          [&](const block::Code& code) -> core::Result<void> {
            out += "<pre><code>";
            core::append_xml_escaped(out, code.text);
            out += "</code></pre>";
            return {};
          },
          [&](const block::Table& table) { return write_table(context, table.table, out); },
          [&](const block::Rule&) -> core::Result<void> {
            out += "<hr/>";
            return {};
          },
      },
      item.value);
}

core::Result<void> write_inline(ChapterWriteContext& context, const core::DocumentInline& item, std::string& out) {
  return std::visit(
      Overloaded{
          [&](const inl::Text& text) -> core::Result<void> {
            core::append_xml_escaped(out, text.text);
            return {};
          },
          [&](const inl::Emphasis& emphasis) -> core::Result<void> {
            out += "<em>";
            QV_TRY(write_ebook_inlines(context, emphasis.children, out));
            out += "</em>";
            return {};
          },
          [&](const inl::Strong& strong) -> core::Result<void> {
            out += "<strong>";
            QV_TRY(write_ebook_inlines(context, strong.children, out));
            out += "</strong>";
            return {};
          },
          [&](const inl::Code& code) -> core::Result<void> {
            out += "<code>";
            core::append_xml_escaped(out, code.text);
            out += "</code>";
            return {};
          },
          [&](const inl::SoftBreak&) -> core::Result<void> {
            out += "\n";
            return {};
          },
          [&](const inl::HardBreak&) -> core::Result<void> {
            out += "<br/>";
            return {};
          },
          [&](const inl::NoteReference& note) -> core::Result<void> {
            // Notes count from 1. A number outside the book's notes writes nothing, since its link
            // would have no target.
            if (note.number == 0 || note.number > context.notes) return {};
            // Keeps the chapter of the first reference. If note 2 is first cited in
            // chapter-0001.xhtml and again in chapter-0003.xhtml, the second insert changes
            // nothing and its link becomes "chapter-0001.xhtml#note-2".
            const auto placed = context.note_chapters.try_emplace(note.number, context.chapter);
            // Only the first reference in the book queues the note, so its aside and its id are
            // written once.
            if (placed.second) context.chapter_notes.push_back(note.number);
            // A reference leads to its note in its own chapter when it can.
            const std::string file = placed.first->second == context.chapter ? std::string() : placed.first->second;
            out += fmt::format("<sup><a epub:type=\"noteref\" href=\"{}#note-{}\">{}</a></sup>", file,
                               note.number, note.number);
            return {};
          },
          [&](const inl::Link& link) -> core::Result<void> {
            // Stays empty when the target is unknown or refused; the children are then written
            // without a link around them.
            std::optional<std::string_view> href;
            if (link.url.starts_with('#')) {
              if (context.links != nullptr) {
                // The key includes the "#": "#intro" may resolve to "chapter-0002.xhtml#intro".
                // This works across chapters because the map covers more than the current one.
                if (auto found = context.links->find(link.url); found != context.links->end()) href = found->second;
              }
            } else if (core::is_safe_link_target(link.url)) {
              href = link.url;
            }
            if (href) {
              out += "<a href=\"";
              core::append_xml_escaped(out, *href);
              out += "\">";
            }
            QV_TRY(write_ebook_inlines(context, link.children, out));
            if (href) out += "</a>";
            return {};
          },
      },
      item.value);
}

}  // namespace

core::Result<void> write_ebook_notes(ChapterWriteContext& context, const std::vector<core::DocumentBlocks>& notes,
                                     std::string& out) {
  if (context.chapter_notes.empty()) return {};
  out += "<hr/>";
  // Walked by index because the text of a note may cite another note, which appends to this same
  // vector and would invalidate iterators. The added note is then written later in this loop. The
  // loop ends because a note number is queued at most once.
  for (std::size_t at = 0; at < context.chapter_notes.size(); ++at) {
    const std::uint64_t number = context.chapter_notes[at];
    if (number == 0 || number > notes.size()) continue;
    QV_TRY(guard(context, out));
    out += fmt::format("<aside epub:type=\"footnote\" id=\"note-{}\">", number);
    // A heading of a note is read as its text: the book's headings are its
    // chapters and their navigation.
    for (const core::DocumentBlock& item : notes[number - 1]) {
      // Through write_block, this heading would take the next navigation entry and shift the
      // anchors of the headings after it.
      if (const auto* heading = std::get_if<block::Heading>(&item.value)) {
        out += "<p>";
        QV_TRY(write_ebook_inlines(context, heading->inlines, out));
        out += "</p>";
      } else {
        QV_TRY(write_block(context, item, out));
      }
    }
    out += "</aside>";
  }
  // The next chapter starts with an empty queue, while note_chapters stays so that later chapters
  // can link back.
  context.chapter_notes.clear();
  return guard(context, out);
}

core::Error epub_limit_error(const std::filesystem::path& path) {
  return core::document_error(core::ErrorKind::LimitsExceeded, path, "EPUB output byte limit exceeded");
}

core::Result<void> write_ebook_blocks(ChapterWriteContext& context, const core::DocumentBlocks& blocks,
                                      std::string& out) {
  for (const core::DocumentBlock& item : blocks) {
    QV_TRY(guard(context, out));
    QV_TRY(write_block(context, item, out));
    // Catches the bytes added by the last node, after which this loop has no further turn.
    QV_TRY(guard(context, out));
  }
  return {};
}

core::Result<void> write_ebook_inlines(ChapterWriteContext& context, const core::DocumentInlines& inlines,
                                       std::string& out) {
  for (const core::DocumentInline& item : inlines) {
    QV_TRY(guard(context, out));
    QV_TRY(write_inline(context, item, out));
    QV_TRY(guard(context, out));
  }
  return {};
}

// The name in `cell` goes into the tags unescaped, so it must be a plain element name such as "th"
// or "td".
core::Result<void> write_ebook_table_row(ChapterWriteContext& context, const core::DocumentRow& cells,
                                         std::string_view cell, std::string& out) {
  out += "<tr>";
  for (const core::DocumentCell& content : cells) {
    out += fmt::format("<{}>", cell);
    QV_TRY(write_ebook_inlines(context, content, out));
    out += fmt::format("</{}>", cell);
  }
  out += "</tr>";
  return {};
}

}  // namespace quorvanta::engines::documents
