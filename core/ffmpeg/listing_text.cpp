/*
 * Cuts FFmpeg's listing text into lines and tokens. The lines and tokens are views into the
 * caller's text, so that text must outlive them; only join_tokens builds a new string.
 * split_tokens does the scanning one character at a time, and trim_space is built on its result.
 */
#include "core/ffmpeg/listing_text.h"

#include <string>

#include "core/format/utf8.h"

namespace quorvanta::core {

namespace {

// Length of the character at text[i] and whether it is white space; a byte
// that does not start a valid sequence counts as one non-space character.
std::size_t step_at(std::string_view text, std::size_t i, bool& space) {
  const std::size_t length = utf8_sequence_length(text, i);
  if (length == 0) {
    // A stray byte becomes part of a token, and the length of 1 keeps the caller's loop moving
    // past it.
    space = false;
    return 1;
  }
  space = is_unicode_white_space(utf8_decode(text, i, length));
  return length;
}

}  // namespace

// Empty lines are kept, so an index into the result matches the line's place in the text:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> listing_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string_view trim_space(std::string_view text) {
  const auto tokens = split_tokens(text);
  if (tokens.empty()) return {};
  // All tokens point into the same text, so first start to last end is one valid range; inner
  // spacing survives, as in " a  b " giving "a  b".
  const char* begin = tokens.front().data();
  const char* end = tokens.back().data() + tokens.back().size();
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> split_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < line.size();) {
    bool space = false;
    const std::size_t length = step_at(line, i, space);
    if (space) {
      if (start != std::string_view::npos) tokens.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  // A token that runs to the end of the line has no white space after it to close it.
  if (start != std::string_view::npos) tokens.push_back(line.substr(start));
  return tokens;
}

bool is_word(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return false;
  }
  return true;
}

std::string join_tokens(const std::vector<std::string_view>& tokens, std::size_t first) {
  std::string out;
  // An index at or past the end gives an empty string.
  for (std::size_t i = first; i < tokens.size(); ++i) {
    if (i > first) out += ' ';
    out += tokens[i];
  }
  return out;
}

}  // namespace quorvanta::core
