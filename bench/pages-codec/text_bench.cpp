// Body text of a new Pages document: a 1 MB text of 10,000 paragraphs set in
// one step, then paragraph and character styles written over N ranges (half
// each, spread over the text), then every paragraph read back with its list
// information. Run at N = 1,000 and 10,000: the work should grow linearly
// with N (at most 12 times for 10 times the ranges). No other program edits
// this format, so it stands alone. Run from a release build:
//   build/release/bin/pages_codec_text_bench
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/text/text_storage.h"

namespace {

using namespace quorvanta::pages_codec;

constexpr std::uint64_t kBody = 1062;
constexpr std::uint64_t kFirstParagraphStyle = 1026;  // nine table-text styles follow
constexpr std::uint64_t kCharacterStyle = 1061;
constexpr int kParagraphs = 10000;

// 10,000 paragraphs of 100 bytes: 1 MB.
std::string body_text() {
  std::string text;
  text.reserve(kParagraphs * 100);
  for (int i = 0; i < kParagraphs; ++i) {
    std::string line = "Paragraph " + std::to_string(i) + " ";
    while (line.size() < 99) line += "lorem ipsum ";
    line.resize(99);
    text += line;
    text += '\n';
  }
  return text;
}

void StyleRangesOnOneMegabyteBody(benchmark::State& state) {
  const auto ranges = static_cast<int>(state.range(0));
  const std::string text = body_text();
  std::size_t paragraphs_read = 0;
  for (auto _ : state) {
    auto document = iwork_new_pages_document(false);
    if (!document || !iwork_set_storage_text(*document, kBody, text)) {
      state.SkipWithError("setting the body text failed");
      return;
    }
    for (int i = 0; i < ranges; ++i) {
      // Spread over the text: paragraph styles on whole paragraphs, character
      // styles on ten units inside one.
      const auto paragraph = static_cast<std::uint64_t>(i / 2) * kParagraphs / (ranges / 2);
      const std::uint64_t start = paragraph * 100;
      const bool character = i % 2 == 1;
      const auto applied = character
                               ? iwork_apply_style_to_range(*document, kBody, start + 20,
                                                            start + 30, kCharacterStyle)
                               : iwork_apply_style_to_range(*document, kBody, start, start + 1,
                                                            kFirstParagraphStyle + paragraph % 9);
      if (!applied) {
        state.SkipWithError("applying a style failed");
        return;
      }
    }
    auto paragraphs = iwork_list_paragraphs(*document, kBody);
    if (!paragraphs) {
      state.SkipWithError("reading the paragraphs failed");
      return;
    }
    paragraphs_read = paragraphs->size();
    benchmark::DoNotOptimize(paragraphs);
  }
  state.counters["ranges"] = ranges;
  state.counters["paragraphs"] = static_cast<double>(paragraphs_read);
}

}  // namespace

BENCHMARK(StyleRangesOnOneMegabyteBody)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
