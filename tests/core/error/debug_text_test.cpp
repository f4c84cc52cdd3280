/*
 * Runs debug_quote over a table of raw texts and the exact quoted form wanted for each, so one
 * changed escape fails its own row.
 */
#include "core/error/debug_text.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

TEST(DebugQuote, EscapesQuotesControlsAndBadBytes) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  // The row with the NUL gives its length, 8, because a view made from the bare literal would stop
  // before that byte.
  const Case cases[] = {
      {"../evil", "\"../evil\""},
      {"say \"hi\" \\ now", "\"say \\\"hi\\\" \\\\ now\""},
      {std::string_view("t\tr\rn\nz\0", 8), "\"t\\tr\\rn\\nz\\0\""},
      {"esc\x1b del\x7f", "\"esc\\u{1b} del\\u{7f}\""},
      // C1 controls, first and last, next to the first printable Latin-1 character.
      {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", "\"\\u{80}\\u{9b}\\u{9f}\xC2\xA0\""},
      {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\xC3\xA9 \xE2\x9C\x93\""},
      {"bad\xFF\xC2", "\"bad\\xFF\\xC2\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_quote(c.text), c.quoted) << c.text;
  }
}

}  // namespace
}  // namespace quorvanta::core
