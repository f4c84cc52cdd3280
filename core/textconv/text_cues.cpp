/*
 * Turns any text into timed cues by trying readers from the strictest to the loosest: SRT, WebVTT,
 * a transcript with a time on its lines, then plain prose. Subtitle input keeps its timings and
 * only has its text wrapped again. Transcript and prose text is wrapped into lines and goes
 * through push_cue, which applies the limits and escapes markup; prose has no times, so
 * push_estimated_cue derives them from reading time and the end of the previous cue. A reader that
 * does not recognise the text passes it on, while cancellation and exceeded limits end the whole
 * attempt.
 */
#include "core/textconv/text_cues.h"

#include <algorithm>

#include "core/error/utf8.h"
#include "core/textconv/subtitle.h"
#include "core/textconv/text_scan.h"

namespace quorvanta::core {
namespace {

std::unexpected<Error> text_failure(ErrorKind kind, const std::filesystem::path& path,
                                    std::string detail) {
  return std::unexpected(error_new(kind, kTextOperation, path, std::move(detail)));
}

std::unexpected<Error> no_text_found(const std::filesystem::path& path) {
  return text_failure(ErrorKind::UnsupportedInput, path, "No text found");
}

std::unexpected<Error> cue_limit_exceeded(const std::filesystem::path& path) {
  return text_failure(ErrorKind::LimitsExceeded, path, "subtitle cue count or time limit exceeded");
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The cues of a text that parses as `format`, when it does; a parse failure
// other than "not a subtitle file" is returned as it is.
Result<std::optional<std::vector<Cue>>> try_parse_cues(std::string_view text,
                                                       SubtitleFormat format,
                                                       const std::filesystem::path& path,
                                                       const TextBudget& budget) {
  // No list for skipped cues is passed, so a single broken cue makes the whole text count as not
  // being in this format.
  auto parsed = parse_subtitles(text, format, path, budget);
  if (parsed) return std::optional(std::move(*parsed));
  if (parsed.error().kind == ErrorKind::DecodeFailed) return std::nullopt;
  return std::unexpected(std::move(parsed).error());
}

// Cues that were already there keep their timings; their text is wrapped.
Result<TextCues> rewrap_cues(std::vector<Cue> cues, const std::filesystem::path& path,
                             const TextBudget& budget) {
  for (std::size_t i = 0; i < cues.size(); ++i) {
    Cue& cue = cues[i];
    QV_TRY(text_check_budget(budget, i + 1, 1, path));
    // Checked for both times because the parser accepts any time that fits 64 bits.
    if (i >= kMaxCueCount || cue.start_ms > kMaxCueTimeMs || cue.end_ms > kMaxCueTimeMs) {
      return cue_limit_exceeded(path);
    }
    const auto lines = QV_TRY(wrap_cue_text(cue.text, path, budget));
    cue.text = join_cue_lines(lines, CueLineJoin::LineFeeds);
  }
  return TextCues{std::move(cues), std::string(kKeptCueTimingsNote)};
}

// A transcript when its first non-empty line and at least one more carry a
// timestamp.
Result<bool> looks_like_transcript(std::string_view text, const std::filesystem::path& path,
                                   const TextBudget& budget) {
  TextLines lines(text);
  std::string_view line;
  std::size_t stamped = 0;
  bool first = true;
  while (lines.next(line)) {
    if (is_blank_text(line)) continue;
    QV_TRY(text_check_deadline(budget, path));
    const bool has_timestamp = parse_line_timestamp(line).has_value();
    // The first non-blank line decides alone: prose that mentions times further down is not taken
    // for a transcript.
    if (first && !has_timestamp) return false;
    first = false;
    if (has_timestamp && ++stamped == 2) return true;
  }
  return false;
}

// A cue's end depends on the next timestamp, so text gathers in `pending` and is pushed only when
// that timestamp, or the end of the text, is reached.
Result<TextCues> transcript_cues(std::string_view text, const std::filesystem::path& path,
                                 const TextBudget& budget) {
  std::vector<Cue> cues;
  std::string pending;
  bool cue_pending = false;
  std::uint64_t pending_start = 0;
  TextLines lines(text);
  std::string_view line;
  std::uint64_t line_number = 0;
  while (lines.next(line)) {
    ++line_number;
    QV_TRY(text_check_deadline(budget, path));
    const auto timestamp = parse_line_timestamp(line);
    if (!timestamp) {
      if (is_blank_text(line)) continue;
      // A line without a timestamp continues the current cue as a line of its own.
      QV_TRY(text_push_output(budget, pending, "\n", path));
      QV_TRY(text_push_output(budget, pending, line, path));
      continue;
    }
    const auto [time, rest] = *timestamp;
    if (time > kMaxCueTimeMs) return cue_limit_exceeded(path);
    if (cue_pending) {
      // Equal times are refused too, since the earlier cue would last no time at all. The reported
      // line number counts blank lines.
      if (time <= pending_start) {
        return text_failure(ErrorKind::UnsupportedInput, path,
                            "Timestamps must increase (line " + std::to_string(line_number) + ")");
      }
      const auto wrapped = QV_TRY(wrap_cue_text(pending, path, budget));
      // A cue stays at least seven seconds, longer if reading needs it, but never past the next
      // timestamp. A short cue at 10 s ends at 14 s when the next starts there, and at 17 s when
      // the next starts at 60 s.
      const std::uint64_t shown = std::max<std::uint64_t>(cue_reading_time_ms(wrapped), 7000);
      QV_TRY(push_cue(cues, pending_start, std::min(pending_start + shown, time), wrapped, path,
                      budget));
    }
    pending.clear();
    QV_TRY(text_push_output(budget, pending, rest, path));
    cue_pending = true;
    pending_start = time;
  }
  if (cue_pending) {
    const auto wrapped = QV_TRY(wrap_cue_text(pending, path, budget));
    // No later timestamp bounds the last cue, so its reading time is used, held between one and
    // seven seconds.
    const std::uint64_t shown = std::clamp<std::uint64_t>(cue_reading_time_ms(wrapped), 1000, 7000);
    QV_TRY(push_cue(cues, pending_start, pending_start + shown, wrapped, path, budget));
  }
  // Reached when timestamps were found but no cue had any lines to show.
  if (cues.empty()) return no_text_found(path);
  return TextCues{std::move(cues), std::nullopt};
}

// These marks also occur inside numbers and names, so they count only before white space: "3.14"
// stays whole, and "Wait?! No." splits after the "!".
bool ends_sentence_before_space(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026';
}

bool ends_sentence_always(char32_t c) { return c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F'; }

// One paragraph of prose: sentences gathered into cues of at most two lines.
class ParagraphCues {
 public:
  ParagraphCues(std::vector<Cue>& cues, const std::filesystem::path& path, const TextBudget& budget)
      : cues_(cues), path_(path), budget_(budget) {}

  Result<void> run(std::string_view paragraph) {
    carry_.clear();
    std::size_t sentence_start = 0;
    for (std::size_t i = 0; i < paragraph.size();) {
      QV_TRY(text_check_deadline(budget_, path_));
      const TextChar c = text_char_at(paragraph, i);
      const std::size_t next = i + c.length;
      // The end of the paragraph closes the last sentence even without a mark. Testing it first
      // also keeps the look at the following character inside the text.
      bool ends = next == paragraph.size() || ends_sentence_always(c.code_point);
      if (!ends && ends_sentence_before_space(c.code_point)) {
        ends = is_unicode_white_space(text_char_at(paragraph, next).code_point);
      }
      if (ends) {
        QV_TRY(sentence(paragraph.substr(sentence_start, next - sentence_start)));
        // The white space after a mark stays at the head of the next sentence, where it separates
        // the two when they are joined.
        sentence_start = next;
      }
      i = next;
    }
    // Pushes what is left; for an empty paragraph there are no lines and no cue is added.
    return push_estimated_cue(cues_, carry_, path_, budget_);
  }

 private:
  // Tries the carried lines and the new sentence together. If they need three lines or more, the
  // carried ones become a cue and the sentence is wrapped alone and cut into pairs: five lines
  // give two cues and leave one line carried.
  Result<void> sentence(std::string_view sentence) {
    std::string combined = join_cue_lines(carry_, CueLineJoin::Spaces);
    combined.append(sentence);
    auto lines = QV_TRY(wrap_cue_text(trim_unicode_white_space(combined), path_, budget_));
    if (lines.size() < 3) {
      carry_ = std::move(lines);
      return {};
    }
    QV_TRY(push_estimated_cue(cues_, carry_, path_, budget_));
    carry_.clear();
    auto alone = QV_TRY(wrap_cue_text(sentence, path_, budget_));
    for (CueLine& line : alone) {
      if (carry_.size() == 2) {
        QV_TRY(push_estimated_cue(cues_, carry_, path_, budget_));
        carry_.clear();
      }
      carry_.push_back(std::move(line));
    }
    return {};
  }

  std::vector<Cue>& cues_;
  const std::filesystem::path& path_;
  const TextBudget& budget_;
  std::vector<CueLine> carry_;
};

Result<TextCues> prose_cues(std::string_view text, const std::filesystem::path& path,
                            const TextBudget& budget) {
  std::vector<Cue> cues;
  ParagraphCues paragraphs(cues, path, budget);
  std::string paragraph;
  TextLines lines(text);
  std::string_view line;
  bool more = true;
  while (more) {
    // One empty line after the last closes the last paragraph.
    more = lines.next(line);
    // Forces the blank-line path below, so the last paragraph is flushed before the loop ends.
    if (!more) line = {};
    QV_TRY(text_check_deadline(budget, path));
    const std::string_view trimmed = trim_unicode_white_space(line);
    if (!trimmed.empty()) {
      if (!paragraph.empty()) QV_TRY(text_push_output(budget, paragraph, " ", path));
      QV_TRY(text_push_output(budget, paragraph, trimmed, path));
      continue;
    }
    QV_TRY(paragraphs.run(paragraph));
    paragraph.clear();
  }
  if (cues.empty()) return no_text_found(path);
  return TextCues{std::move(cues), std::string(kEstimatedCueTimingsNote)};
}

}  // namespace

std::uint64_t cue_reading_time_ms(std::span<const CueLine> lines) {
  std::uint64_t units = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    units += cue_text_width(lines[k].text);
    if (k > 0 && lines[k].joined) units += 2;
  }
  // Thirty units take one second. Adding 14 rounds to the nearest millisecond: 1 unit gives 33 and
  // 2 units give 67.
  return (units * 1000 + 14) / 30;
}

Result<void> push_cue(std::vector<Cue>& cues, std::uint64_t start_ms, std::uint64_t end_ms,
                      std::span<const CueLine> lines, const std::filesystem::path& path,
                      const TextBudget& budget) {
  // No lines is not an error, so callers can flush without checking first.
  if (lines.empty()) return {};
  QV_TRY(text_check_budget(budget, cues.size() + 1, 1, path));
  if (end_ms > kMaxCueTimeMs || start_ms > kMaxCueTimeMs || cues.size() >= kMaxCueCount) {
    return cue_limit_exceeded(path);
  }
  const std::string joined = join_cue_lines(lines, CueLineJoin::LineFeeds);
  std::string text;
  text.reserve(joined.size());
  // Lines are plain text but cue text is markup, so "a<b" is stored as "a&lt;b". Going byte by
  // byte is sound because UTF-8 never uses these ASCII values inside a longer character.
  for (const char c : joined) {
    switch (c) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      default: text += c; break;
    }
  }
  cues.push_back({std::move(text), start_ms, end_ms});
  return {};
}

Result<void> push_estimated_cue(std::vector<Cue>& cues, std::span<const CueLine> lines,
                                const std::filesystem::path& path, const TextBudget& budget) {
  // Leaves a gap of 100 ms: after a first cue from 0 to 4000, the next starts at 4100.
  const std::uint64_t start = cues.empty() ? 0 : cues.back().end_ms + 100;
  const std::uint64_t shown = std::clamp<std::uint64_t>(cue_reading_time_ms(lines), 1000, 7000);
  return push_cue(cues, start, start + shown, lines, path, budget);
}

DigitGroup read_digit_group(std::string_view text, std::size_t& position, std::size_t minimum,
                            std::size_t maximum) {
  DigitGroup group;
  std::size_t count = 0;
  while (count < maximum && position < text.size() && is_ascii_digit(text[position])) {
    group.value = group.value * 10 + static_cast<std::uint32_t>(text[position] - '0');
    ++position;
    ++count;
  }
  // A digit left after the maximum rejects the group: "123" read with a maximum of two is refused,
  // not cut to 12. `position` has moved even then.
  const bool too_long = position < text.size() && is_ascii_digit(text[position]);
  group.accepted = !too_long && count >= minimum;
  return group;
}

std::optional<std::string_view> strip_timestamp_separator(std::string_view text) {
  static constexpr std::string_view kSeparators[] = {"-", ":", "|", "\u2013", "\u2014"};
  for (const std::string_view separator : kSeparators) {
    if (!text.starts_with(separator)) continue;
    const std::string_view after = text.substr(separator.size());
    // White space must follow the separator, so "- text" gives "text" while "-5 degrees" is left
    // alone.
    if (after.empty() || !is_unicode_white_space(text_char_at(after, 0).code_point)) {
      return std::nullopt;
    }
    return trim_start_white_space(after);
  }
  return std::nullopt;
}

// Returns the time in milliseconds and the text after it. "[1:02:03.5] - Hello" gives 3723500 and
// "Hello".
std::optional<std::pair<std::uint64_t, std::string_view>> parse_line_timestamp(
    std::string_view line) {
  const std::string_view text = trim_start_white_space(line);
  std::size_t at = 0;
  char closing = 0;
  if (text.starts_with('[')) closing = ']';
  if (text.starts_with('(')) closing = ')';
  if (closing != 0) ++at;
  const DigitGroup first = read_digit_group(text, at, 1, 2);
  if (!first.accepted || at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  const DigitGroup second = read_digit_group(text, at, 2, 2);
  if (!second.accepted) return std::nullopt;
  std::uint64_t hours = 0, minutes = first.value, seconds = second.value;
  // The second colon opens a seconds group only before a digit; in "1:02: text" it is left to act
  // as the separator.
  if (at + 1 < text.size() && text[at] == ':' && is_ascii_digit(text[at + 1])) {
    ++at;
    const DigitGroup third = read_digit_group(text, at, 2, 2);
    if (!third.accepted) return std::nullopt;
    hours = first.value;
    minutes = second.value;
    seconds = third.value;
    // Minutes are limited only when hours are given, so "75:30" is valid and means 4530 seconds.
    if (minutes >= 60) return std::nullopt;
  }
  if (seconds >= 60) return std::nullopt;
  std::uint64_t fraction_ms = 0;
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    const std::size_t digits_start = ++at;
    const DigitGroup fraction = read_digit_group(text, at, 1, 3);
    if (!fraction.accepted) return std::nullopt;
    fraction_ms = fraction.value;
    // Scales by the digits read, so ".5" is 500 ms and ".05" is 50 ms.
    for (std::size_t n = at - digits_start; n < 3; ++n) fraction_ms *= 10;
  }
  if (closing != 0) {
    if (at >= text.size() || text[at] != closing) return std::nullopt;
    ++at;
  }
  const std::uint64_t time = hours * 3'600'000 + minutes * 60'000 + seconds * 1000 + fraction_ms;
  std::string_view rest = text.substr(at);
  if (rest.empty()) return std::pair{time, rest};
  if (is_unicode_white_space(text_char_at(rest, 0).code_point)) {
    rest = trim_start_white_space(rest);
    if (const auto stripped = strip_timestamp_separator(rest)) rest = *stripped;
    return std::pair{time, rest};
  }
  // Text directly against the time needs a separator, which keeps "12:30pm" from being read as a
  // timestamp.
  const auto stripped = strip_timestamp_separator(rest);
  if (!stripped) return std::nullopt;
  return std::pair{time, *stripped};
}

Result<TextCues> make_text_cues(std::string_view text, const std::filesystem::path& path,
                                const TextBudget& budget) {
  // Must come first: blank text would otherwise parse as SRT with zero cues.
  if (trim_unicode_white_space(text).empty()) return no_text_found(path);
  auto srt = QV_TRY(try_parse_cues(text, SubtitleFormat::Srt, path, budget));
  if (srt) return rewrap_cues(std::move(*srt), path, budget);
  if (text.starts_with("WEBVTT")) {
    auto vtt = QV_TRY(try_parse_cues(text, SubtitleFormat::Vtt, path, budget));
    if (vtt) return rewrap_cues(std::move(*vtt), path, budget);
  }
  if (QV_TRY(looks_like_transcript(text, path, budget))) {
    return transcript_cues(text, path, budget);
  }
  return prose_cues(text, path, budget);
}

}  // namespace quorvanta::core
