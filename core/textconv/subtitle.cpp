#include "core/textconv/subtitle.h"

#include <fmt/format.h>

#include <limits>

#include "core/error/utf8.h"
#include "core/textconv/cue_markup.h"
#include "core/textconv/text_scan.h"

namespace quorvanta::core {
namespace {

constexpr std::string_view kArrow = "-->";

std::unexpected<Error> invalid_subtitle(const std::filesystem::path& path) {
  return std::unexpected(
      error_with_detail(ErrorKind::DecodeFailed, kTextOperation, path, kInvalidSubtitle));
}

// The error, naming the one-based line where the fault is.
std::unexpected<Error> invalid_subtitle_at(const std::filesystem::path& path, std::size_t line) {
  return std::unexpected(error_with_detail(ErrorKind::DecodeFailed, kTextOperation, path,
                                           fmt::format("{} at line {}", kInvalidSubtitle, line)));
}

// Lines with their one-based numbers.
class NumberedLines {
 public:
  explicit NumberedLines(std::string_view text) : lines_(text) {}
  bool next(std::string_view& line) {
    if (!lines_.next(line)) return false;
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }

 private:
  TextLines lines_;
  std::size_t number_ = 0;
};

bool all_ascii_digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// `word` alone, or `word` followed by a space or a tab and anything.
bool is_keyword_line(std::string_view line, std::string_view word) {
  if (!line.starts_with(word)) return false;
  return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t';
}

// X1:, X2:, Y1: or Y2: and a whole number: a position coordinate after the
// times of an SRT cue.
bool is_srt_coordinate(std::string_view token) {
  if (token.size() < 4 || (token[0] != 'X' && token[0] != 'Y') || (token[1] != '1' && token[1] != '2') ||
      token[2] != ':') {
    return false;
  }
  std::string_view value = token.substr(3);
  if (value.starts_with('-')) value.remove_prefix(1);
  return !value.empty() && all_ascii_digits(value);
}

bool is_skipped_vtt_block(std::string_view first_line) {
  return is_keyword_line(first_line, "NOTE") || first_line == "STYLE" || first_line == "REGION";
}

// Reads the WebVTT header block: the signature line and whatever follows it
// up to the first blank line.
Result<void> read_vtt_header(NumberedLines& lines, std::string_view text,
                             const std::filesystem::path& path, const TextBudget& budget) {
  std::string_view line;
  if (text.empty() || !lines.next(line)) return invalid_subtitle_at(path, 1);
  if (!is_keyword_line(line, "WEBVTT") || line.find(kArrow) != std::string_view::npos) {
    return invalid_subtitle_at(path, 1);
  }
  while (lines.next(line)) {
    QV_TRY(text_check_deadline(budget, path));
    if (is_blank_text(line)) break;
    if (line.find(kArrow) != std::string_view::npos) return invalid_subtitle_at(path, lines.number());
  }
  return {};
}

// The next run of non-blank lines into `block` (empty at the end), and the
// number of its first line.
Result<void> read_block(NumberedLines& lines, std::vector<std::string_view>& block, std::size_t& first,
                        const std::filesystem::path& path, const TextBudget& budget) {
  block.clear();
  std::string_view line;
  while (lines.next(line)) {
    QV_TRY(text_check_deadline(budget, path));
    if (is_blank_text(line)) {
      if (block.empty()) continue;
      break;
    }
    if (block.empty()) first = lines.number();
    block.push_back(line);
  }
  return {};
}

// A cue block whose line `fault` (an index into the block) breaks the grammar.
struct BlockFault {
  std::size_t fault = 0;
};

std::expected<Cue, BlockFault> read_cue_block(std::span<const std::string_view> block, SubtitleFormat format,
                                              const std::filesystem::path& path, const TextBudget& budget,
                                              std::optional<Error>& failure) {
  const auto bad = [](std::size_t index) { return std::unexpected(BlockFault{index}); };
  const std::size_t timing_index = block[0].find(kArrow) != std::string_view::npos ? 0 : 1;
  if (format == SubtitleFormat::Srt && timing_index == 1 && !all_ascii_digits(block[0])) return bad(0);
  if (block.size() <= timing_index) return bad(block.size() - 1);
  const std::string_view timing = block[timing_index];
  const std::size_t arrow = timing.find(kArrow);
  if (arrow == std::string_view::npos) return bad(timing_index);
  const std::string_view start_text = trim_unicode_white_space(timing.substr(0, arrow));
  WhiteSpaceWords after(timing.substr(arrow + kArrow.size()));
  std::string_view end_text;
  if (!after.next(end_text)) return bad(timing_index);
  // WebVTT cue settings are not kept, and a malformed one is ignored as the
  // WebVTT rules ignore it: the cue stays. SRT allows only the position
  // coordinates some writers put after the times.
  std::string_view setting;
  while (after.next(setting)) {
    if (format == SubtitleFormat::Srt && !is_srt_coordinate(setting)) return bad(timing_index);
  }
  const auto start = parse_subtitle_timestamp(start_text, format);
  const auto end = parse_subtitle_timestamp(end_text, format);
  if (!start || !end || *end < *start) return bad(timing_index);
  if (block.size() <= timing_index + 1) return bad(timing_index);
  Cue cue{{}, *start, *end};
  const auto push = [&](std::string_view piece) {
    auto pushed = text_push_output(budget, cue.text, piece, path);
    if (!pushed) failure = std::move(pushed).error();
    return pushed.has_value();
  };
  for (std::size_t k = timing_index + 1; k < block.size(); ++k) {
    if (block[k].find(kArrow) != std::string_view::npos) return bad(k);
    if (k > timing_index + 1 && !push("\n")) return bad(k);
    if (!push(block[k])) return bad(k);
  }
  return cue;
}

// Where a block that breaks the grammar holds the start of a next cue (a
// cue number line before a timing line, or a timing line) after a text
// line, as when the blank line between two cues is missing: the index of
// that start, or 0.
std::size_t next_cue_start(std::span<const std::string_view> block, SubtitleFormat format) {
  for (std::size_t k = 2; k < block.size(); ++k) {
    if (block[k].find(kArrow) == std::string_view::npos) continue;
    const bool numbered = format == SubtitleFormat::Srt && !block[k - 1].empty() && all_ascii_digits(block[k - 1]);
    const std::size_t start = numbered ? k - 1 : k;
    // The cue before it needs its timing line and a text line.
    if (start >= 2 && block[start - 1].find(kArrow) == std::string_view::npos) return start;
  }
  return 0;
}

// Two or more ASCII digits as a number, when it fits.
std::optional<std::uint64_t> digits_value(std::string_view digits) {
  if (digits.size() < 2 || !all_ascii_digits(digits)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Whether cleaned cue markup shows anything: every "<" in it opens one of
// the kept tags, so the text between tags is what a viewer would see.
bool has_visible_text(std::string_view markup) {
  std::size_t i = 0;
  while (i < markup.size()) {
    if (markup[i] == '<') {
      i = markup.find('>', i);
      if (i == std::string_view::npos) return false;
      ++i;
      continue;
    }
    const TextChar c = text_char_at(markup, i);
    if (!is_unicode_white_space(c.code_point)) return true;
    i += c.length;
  }
  return false;
}

// Removes the lines that are blank after cleaning: in a cue block a blank
// line would end the cue, and the rest would be read as a broken block.
void drop_blank_lines(std::string& text) {
  const auto has_blank_line = [](std::string_view all) {
    TextLines lines(all);
    std::string_view line;
    while (lines.next(line)) {
      if (is_blank_text(line)) return true;
    }
    return false;
  };
  if (!has_blank_line(text)) return;
  std::string kept;
  TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (is_blank_text(line)) continue;
    if (!kept.empty()) kept += '\n';
    kept += line;
  }
  text = std::move(kept);
}

// A time as written in files: hours not reduced, so 100 hours or more give
// three digits or more.
std::string format_timestamp(std::uint64_t ms, char separator) {
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60,
                     separator, ms % 1000);
}

}  // namespace

std::optional<std::uint64_t> parse_subtitle_timestamp(std::string_view text,
                                                      SubtitleFormat format) {
  const char separator = format == SubtitleFormat::Srt ? ',' : '.';
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view fraction = text.substr(at + 1);
  if (fraction.size() != 3 || !all_ascii_digits(fraction)) return std::nullopt;
  std::string_view parts[3];
  std::size_t count = 0;
  std::string_view head = text.substr(0, at);
  while (true) {
    if (count == 3) return std::nullopt;
    const std::size_t colon = head.find(':');
    parts[count++] = head.substr(0, colon);
    if (colon == std::string_view::npos) break;
    head.remove_prefix(colon + 1);
  }
  if (count != 3 && !(count == 2 && format == SubtitleFormat::Vtt)) return std::nullopt;
  std::uint64_t values[3] = {};
  for (std::size_t k = 0; k < count; ++k) {
    const auto value = digits_value(parts[k]);
    if (!value) return std::nullopt;
    values[k] = *value;
  }
  const std::uint64_t hours = count == 3 ? values[0] : 0;
  const std::size_t minute_index = count - 2;
  for (std::size_t k = minute_index; k < count; ++k) {
    if (parts[k].size() != 2 || values[k] > 59) return std::nullopt;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (hours > kMax / 3'600'000) return std::nullopt;
  const std::uint64_t rest = values[minute_index] * 60'000 + values[minute_index + 1] * 1000 +
                             static_cast<std::uint64_t>(digits_value(fraction).value_or(0));
  if (hours * 3'600'000 > kMax - rest) return std::nullopt;
  return hours * 3'600'000 + rest;
}

Result<std::vector<Cue>> parse_subtitles(std::string_view text, SubtitleFormat format,
                                         const std::filesystem::path& path,
                                         const TextBudget& budget, std::vector<std::size_t>* skipped) {
  if (format == SubtitleFormat::Txt) return invalid_subtitle(path);
  NumberedLines lines(text);
  if (format == SubtitleFormat::Vtt) QV_TRY(read_vtt_header(lines, text, path, budget));
  std::vector<Cue> cues;
  std::vector<std::string_view> block;
  std::size_t first = 0;
  std::size_t first_fault = 0;
  std::uint64_t blocks = 0;
  while (true) {
    QV_TRY(read_block(lines, block, first, path, budget));
    if (block.empty()) break;
    ++blocks;
    QV_TRY(text_check_budget(budget, blocks, 1, path));
    if (format == SubtitleFormat::Vtt && is_skipped_vtt_block(block[0])) continue;
    std::span<const std::string_view> rest(block);
    std::size_t rest_first = first;
    while (!rest.empty()) {
      std::optional<Error> failure;
      auto cue = read_cue_block(rest, format, path, budget, failure);
      if (failure) return std::unexpected(std::move(*failure));
      if (cue) {
        cues.push_back(std::move(*cue));
        break;
      }
      const std::size_t fault_line = rest_first + cue.error().fault;
      if (skipped == nullptr) return invalid_subtitle_at(path, fault_line);
      if (first_fault == 0) first_fault = fault_line;
      // Two cues run together: the first up to where the second starts.
      if (const std::size_t split = next_cue_start(rest, format); split != 0) {
        auto head = read_cue_block(rest.first(split), format, path, budget, failure);
        if (failure) return std::unexpected(std::move(*failure));
        if (head) {
          cues.push_back(std::move(*head));
          rest = rest.subspan(split);
          rest_first += split;
          continue;
        }
      }
      skipped->push_back(fault_line);
      break;
    }
  }
  // Nothing but broken cues: no subtitle file to speak of.
  if (cues.empty() && first_fault != 0) return invalid_subtitle_at(path, first_fault);
  return cues;
}

Result<std::string> write_subtitles(std::span<const Cue> cues, SubtitleFormat format,
                                    const std::filesystem::path& path, const TextBudget& budget) {
  std::string out;
  if (format == SubtitleFormat::Vtt) QV_TRY(text_push_output(budget, out, "WEBVTT\n\n", path));
  const bool markup = format != SubtitleFormat::Txt;
  const char separator = format == SubtitleFormat::Srt ? ',' : '.';
  std::uint64_t number = 0;
  for (const Cue& cue : cues) {
    ++number;
    QV_TRY(text_check_deadline(budget, path));
    if (format == SubtitleFormat::Srt) {
      QV_TRY(text_push_output(budget, out, fmt::format("{}\n", number), path));
    }
    if (markup) {
      const std::string timing = fmt::format("{} --> {}\n", format_timestamp(cue.start_ms, separator),
                                             format_timestamp(cue.end_ms, separator));
      QV_TRY(text_push_output(budget, out, timing, path));
    }
    std::string text = QV_TRY(clean_cue_text(cue.text, markup, path, budget));
    if (markup) drop_blank_lines(text);
    if (markup && !has_visible_text(text)) {
      return std::unexpected(error_with_detail(ErrorKind::UnsupportedInput, kTextOperation, path,
                                               "subtitle cue has no representable text"));
    }
    QV_TRY(text_push_output(budget, out, text, path));
    QV_TRY(text_push_output(budget, out, markup ? "\n\n" : "\n", path));
  }
  return out;
}

}  // namespace quorvanta::core
