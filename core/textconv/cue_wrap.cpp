/*
 * Wraps cue text into lines of limited width and joins such lines again. An input line is split
 * into words at white space, and a word into segments between adjacent wide characters. LineFill
 * takes the segments greedily, and break_cue_line ends a line, moving trailing opening brackets on
 * to the next. Marks that may not begin a line are found beforehand as byte spans of the word,
 * which a SpanCursor looks up while the word is appended. A finished line records whether a space
 * stood before it, which join_cue_lines needs to restore the text.
 */
#include "core/textconv/cue_wrap.h"

#include <utility>

#include "core/error/utf8.h"
#include "core/textconv/text_scan.h"

namespace quorvanta::core {
namespace {

constexpr std::u32string_view kCjkNoStart =
    U"。、，．！？：；」』）］｝〕〉》】・ー々…‥ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ";
constexpr std::u32string_view kAsciiNoStart = U".,!?;:)]}'\"";
constexpr std::u32string_view kNoEnd = U"「『（［｛〔〈《【";

bool in_set(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

// Every mark of the CJK set lies at or above U+2025 and every opening bracket
// at or above U+3008; most text is rejected by that test alone.
bool is_cjk_no_start(char32_t c) { return c >= 0x2025 && in_set(kCjkNoStart, c); }
bool is_ascii_no_start(char32_t c) { return c < 0x80 && in_set(kAsciiNoStart, c); }
bool is_no_start(char32_t c) { return is_cjk_no_start(c) || is_ascii_no_start(c); }
bool is_no_end(char32_t c) { return c >= 0x3008 && in_set(kNoEnd, c); }

// Widths are whole numbers in which a wide character counts as two and a half narrow ones: "ab"
// with one wide character is 2 + 2 + 5 = 9 units.
std::size_t char_units(char32_t c) { return is_wide_char(c) ? 5 : 2; }

// A run starts at a CJK mark, or at an ASCII mark right after a wide character, and takes in all
// marks that follow. The vector is cleared first, so the caller can reuse it from word to word.
void collect_no_start_spans(std::string_view word, std::vector<ByteSpan>& spans) {
  spans.clear();
  bool previous_wide = false;
  std::size_t i = 0;
  while (i < word.size()) {
    const TextChar c = text_char_at(word, i);
    const bool starts_run =
        is_cjk_no_start(c.code_point) || (previous_wide && is_ascii_no_start(c.code_point));
    if (!starts_run) {
      previous_wide = is_wide_char(c.code_point);
      i += c.length;
      continue;
    }
    const std::size_t begin = i;
    std::size_t count = 0;
    char32_t last = c.code_point;
    while (i < word.size()) {
      const TextChar next = text_char_at(word, i);
      if (count > 0 && !is_no_start(next.code_point)) break;
      last = next.code_point;
      ++count;
      i += next.length;
    }
    // Longer runs get no protection and may be broken anywhere. In "あ。」" the bytes 3 to 9 are
    // protected, in "あ。。。" none are.
    if (count <= 2) spans.push_back({begin, i});
    previous_wide = is_wide_char(last);
  }
}

// Walks a word's protected spans in increasing order, as offsets grow.
class SpanCursor {
 public:
  explicit SpanCursor(const std::vector<ByteSpan>& spans) : spans_(spans) {}

  // Spans once passed are not looked at again, so offsets must not decrease between calls. A
  // span's end is already outside it.
  bool protects(std::size_t offset) {
    while (next_ < spans_.size() && spans_[next_].end <= offset) ++next_;
    return next_ < spans_.size() && spans_[next_].begin <= offset;
  }

 private:
  const std::vector<ByteSpan>& spans_;
  std::size_t next_ = 0;
};

// The line being filled while one input line is wrapped.
struct LineFill {
  std::vector<CueLine>& lines;
  std::string current;
  // Must stay equal to cue_text_width(current), since the fit tests read it instead of measuring
  // the line again.
  std::size_t units = 0;
  // Whether a space stood before the current line; true for the first line of an input line.
  bool flag = true;
  // `current` is not empty and holds only opening brackets. Breaking such a
  // line without a space changes nothing, and finding that out means
  // scanning all of it: remembering it keeps a long run of brackets linear.
  bool only_brackets = false;

  void space() {
    current += ' ';
    units += 2;
    only_brackets = false;
  }

  std::size_t break_line(bool space) {
    // With a space there is still work to do, because the space must be added after the brackets.
    if (only_brackets && !space) return units;
    const std::size_t width = break_cue_line(lines, current, flag, space);
    only_brackets = !current.empty() && !current.ends_with(' ');
    return width;
  }

  // Appends word[begin, end) a character at a time, breaking before a
  // character that does not fit unless it may not begin a line.
  void append(std::string_view word, std::size_t begin, std::size_t end, SpanCursor& spans) {
    for (std::size_t i = begin; i < end;) {
      const TextChar c = text_char_at(word, i);
      const std::size_t units_of_char = char_units(c.code_point);
      // A protected mark overruns the limit instead. After a break that kept only brackets, the
      // character is added whether it fits or not.
      if (units + units_of_char > kCueLineUnits && !spans.protects(i)) {
        units = break_line(false);
      }
      only_brackets = (current.empty() || only_brackets) && is_no_end(c.code_point);
      current.append(word.substr(i, c.length));
      units += units_of_char;
      i += c.length;
    }
  }
};

// In SRT and WebVTT "-->" belongs to the timing line, so cue text may not contain it. The search
// goes on behind each match: "--->" becomes "-→". Running before the wrap, it lets the arrow be
// measured as one character.
std::string replace_arrows(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t at = line.find("-->", from);
    out.append(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    out.append("\u2192");
    from = at + 3;
  }
}

}  // namespace

// Ranges include both ends. The first test spares most Latin text the loop.
bool is_wide_char(char32_t c) {
  if (c < 0x1100) return false;
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x1100, 0x11FF},   {0x3000, 0x30FF},   {0x3130, 0x318F},   {0x31F0, 0x31FF},
      {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA960, 0xA97F},   {0xAC00, 0xD7FF},
      {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1AFF0, 0x1B16F}, {0x20000, 0x2A6DF},
      {0x2A700, 0x2EE5F}, {0x30000, 0x3347F},
  };
  for (const auto& [low, high] : kRanges) {
    if (c >= low && c <= high) return true;
  }
  return false;
}

// Uses the same char_units as LineFill::append; the two must agree for lines to be filled
// correctly.
std::size_t cue_text_width(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const TextChar c = text_char_at(text, i);
    units += char_units(c.code_point);
    i += c.length;
  }
  return units;
}

std::vector<ByteSpan> no_start_spans(std::string_view word) {
  std::vector<ByteSpan> spans;
  collect_no_start_spans(word, spans);
  return spans;
}

// Ends the current line, leaves in `current` what moves to the next one and returns its width.
// `space` says whether white space stood at the break. From "ab「" without a space, "ab" is stored,
// "「" is carried with flag false, and the result is 5.
std::size_t break_cue_line(std::vector<CueLine>& lines, std::string& current, bool& flag,
                           bool space) {
  // The trailing run of characters that may not end a line.
  std::size_t cut = current.size();
  while (cut > 0) {
    // Steps back over UTF-8 continuation bytes to the start of the last character.
    std::size_t start = cut - 1;
    while (start > 0 && (static_cast<unsigned char>(current[start]) & 0xC0) == 0x80) --start;
    if (!is_no_end(text_char_at(current, start).code_point)) break;
    cut = start;
  }
  // Nothing but opening brackets, or nothing at all: a break would store an empty line, so the
  // text stays and just takes the space.
  if (cut == 0) {
    if (space && !current.empty()) current += ' ';
    return cue_text_width(current);
  }
  std::string carry = current.substr(cut);
  current.resize(cut);
  bool space_before_carry = false;
  // The break now falls before the brackets, so a space there becomes the break itself: "ab 「"
  // stores "ab" and sets the flag.
  if (!carry.empty() && current.back() == ' ') {
    current.pop_back();
    space_before_carry = true;
  }
  if (!current.empty()) lines.push_back({std::move(current), flag});
  // Without a carry the flag is the caller's space. With one, that space stood after the brackets
  // and is added to them inside the new line.
  flag = carry.empty() ? space : space_before_carry;
  if (!carry.empty() && space) carry += ' ';
  current = std::move(carry);
  return cue_text_width(current);
}

Result<std::vector<CueLine>> wrap_cue_text(std::string_view text,
                                           const std::filesystem::path& path,
                                           const TextBudget& budget) {
  std::vector<CueLine> lines;
  std::vector<ByteSpan> spans;
  TextLines input(text);
  std::string_view raw_line;
  while (input.next(raw_line)) {
    QV_TRY(text_check_deadline(budget, path));
    const std::string line = replace_arrows(raw_line);
    // A fresh fill per input line keeps the input's own line breaks. A line without words stores
    // nothing, so blank lines vanish.
    LineFill fill{lines, {}, 0, true};
    WhiteSpaceWords words(line);
    std::string_view word;
    while (words.next(word)) {
      QV_TRY(text_check_deadline(budget, path));
      collect_no_start_spans(word, spans);
      SpanCursor cursor(spans);
      // Segments: every wide character that follows a wide character starts
      // a new one, so unspaced East Asian text may break anywhere.
      std::size_t segment_begin = 0;
      bool previous_wide = false;
      // Runs one step past the last character, so that the end of the word closes the last
      // segment.
      for (std::size_t i = 0; i <= word.size();) {
        TextChar c{};
        bool wide = false;
        if (i < word.size()) {
          c = text_char_at(word, i);
          wide = is_wide_char(c.code_point);
        }
        // "あいう" gives three segments, "abあい" gives "abあ" and "い", and a word without wide
        // characters stays whole.
        const bool boundary = i == word.size() || (i > 0 && wide && previous_wide);
        if (boundary && i > segment_begin) {
          QV_TRY(text_check_deadline(budget, path));
          // White space stood before a word's first segment only, so the others are added without
          // a space.
          const bool first = segment_begin == 0;
          const std::string_view segment = word.substr(segment_begin, i - segment_begin);
          // At the start of a line no space is written. A segment wider than a line is broken up
          // inside append.
          if (fill.units == 0) {
            fill.append(word, segment_begin, i, cursor);
          } else if (fill.units + (first ? 2 : 0) + cue_text_width(segment) <= kCueLineUnits) {
            if (first) fill.space();
            fill.append(word, segment_begin, i, cursor);
          } else if (cursor.protects(segment_begin)) {
            // May not begin a line: it hangs past the limit.
            if (first) fill.space();
            fill.append(word, segment_begin, i, cursor);
          } else {
            // Passing `first` records whether the break replaced a space. Any brackets carried
            // over are already in the new width.
            fill.units = fill.break_line(first);
            fill.append(word, segment_begin, i, cursor);
          }
          segment_begin = i;
        }
        if (i == word.size()) break;
        previous_wide = wide;
        i += c.length;
      }
    }
    // Stores the last line, which no break has ended.
    if (!fill.current.empty()) lines.push_back({std::move(fill.current), fill.flag});
  }
  return lines;
}

std::string join_cue_lines(std::span<const CueLine> lines, CueLineJoin mode) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) {
      if (mode == CueLineJoin::LineFeeds) {
        out += '\n';
      } else if (lines[k].joined) {
        // Breaks inside unspaced text get nothing, so "あ" and "い" join to "あい" again. The first
        // line's flag is not read.
        out += ' ';
      }
    }
    out += lines[k].text;
  }
  return out;
}

}  // namespace quorvanta::core
