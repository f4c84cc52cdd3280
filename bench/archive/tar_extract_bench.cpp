// Extracting a TAR archive: the engine's TAR reader staging every member
// (names, limits, CRC-32, safe modes, exact times, free-space guard) into a
// staging folder, optionally followed by the content check the framework
// runs on every staged file before publication, side by side with
// `bsdtar -xf` and GNU `tar -xf` of the same archive into an empty folder.
// Compare the ratios, not the absolute times.
//
// The archive is a pax TAR written by GNU tar of a tree of many small files
// in nested folders and a few large ones, 1 GiB in all; QV_BENCH_TAR_MIB sets
// another size. The folder is QV_BENCH_DIR or the system's temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/archive/roomy_budget.h"
#include "bench/bench_folder.h"
#include "bench/bench_process.h"
#include "core/format/byte_reader.h"
#include "core/output/staged_output.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/disk_guard.h"
#include "engines/archive/tar_stream.h"
#include "platform/files/unique_fd.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::engines::archive;

std::uint64_t archive_mib() {
  return bench::bench_setting("QV_BENCH_TAR_MIB", 1024);
}

// The program's scratch folder, removed when it ends.
const std::filesystem::path& bench_folder() {
  static const bench::ScratchFolder folder("quorvanta-tar-bench");
  return folder.path();
}

struct Noise {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  void fill(std::string& bytes) {
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(bytes.data() + i, &state, 8);
    }
  }
};

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd || ::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
}

struct Archive {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// A quarter of the bytes in small files (512 B to 32 KiB) over nested
// folders, the rest in three large files; then GNU tar in pax format.
const Archive& bench_archive() {
  static const Archive archive = [] {
    const auto tree = bench_folder() / "tree";
    std::filesystem::create_directories(tree);
    Noise noise;
    const std::uint64_t total = archive_mib() << 20;
    std::uint64_t small_bytes = 0;
    std::uint64_t files = 0;
    std::string bytes;
    while (small_bytes < total / 4) {
      const auto dir = tree / fmt::format("project-{:02}/src/module-{:03}", files / 4000, (files / 40) % 100);
      if (files % 40 == 0) std::filesystem::create_directories(dir);
      bytes.resize(512 + (noise.state % 32256));
      noise.fill(bytes);
      write_file(dir / fmt::format("file-{:05}.dat", files), bytes);
      small_bytes += bytes.size();
      ++files;
    }
    const std::uint64_t large = (total - small_bytes) / 3;
    std::filesystem::create_directories(tree / "media");
    for (int i = 0; i < 3; ++i) {
      platform::UniqueFd fd(::open((tree / fmt::format("media/video-{}.bin", i)).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      bytes.resize(1 << 20);
      for (std::uint64_t written = 0; written < large; written += bytes.size()) {
        noise.fill(bytes);
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), large - written));
        if (::write(fd.get(), bytes.data(), piece) != static_cast<ssize_t>(piece)) std::abort();
      }
      ++files;
    }
    const auto tar = bench_folder() / "bench.tar";
    if (!bench::run_peer_tool({"/usr/bin/tar", "--format=pax", "-C", bench_folder().native(), "-cf", tar.native(),
                               "tree"})) {
      std::abort();
    }
    std::filesystem::remove_all(tree);
    return Archive{tar, std::filesystem::file_size(tar), files};
  }();
  return archive;
}

ArchiveBudget bench_budget(const std::filesystem::path& folder) {
  ArchiveBudget budget = bench::roomy_archive_budget();
  budget.disk_guard = DiskGuard(folder, statfs_free_space_probe());
  budget.max_input_bytes = 512ull << 20;
  budget.max_archive_input_bytes = 256ull << 30;
  budget.max_stream_input_bytes = 256ull << 30;
  budget.encoded_byte_limit = budget.max_archive_input_bytes;
  return budget;
}

// The content check of every staged file, as the framework runs it.
bool check_staged(const core::StagedOutputs& outputs) {
  const core::IntakeLimits limits;
  for (const core::ManifestEntry& entry : outputs.entries) {
    const auto* custom = std::get_if<core::CustomWithProgressValidator>(&entry.validator);
    const auto* plain = std::get_if<core::CustomValidator>(&entry.validator);
    const auto validator = custom ? custom->validator : plain ? plain->validator : nullptr;
    if (!validator) continue;
    const auto path = outputs.root() / entry.path;
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!validator->validate(fd.get(), path, limits, {})) return false;
  }
  return true;
}

void engine_extract(benchmark::State& state, bool check) {
  const Archive& archive = bench_archive();
  const auto stage = bench_folder() / ".quorvanta-stage";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(stage);
    std::filesystem::create_directory(stage);
    core::OutputLimits limits;
    limits.engine = core::default_engine_limits(core::EngineDomain::Archive);
    core::StagedOutputs outputs(stage, limits);
    outputs.keep();
    state.ResumeTiming();
    platform::UniqueFd fd(::open(archive.path.c_str(), O_RDONLY | O_CLOEXEC));
    core::FdByteReader reader(fd.get());
    auto members = archive_consume_tar_stream(reader, nullptr, archive.path, bench_budget(bench_folder()), &outputs,
                                              [](const std::filesystem::path&, const SkippedMember&) {});
    if (!members) {
      state.SkipWithError(core::error_text(members.error()).c_str());
      break;
    }
    if (check && !check_staged(outputs)) {
      state.SkipWithError("content check failed");
      break;
    }
  }
  std::filesystem::remove_all(stage);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.bytes));
  state.counters["files"] = static_cast<double>(archive.files);
}

void BM_EngineExtract(benchmark::State& state) { engine_extract(state, false); }
void BM_EngineExtractAndCheck(benchmark::State& state) { engine_extract(state, true); }

void peer_extract(benchmark::State& state, const char* program) {
  const Archive& archive = bench_archive();
  const auto target = bench_folder() / "peer";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(target);
    std::filesystem::create_directory(target);
    state.ResumeTiming();
    if (!bench::run_peer_tool({program, "-xf", archive.path.native(), "-C", target.native()})) {
      state.SkipWithError("peer tool failed");
      break;
    }
  }
  std::filesystem::remove_all(target);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.bytes));
}

void BM_Bsdtar(benchmark::State& state) { peer_extract(state, "/usr/bin/bsdtar"); }
void BM_GnuTar(benchmark::State& state) { peer_extract(state, "/usr/bin/tar"); }

BENCHMARK(BM_EngineExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_EngineExtractAndCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GnuTar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
