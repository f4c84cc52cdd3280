// make_text_cues: every cue within the time limit, ending no earlier than it
// starts; the cues then go through the writers.
#include "core/textconv/subtitle.h"
#include "core/textconv/text_cues.h"
#include "fuzz_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const auto text = fuzzing::fuzz_text(data, size);
  if (!text) return 0;
  const core::TextBudget budget = fuzzing::fuzz_budget();
  const auto cues = core::make_text_cues(*text, "/in/fuzz.txt", budget);
  if (!cues) return 0;
  for (const core::Cue& cue : cues->cues) {
    if (cue.end_ms < cue.start_ms || cue.end_ms > core::kMaxCueTimeMs) __builtin_trap();
  }
  (void)core::write_subtitles(cues->cues, core::SubtitleFormat::Vtt, "/in/fuzz.txt", budget);
  return 0;
}
