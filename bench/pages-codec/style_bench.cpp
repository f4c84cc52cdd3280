// Styles and the outline of a new Pages document: N runs formatted with
// iwork_character_style_for_run (bold, italic and both in turn, so that
// variations are reused), the style in force asked at N positions, and the
// outline of a document of N paragraphs; each at N = 1,000 and 10,000, which
// should cost at most 12 times as much for 10 times the work. The body text
// is fixed at 10,000 words for the first two. No other program reads or
// writes these styles. Run from a release build:
//   build/release/bin/pages_codec_style_bench
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"

namespace {

using namespace quorvanta::pages_codec;

constexpr std::uint64_t kBody = 1062;
constexpr int kWords = 10000;

// `count` lines of a word and a space ("word0001 ..."), 10 units a word.
std::string words(int count, char separator) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string word = "word" + std::to_string(100000 + i).substr(1);
    word += i + 1 < count ? separator : '.';
    text += word;
  }
  return text;
}

IworkTextStyleSpec spec_for(int i) {
  IworkTextStyleSpec spec;
  if (i % 3 != 1) spec.bold = 1;
  if (i % 3 != 0) spec.italic = 1;
  return spec;
}

// A new document whose body holds the words and `runs` formatted words.
std::optional<IworkDocument> formatted_document(int runs, benchmark::State& state) {
  auto document = iwork_new_pages_document(false);
  if (!document || !iwork_set_storage_text(*document, kBody, words(kWords, ' '))) {
    state.SkipWithError("setting the body text failed");
    return std::nullopt;
  }
  for (int i = 0; i < runs; ++i) {
    const auto word = static_cast<std::uint64_t>(i) * kWords / runs;
    if (!iwork_character_style_for_run(*document, kBody, word * 10, word * 10 + 8, spec_for(i))) {
      state.SkipWithError("formatting failed");
      return std::nullopt;
    }
  }
  return std::move(*document);
}

void FormatRuns(benchmark::State& state) {
  const auto runs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto document = formatted_document(runs, state);
    benchmark::DoNotOptimize(document);
  }
  state.counters["runs"] = runs;
}

void StyleAtPositions(benchmark::State& state) {
  const auto positions = static_cast<int>(state.range(0));
  auto document = formatted_document(1000, state);
  if (!document) return;
  std::size_t named = 0;
  for (auto _ : state) {
    for (int i = 0; i < positions; ++i) {
      const auto at =
          iwork_style_at(*document, kBody, static_cast<std::uint64_t>(i) * kWords * 10 / positions,
                         static_cast<std::uint8_t>(i % 2));
      if (!at) {
        state.SkipWithError("asking failed");
        return;
      }
      named += at->status == IworkStyleStatus::Named ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(named);
  state.counters["positions"] = positions;
}

void OutlineOfParagraphs(benchmark::State& state) {
  const auto paragraphs = static_cast<int>(state.range(0));
  auto document = iwork_new_pages_document(false);
  if (!document || !iwork_set_storage_text(*document, kBody, words(paragraphs, '\n'))) {
    state.SkipWithError("setting the body text failed");
    return;
  }
  for (auto _ : state) {
    auto outline = iwork_pages_outline(*document);
    benchmark::DoNotOptimize(outline);
  }
  state.counters["paragraphs"] = paragraphs;
}

}  // namespace

BENCHMARK(FormatRuns)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StyleAtPositions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(OutlineOfParagraphs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
