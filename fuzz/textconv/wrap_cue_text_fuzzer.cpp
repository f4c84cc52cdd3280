// wrap_cue_text: no line holds a line feed or the timing arrow, and no line
// is empty.
#include "core/textconv/cue_wrap.h"
#include "fuzz_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const auto text = fuzzing::fuzz_text(data, size);
  if (!text) return 0;
  const auto lines = core::wrap_cue_text(*text, "/in/fuzz.txt", fuzzing::fuzz_budget());
  if (!lines) return 0;
  for (const core::CueLine& line : *lines) {
    if (line.text.empty() || line.text.find('\n') != std::string::npos ||
        line.text.find("-->") != std::string::npos) {
      __builtin_trap();
    }
  }
  (void)core::join_cue_lines(*lines, core::CueLineJoin::Spaces);
  return 0;
}
