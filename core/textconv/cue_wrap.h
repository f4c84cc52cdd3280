// Wrapping cue text into short lines: at most 84 width units a line, where a
// character counts 2 units and a wide East Asian character 5 (42 Latin or 16
// wide characters). Lines break between words and between the characters of
// unspaced East Asian text; a few punctuation marks may not begin a line (and
// may hang past the limit for it), and opening brackets may not end one.
// Every line remembers whether a space joined it to the line before, so the
// lines can be joined back into running text. Runs on the job's worker
// thread; all state is local.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

inline constexpr std::size_t kCueLineUnits = 84;

struct CueLine {
  std::string text;  // no line feed
  // A space separates this line from the previous one in the running text.
  // The first line of every input line carries true.
  bool joined = true;

  bool operator==(const CueLine&) const = default;
};

enum class CueLineJoin : std::uint8_t { LineFeeds, Spaces };

// East Asian wide characters: Hangul, kana, CJK ideographs and symbols,
// fullwidth forms.
bool is_wide_char(char32_t c);

// 2 units a character, 5 a wide one.
std::size_t cue_text_width(std::string_view text);

// Half-open byte ranges of a word that may not begin a line: runs of one or
// two no-start punctuation marks (CJK marks anywhere, ASCII marks right
// after a wide character). Runs of three or more are not protected.
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const ByteSpan&) const = default;
};
std::vector<ByteSpan> no_start_spans(std::string_view word);

// Wraps every line of `text` (split at line feeds); "-->" becomes "→" so no
// cue text can hold the timing arrow. Empty input lines give no CueLine.
// Fails only on cancellation or the deadline.
Result<std::vector<CueLine>> wrap_cue_text(std::string_view text,
                                           const std::filesystem::path& path,
                                           const TextBudget& budget);

// The line texts joined by line feeds, or by a space before every line whose
// `joined` flag is set.
std::string join_cue_lines(std::span<const CueLine> lines, CueLineJoin mode);

// Closes `current` into `lines`, except for a trailing run of opening
// brackets, which becomes the start of the new current line (with the space
// before it dropped). Updates `flag` to the new line's joined flag and
// answers the new current line's width.
std::size_t break_cue_line(std::vector<CueLine>& lines, std::string& current, bool& flag,
                           bool space);

}  // namespace quorvanta::core
