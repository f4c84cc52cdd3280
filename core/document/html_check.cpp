/*
 * Checks a written HTML page with two regular expressions, and escapes plain text for Markdown.
 * The page must first match the skeleton pattern as a whole; then its tags are visited in order
 * and matched against a stack of open names. The compiled patterns are shared by the whole
 * process, while match data and limits are made per call. A page that breaks the rules gives
 * ValidationFailed or LimitsExceeded, and a failure of the regex library gives EncodeFailed.
 */
#include "core/document/html_check.h"

// Must come before the include: it makes the unsuffixed PCRE2 names stand for the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "core/document/document_model.h"
#include "core/error/utf8.h"

namespace quorvanta::core {
namespace {

// Letter case is ignored and "." also matches line feeds. The html element may carry attributes,
// but head and body must be written bare.
constexpr std::string_view kSkeletonPattern =
    R"((?is)^\s*<!doctype html>\s*<html(?:\s[^>]*)?>\s*<head>.*?</head>\s*<body>.*</body>\s*</html>\s*$)";
// Group 1 is the slash of a closing tag, group 2 the name, group 3 the slash of a self-closing
// one: <br/> gives "", "br" and "/". Attribute values may not hold a raw "<" or ">".
constexpr std::string_view kTagPattern = R"((?is)<(/?)([a-z][a-z0-9]*)(?:\s[^<>]*?)?\s*(/?)>)";
constexpr std::size_t kNestingLimit = 128;
// These have no closing tag, so they are not put on the stack of open elements.
constexpr std::array<std::string_view, 6> kVoidElements = {"br", "hr", "img", "wbr", "meta", "input"};
// Generous bounds: with JIT compilation the two patterns match a page in
// linear time, far below them.
constexpr std::uint32_t kMatchLimit = 100'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

std::string pcre2_text(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
  // The length is negative for an unknown code or a message that does not fit; the bare number is
  // reported then.
  if (length < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

// A compiled pattern, or the library's error text. Compiled once per process;
// compiled patterns are shared read-only between threads.
struct Compiled {
  // Null when compiling failed, with the reason in error, so callers test it before matching.
  Code code;
  std::string error;
};

Compiled compile(std::string_view pattern) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  Compiled compiled;
  compiled.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                                    &code, &offset, nullptr));
  if (!compiled.code) {
    compiled.error = pcre2_text(code);
    return compiled;
  }
  // Without JIT support the interpreter serves, under the same limits.
  (void)pcre2_jit_compile(compiled.code.get(), PCRE2_JIT_COMPLETE);
  return compiled;
}

const Compiled& skeleton() {
  // Initialised once even when threads arrive together. A failed compile is kept as well, so later
  // calls report the same error.
  static const Compiled compiled = compile(kSkeletonPattern);
  return compiled;
}
const Compiled& tag() {
  static const Compiled compiled = compile(kTagPattern);
  return compiled;
}

Error html_error(ErrorKind kind, const std::filesystem::path& path, std::string detail) {
  return document_error(kind, path, std::move(detail));
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Result<void> validate_html_output(std::string_view text, const std::filesystem::path& path) {
  const Compiled& page = skeleton();
  if (!page.code) return std::unexpected(html_error(ErrorKind::EncodeFailed, path, page.error));
  std::unique_ptr<pcre2_match_context, MatchContextFree> context(pcre2_match_context_create(nullptr));
  // Four pairs of offsets: the whole match and the tag pattern's three groups.
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create(4, nullptr));
  if (!context || !data) {
    return std::unexpected(html_error(ErrorKind::EncodeFailed, path, pcre2_text(PCRE2_ERROR_NOMEMORY)));
  }
  pcre2_set_match_limit(context.get(), kMatchLimit);
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const int whole = pcre2_match(page.code.get(), subject, text.size(), 0, 0, data.get(), context.get());
  // No match is a verdict on the page; other negative codes, such as a limit being reached, mean
  // that the match could not be carried out.
  if (whole == PCRE2_ERROR_NOMATCH) {
    return std::unexpected(html_error(ErrorKind::ValidationFailed, path,
                                      "HTML document is missing its expected root, head or body"));
  }
  if (whole < 0) return std::unexpected(html_error(ErrorKind::EncodeFailed, path, pcre2_text(whole)));

  const Compiled& tags = tag();
  if (!tags.code) return std::unexpected(html_error(ErrorKind::EncodeFailed, path, tags.error));
  // Lower-case names of the elements still open, innermost last.
  std::vector<std::string> open;
  // The skeleton matched, so the text holds a ">".
  std::size_t at = text.find('>') + 1;
  // The scan begins behind the doctype, whose "<!" the tag pattern cannot match and the stray "<"
  // test would refuse.
  while (true) {
    const int found = pcre2_match(tags.code.get(), subject, text.size(), at, 0, data.get(), context.get());
    if (found == PCRE2_ERROR_NOMATCH) break;
    if (found < 0) return std::unexpected(html_error(ErrorKind::EncodeFailed, path, pcre2_text(found)));
    const PCRE2_SIZE* spans = pcre2_get_ovector_pointer(data.get());
    const auto group = [&](int i) { return text.substr(spans[2 * i], spans[2 * i + 1] - spans[2 * i]); };
    // The search skips whatever is not a well-formed tag, so a "<" in the skipped text shows a
    // broken tag. A comment is refused here too.
    if (text.substr(at, spans[0] - at).find('<') != std::string_view::npos) {
      return std::unexpected(html_error(ErrorKind::ValidationFailed, path, "Invalid HTML tag"));
    }
    std::string name(group(2));
    for (char& c : name) c = ascii_lower(c);
    if (group(1) == "/") {
      // Closing tags must come in reverse order: in "<b><i></b>" the innermost open name is "i",
      // so "</b>" is refused.
      if (open.empty() || open.back() != name) {
        return std::unexpected(html_error(ErrorKind::ValidationFailed, path, "Unbalanced HTML tags"));
      }
      open.pop_back();
    } else if (group(3) != "/" &&
               std::find(kVoidElements.begin(), kVoidElements.end(), name) == kVoidElements.end()) {
      // 128 elements may be open at once, html and body included; one more is refused.
      if (open.size() >= kNestingLimit) {
        return std::unexpected(html_error(ErrorKind::LimitsExceeded, path, "HTML nesting limit exceeded"));
      }
      open.push_back(std::move(name));
    }
    // A tag is never empty, so the scan always moves on.
    at = spans[1];
  }
  if (!open.empty() || text.substr(at).find('<') != std::string_view::npos) {
    return std::unexpected(html_error(ErrorKind::ValidationFailed, path, "Incomplete HTML document"));
  }
  return {};
}

std::string markdown_escape_text(std::string_view text) {
  constexpr std::string_view kEscaped = "!#*+-.<>[\\]_`{|}";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      // Not UTF-8: kept as it is.
      out.push_back(text[at]);
      ++at;
      continue;
    }
    const char32_t c = utf8_decode(text, at, length);
    // Carriage return is among the dropped characters, so "a\r\nb" comes out as "a\nb".
    const bool control = (c <= 0x1F && c != U'\t' && c != U'\n') || (c >= 0x7F && c <= 0x9F);
    if (!control && c != 0xFFFC) {
      // The escaped characters are all ASCII, hence the length test: "a_b" becomes "a\_b".
      if (length == 1 && kEscaped.find(text[at]) != std::string_view::npos) out.push_back('\\');
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace quorvanta::core
