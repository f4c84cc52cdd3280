// clean_cue_text in both modes. Its markup output is a fixed point: cleaning
// it again changes nothing.
#include "core/error/utf8.h"
#include "core/textconv/cue_markup.h"
#include "fuzz_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const auto text = fuzzing::fuzz_text(data, size);
  if (!text) return 0;
  const core::TextBudget budget = fuzzing::fuzz_budget();
  const auto plain = core::clean_cue_text(*text, false, "/in/fuzz.srt", budget);
  if (plain && !core::is_valid_utf8(*plain)) __builtin_trap();
  const auto markup = core::clean_cue_text(*text, true, "/in/fuzz.srt", budget);
  if (!markup) return 0;
  if (!core::is_valid_utf8(*markup)) __builtin_trap();
  const auto again = core::clean_cue_text(*markup, true, "/in/fuzz.srt", budget);
  if (!again || *again != *markup) __builtin_trap();
  return 0;
}
