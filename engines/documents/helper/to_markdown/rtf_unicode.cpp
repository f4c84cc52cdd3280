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

bool rtf_holds_tables(std::string_view rtf) {
  constexpr std::string_view kRow = "\\trowd";
  for (std::size_t at = rtf.find(kRow); at != std::string_view::npos; at = rtf.find(kRow, at + 1)) {
    const std::size_t end = at + kRow.size();
    if (end == rtf.size() || !is_letter(rtf[end])) return true;
  }
  return false;
}

namespace {

// A control word of the text: where it starts, where its number stands and
// where it ends (past a space that delimits it).
struct RtfWord {
  std::string_view name;
  std::size_t begin = 0;
  std::size_t number_begin = 0;
  std::size_t number_end = 0;
  std::size_t end = 0;
};

// The control word at `i` (a backslash followed by a letter); its number may
// be of any length.
RtfWord rtf_word_at(std::string_view rtf, std::size_t i) {
  std::size_t end = i + 1;
  while (end < rtf.size() && is_letter(rtf[end])) ++end;
  RtfWord word{rtf.substr(i + 1, end - i - 1), i, end, end, end};
  if (word.number_end < rtf.size() && rtf[word.number_end] == '-') ++word.number_end;
  while (word.number_end < rtf.size() && is_digit(rtf[word.number_end])) ++word.number_end;
  word.end = word.number_end < rtf.size() && rtf[word.number_end] == ' ' ? word.number_end + 1 : word.number_end;
  return word;
}

// Calls `visit` with each control word of the text; escaped symbols are skipped.
template <typename Visit>
void each_rtf_word(std::string_view rtf, Visit&& visit) {
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] != '\\') continue;
    if (i + 1 < rtf.size() && !is_letter(rtf[i + 1])) {
      ++i;
      continue;
    }
    const RtfWord word = rtf_word_at(rtf, i);
    visit(word);
    i = word.number_end - 1;
  }
}

// The table depth an \itap word gives, saturated; 0 for none or a negative one.
std::uint64_t itap_depth(std::string_view rtf, const RtfWord& word) {
  const std::string_view number = rtf.substr(word.number_begin, word.number_end - word.number_begin);
  if (number.empty() || number.front() == '-') return 0;
  std::uint64_t depth = 0;
  const std::errc error = std::from_chars(number.data(), number.data() + number.size(), depth).ec;
  return error == std::errc::result_out_of_range ? UINT64_MAX : depth;
}

// Past the group opened at `open`, or npos when it is never closed.
std::size_t rtf_group_end(std::string_view rtf, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t i = open; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;  // an escaped brace or backslash is text
    } else if (rtf[i] == '{') {
      ++depth;
    } else if (rtf[i] == '}' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

struct TableRow {
  std::size_t end = 0;  // past its \row
  bool flatten = false;
};

// The table rows of the text, each ending with its \row (the last piece holds
// the rest): a row is flattened unless nested cells close its nested tables
// and every depth from 2 to its deepest holds a paragraph.
std::vector<TableRow> table_rows(std::string_view rtf) {
  std::vector<TableRow> rows;
  bool nested = false;
  std::vector<std::uint64_t> depths;  // 2 and above
  const auto close = [&](std::size_t end) {
    std::ranges::sort(depths);
    depths.erase(std::ranges::unique(depths).begin(), depths.end());
    const bool backed = depths.empty() || (nested && depths.back() - 1 == depths.size());
    rows.push_back({end, !backed});
    nested = false;
    depths.clear();
  };
  each_rtf_word(rtf, [&](const RtfWord& word) {
    if (word.name == "nestcell") {
      nested = true;
    } else if (word.name == "itap") {
      if (const std::uint64_t depth = itap_depth(rtf, word); depth >= 2) depths.push_back(depth);
    } else if (word.name == "row") {
      close(word.end);
    }
  });
  close(rtf.size());
  return rows;
}

}  // namespace

std::string rtf_with_backed_table_depth(std::string_view rtf) {
  const std::vector<TableRow> rows = table_rows(rtf);
  if (std::ranges::none_of(rows, &TableRow::flatten)) return std::string(rtf);
  constexpr std::string_view kNestedRowProperties = "{\\*\\nesttableprops";
  std::string out;
  out.reserve(rtf.size());
  std::size_t copied = 0;
  const auto replace = [&](std::size_t begin, std::size_t end, std::string_view with) {
    out.append(rtf.substr(copied, begin - copied));
    out.append(with);
    copied = end;
  };
  std::size_t row = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    while (rows[row].end <= i) ++row;
    if (!rows[row].flatten) {
      i = rows[row].end - 1;
      continue;
    }
    const char c = rtf[i];
    if (c == '{' && rtf.substr(i).starts_with(kNestedRowProperties) &&
        (i + kNestedRowProperties.size() == rtf.size() || !is_letter(rtf[i + kNestedRowProperties.size()]))) {
      // A nested row's properties and its end: the row is a cell's text now.
      const std::size_t end = rtf_group_end(rtf, i);
      if (end == std::string_view::npos) continue;
      replace(i, end, {});
      i = end - 1;
      continue;
    }
    if (c != '\\' || i + 1 == rtf.size()) continue;
    if (!is_letter(rtf[i + 1])) {
      ++i;
      continue;
    }
    const RtfWord word = rtf_word_at(rtf, i);
    if (word.name == "itap" && itap_depth(rtf, word) >= 2) {
      replace(word.number_begin, word.number_end, "1");
    } else if (word.name == "nestcell") {
      // The nested cell's text stays a paragraph of the cell around it.
      replace(word.begin, word.number_end, "\\par");
    } else if (word.name == "nestrow") {
      replace(word.begin, word.end, {});
    }
    i = word.number_end - 1;
  }
  out.append(rtf.substr(copied));
  return out;
}

}  // namespace quorvanta::engines::documents
