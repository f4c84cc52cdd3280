/*
 * Supplies the text conversion tests with value printers, budgets, sample pages and random cue
 * lists. Budgets run on a caller's clock or on a shared one that stands still, and the cue
 * generator draws candidates until enough of them survive cleaning unchanged.
 */
#include "textconv_fixture.h"

#include <string_view>

#include "core/error/utf8.h"
#include "core/textconv/cue_markup.h"
#include "core/textconv/html_output.h"

namespace quorvanta::core {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(const Cue& cue, std::ostream* out) {
  *out << "{\"" << cue.text << "\", " << cue.start_ms << ", " << cue.end_ms << "}";
}

void PrintTo(const CueLine& line, std::ostream* out) {
  *out << "{\"" << line.text << "\", " << (line.joined ? "joined" : "not joined") << "}";
}

}  // namespace quorvanta::core

namespace quorvanta::testing {

core::TextBudget test_budget(const ManualClock* clock) {
  // Being const, this clock cannot be advanced, so budgets built on it do not expire.
  static const ManualClock fixed;
  core::JobContext context;
  context.engine_limits = core::EngineLimits{};
  context.cancel = core::new_cancel_flag();
  context.clock = (clock != nullptr ? clock : &fixed)->clock();
  // The start is read from the clock just set, so no time is spent yet and the full limit remains.
  context.started = context.clock();
  return core::text_budget_from_context(context);
}

std::string page(std::string_view body) {
  return std::string(core::kHtmlPageHead) + std::string(body) + std::string(core::kHtmlPageTail);
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t k = 0; k < count; ++k) out += piece;
  return out;
}

std::vector<core::Cue> generated_cues(std::mt19937& random, std::uint64_t max_ms) {
  static constexpr std::string_view kPieces[] = {
      "Hello", "w\u00f6rld", "\u6f22\u5b57", "&amp;", "&lt;3", "<b>bold</b>", "<i>it</i> x",
      "42",    "1",          "a.b",          "'",     "\"",    " ",           "NOTE",
      "WEBVTT", "\u00a0",    "--",           "-",     "tab\there", "\U0001F600",
  };
  const core::TextBudget budget = test_budget();
  std::vector<core::Cue> cues;
  const auto count = std::uniform_int_distribution<int>(0, 12)(random);
  // A rejected candidate adds nothing, so the loop draws again until the count is reached; a count
  // of 0 gives an empty list.
  while (static_cast<int>(cues.size()) < count) {
    std::string text;
    const int lines = std::uniform_int_distribution<int>(1, 3)(random);
    for (int line = 0; line < lines; ++line) {
      if (line > 0) text += '\n';
      const int pieces = std::uniform_int_distribution<int>(1, 5)(random);
      for (int k = 0; k < pieces; ++k) {
        text += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
      }
    }
    const auto cleaned = core::clean_cue_text(text, true, {}, budget);
    bool blank_line = false;
    std::size_t from = 0;
    // The bound includes size() so that an empty line after a final line feed would be seen too.
    // For "a\n " the second line trims to nothing and the candidate is dropped.
    while (from <= text.size()) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      const std::string_view line = std::string_view(text).substr(from, end - from);
      if (core::trim_unicode_white_space(line).empty()) blank_line = true;
      from = end + 1;
    }
    if (!cleaned || *cleaned != text || blank_line) continue;
    const std::uint64_t start = std::uniform_int_distribution<std::uint64_t>(0, max_ms)(random);
    // Drawing from start upwards keeps end >= start; equal times can occur.
    const std::uint64_t end = std::uniform_int_distribution<std::uint64_t>(start, max_ms)(random);
    cues.push_back({std::move(text), start, end});
  }
  return cues;
}

}  // namespace quorvanta::testing
