#include "engines/documents/helper/to_markdown/rtf_unicode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/error/utf8.h"

namespace quorvanta::engines::documents {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char32_t kReplacement = 0xFFFD;
// Fallback counts above this are not meaningful and would swallow text.
constexpr long kMostFallback = 16;

struct ControlWord {
  std::string_view word;
  std::optional<long> parameter;
  std::size_t end = 0;  // past the word, its parameter and a space delimiter
  bool delimited = false;
};

// The control word at `i` (a backslash followed by a letter).
ControlWord read_control_word(std::string_view rtf, std::size_t i) {
  ControlWord out;
  std::size_t end = i + 1;
  while (end < rtf.size() && is_letter(rtf[end])) ++end;
  out.word = rtf.substr(i + 1, end - i - 1);
  std::size_t digits = end;
  if (digits < rtf.size() && rtf[digits] == '-') ++digits;
  const std::size_t first_digit = digits;
  while (digits < rtf.size() && is_digit(rtf[digits]) && digits - first_digit < 10) ++digits;
  if (digits > first_digit) {
    long value = 0;
    std::from_chars(rtf.data() + end, rtf.data() + digits, value);
    out.parameter = value;
    end = digits;
  }
  if (end < rtf.size() && rtf[end] == ' ') {
    ++end;
    out.delimited = true;
  }
  out.end = end;
  return out;
}

class Rewriter {
 public:
  explicit Rewriter(std::size_t size) { out_.reserve(size + size / 8); }

  void copy(std::string_view bytes, bool ends_in_word) {
    // Line breaks in the file are not text: a pair split by one stays a pair.
    if (bytes.find_first_not_of("\r\n") != std::string_view::npos) flush_surrogate();
    out_.append(bytes);
    after_word_ = ends_in_word;
  }

  void unicode(long value) {
    const char32_t code = static_cast<char32_t>(value < 0 ? value + 65536 : value);
    if (code >= 0xD800 && code <= 0xDBFF) {
      flush_surrogate();
      high_ = code;
      return;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) {
      if (high_ == 0) return emit(kReplacement);
      const char32_t joined = 0x10000 + ((high_ - 0xD800) << 10) + (code - 0xDC00);
      high_ = 0;
      return emit(joined);
    }
    flush_surrogate();
    emit(code > 0x10FFFF ? kReplacement : code);
  }

  std::string finish() {
    flush_surrogate();
    return std::move(out_);
  }

 private:
  void flush_surrogate() {
    if (high_ == 0) return;
    high_ = 0;
    emit(kReplacement);
  }

  void emit(char32_t code) {
    if (code < 0x20 && code != '\t') return;
    // A delimiter keeps the character from extending the control word before it.
    if (after_word_) out_.push_back(' ');
    after_word_ = false;
    if (code == '\t') {
      out_.append("\\tab ");
    } else if (code == '\\' || code == '{' || code == '}') {
      out_.push_back('\\');
      out_.push_back(static_cast<char>(code));
    } else {
      out_.append(core::utf8_encode(code));
    }
  }

  std::string out_;
  char32_t high_ = 0;
  bool after_word_ = false;
};

}  // namespace

std::string rtf_unicode_as_utf8(std::string_view rtf) {
  Rewriter out(rtf.size());
  // The fallback count of each open group; a group starts with its parent's.
  std::vector<long> fallback{1};
  long skip = 0;
  std::size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{' || c == '}') {
      skip = 0;
      if (c == '{') {
        fallback.push_back(fallback.back());
      } else if (fallback.size() > 1) {
        fallback.pop_back();
      }
      out.copy(rtf.substr(i, 1), false);
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < rtf.size() && is_letter(rtf[i + 1])) {
      const ControlWord word = read_control_word(rtf, i);
      if (word.word == "u" && word.parameter) {
        out.unicode(*word.parameter);
        skip = fallback.back();
      } else if (skip > 0) {
        --skip;
      } else {
        if (word.word == "uc" && word.parameter) fallback.back() = std::clamp(*word.parameter, 0L, kMostFallback);
        out.copy(rtf.substr(i, word.end - i), !word.delimited);
      }
      i = word.end;
      continue;
    }
    if (c == '\\') {
      // A control symbol; \'hh is one character of its own.
      std::size_t end = std::min(rtf.size(), i + 2);
      if (end == i + 2 && rtf[i + 1] == '\'') end = std::min(rtf.size(), i + 4);
      if (skip > 0) {
        --skip;
      } else {
        out.copy(rtf.substr(i, end - i), false);
      }
      i = end;
      continue;
    }
    if (skip > 0) {
      // Line breaks in the file are not text and do not count.
      if (c != '\r' && c != '\n') --skip;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < rtf.size() && rtf[end] != '\\' && rtf[end] != '{' && rtf[end] != '}') ++end;
    out.copy(rtf.substr(i, end - i), false);
    i = end;
  }
  return out.finish();
}

}  // namespace quorvanta::engines::documents
