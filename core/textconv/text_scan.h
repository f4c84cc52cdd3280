// Small readers over decoded text shared by the subtitle parser, the cue
// wrapper and the cue builder: characters, lines and white-space separated
// words. The text is valid UTF-8 (decode_text_input's output); a stray
// invalid byte reads as one U+FFFD character. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error/utf8.h"

namespace quorvanta::core {

struct TextChar {
  char32_t code_point = 0;
  std::size_t length = 1;  // bytes
};

inline TextChar text_char_at(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) return {byte, 1};
  const std::size_t length = utf8_sequence_length(text, i);
  if (length == 0) return {0xFFFD, 1};
  return {utf8_decode(text, i, length), length};
}

// Lines split at line feeds; a carriage return right before a line feed is
// not part of the line. "a\n" is the two lines "a" and "".
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    if (done_) return false;
    const std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) {
      line = text_.substr(pos_);
      done_ = true;
      return true;
    }
    line = text_.substr(pos_, end - pos_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

// Leading Unicode white space removed.
inline std::string_view trim_start_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const TextChar c = text_char_at(text, i);
    if (!is_unicode_white_space(c.code_point)) break;
    i += c.length;
  }
  return text.substr(i);
}

inline bool is_blank_text(std::string_view text) { return trim_start_white_space(text).empty(); }

// Words separated by runs of Unicode white space; no empty words.
class WhiteSpaceWords {
 public:
  explicit WhiteSpaceWords(std::string_view text) : text_(text) {}

  bool next(std::string_view& word) {
    text_ = trim_start_white_space(text_);
    if (text_.empty()) return false;
    std::size_t i = 0;
    while (i < text_.size()) {
      const TextChar c = text_char_at(text_, i);
      if (is_unicode_white_space(c.code_point)) break;
      i += c.length;
    }
    word = text_.substr(0, i);
    text_.remove_prefix(i);
    return true;
  }

 private:
  std::string_view text_;
};

}  // namespace quorvanta::core
