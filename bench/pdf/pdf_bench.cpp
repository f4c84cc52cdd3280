// open_pdf_source of a 32 MiB source, mapped and every byte of it read once,
// side by side with `cat file >/dev/null` on the same file, and pdf_page_tree
// over a 10,000-page document built in memory, reported per page. Run by hand;
// compare the ratio, not the absolute times.
//
//   QV_BENCH_DIR=/some/folder build/release/bin/pdf_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine/engine_domain.h"
#include "core/intake/intake.h"
#include "core/job/engine_limits.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_page_tree.h"

namespace qv = quorvanta::core;

namespace {

// 32 MiB is 33,554,432 bytes. The value sizes the file and feeds the throughput of both source
// benchmarks. It has to stay a multiple of the 1 MiB chunk in bench_file: the file is written in
// whole chunks, so any other value would give a longer file that fails the size check and is
// rewritten on every call.
constexpr std::uint64_t kSourceBytes = 32ull << 20;
constexpr std::uint64_t kPages = 10000;

std::filesystem::path bench_file() {
  const char* dir = std::getenv("QV_BENCH_DIR");
  const std::filesystem::path base = dir != nullptr ? dir : std::filesystem::temp_directory_path();
  const std::filesystem::path folder = base / "quorvanta-pdf-bench";
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "source.pdf";
  // Existence is tested first because file_size throws for a missing path. A file of the right
  // size is reused without looking at its content, so after a change to the byte pattern the old
  // file has to be deleted by hand.
  if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != kSourceBytes) {
    std::vector<char> chunk(1 << 20);
    // The cast keeps the low eight bits: index 0 gives 7, 1 gives 138, and 2 gives 269, stored as
    // 13. As 131 is odd, each run of 256 bytes holds every byte value once.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t done = 0; done < kSourceBytes; done += chunk.size()) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  return path;
}

qv::PdfBudget standard_budget() {
  qv::PlannedJob plan;
  const qv::JobContext context = qv::new_job_context(
      plan, qv::default_engine_limits(qv::EngineDomain::Pdf), qv::new_cancel_flag(), nullptr);
  return qv::pdf_budget_from_job(context);
}

void BM_OpenPdfSource(benchmark::State& state) {
  const std::filesystem::path path = bench_file();
  // Intake runs once, ahead of the loop, so the timing covers only opening the source, reading it
  // and letting it go at the end of each iteration.
  qv::PinnedInputs inputs = qv::new_pinned_inputs_default();
  const auto id = qv::inspect_input(inputs, path.native(), qv::IntakeMode::Lenient);
  if (!id) {
    state.SkipWithError("intake failed");
    return;
  }
  const qv::IntakeRecord record = *qv::find_pinned_input(inputs, *id);
  const qv::PdfBudget budget = standard_budget();
  for (auto _ : state) {
    auto bytes = qv::open_pdf_source(budget, record);
    if (!bytes) {
      state.SkipWithError(qv::error_text(bytes.error()).c_str());
      return;
    }
    // The sum can reach about 8.6 billion, which needs more than 32 bits. Touching every byte
    // matters because a mapping brings its pages in on access; DoNotOptimize keeps the compiler
    // from dropping the loop.
    std::uint64_t sum = 0;
    for (const std::uint8_t byte : (*bytes)->bytes()) sum += byte;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}
BENCHMARK(BM_OpenPdfSource)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatSource(benchmark::State& state) {
  const std::string command = "cat '" + bench_file().string() + "' >/dev/null";
  for (auto _ : state) {
    // Each iteration also pays for starting a shell and cat, a fixed cost that the large file
    // keeps small in proportion.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cat failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}
// Wall time is needed because cat works in a child process, whose CPU time does not show up in
// this thread's.
BENCHMARK(BM_CatSource)->Unit(benchmark::kMillisecond)->UseRealTime();

// A catalog, a root node and 10,000 pages directly below it.
qv::PdfDocument paged_document() {
  qv::PdfDocument document;
  // Catalog and root go in as empty objects first, since each page's Parent needs the root's
  // number while the root's Kids needs every page's. Both are filled in after the loop.
  const qv::PdfObjectId catalog = qv::pdf_add_object(document, qv::PdfObject()).value();
  const qv::PdfObjectId root = qv::pdf_add_object(document, qv::PdfObject()).value();
  std::vector<qv::PdfObject> kids;
  for (std::uint64_t i = 0; i < kPages; ++i) {
    const qv::PdfObjectId page =
        qv::pdf_add_object(document, qv::pdf_dictionary({{"Type", qv::pdf_name("Page")},
                                                         {"Parent", qv::pdf_reference(root.number)}}))
            .value();
    kids.push_back(qv::pdf_reference(page.number));
  }
  document.objects[root] = qv::pdf_dictionary(
      {{"Type", qv::pdf_name("Pages")}, {"Kids", qv::pdf_array(std::move(kids))}});
  document.objects[catalog] = qv::pdf_dictionary(
      {{"Type", qv::pdf_name("Catalog")}, {"Pages", qv::pdf_reference(root.number)}});
  document.trailer.set("Root", qv::pdf_reference(catalog.number));
  return document;
}

void BM_PdfPageTree(benchmark::State& state) {
  const qv::PdfDocument document = paged_document();
  const qv::PdfBudget budget = standard_budget();
  for (auto _ : state) {
    auto pages = qv::pdf_page_tree(document, budget, "bench.pdf");
    if (!pages) {
      state.SkipWithError(qv::error_text(pages.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(pages->data());
  }
  // The rate flag multiplies the pages by the iterations and divides by the time; kInvert turns
  // that into time per page. An iteration of 5 ms gives 5 ms / 10,000 = 500 ns.
  state.counters["per_page"] = benchmark::Counter(
      static_cast<double>(kPages), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_PdfPageTree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
