// MarkdownEvents: a CommonMark text (every extension off) read as a flat
// stream of events: the start and end of each element, text, inline code,
// raw HTML, breaks and thematic breaks. The Markdown writers and the output
// check of literal Markdown work on this stream. The document preflight
// switches on pipe tables, and only them.
//
// The document itself is not an event. Paragraphs of a tight list are not
// elements of their own: their content belongs to the list item directly.
// A code block and an HTML block are a start, their content (as Text or
// Html) and an end. Texts of events point into the parsed document, which
// the reader owns. One reader belongs to one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "core/error/result.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

enum class MarkdownElement : std::uint8_t {
  Paragraph,
  Heading,
  BlockQuote,
  CodeBlock,
  HtmlBlock,
  List,
  Item,
  Emphasis,
  Strong,
  Link,
  Image,
  // Only with tables on. The header row is a TableHead holding its cells.
  Table,
  TableHead,
  TableRow,
  TableCell,
};

enum class MarkdownEventKind : std::uint8_t {
  Start,
  End,
  Text,
  Code,  // inline code
  Html,  // raw HTML, block content or inline
  SoftBreak,
  HardBreak,
  Rule,  // thematic break
};

struct MarkdownEvent {
  MarkdownEventKind kind = MarkdownEventKind::Text;
  MarkdownElement element = MarkdownElement::Paragraph;  // Start and End
  std::string_view text;         // Text, Code, Html
  std::string_view destination;  // Link and Image starts
  std::string_view title;        // Link and Image starts
  std::string_view info;         // CodeBlock starts: the fence's info string
  // Table starts: one per column, 0 (none), 'l', 'c' or 'r'.
  std::span<const std::uint8_t> alignments;
  int level = 0;                 // Heading: 1 to 6; List: the first number
  bool ordered = false;          // List
};

// The GitHub extensions to switch on. Strikethrough, task-list markers and
// footnote references give no events of their own: the text inside them
// does. Footnote definitions are moved to the end of the document.
struct MarkdownOptions {
  bool tables = false;  // the pipe-table extension
  bool strikethrough = false;
  bool tasklists = false;
  bool footnotes = false;
};

// Whether raw HTML stands for a line break: its whole text is "<br>",
// "<br/>" or "<br />" (the final line feed of a block's text aside).
bool is_line_break_html(std::string_view text, bool block);

class MarkdownEvents {
 public:
  // Parses `text` (valid UTF-8) in pieces, checking the deadline between
  // them.
  static Result<MarkdownEvents> parse(std::string_view text, const std::filesystem::path& path,
                                      const TextBudget& budget, MarkdownOptions options = {});

  // The next event; false after the last.
  bool next(MarkdownEvent& event);

 private:
  struct State;
  explicit MarkdownEvents(std::unique_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace quorvanta::core
