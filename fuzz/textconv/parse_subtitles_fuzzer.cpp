// parse_subtitles in both formats, and write_subtitles of what it read.
#include "core/textconv/subtitle.h"
#include "fuzz_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  // The first input byte goes to the subtitle-target flag, so the subtitle text itself begins at
  // the second byte.
  const auto text = fuzzing::fuzz_text(data, size);
  if (!text) return 0;
  const core::TextBudget budget = fuzzing::fuzz_budget();
  for (const auto format : {core::SubtitleFormat::Srt, core::SubtitleFormat::Vtt}) {
    const auto cues = core::parse_subtitles(*text, format, "/in/fuzz.srt", budget);
    // A refusal in one format still lets the other format read the same text.
    if (!cues) continue;
    for (const core::Cue& cue : *cues) {
      // A cue of zero length passes; only an end before its start traps.
      if (cue.end_ms < cue.start_ms) __builtin_trap();
    }
    for (const auto out : {core::SubtitleFormat::Srt, core::SubtitleFormat::Vtt,
                           core::SubtitleFormat::Txt}) {
      (void)core::write_subtitles(*cues, out, "/in/fuzz.srt", budget);
    }
  }
  return 0;
}
