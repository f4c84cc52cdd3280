/*
 * Turns one HTML block into paragraphs of inline text in a single forward scan. html_block_text
 * looks for tags and comments and hands the text before each to a TextGatherer, which decodes
 * references and collapses white space; the tag then ends a paragraph, breaks a line, adds
 * alternative text or does nothing. A "<" that opens no complete tag stays text. The gatherer's
 * finish must come last, because it closes the paragraph still being built.
 */
#include "core/document/html_block_text.h"

#include <algorithm>
#include <array>

#include "core/error/utf8.h"
#include "core/textconv/cue_markup.h"

namespace quorvanta::core {
namespace {

namespace inl = document_inline;

// The elements a browser lays out as blocks of their own (and the rows and
// cells of tables, which read best as paragraphs of their own here).
constexpr std::array<std::string_view, 47> kBlockTags = {
    "address", "article", "aside",  "blockquote", "body",    "caption", "center", "dd",     "details", "dialog",
    "dir",     "div",     "dl",     "dt",         "fieldset", "figcaption", "figure", "footer", "form", "h1",
    "h2",      "h3",      "h4",     "h5",         "h6",      "header",  "hgroup", "hr",     "html",   "legend",
    "li",      "main",    "menu",   "nav",        "ol",      "p",       "pre",    "section", "summary", "table",
    "tbody",   "td",      "tfoot",  "th",         "thead",   "tr",      "ul"};

// Bytes after an "&" within which its ";" must stand.
constexpr std::size_t kReferenceWindow = 32;

// These three helpers know ASCII alone and ignore the locale, so the bytes of a multi-byte UTF-8
// character never match and are never altered.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

// Where `needle` (lower case) next stands in `text` from `from`, in any
// letter case; npos when nowhere.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
  // The bound is written as a sum because text.size() - needle.size() would wrap when the text is
  // shorter than the needle.
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    if (std::ranges::equal(text.substr(at, needle.size()), needle,
                           [](char a, char b) { return ascii_lower(a) == b; })) {
      return at;
    }
  }
  return std::string_view::npos;
}

// The end of the tag that opens at `at` (one past its ">"), quoted
// attribute values passed over; npos when it never closes.
std::size_t tag_end(std::string_view html, std::size_t at) {
  // Holds the quote character that is open, or 0 outside quotes. In <a title="x>y"> the first ">"
  // is passed over and the second ends the tag.
  char quote = 0;
  for (std::size_t i = at + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The value of the attribute `name` (lower case) in a tag's text after its
// name, as written (references not yet decoded).
std::optional<std::string_view> attribute(std::string_view rest, std::string_view name) {
  // Walks the attributes from left to right and returns the first match, so a repeated attribute
  // counts once.
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (is_html_space(rest[i]) || rest[i] == '/')) ++i;
    const std::size_t start = i;
    while (i < rest.size() && !is_html_space(rest[i]) && rest[i] != '=' && rest[i] != '>' && rest[i] != '/') ++i;
    // No name could be read, for example at a stray "=". Stopping here keeps the loop from
    // standing still.
    if (i == start) break;
    const std::string key = lower(rest.substr(start, i - start));
    while (i < rest.size() && is_html_space(rest[i])) ++i;
    // Stays empty for an attribute without a value, which is found but empty, unlike one that is
    // absent.
    std::string_view value;
    if (i < rest.size() && rest[i] == '=') {
      ++i;
      while (i < rest.size() && is_html_space(rest[i])) ++i;
      if (i < rest.size() && (rest[i] == '"' || rest[i] == '\'')) {
        const char quote = rest[i++];
        // A missing closing quote makes the value run to the end of the tag. i then lands one past
        // the size, which the "<" tests in the loops allow for.
        const std::size_t close = std::min(rest.find(quote, i), rest.size());
        value = rest.substr(i, close - i);
        i = close + 1;
      } else {
        const std::size_t begin = i;
        while (i < rest.size() && !is_html_space(rest[i]) && rest[i] != '>') ++i;
        value = rest.substr(begin, i - begin);
      }
    }
    if (key == name) return value;
  }
  return std::nullopt;
}

// Gathers visible text into paragraphs, collapsing white space.
class TextGatherer {
 public:
  // White space is only noted here and written by the next visible character, so none is left at
  // the end of a line or paragraph.
  void space() { space_pending_ = true; }

  void visible(std::string_view bytes) {
    // Nothing is written before the first visible character of a line: "  a \n b " becomes "a b".
    if (space_pending_ && in_line_) text_ += ' ';
    space_pending_ = false;
    in_line_ = true;
    text_ += bytes;
  }

  // Text with its references decoded and its white space collapsed.
  void text(std::string_view html) {
    for (std::size_t i = 0; i < html.size();) {
      const char c = html[i];
      if (is_html_space(c)) {
        space();
        ++i;
        continue;
      }
      if (c == '&') {
        // The bounded search keeps a text with many "&" and no ";" from being scanned to its end
        // for each one. For "&amp;" at 0 the semicolon is at 4 and "amp" is decoded. If decoding
        // fails, the "&" is taken as an ordinary character below.
        const std::size_t semicolon = html.substr(0, std::min(html.size(), i + 1 + kReferenceWindow)).find(';', i + 1);
        if (semicolon != std::string_view::npos) {
          if (const auto decoded = decode_character_reference(html.substr(i + 1, semicolon - i - 1))) {
            // Goes straight to visible, so a reference that stands for white space is kept and not
            // collapsed.
            visible(utf8_encode(*decoded));
            i = semicolon + 1;
            continue;
          }
        }
      }
      // At least one byte is taken even when the sequence length is 0, so the loop moves on.
      const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(html, i));
      visible(html.substr(i, length));
      i += length;
    }
  }

  void line_break() {
    flush_text();
    // A break before any content is dropped, while several in a row after content are kept.
    if (!inlines_.empty()) inlines_.push_back(DocumentInline{inl::HardBreak{}});
    in_line_ = false;
    space_pending_ = false;
  }

  // Trailing hard breaks are removed and an empty paragraph is not stored, so "a<br>" leaves just
  // "a" and adjacent block tags add nothing.
  void paragraph_break() {
    flush_text();
    while (!inlines_.empty() && std::holds_alternative<inl::HardBreak>(inlines_.back().value)) inlines_.pop_back();
    if (!inlines_.empty()) result_.paragraphs.push_back(std::move(inlines_));
    inlines_.clear();
    in_line_ = false;
    space_pending_ = false;
  }

  void picture() { result_.pictures = true; }

  HtmlBlockText finish() {
    paragraph_break();
    return std::move(result_);
  }

 private:
  // Must run before a break is added or a paragraph is closed, or the text would end up behind it
  // or be lost.
  void flush_text() {
    if (!text_.empty()) inlines_.push_back(DocumentInline{inl::Text{std::move(text_)}});
    text_.clear();
  }

  HtmlBlockText result_;
  DocumentInlines inlines_;
  std::string text_;
  bool in_line_ = false;
  bool space_pending_ = false;
};

}  // namespace

HtmlBlockText html_block_text(std::string_view html) {
  TextGatherer out;
  std::size_t i = 0;
  std::size_t text_start = 0;
  const auto text_before = [&](std::size_t end) { out.text(html.substr(text_start, end - text_start)); };
  while (i < html.size()) {
    if (html[i] != '<') {
      ++i;
      continue;
    }
    std::size_t end = std::string_view::npos;
    if (html.substr(i).starts_with("<!--")) {
      const std::size_t close = html.find("-->", i + 4);
      // A comment that never closes swallows the rest of the block.
      end = close == std::string_view::npos ? html.size() : close + 3;
      text_before(i);
    } else if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
      end = tag_end(html, i);
      if (end != std::string_view::npos) text_before(i);
    } else {
      const bool closing = i + 1 < html.size() && html[i + 1] == '/';
      std::size_t name_end = i + (closing ? 2 : 1);
      // A "<" without a letter after it, as in "a < b", leaves end at npos and so remains text.
      if (name_end < html.size() && is_ascii_letter(html[name_end])) {
        const std::size_t name_start = name_end;
        while (name_end < html.size() && (is_ascii_letter(html[name_end]) ||
                                          (html[name_end] >= '0' && html[name_end] <= '9') || html[name_end] == '-')) {
          ++name_end;
        }
        end = tag_end(html, i);
        if (end != std::string_view::npos) {
          // The earlier text goes in before the tag acts, so it falls on the right side of a
          // break.
          text_before(i);
          const std::string name = lower(html.substr(name_start, name_end - name_start));
          if (!closing && (name == "script" || name == "style")) {
            const std::size_t close = find_ignoring_case(html, "</" + name, end);
            // Skips the content together with its closing tag. Without a closing tag, or with one
            // that never ends, the rest is skipped; min turns npos into the size.
            end = close == std::string_view::npos ? html.size() : std::min(tag_end(html, close), html.size());
          } else if (name == "br") {
            out.line_break();
          } else if (name == "img") {
            out.picture();
            // The range leaves out the name and the final ">": for <img alt="x"> name_end is 4 and
            // end is 13, which gives the 8 bytes after the name. The value runs through text, so
            // its references are decoded too.
            if (const auto alt = attribute(html.substr(name_end, end - 1 - name_end), "alt")) out.text(*alt);
          } else if (std::ranges::find(kBlockTags, name) != kBlockTags.end()) {
            // Opening and closing tags both part paragraphs. A tag without a branch here adds
            // nothing, so "a<b>b</b>" reads "ab".
            out.paragraph_break();
          }
        }
      }
    }
    if (end == std::string_view::npos) {
      ++i;  // not a tag: the "<" is text
      continue;
    }
    i = end;
    text_start = end;
  }
  text_before(html.size());
  return out.finish();
}

}  // namespace quorvanta::core
