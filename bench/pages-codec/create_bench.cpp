// New documents built and saved: the 69 objects of an empty A4 Pages
// document, the 82 of an empty Numbers spreadsheet or the 73 of an empty
// Keynote presentation assembled, the package metadata written, the package
// opened as a document and saved as a ZIP file into QV_BENCH_DIR or the
// system's temporary folder, 1,000 times per iteration. No other program
// builds these objects, so this stands alone, for the record. Run from a
// release build:
//   build/release/bin/pages_codec_create_bench
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "pages-codec/create/keynote_document.h"
#include "pages-codec/create/numbers_document.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/package/package_zip.h"

namespace {

using namespace quorvanta::pages_codec;

constexpr int kDocuments = 1000;

const quorvanta::bench::ScratchFolder scratch("quorvanta-pages-create-bench");

template <class NewDocument>
void build_and_save(benchmark::State& state, const char* name, NewDocument new_document) {
  const std::filesystem::path target = scratch.path() / name;
  for (auto _ : state) {
    for (int i = 0; i < kDocuments; ++i) {
      auto document = new_document();
      if (!document) {
        state.SkipWithError("building failed");
        return;
      }
      const IworkPackage saved = iwork_save_document(*document);
      if (!iwork_write_package_zip(saved.entries, target)) {
        state.SkipWithError("writing failed");
        return;
      }
    }
  }
  state.counters["documents"] = kDocuments;
}

void BuildAndSaveNewPagesDocuments(benchmark::State& state) {
  build_and_save(state, "new.pages", [] { return iwork_new_pages_document(false); });
}

void BuildAndSaveNewNumbersDocuments(benchmark::State& state) {
  build_and_save(state, "new.numbers", [] { return iwork_new_numbers_document(); });
}

void BuildAndSaveNewKeynoteDocuments(benchmark::State& state) {
  build_and_save(state, "new.key", [] { return iwork_new_keynote_document(); });
}

void BuildNewPagesPackagesInMemory(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kDocuments; ++i) {
      auto zip = iwork_package_zip_bytes(
          iwork_build_metadata_stream(iwork_create_pages_document(false)).entries);
      benchmark::DoNotOptimize(zip);
    }
  }
  state.counters["documents"] = kDocuments;
}

}  // namespace

BENCHMARK(BuildAndSaveNewPagesDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildAndSaveNewNumbersDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildAndSaveNewKeynoteDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildNewPagesPackagesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
