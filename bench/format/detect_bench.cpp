// Intake and detection throughput over a folder of generated files.
//
//   format_detect_bench --corpus DIR [--files N]   writes N files (default 10000) into DIR
//   format_detect_bench --list FILE [benchmark flags]   times detection of the listed files
//
// The listing form runs two benchmarks over every file of the list: strict
// intake (inspect_input) and detection alone (sniff_input).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/detect/input_sniffer.h"
#include "core/intake/intake.h"
#include "tests/core/detect/sample_corpus.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvanta;

std::vector<std::string> g_files;

int write_corpus(const fs::path& folder, std::size_t count) {
  fs::create_directories(folder);
  const std::vector<testing::Sample> samples = testing::sample_corpus();
  std::ofstream list(folder / "files.list");
  for (std::size_t i = 0; i < count; ++i) {
    const testing::Sample& sample = samples[i % samples.size()];
    // Vary the content a little so that files are not all alike; bytes are
    // appended where the format tolerates trailing data.
    std::string bytes = sample.bytes;
    const bool tail_is_free = sample.format && (*sample.format == "png" || *sample.format == "jpg" ||
                                                *sample.format == "txt" || *sample.format == "pdf");
    if (tail_is_free) bytes += std::string(i % 4096, static_cast<char>('a' + i % 26));
    const fs::path path = folder / (std::to_string(i) + "-" + sample.name);
    std::ofstream(path, std::ios::binary) << bytes;
    list << path.native() << '\n';
  }
  return 0;
}

void BM_LenientIntake(benchmark::State& state) {
  std::size_t failures = 0;
  for (auto _ : state) {
    core::PinnedInputs inputs = core::new_pinned_inputs_default();
    for (const std::string& file : g_files) {
      if (!core::inspect_input(inputs, file, core::IntakeMode::Lenient)) ++failures;
    }
    benchmark::DoNotOptimize(inputs.records.size());
  }
  state.counters["files"] = static_cast<double>(g_files.size());
  state.counters["failures"] = static_cast<double>(failures);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_files.size()));
}

void BM_SniffInput(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t detected = 0;
    for (const std::string& file : g_files) detected += core::sniff_input(file).has_value();
    benchmark::DoNotOptimize(detected);
  }
  state.counters["files"] = static_cast<double>(g_files.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_files.size()));
}

BENCHMARK(BM_LenientIntake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SniffInput)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  std::string corpus, list;
  std::size_t count = 10000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--corpus" && i + 1 < argc) {
      corpus = argv[++i];
    } else if (arg == "--files" && i + 1 < argc) {
      count = std::stoul(argv[++i]);
    } else if (arg == "--list" && i + 1 < argc) {
      list = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!corpus.empty()) return write_corpus(corpus, count);
  if (list.empty()) {
    std::cerr << "usage: format_detect_bench --corpus DIR [--files N] | --list FILE [benchmark flags]\n";
    return 2;
  }
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) g_files.push_back(line);
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
