// The pre-parse bounds walks as a job runs them (the bounded read of the
// file, then the walk) over a generated 30 MiB XLSX and a 30 MiB XLS, side by
// side with `unzip -tqq` testing the same XLSX (one decompression and CRC
// pass over every member). Compare the ratios, not the absolute times.
//
// The workbooks are written once by tests/core/sheet/generate_workbooks.py
// (python3-openpyxl, python3-xlwt) into QV_BENCH_DIR or the temporary
// folder. The bench raises the allocation limit to 16 GiB (a 512 MiB byte
// ceiling, 16 million cells): a 30 MiB XLSX declares more uncompressed bytes
// than the default 1 GiB limit's 32 MiB ceiling allows.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_process.h"
#include "core/detect/detection_file.h"
#include "core/sheet/xls_container_bounds.h"
#include "core/sheet/zip_spreadsheet_bounds.h"

namespace {

using namespace quorvanta::core;
using namespace quorvanta::core::sheet;

std::filesystem::path bench_folder() {
  const char* dir = std::getenv("QV_BENCH_DIR");
  const std::filesystem::path base = dir != nullptr ? dir : std::filesystem::temp_directory_path();
  return base / "quorvanta-sheet-bench";
}

const std::filesystem::path& workbooks() {
  static const std::filesystem::path folder = [] {
    const auto path = bench_folder();
    if (!std::filesystem::exists(path / "book.xls")) {
      std::filesystem::create_directories(path);
      // 105,000 rows of 16 columns in two sheets: about 30 MiB of XLSX;
      // 44,000 rows for about 30 MiB of XLS.
      const std::string command = std::string("/usr/bin/python3 ") + QV_SOURCE_DIR +
                                  "/tests/core/sheet/generate_workbooks.py " + path.string() +
                                  " 105000 large 44000";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return path;
  }();
  return folder;
}

SheetBudget bench_budget() {
  SheetBudget budget;
  budget.cancellation = new_cancel_flag();
  budget.intake_limits.max_decode_alloc_bytes = 16ull << 30;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::hours(24);
  return budget;
}

std::string read_whole(const SheetBudget& budget, const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FdDetectionFile file(fd);
  auto bytes = read_spreadsheet_bounded(budget, file, path, false);
  ::close(fd);
  if (!bytes) std::abort();
  return std::move(*bytes);
}

void BM_XlsxBoundsWalk(benchmark::State& state) {
  const auto path = workbooks() / "book.xlsx";
  const SheetBudget budget = bench_budget();
  for (auto _ : state) {
    const std::string bytes = read_whole(budget, path);
    if (!bound_zip_spreadsheet(bytes, path, budget, false)) state.SkipWithError("walk refused");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_UnzipTestXlsx(benchmark::State& state) {
  const auto path = workbooks() / "book.xlsx";
  for (auto _ : state) {
    if (!quorvanta::bench::run_peer_tool({"/usr/bin/unzip", "-tqq", path.string()})) {
      state.SkipWithError("unzip -t failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_XlsBoundsWalk(benchmark::State& state) {
  const auto path = workbooks() / "book.xls";
  const SheetBudget budget = bench_budget();
  for (auto _ : state) {
    const std::string bytes = read_whole(budget, path);
    if (!bound_xls_container(bytes, path, budget)) state.SkipWithError("walk refused");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

BENCHMARK(BM_XlsxBoundsWalk)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_UnzipTestXlsx)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_XlsBoundsWalk)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
