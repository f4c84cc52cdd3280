// The checks a written text output passes before it is published: the file
// read back holds exactly the bytes the conversion produced, they are UTF-8,
// and they still carry what the conversion made (subtitles re-parse to the
// same cue timings, a page passes the standalone page rules, literal
// Markdown parses to plain paragraphs only).
//
// validate_standalone_html is also the page check of the documents engine.
// All functions read only their arguments and the shared cancellation flag;
// any thread may call them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

inline constexpr std::string_view kUnsafeHtmlOutput = "malformed or unsafe standalone HTML output";

using CueTimings = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// What a text output must hold, as the run that wrote it knows.
struct TextOutputExpectation {
  std::string bytes;                       // exactly what was written
  std::optional<CueTimings> cue_timings;   // subtitle outputs: (start, end) of every cue
  TextBudget budget;                       // the run's budget, copied
  std::string extension;                   // "md", "html", "txt", "srt" or "vtt"
};

// Reads the staged file behind `fd` back from its start and checks it.
Result<void> validate_text_output(int fd, const std::filesystem::path& path,
                                  const TextOutputExpectation& expected);

// The page rules: the exact head and tail, the allowed elements and
// attributes, balanced tags, safe link targets and no "<script" anywhere.
Result<void> validate_standalone_html(std::string_view page, const std::filesystem::path& path,
                                      const TextBudget& budget);

// Literal Markdown: CommonMark (no extension) finds nothing but paragraphs,
// text and line breaks in `text`; else ValidationFailed "literal Markdown
// output contains formatting". The deadline is checked before every event.
Result<void> check_literal_markdown(std::string_view text, const std::filesystem::path& path,
                                    const TextBudget& budget);

// A DecodeFailed error of a re-parse becomes ValidationFailed with the
// operation "convert text", `path` and the same detail; any other error is
// returned unchanged.
Error map_reparse_failure(Error error, const std::filesystem::path& path);

}  // namespace quorvanta::core
