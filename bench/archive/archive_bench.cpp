// Staging one extracted member: copy_member_data of a 1 GiB file into a file
// of a staging folder (deadline checks, CRC-32, free-space guard on the real
// file system) side by side with cp(1) of the same file into the same folder.
// Compare the ratio, not the absolute times. QV_BENCH_ARCHIVE_MIB sets
// another size; the folder is QV_BENCH_DIR or the system's temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/archive/roomy_budget.h"
#include "bench/bench_folder.h"
#include "bench/bench_process.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/disk_guard.h"
#include "engines/archive/member_copy.h"
#include "platform/files/unique_fd.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::engines::archive;

std::uint64_t source_bytes() {
  return bench::bench_setting("QV_BENCH_ARCHIVE_MIB", 1024) << 20;
}

// The program's scratch folder, removed when it ends.
const std::filesystem::path& bench_folder() {
  static const bench::ScratchFolder folder("quorvanta-archive-bench");
  return folder.path();
}

// Creates the folder and a source file of pseudo-random bytes once.
const std::filesystem::path& source_file() {
  static const std::filesystem::path path = [] {
    std::filesystem::create_directories(bench_folder() / ".quorvanta-stage");
    const auto file = bench_folder() / "source.bin";
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < source_bytes(); written += block.size() * 8) {
      for (auto& word : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
      }
      if (::write(fd.get(), block.data(), block.size() * 8) < 0) std::abort();
    }
    return file;
  }();
  return path;
}

ArchiveBudget bench_budget(const std::filesystem::path& folder) {
  ArchiveBudget budget = bench::roomy_archive_budget();
  budget.disk_guard = DiskGuard(folder, statfs_free_space_probe());
  return budget;
}

void BM_CopyMemberData(benchmark::State& state) {
  const auto& source = source_file();
  const auto target = bench_folder() / ".quorvanta-stage" / "member.bin";
  const ArchiveBudget budget = bench_budget(bench_folder());
  for (auto _ : state) {
    std::filesystem::remove(target);
    platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    platform::UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    core::FdByteReader reader(in.get());
    StagedFileWriter writer(out.get(), budget, target);
    auto copied = copy_member_data(reader, writer, source_bytes(), "source.bin", budget);
    if (!copied || copied->bytes != source_bytes()) state.SkipWithError("copy failed");
    benchmark::DoNotOptimize(copied);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes()));
}
BENCHMARK(BM_CopyMemberData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cp(benchmark::State& state) {
  const auto& source = source_file();
  const auto target = bench_folder() / ".quorvanta-stage" / "member.bin";
  for (auto _ : state) {
    std::filesystem::remove(target);
    if (!bench::run_peer_tool({"/bin/cp", source.native(), target.native()})) {
      state.SkipWithError("cp failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes()));
}
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
