// Timed subtitle cues made from a text: a text that already is an SRT or
// WebVTT file keeps its cues and timings (only their text is wrapped again);
// a transcript whose lines start with timestamps gets one cue per timestamp;
// plain prose is cut into sentences gathered into cues of at most two lines,
// timed at a reading speed of 15 characters per second.
//
// At most 100,000 cues, and no time above 99:59:59.999. Runs on the job's
// worker thread; all state is local to a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/textconv/cue.h"
#include "core/textconv/cue_wrap.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

inline constexpr std::uint64_t kMaxCueTimeMs = 359'999'999;
inline constexpr std::size_t kMaxCueCount = 100'000;

inline constexpr std::string_view kKeptCueTimingsNote =
    "This text already contained subtitle cues; their timings were kept.";
inline constexpr std::string_view kEstimatedCueTimingsNote =
    "Timings were estimated from reading speed (15 characters per second); adjust them to match "
    "the video.";

struct TextCues {
  std::vector<Cue> cues;
  std::optional<std::string> note;  // for the user, when the timings need saying
};

// The cues of `text` (decoded, line feeds only). `path` is the input's path.
Result<TextCues> make_text_cues(std::string_view text, const std::filesystem::path& path,
                                const TextBudget& budget);

// Milliseconds to read `lines` at 15 characters per second, rounded.
std::uint64_t cue_reading_time_ms(std::span<const CueLine> lines);

// Appends one cue of `lines` (joined by line feeds, "&", "<" and ">" written
// as entities); no lines append nothing.
Result<void> push_cue(std::vector<Cue>& cues, std::uint64_t start_ms, std::uint64_t end_ms,
                      std::span<const CueLine> lines, const std::filesystem::path& path,
                      const TextBudget& budget);

// Appends a cue 100 ms after the last one, shown for its reading time within
// 1 to 7 seconds.
Result<void> push_estimated_cue(std::vector<Cue>& cues, std::span<const CueLine> lines,
                                const std::filesystem::path& path, const TextBudget& budget);

// A transcript timestamp at the start of `line` ("[00:01:05] Hello",
// "12:30 - Hello", "(1:05.5) Hello"): its time and the rest of the line.
std::optional<std::pair<std::uint64_t, std::string_view>> parse_line_timestamp(
    std::string_view line);

// The text after a leading separator ("-", ":", "|", "–", "—") that white
// space follows, without that white space.
std::optional<std::string_view> strip_timestamp_separator(std::string_view text);

// Reads up to `maximum` ASCII digits at `position`, advancing it; a further
// digit makes the group invalid, fewer than `minimum` too.
struct DigitGroup {
  bool accepted = false;
  std::uint32_t value = 0;
};
DigitGroup read_digit_group(std::string_view text, std::size_t& position, std::size_t minimum,
                            std::size_t maximum);

}  // namespace quorvanta::core
