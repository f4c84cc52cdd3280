/*
 * Turns a tree of document blocks into the WordprocessingML body and, in step with it, the plain
 * text that the result should read back as. write_word_blocks sends each block to its writer,
 * lists and quotes call it again for their contents, and inline content ends in write_word_run,
 * which adds the characters to both buffers. The shared WordWriteContext collects output and
 * counters, while ParagraphProps carries indentation and a list marker that the first paragraph
 * started uses up. word_checkpoint runs between steps and stops the work once the deadline or byte
 * budget is passed.
 */
#include "engines/documents/word_body.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/document/preflight.h"
#include "core/document/xml_text.h"
#include "core/error/utf8.h"

namespace quorvanta::engines::documents {
namespace {

namespace block = core::document_block;
namespace inl = core::document_inline;

constexpr std::uint64_t kMaxStart = 2147483647;
// Word allows at most 63 columns in a table, so write_table splits wider ones into groups of this
// size.
constexpr std::size_t kGroupColumns = 63;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Stops at the largest value instead of wrapping, since a wrapped sum would look small and pass
// the budget test in word_checkpoint.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string_view paragraph_style(const ParagraphProps& properties) {
  return properties.quote_depth > 0 ? "Quote" : "Normal";
}

// CR LF and lone CR as LF.
std::string normalized_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // The LF of a CR LF pair is skipped because the CR has already produced the line end:
      // "a\r\nb" gives two lines, not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The pieces of `text` between `separator`s; every separator separates two
// pieces, so "x\n" gives "x" and "".
std::vector<std::string_view> split_all(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// The characters a reader finds in the written text: the escaping writes
// U+FFFD for the characters XML cannot hold, and so does this.
void append_as_written(std::string& out, std::string_view piece) {
  const std::string escaped = core::xml_escape_text(piece);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '&') {
      out += escaped[i];
      continue;
    }
    // Relies on each '&' in the escaped text opening an entity that ends in ';'. An entity other
    // than the four named below is taken as the apostrophe.
    const std::size_t end = escaped.find(';', i);
    const std::string_view entity = std::string_view(escaped).substr(i, end - i + 1);
    out += entity == "&amp;" ? '&' : entity == "&lt;" ? '<' : entity == "&gt;" ? '>' : entity == "&quot;" ? '"' : '\'';
    i = end;
  }
}

// A heading is a bookmark under its identifier, the second heading of the
// same text under "-1" appended, and so on, so that links to "#identifier"
// find it.
core::Result<void> write_heading(WordWriteContext& context, const block::Heading& heading, ParagraphProps& properties) {
  const int level = heading.level < 1 ? 1 : heading.level > 6 ? 6 : heading.level;
  std::string text;
  core::append_inline_text(heading.inlines, text, ' ');
  std::string name = heading_identifier(text);
  // A heading made only of dropped characters, such as "!!!", has no identifier, so it is written
  // as a plain heading paragraph without a bookmark.
  if (name.empty()) return write_word_paragraph(context, heading.inlines, "Heading" + std::to_string(level), properties);
  const std::uint64_t uses = context.heading_ids[name]++;
  if (uses > 0) name += "-" + std::to_string(uses);
  // The number ties the bookmark's start to its end and differs for each bookmark in the document.
  const std::uint64_t id = ++context.bookmarks;
  // begin_word_paragraph leaves the paragraph properties open, so the next line closes them before
  // the bookmark starts around the heading's runs.
  begin_word_paragraph(context, "Heading" + std::to_string(level), properties);
  context.body += fmt::format("</w:pPr><w:bookmarkStart w:id=\"{}\" w:name=\"", id);
  core::append_xml_escaped(context.body, name);
  context.body += "\"/>";
  QV_TRY(write_word_inlines(context, heading.inlines, RunFlags{}));
  context.body += fmt::format("<w:bookmarkEnd w:id=\"{}\"/></w:p>", id);
  context.text += '\n';
  return word_checkpoint(context);
}

core::Result<void> write_table(WordWriteContext& context, const core::DocumentTable& table, ParagraphProps& properties) {
  // Cells get fresh properties and would not show a pending list marker, and a pending page break
  // would land inside the first cell. An empty paragraph takes both before the table starts.
  if (context.page_break || properties.marker) {
    QV_TRY(write_word_paragraph(context, {}, paragraph_style(properties), properties));
  }
  // Must come before the loops below, which index rows and alignments by column without further
  // checks.
  if (auto checked = core::validate_document_table(table); !checked) {
    return std::unexpected(core::conversion_failure_to_error(checked.error(), context.path));
  }
  const std::size_t columns = table.alignments.size();
  // Rounds up: 130 columns give (130 + 62) / 63 = 3 groups of 63, 63 and 4. Zero columns give no
  // group, so m below is at least 1 and can be divided by.
  const std::size_t groups = (columns + kGroupColumns - 1) / kGroupColumns;
  const std::int64_t width = context.text_width;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t first = g * kGroupColumns;
    const std::size_t last = std::min(columns, first + kGroupColumns) - 1;
    const std::size_t m = last - first + 1;
    // Only a split table gets captions. With 130 columns the second part is headed "Columns
    // 64–126", or "Columns BL–DV" with letters. The empty paragraph sets the caption apart from
    // the part before it.
    if (columns > kGroupColumns) {
      if (g > 0) QV_TRY(write_word_paragraph(context, {}, paragraph_style(properties), properties));
      const std::string caption = "Columns " + column_label(first, table.letter_columns) + "\u2013" +
                                  column_label(last, table.letter_columns);
      QV_TRY(write_word_paragraph(context, {core::DocumentInline{inl::Text{caption}}}, paragraph_style(properties),
                                  properties));
    }
    // The remainder goes one unit at a time to the leftmost columns, so the widths add up to the
    // table's width: 1000 over 3 columns gives 334, 333 and 333.
    const auto column_width = [&](std::size_t j) {
      return width / static_cast<std::int64_t>(m) + (static_cast<std::int64_t>(j) < width % static_cast<std::int64_t>(m) ? 1 : 0);
    };
    context.body += fmt::format(
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"{}\" w:type=\"dxa\"/><w:tblLayout "
        "w:type=\"fixed\"/></w:tblPr><w:tblGrid>",
        width);
    for (std::size_t j = 0; j < m; ++j) context.body += fmt::format("<w:gridCol w:w=\"{}\"/>", column_width(j));
    context.body += "</w:tblGrid>";
    // The header goes in first, so when there is one it takes row 0 of cell_alignments and the
    // body rows follow from 1.
    std::vector<std::pair<const core::DocumentRow*, bool>> rows;
    if (table.header) rows.emplace_back(&*table.header, true);
    for (const core::DocumentRow& row : table.rows) rows.emplace_back(&row, false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      QV_TRY(word_checkpoint(context));
      const auto& [row, header] = rows[r];
      // The tblHeader mark makes Word repeat the row at the top of each page the table runs onto.
      context.body += header ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
      for (std::size_t j = 0; j < m; ++j) {
        const std::size_t column = first + j;
        context.body += fmt::format("<w:tc><w:tcPr><w:tcW w:w=\"{}\" w:type=\"dxa\"/></w:tcPr>", column_width(j));
        // Quote depth and border carry over from the surroundings, but list membership does not,
        // so a table inside a list item has no list indentation in its cells.
        ParagraphProps cell;
        cell.quote_depth = properties.quote_depth;
        cell.border = properties.border;
        cell.alignment = table.cell_alignments ? (*table.cell_alignments)[r][column] : table.alignments[column];
        // A table cell must contain a paragraph, so an empty cell still gets one, and it adds an
        // empty line to the expected text.
        begin_word_paragraph(context, paragraph_style(properties), cell);
        context.body += "</w:pPr>";
        RunFlags flags;
        flags.bold = header;
        QV_TRY(write_word_inlines(context, (*row)[column], flags));
        context.body += "</w:p>";
        context.text += '\n';
        QV_TRY(word_checkpoint(context));
        context.body += "</w:tc>";
      }
      context.body += "</w:tr>";
    }
    context.body += "</w:tbl>";
    QV_TRY(word_checkpoint(context));
  }
  return {};
}

core::Result<void> write_list(WordWriteContext& context, const block::List& list, ParagraphProps& properties,
                              std::uint32_t depth) {
  // When an item opens with another list, the outer marker is still waiting. It is written on an
  // empty paragraph here; otherwise it would show up on a later block of the outer item.
  if (properties.marker) QV_TRY(write_word_paragraph(context, {}, paragraph_style(properties), properties));
  // Each list takes its own numbering instance, so its count does not continue from an earlier
  // list.
  const std::uint64_t n = ++context.lists;
  // Without a start the list counts from 1 and uses abstract definition 0; with one it uses
  // definition 1. A start of 3000000000 is lowered to 2147483647.
  const std::uint64_t start = list.start ? std::min(*list.start, kMaxStart) : 1;
  context.numbering += fmt::format("<w:num w:numId=\"{}\"><w:abstractNumId w:val=\"{}\"/>", n, list.start ? 1 : 0);
  // All nine levels, 0 to 8, get the start value, so it holds at whichever level the list is
  // nested.
  for (int level = 0; level <= 8; ++level) {
    context.numbering += fmt::format(
        "<w:lvlOverride w:ilvl=\"{}\"><w:startOverride w:val=\"{}\"/></w:lvlOverride>", level, start);
  }
  context.numbering += "</w:num>";
  // Word has no level beyond 8, so deeper lists share that level and its indentation.
  const std::uint32_t level = std::min<std::uint32_t>(depth, 8);
  for (const core::DocumentBlocks& item : list.items) {
    // Made anew for each item, so each one starts with a marker. The item's first paragraph clears
    // it, and later paragraphs of the item are indented without a number.
    ParagraphProps inner;
    inner.marker = std::pair{n, level};
    inner.in_list = true;
    inner.level = level;
    inner.quote_depth = properties.quote_depth;
    inner.border = properties.border;
    inner.alignment = properties.alignment;
    QV_TRY(write_word_blocks(context, item, inner, depth + 1));
    // The marker is still set only if the item wrote no paragraph, as with an empty item; an empty
    // paragraph then shows its number or bullet.
    if (inner.marker) QV_TRY(write_word_paragraph(context, {}, paragraph_style(inner), inner));
  }
  return {};
}

core::Result<void> write_code(WordWriteContext& context, std::string_view code, ParagraphProps& properties) {
  const std::string text = normalized_line_ends(code);
  // An empty code block still produces one paragraph, which can also take a waiting list marker.
  if (text.empty()) return write_word_paragraph(context, {}, "Code", properties);
  std::string_view lines = text;
  // One final line end closes the last line rather than opening another: "a\nb\n" gives two
  // paragraphs, while "a\n\n" gives "a" and an empty one.
  if (lines.ends_with('\n')) lines.remove_suffix(1);
  RunFlags flags;
  flags.code = true;
  for (std::string_view line : split_all(lines, '\n')) {
    begin_word_paragraph(context, "Code", properties);
    context.body += "</w:pPr>";
    QV_TRY(write_word_run(context, line, flags));
    context.body += "</w:p>";
    context.text += '\n';
  }
  return {};
}

}  // namespace

core::Result<void> word_checkpoint(const WordWriteContext& context) {
  QV_TRY(core::check_job_deadline(*context.job));
  // link_bytes stands in for the stored targets, so the test need not walk the list of links.
  // Reaching the limit exactly is still allowed.
  const std::uint64_t used = saturating_add(
      saturating_add(saturating_add(context.body.size(), context.text.size()), context.numbering.size()),
      context.link_bytes);
  if (used > context.limit) {
    return std::unexpected(
        core::document_error(core::ErrorKind::LimitsExceeded, context.path, "Word output byte limit exceeded"));
  }
  return {};
}

bool word_link_allowed(std::string_view target) {
  if (!target.starts_with("http://") && !target.starts_with("https://") && !target.starts_with("mailto:")) return false;
  for (std::size_t i = 0; i < target.size();) {
    const std::size_t length = core::utf8_sequence_length(target, i);
    // A malformed UTF-8 sequence refuses the whole target rather than being replaced, since a
    // replacement would change where the link leads.
    if (length == 0) return false;
    const char32_t c = core::utf8_decode(target, i, length);
    if (core::is_unicode_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'"' || c == U'\'' ||
        c == U'<' || c == U'>' || c == U'\\') {
      return false;
    }
    i += length;
  }
  return true;
}

namespace {

// The lower-case letter of the Latin, Greek and Cyrillic capitals outside
// ASCII; any other character as it is.
char32_t lower_letter(char32_t c) {
  // Here the small letter lies 0x20 above its capital, as U+00C9 to U+00E9. U+00D7 is the
  // multiplication sign and U+03A2 is unassigned, so both stay as they are.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
    return c + 0x20;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  // In these ranges capitals and small letters alternate with the capital on the even number, as
  // U+0100 and U+0101. In the ranges tested after them the capital is on the odd number, as U+0139
  // and U+013A.
  const bool paired = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x481) ||
                      (c >= 0x48A && c <= 0x4BF);
  if (paired && c % 2 == 0) return c + 1;
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) return c + 1;
  return c;
}

}  // namespace

// For example, "Über uns: Teil 2" gives "über-uns-teil-2". Hyphens are not merged, so "A - B"
// becomes "a---b". Malformed bytes are skipped one at a time.
std::string heading_identifier(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    const char32_t c = core::utf8_decode(text, i, length);
    if (c < 0x80) {
      const char a = static_cast<char>(c);
      if (a >= 'A' && a <= 'Z') {
        out += static_cast<char>(a - 'A' + 'a');
      } else if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '-' || a == '_') {
        out += a;
      } else if (a == ' ') {
        out += '-';
      }
    } else if (core::is_unicode_white_space(c)) {
      out += '-';
    } else if (!(c >= 0x2000 && c <= 0x206F) && !(c >= 0x3000 && c <= 0x303F) && c != 0xA0 && !(c >= 0x80 && c <= 0xBF)) {
      // Other letters and signs are kept, in lower case; the general and
      // CJK punctuation blocks and Latin-1's signs are not.
      out += core::utf8_encode(lower_letter(c));
    }
    i += length;
  }
  return out;
}

std::string column_label(std::uint64_t index, bool letters) {
  if (!letters) return std::to_string(index + 1);
  std::string label;
  while (true) {
    label.insert(label.begin(), static_cast<char>('A' + index % 26));
    if (index < 26) return label;
    // Letter labels have no zero digit, hence the subtraction: 25 is "Z", 26 leaves 26 / 26 - 1 =
    // 0 and becomes "AA", and 702 becomes "AAA".
    index = index / 26 - 1;
  }
}

// Leaves the w:pPr element open for the caller to close. The properties are appended in the order
// the schema sets for paragraph properties, so a new one has to go in at its proper place. A
// pending page break and list marker are both used up here.
void begin_word_paragraph(WordWriteContext& context, std::string_view style, ParagraphProps& properties) {
  std::string& out = context.body;
  out += "<w:p><w:pPr><w:pStyle w:val=\"";
  out += style;
  out += "\"/>";
  if (context.page_break) {
    out += "<w:pageBreakBefore/>";
    context.page_break = false;
  }
  bool marked = false;
  if (properties.marker) {
    out += fmt::format("<w:numPr><w:ilvl w:val=\"{}\"/><w:numId w:val=\"{}\"/></w:numPr>",
                       std::min<std::uint32_t>(properties.marker->second, 8), properties.marker->first);
    properties.marker.reset();
    marked = true;
  }
  if (properties.border) out += "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:color=\"808080\"/></w:pBdr>";
  if (properties.in_list) {
    // Level 1 inside one quote gives (1 + 1) * 720 + 720 = 2160 twips, or 1.5 inches. Only the
    // paragraph with the marker hangs, which leaves room for the number; the others line up with
    // its text.
    const std::uint64_t left = (std::min<std::uint32_t>(properties.level, 8) + std::uint64_t{properties.quote_depth}) * 720 + 720;
    out += fmt::format("<w:ind w:left=\"{}\" w:hanging=\"{}\"/>", left, marked ? 360 : 0);
  } else if (properties.quote_depth > 0) {
    out += fmt::format("<w:ind w:left=\"{}\"/>", std::uint64_t{properties.quote_depth} * 720);
  }
  switch (properties.alignment) {
    case core::CellAlignment::Left: out += "<w:jc w:val=\"left\"/>"; break;
    case core::CellAlignment::Center: out += "<w:jc w:val=\"center\"/>"; break;
    case core::CellAlignment::Right: out += "<w:jc w:val=\"right\"/>"; break;
    // No element is written, so the alignment of the paragraph style applies.
    case core::CellAlignment::None: break;
  }
}

// Empty inlines are allowed and give an empty paragraph, which the list and table writers use as a
// spacer or to hold a marker. It still counts as a line in the expected text.
core::Result<void> write_word_paragraph(WordWriteContext& context, const core::DocumentInlines& inlines,
                                        std::string_view style, ParagraphProps& properties) {
  begin_word_paragraph(context, style, properties);
  context.body += "</w:pPr>";
  QV_TRY(write_word_inlines(context, inlines, RunFlags{}));
  context.body += "</w:p>";
  context.text += '\n';
  return word_checkpoint(context);
}

core::Result<void> write_word_blocks(WordWriteContext& context, std::span<const core::DocumentBlock> blocks,
                                     ParagraphProps& properties, std::uint32_t depth) {
  for (const core::DocumentBlock& item : blocks) {
    QV_TRY(word_checkpoint(context));
    // The same properties pass from block to block, so a marker set by write_list is gone after
    // the first block that starts a paragraph with them.
    QV_TRY(std::visit(
        Overloaded{
            [&](const block::Heading& heading) { return write_heading(context, heading, properties); },
            [&](const block::Paragraph& paragraph) {
              return write_word_paragraph(context, paragraph.inlines, paragraph_style(properties), properties);
            },
            [&](const block::List& list) { return write_list(context, list, properties, depth); },
            [&](const block::Quote& quote) -> core::Result<void> {
              ++properties.quote_depth;
              // The result is held so that the depth is lowered again on failure as well as
              // success.
              auto written = write_word_blocks(context, quote.blocks, properties, depth);
              --properties.quote_depth;
              return written;
            },
            [&](const block::Code& code) { return write_code(context, code.text, properties); },
            [&](const block::Table& table) { return write_table(context, table.table, properties); },
            [&](const block::Rule&) -> core::Result<void> {
              // The rule is an empty paragraph with a bottom border. The flag is cleared at once
              // so that the following blocks are not underlined too.
              properties.border = true;
              begin_word_paragraph(context, paragraph_style(properties), properties);
              properties.border = false;
              context.body += "</w:pPr></w:p>";
              context.text += '\n';
              return {};
            },
        },
        item.value));
  }
  return word_checkpoint(context);
}

// Flags are passed by value and only added to, so strong text inside emphasis is bold and italic,
// and siblings are unaffected.
core::Result<void> write_word_inlines(WordWriteContext& context, const core::DocumentInlines& inlines, RunFlags flags) {
  for (const core::DocumentInline& item : inlines) {
    QV_TRY(word_checkpoint(context));
    QV_TRY(std::visit(
        Overloaded{
            [&](const inl::Text& text) { return write_word_run(context, text.text, flags); },
            [&](const inl::Emphasis& emphasis) {
              RunFlags inner = flags;
              inner.italic = true;
              return write_word_inlines(context, emphasis.children, inner);
            },
            [&](const inl::Strong& strong) {
              RunFlags inner = flags;
              inner.bold = true;
              return write_word_inlines(context, strong.children, inner);
            },
            [&](const inl::Code& code) {
              RunFlags inner = flags;
              inner.code = true;
              return write_word_run(context, code.text, inner);
            },
            [&](const inl::SoftBreak&) { return write_word_run(context, " ", flags); },
            [&](const inl::HardBreak&) { return write_word_run(context, "\n", flags); },
            [&](const inl::Link& link) -> core::Result<void> {
              // A link to a place in the document goes to its bookmark.
              if (!flags.link && link.url.size() > 1 && link.url.starts_with('#') &&
                  core::is_safe_link_target(link.url)) {
                context.body += "<w:hyperlink w:anchor=\"";
                // The '#' is dropped because the anchor has to match the bookmark name that
                // write_heading stores without it.
                core::append_xml_escaped(context.body, std::string_view(link.url).substr(1));
                context.body += "\">";
                RunFlags inner = flags;
                inner.link = true;
                QV_TRY(write_word_inlines(context, link.children, inner));
                context.body += "</w:hyperlink>";
                return {};
              }
              // A link inside a link, or one with a refused target, keeps its text and formatting
              // but gets no hyperlink element. A bare "#" ends up here too.
              if (flags.link || !word_link_allowed(link.url)) return write_word_inlines(context, link.children, flags);
              context.link_bytes = saturating_add(context.link_bytes, link.url.size());
              context.links.push_back(link.url);
              // The size is read after the push, so the first target is "link1" and the
              // relationship numbers start at 1.
              context.body += fmt::format("<w:hyperlink r:id=\"link{}\">", context.links.size());
              RunFlags inner = flags;
              inner.link = true;
              QV_TRY(write_word_inlines(context, link.children, inner));
              context.body += "</w:hyperlink>";
              return {};
            },
        },
        item.value));
  }
  return {};
}

core::Result<void> write_word_run(WordWriteContext& context, std::string_view text, RunFlags flags) {
  QV_TRY(word_checkpoint(context));
  std::string& out = context.body;
  out += "<w:r><w:rPr>";
  // The schema also fixes the order of run properties: style, fonts, bold, italic.
  if (flags.link) out += "<w:rStyle w:val=\"Hyperlink\"/>";
  if (flags.code) out += "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/>";
  if (flags.bold) out += "<w:b/>";
  if (flags.italic) out += "<w:i/>";
  out += "</w:rPr>";
  const std::string lines = normalized_line_ends(core::utf8_lossy(text));
  bool first_line = true;
  // Line ends and tabs become elements, while the expected text keeps the characters. "a\tb\nc" is
  // written as three text pieces with a tab and a break between them, and reads back unchanged.
  for (std::string_view line : split_all(lines, '\n')) {
    if (!first_line) {
      out += "<w:br/>";
      context.text += '\n';
    }
    first_line = false;
    bool first_piece = true;
    for (std::string_view piece : split_all(line, '\t')) {
      if (!first_piece) {
        out += "<w:tab/>";
        context.text += '\t';
      }
      first_piece = false;
      // Without this attribute, spaces at the start or end of a piece could be lost when the
      // document is read.
      out += "<w:t xml:space=\"preserve\">";
      core::append_xml_escaped(out, piece);
      out += "</w:t>";
      append_as_written(context.text, piece);
    }
  }
  out += "</w:r>";
  return word_checkpoint(context);
}

}  // namespace quorvanta::engines::documents
