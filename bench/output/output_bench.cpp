// Publication of a 1 GiB staged output (no-replace rename, and the copy
// fallback that syncs and compares byte for byte) side by side with `cp` +
// `cmp` of the same file, and validation of a staged folder of 1000 small
// files (each re-written before a round, so every round syncs 1000 dirty
// files as a job's validation does), next to `sync` of the same files. Run by hand; compare the
// ratios, not the absolute times.
//
//   QV_BENCH_DIR=/some/folder build/release/bin/output_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "core/job/job_context.h"
#include "core/output/publication.h"
#include "core/output/staging.h"
#include "core/output/validation.h"
#include "platform/files/syscalls.h"

namespace qv = quorvanta::core;

namespace {

constexpr std::uint64_t kBigBytes = 1ull << 30;

// The program's scratch folder, removed when it ends.
const std::filesystem::path& bench_dir() {
  static const quorvanta::bench::ScratchFolder folder("quorvanta-output-bench");
  return folder.path();
}

// Fills an open file with `bytes` of a repeating pattern.
void fill(int fd, std::uint64_t bytes) {
  std::vector<char> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
  for (std::uint64_t done = 0; done < bytes; done += chunk.size()) {
    if (::write(fd, chunk.data(), chunk.size()) < 0) std::abort();
  }
  ::fsync(fd);
}

// The file system refuses no-replace renames, so publication copies.
class CrossDevice : public quorvanta::platform::Syscalls {
 public:
  int renameat2(int, const char*, int, const char*, unsigned) override {
    errno = EXDEV;
    return -1;
  }
};

void publish_big(benchmark::State& state, bool copy_fallback) {
  const std::filesystem::path dir = bench_dir();
  CrossDevice cross_device;
  std::optional<quorvanta::platform::ScopedSyscalls> scoped;
  if (copy_fallback) scoped.emplace(cross_device);
  for (auto _ : state) {
    state.PauseTiming();
    auto staged = qv::create_staged_temp_file(dir, 0644);
    if (!staged) std::abort();
    fill(staged->fd(), kBigBytes);
    const int validated = ::open(staged->path().c_str(), O_RDONLY);
    state.ResumeTiming();
    auto published = qv::publish_output_file(
        *staged,
        [](std::uint32_t n) {
          return qv::Result<std::string>("big " + std::to_string(n) + ".bin");
        },
        dir,
        [validated](int fd, const std::filesystem::path& path) {
          return qv::verify_output_copy(validated, fd, path);
        });
    state.PauseTiming();
    if (!published) std::abort();
    ::close(validated);
    staged = qv::Result<qv::StagedTempFile>();
    std::filesystem::remove(*published);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBytes));
}

void BM_PublishByRename(benchmark::State& state) { publish_big(state, false); }
void BM_PublishByVerifiedCopy(benchmark::State& state) { publish_big(state, true); }

// `cp` + `cmp`, with `sync` of the copy in between when `with_sync` (our
// fallback syncs the copy before it compares).
void cp_and_cmp(benchmark::State& state, bool with_sync) {
  const std::filesystem::path dir = bench_dir();
  const std::filesystem::path source = dir / "source.bin";
  const std::filesystem::path copy = dir / "copy.bin";
  {
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    fill(fd, kBigBytes);
    ::close(fd);
  }
  const std::string sync = with_sync ? "sync '" + copy.string() + "' && " : std::string();
  const std::string command = "cp '" + source.string() + "' '" + copy.string() + "' && " + sync +
                              "cmp '" + source.string() + "' '" + copy.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) std::abort();
    state.PauseTiming();
    std::filesystem::remove(copy);
    state.ResumeTiming();
  }
  std::filesystem::remove(source);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBytes));
}

void BM_CpAndCmp(benchmark::State& state) { cp_and_cmp(state, false); }
void BM_CpSyncAndCmp(benchmark::State& state) { cp_and_cmp(state, true); }

class AcceptAll : public qv::FileValidator {
 public:
  qv::Result<void> validate(int, const std::filesystem::path&, const qv::IntakeLimits&,
                            const qv::ValidationProgress&) const override {
    return {};
  }
};

void BM_ValidateThousandStagedFiles(benchmark::State& state) {
  const std::filesystem::path dir = bench_dir();
  qv::OperationRecord record;
  record.output_kind = qv::OutputKind::FilesInFolder;
  qv::PlannedJob plan;
  plan.destination = dir;
  plan.operation = &record;
  qv::JobContext context =
      qv::new_job_context(plan, qv::EngineLimits{}, qv::new_cancel_flag(), nullptr);
  auto validator = std::make_shared<AcceptAll>();
  auto staged = qv::stage_output_directory(context);
  if (!staged) std::abort();
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "page " + std::to_string(i) + ".png";
    auto target =
        qv::validate_staged_manifest(*staged, name, "png", qv::CustomValidator{validator});
    if (!target) std::abort();
    std::ofstream(*target, std::ios::binary) << std::string(2048, 'p');
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& entry : staged->entries)
      std::ofstream(staged->root() / entry.path, std::ios::binary) << "again";
    state.ResumeTiming();
    if (!qv::scan_staged_tree(*staged, false, nullptr, context)) std::abort();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}

}  // namespace

BENCHMARK(BM_PublishByRename)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PublishByVerifiedCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CpAndCmp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CpSyncAndCmp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ValidateThousandStagedFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 1000 files written and synced by coreutils `sync`.
void BM_SyncThousandFiles(benchmark::State& state) {
  const std::filesystem::path dir = bench_dir() / "sync-peer";
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 1000; ++i)
      std::ofstream(dir / ("page " + std::to_string(i) + ".png"), std::ios::binary) << "again";
    state.ResumeTiming();
    if (std::system(("sync '" + dir.string() + "'/*").c_str()) != 0) std::abort();
  }
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}

BENCHMARK(BM_SyncThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
