// The report documents of the helper and command-line tests and their
// Markdown: one with a title, headings, styled runs, Markdown punctuation,
// lists, a link, a table and a picture; one with the text outside the body
// (footnotes, a text box, a page header and footer), two lists each started
// at 1 (the second lettered) and a table with a line break in a cell.
#pragma once

#include <string>
#include <string_view>

#include "tests/engines/documents/pages/reader/pages_document_builder.h"

namespace quorvanta::engines::documents::pages_test {

// Builds the document that must read as kReportMarkdown, so a change to the text or a style here
// needs the same change there. Ranges are half-open and found by searching the text, which keeps
// them right when words before them change.
inline PagesDocumentBuilder report() {
  PagesDocumentBuilder builder;
  const std::string text =
      "Quarterly report\n"
      "Summary\n"
      "Plain heading 7\n"
      "Sales grew *fast* by 1. margin [see](x) and `code` with a bold word.\n"
      "First point\n"
      "Second point\n"
      "\xE2\x80\xA2 Literal bullet\n"
      "Details on the site\n";
  builder.set_text(text);
  // Ends at the line feed before "Summary", so the range is 0 to 16, the length of "Quarterly
  // report".
  builder.apply(0, utf16_at(text, "\nSummary"), builder.paragraph_style("Title"));
  builder.apply(utf16_at(text, "Summary"), utf16_at(text, "\nPlain"),
                builder.paragraph_style("Heading 2"));
  // Markdown has six heading levels, so this paragraph is expected as plain text.
  builder.apply(utf16_at(text, "Plain"), utf16_at(text, "\nSales"),
                builder.paragraph_style("heading 7"));
  // Four units cover "bold" and leave "word" outside the run.
  builder.character(utf16_at(text, "bold word"), utf16_at(text, "bold word") + 4,
                    text_look(std::nullopt, 1));
  // The text itself holds backticks, which forces the longer fence of two backticks in the
  // Markdown.
  builder.character(utf16_at(text, "`code`"), utf16_at(text, "`code`") + 6,
                    text_look("Courier New"));
  builder.character(utf16_at(text, "grew"), utf16_at(text, "grew") + 4,
                    text_look(std::nullopt, 2, 1));
  const std::uint64_t bullets = builder.list_style("Bullets", {2, 2});
  builder.apply(utf16_at(text, "First"), utf16_at(text, "\nSecond"), bullets);
  builder.apply(utf16_at(text, "Second"), utf16_at(text, "\n\xE2\x80\xA2"), bullets);
  // The second entry nests "Second point" one level deeper; the third returns to the outer level,
  // or the literal bullet would be expected indented too.
  builder.levels({{0, 0}, {utf16_at(text, "Second"), 1}, {utf16_at(text, "\xE2\x80\xA2"), 0}});
  // This paragraph has a typed bullet and a named style but no list style; the typed bullet is
  // expected to give way to the Markdown marker.
  builder.apply(utf16_at(text, "\xE2\x80\xA2"), utf16_at(text, "\nDetails"),
                builder.paragraph_style("Bulleted list 1"));
  // The space in the address must come out as %20.
  builder.fields(
      {{utf16_at(text, "site"), utf16_at(text, "site") + 4, 2032, "https://example.com/q 3"}});
  builder.page_table(1, {{"Region", "Sales"}, {"North", "1|2"}});
  // The picture leaves nothing in kReportMarkdown.
  builder.drawable(3005);
  return builder;
}

inline constexpr std::string_view kReportMarkdown =
    "# Quarterly report\n\n"
    "## Summary\n\n"
    "Plain heading 7\n\n"
    "Sales *grew* \\*fast\\* by 1\\. margin \\[see\\](x) and `` `code` `` with a **bold** "
    "word\\.\n\n"
    "- First point\n"
    "    - Second point\n"
    "- Literal bullet\n\n"
    "Details on the [site](<https://example.com/q%203>)\n\n"
    "\n| Region | Sales |\n| --- | --- |\n| North | 1\\|2 |\n\n";

inline PagesDocumentBuilder notes_report() {
  PagesDocumentBuilder builder;
  // The "#" marks and the "T" are places, not words: two marks take footnotes, one the text box,
  // and the "T" paragraph the table. Taking out the mark in "Before # the box" leaves the two
  // spaces seen in the expected text.
  const std::string text =
      "Guide\nIntro with a note# and more.\nBefore # the box\nfirst\nsecond\nAfter the list\nalpha\nbeta\nT\n"
      "End#\n";
  builder.set_text(text);
  builder.text_box("Boxed words", utf16_at(text, "# the box"));
  builder.apply(0, 5, builder.paragraph_style("Heading"));
  const std::uint64_t numbered = builder.list_style("Numbers", {3});
  const std::uint64_t lettered = builder.list_style("Letters", {3}, {9});
  // The range is three units long, shorter than either word, yet the whole paragraph is expected
  // as the list item.
  for (const char* word : {"first", "second"}) builder.apply(utf16_at(text, word), utf16_at(text, word) + 3, numbered);
  for (const char* word : {"alpha", "beta"}) builder.apply(utf16_at(text, word), utf16_at(text, word) + 3, lettered);
  // The 1 starts a list and the 0 carries it on, so "alpha" begins again at 1 and not at 3.
  builder.list_starts({{utf16_at(text, "first"), 1}, {utf16_at(text, "second"), 0}, {utf16_at(text, "alpha"), 1},
                       {utf16_at(text, "beta"), 0}});
  // The characters after the mark tell the three marks apart: "# and" finds the first, "#\n" the
  // last.
  builder.footnote("The first note.", utf16_at(text, "# and"));
  builder.footnote("An endnote.", utf16_at(text, "#\n"));
  builder.page_margin("Report header", false);
  // U+FFFC stands for an embedded object; it goes, and the spaces around it become one.
  builder.page_margin("Page \xEF\xBF\xBC footer", true);
  const std::uint64_t table =
      builder.page_table(1, {{"Plans", "Kind"}, {"File format: PDF\nPrepared by: me", "A"}});
  builder.anchor_inline(table, utf16_at(text, "T\n"));
  return builder;
}

// The command-line test drops the text before "# Guide" and looks for the header and footer in a
// note instead, so that heading must stay the first one.
inline constexpr std::string_view kNotesReportMarkdown =
    "<!-- page header: Report header -->\n"
    "<!-- page footer: Page footer -->\n\n"
    "# Guide\n\n"
    "Intro with a note[^1] and more\\.\n\n"
    "Boxed words\n\n"
    "Before  the box\n\n"
    "1. first\n2. second\n\n"
    "After the list\n\n"
    "<!-- list: upper-alpha -->\n1. alpha\n2. beta\n\n"
    "\n| Plans | Kind |\n| --- | --- |\n| File format: PDF<br>Prepared by: me | A |\n\n"
    "End[^2]\n\n"
    "[^1]: The first note\\.\n\n"
    "[^2]: An endnote\\.\n\n";

}  // namespace quorvanta::engines::documents::pages_test
