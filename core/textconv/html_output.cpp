#include "core/textconv/html_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error/utf8.h"
#include "core/textconv/cue_markup.h"
#include "core/textconv/markdown_events.h"
#include "core/textconv/text_scan.h"

namespace quorvanta::core {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The characters literal Markdown puts a backslash before.
constexpr std::string_view kMarkdownEscapes = "\\`*_{}[]<>()#+-.!|~>=";

// Which characters an escaped append replaces: plain text written into a
// page also escapes the apostrophe; the Markdown renderer does not.
enum class HtmlEscapes { Text, Renderer };

std::string_view html_escape(char c, HtmlEscapes set) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return set == HtmlEscapes::Text ? "&#39;" : std::string_view();
    default: return {};
  }
}

// Whether any of the eight bytes at `bytes` is one html_escape may replace.
bool holds_special(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  const auto has = [&](char c) {
    const std::uint64_t v = word ^ (kOnes * static_cast<unsigned char>(c));
    return (v - kOnes) & ~v & kHighs;
  };
  return (has('&') | has('<') | has('>') | has('"') | has('\'')) != 0;
}

// Appends through text_push_output; runs of characters that need no escape
// go in one append.
class Output {
 public:
  Output(std::string& out, const std::filesystem::path& path, const TextBudget& budget)
      : out_(out), path_(path), budget_(budget) {}

  Result<void> push(std::string_view bytes) { return text_push_output(budget_, out_, bytes, path_); }

  Result<void> escaped(std::string_view text, HtmlEscapes set) {
    // Only five ASCII characters are ever replaced: most bytes are passed
    // over by one table look-up.
    static constexpr auto kSpecial = [] {
      std::array<bool, 256> special{};
      for (const unsigned char c : {'&', '<', '>', '"', '\''}) special[c] = true;
      return special;
    }();
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Words of eight bytes without any of them are passed at once.
      while (text.size() - i >= 8 && !holds_special(text.data() + i)) i += 8;
      if (i == text.size()) break;
      if (!kSpecial[static_cast<unsigned char>(text[i])]) continue;
      const std::string_view escape = html_escape(text[i], set);
      if (escape.empty()) continue;
      if (i > run) QV_TRY(push(text.substr(run, i - run)));
      QV_TRY(push(escape));
      run = i + 1;
    }
    if (run < text.size()) QV_TRY(push(text.substr(run)));
    return {};
  }

  // A line feed unless the output is empty or already ends a line.
  Result<void> line_start() {
    if (out_.empty() || out_.back() == '\n') return {};
    return push("\n");
  }

  std::string& text() { return out_; }

 private:
  std::string& out_;
  const std::filesystem::path& path_;
  const TextBudget& budget_;
};

// Whether a Markdown reader takes the line for a blank one: spaces and tabs
// only. Other white space is text to it, so a tab or four spaces before such
// a character would open a code block.
bool is_markdown_blank(std::string_view content) { return content.find_first_not_of(" \t") == std::string_view::npos; }

Result<void> write_literal_markdown(std::string_view text, Output& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    start = end;
    const std::string_view content = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    if (is_markdown_blank(content)) {
      QV_TRY(out.push(line));
      continue;
    }
    // A reader drops a byte-order mark before the first line, so what
    // follows invisible U+FEFF marks counts as the line's start.
    std::size_t lead = 0;
    while (line.substr(lead).starts_with(kByteOrderMark)) lead += kByteOrderMark.size();
    std::size_t run = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      std::string_view replacement;
      char escaped[2] = {'\\', c};
      if (i == lead && c == ' ') {
        replacement = "&#32;";
      } else if (i == lead && c == '\t') {
        replacement = "&#9;";
      } else if (c == '&') {
        replacement = "&amp;";
      } else if (kMarkdownEscapes.find(c) != std::string_view::npos) {
        replacement = std::string_view(escaped, 2);
      } else {
        continue;
      }
      if (i > run) QV_TRY(out.push(line.substr(run, i - run)));
      QV_TRY(out.push(replacement));
      run = i + 1;
    }
    if (run < line.size()) QV_TRY(out.push(line.substr(run)));
  }
  return {};
}

Result<void> write_html_paragraphs(std::string_view text, Output& out,
                                   const std::filesystem::path& path, const TextBudget& budget) {
  bool open = false;
  std::uint64_t paragraphs = 0;
  TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    // "a\n" splits into "a" and an empty last piece, which is no line.
    if (line.empty() && line.data() == text.data() + text.size()) break;
    QV_TRY(text_check_deadline(budget, path));
    if (is_blank_text(line)) {
      if (open) QV_TRY(out.push("</p>\n"));
      open = false;
      continue;
    }
    if (open) {
      QV_TRY(out.push("<br>\n"));
    } else {
      ++paragraphs;
      QV_TRY(text_check_elements(budget, paragraphs, 3, path));
      QV_TRY(out.push("<p>"));
      open = true;
    }
    QV_TRY(out.escaped(line, HtmlEscapes::Text));
  }
  if (open) QV_TRY(out.push("</p>\n"));
  return {};
}

// Counts the opened elements of a Markdown text against the entry and depth
// limits, three levels below the page's own.
class ElementCount {
 public:
  ElementCount(const std::filesystem::path& path, const TextBudget& budget)
      : path_(path), budget_(budget) {}

  Result<void> see(const MarkdownEvent& event) {
    QV_TRY(text_check_deadline(budget_, path_));
    if (event.kind == MarkdownEventKind::Start) {
      ++opened_;
      QV_TRY(text_check_elements(budget_, opened_, depth_ + 3, path_));
      ++depth_;
    } else if (event.kind == MarkdownEventKind::End && depth_ > 0) {
      --depth_;
    }
    return {};
  }

 private:
  const std::filesystem::path& path_;
  const TextBudget& budget_;
  std::uint64_t opened_ = 0;
  std::uint64_t depth_ = 0;
};

Result<void> write_markdown_text(std::string_view text, Output& out,
                                 const std::filesystem::path& path, const TextBudget& budget) {
  MarkdownEvents events = QV_TRY(MarkdownEvents::parse(text, path, budget));
  ElementCount count(path, budget);
  MarkdownEvent event;
  while (events.next(event)) {
    QV_TRY(count.see(event));
    switch (event.kind) {
      case MarkdownEventKind::Start:
        if (event.element == MarkdownElement::Item) QV_TRY(out.push("\u2022 "));
        break;
      case MarkdownEventKind::End:
        switch (event.element) {
          case MarkdownElement::Paragraph:
          case MarkdownElement::Heading:
          case MarkdownElement::CodeBlock:
          case MarkdownElement::HtmlBlock:
          case MarkdownElement::List: QV_TRY(out.push("\n\n")); break;
          case MarkdownElement::Item: QV_TRY(out.push("\n")); break;
          default: break;
        }
        break;
      case MarkdownEventKind::Text:
      case MarkdownEventKind::Code: QV_TRY(out.push(event.text)); break;
      case MarkdownEventKind::Html:
        QV_TRY(out.push(QV_TRY(clean_cue_text(event.text, false, path, budget))));
        break;
      case MarkdownEventKind::SoftBreak:
      case MarkdownEventKind::HardBreak: QV_TRY(out.push("\n")); break;
      case MarkdownEventKind::Rule: QV_TRY(out.push("\n---\n")); break;
      case MarkdownEventKind::NoteReference: break;  // footnotes are off here
    }
  }
  std::string& written = out.text();
  while (!written.empty() && written.back() == '\n') written.pop_back();
  if (!written.empty()) QV_TRY(out.push("\n"));
  return {};
}

// The events the page is rendered from, one at a time: HTML blocks and
// images lose their start and end, raw HTML becomes text, and a link whose
// destination is_safe_link refuses becomes its plain text. Each event is
// counted against the element limits as it comes.
class SafeMarkdownEvents {
 public:
  SafeMarkdownEvents(MarkdownEvents& events, const std::filesystem::path& path, const TextBudget& budget)
      : events_(events), count_(path, budget) {}

  // The next event to render, or false at the end.
  Result<bool> next(MarkdownEvent& event) {
    while (events_.next(event)) {
      QV_TRY(count_.see(event));
      if (keep(event)) return true;
    }
    return false;
  }

 private:
  bool keep(MarkdownEvent& event) {
    const bool starts = event.kind == MarkdownEventKind::Start;
    const bool ends = event.kind == MarkdownEventKind::End;
    if (starts || ends) {
      switch (event.element) {
        case MarkdownElement::HtmlBlock:
        case MarkdownElement::Image: return false;
        case MarkdownElement::Link:
          if (starts) {
            links_.push_back(is_safe_link(event.destination));
            return links_.back();
          } else {
            const bool safe = !links_.empty() && links_.back();
            if (!links_.empty()) links_.pop_back();
            return safe;
          }
        default: return true;
      }
    }
    if (event.kind == MarkdownEventKind::Html) event.kind = MarkdownEventKind::Text;
    return true;
  }

  MarkdownEvents& events_;
  ElementCount count_;
  std::vector<bool> links_;
};

// The first white-space separated word of a code block's info string.
std::string_view info_language(std::string_view info) {
  std::string_view word;
  WhiteSpaceWords(info).next(word);
  return word;
}

// Whether `text` is valid UTF-8, for texts of the parsed document: they are
// pieces of the decoded (valid) input, or characters the parser encoded
// itself (decoded entities, replacement characters), so such a text is valid
// unless it cuts a character at either end.
bool whole_characters(std::string_view text) {
  if (text.empty()) return true;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if ((byte(0) & 0xC0) == 0x80) return false;
  std::size_t lead = text.size() - 1;
  while (lead > 0 && text.size() - lead < 4 && (byte(lead) & 0xC0) == 0x80) --lead;
  return utf8_sequence_length(text, lead) == text.size() - lead || byte(text.size() - 1) < 0x80;
}

Result<void> render_event(const MarkdownEvent& event, Output& out) {
  const auto text_piece = [&](std::string_view text) -> Result<void> {
    // Every write of the renderer is valid UTF-8.
    if (!whole_characters(text)) {
      return std::unexpected(error_new(ErrorKind::DecodeFailed, kTextOperation, {}, "invalid text"));
    }
    return out.escaped(text, HtmlEscapes::Renderer);
  };
  switch (event.kind) {
    case MarkdownEventKind::Text:
    case MarkdownEventKind::Html: return text_piece(event.text);
    case MarkdownEventKind::Code:
      QV_TRY(out.push("<code>"));
      QV_TRY(text_piece(event.text));
      return out.push("</code>");
    case MarkdownEventKind::SoftBreak: return out.push("\n");
    case MarkdownEventKind::HardBreak: return out.push("<br />\n");
    case MarkdownEventKind::Rule:
      QV_TRY(out.line_start());
      return out.push("<hr />\n");
    case MarkdownEventKind::Start: break;
    case MarkdownEventKind::End: break;
    case MarkdownEventKind::NoteReference: return {};  // footnotes are off here
  }
  const bool start = event.kind == MarkdownEventKind::Start;
  switch (event.element) {
    case MarkdownElement::Paragraph:
      if (!start) return out.push("</p>\n");
      QV_TRY(out.line_start());
      return out.push("<p>");
    case MarkdownElement::Heading: {
      const int level = event.level < 1 ? 1 : event.level > 6 ? 6 : event.level;
      if (!start) return out.push(fmt::format("</h{}>\n", level));
      QV_TRY(out.line_start());
      return out.push(fmt::format("<h{}>", level));
    }
    case MarkdownElement::BlockQuote:
      QV_TRY(out.line_start());
      return out.push(start ? "<blockquote>\n" : "</blockquote>\n");
    case MarkdownElement::CodeBlock: {
      if (!start) return out.push("</code></pre>\n");
      QV_TRY(out.line_start());
      const std::string_view language = info_language(event.info);
      if (language.empty()) return out.push("<pre><code>");
      QV_TRY(out.push("<pre><code class=\"language-"));
      QV_TRY(text_piece(language));
      return out.push("\">");
    }
    case MarkdownElement::List:
      QV_TRY(out.line_start());
      if (!start) return out.push(event.ordered ? "</ol>\n" : "</ul>\n");
      if (!event.ordered) return out.push("<ul>\n");
      if (event.level == 1) return out.push("<ol>\n");
      return out.push(fmt::format("<ol start=\"{}\">\n", event.level));
    case MarkdownElement::Item:
      if (!start) return out.push("</li>\n");
      QV_TRY(out.line_start());
      return out.push("<li>");
    case MarkdownElement::Emphasis: return out.push(start ? "<em>" : "</em>");
    case MarkdownElement::Strong: return out.push(start ? "<strong>" : "</strong>");
    case MarkdownElement::Link:
      if (!start) return out.push("</a>");
      QV_TRY(out.push("<a href=\""));
      QV_TRY(text_piece(event.destination));
      if (!event.title.empty()) {
        QV_TRY(out.push("\" title=\""));
        QV_TRY(text_piece(event.title));
      }
      return out.push("\">");
    case MarkdownElement::HtmlBlock:
    case MarkdownElement::Image: return {};  // filtered out before rendering
    case MarkdownElement::Table:
    case MarkdownElement::TableHead:
    case MarkdownElement::TableRow:
    case MarkdownElement::TableCell: return {};  // tables are off here
    case MarkdownElement::NoteDefinition: return {};  // and footnotes
  }
  return {};
}

Result<void> write_markdown_html(std::string_view text, Output& out,
                                 const std::filesystem::path& path, const TextBudget& budget,
                                 std::string* text_owner) {
  MarkdownEvents parsed = QV_TRY(MarkdownEvents::parse(text, path, budget));
  // The tree holds its own texts: the source is not read again.
  if (text_owner != nullptr) std::string().swap(*text_owner);
  SafeMarkdownEvents events(parsed, path, budget);
  MarkdownEvent event;
  while (QV_TRY(events.next(event))) {
    if (render_event(event, out)) continue;
    QV_TRY(text_check_deadline(budget, path));
    return std::unexpected(error_with_detail(ErrorKind::LimitsExceeded, kTextOperation, path,
                                             "HTML output limit exceeded"));
  }
  return {};
}

}  // namespace

Result<std::string> write_html_document(std::string_view text, std::string_view source_format,
                                        std::string_view output_extension,
                                        const std::filesystem::path& path,
                                        const TextBudget& budget, std::string* text_owner) {
  std::string written;
  // Most outputs are about the input's size; the cap still decides.
  written.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(text.size() + text.size() / 8 + 256, text_output_cap(budget))));
  Output out(written, path, budget);
  const bool page = output_extension == "html";
  if (page) QV_TRY(out.push(kHtmlPageHead));
  if (source_format == "txt") {
    if (output_extension == "md") {
      QV_TRY(write_literal_markdown(text, out));
    } else {
      QV_TRY(write_html_paragraphs(text, out, path, budget));
    }
  } else if (output_extension == "txt") {
    QV_TRY(write_markdown_text(text, out, path, budget));
  } else {
    QV_TRY(write_markdown_html(text, out, path, budget, text_owner));
  }
  if (page) QV_TRY(out.push(kHtmlPageTail));
  return written;
}

bool is_safe_link(std::string_view destination) {
  for (std::size_t i = 0; i < destination.size();) {
    const TextChar c = text_char_at(destination, i);
    const bool control = c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F);
    if (control || c.code_point == U'\\' || is_unicode_white_space(c.code_point)) return false;
    i += c.length;
  }
  const std::string_view head = destination.substr(0, destination.find_first_of("#/?"));
  const std::size_t colon = head.find(':');
  if (colon == std::string_view::npos) return true;
  std::string scheme(head.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace quorvanta::core
