// Checking the central directory of a 100,000-entry ZIP with
// read_zip_directory (end records, ZIP64, every header, member names and the
// registry, the footer scan) side by side with `zipinfo -1` listing the same
// archive into /dev/null. Compare the ratio, not the absolute times.
// QV_BENCH_ZIP_ENTRIES sets another count; the folder is QV_BENCH_DIR or the
// system's temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/archive/roomy_budget.h"
#include "bench/bench_folder.h"
#include "bench/bench_process.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/zip_directory_check.h"
#include "platform/files/unique_fd.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::engines::archive;

std::uint64_t entry_count() {
  return bench::bench_setting("QV_BENCH_ZIP_ENTRIES", 100000);
}

// The program's scratch folder, removed when it ends.
const std::filesystem::path& bench_folder() {
  static const bench::ScratchFolder folder("quorvanta-zip-index-bench");
  return folder.path();
}

// Appends the low bytes of value, least significant first, as ZIP stores numbers: put(out, 10, 2)
// adds 0A 00.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Empty stored members "folder-N/file-M.txt", 100 to a folder, with ZIP64
// end records as zip writes them beyond 65,535 entries.
std::string wide_zip(std::uint64_t entries) {
  // One pass fills both buffers, because the central directory must follow the last member yet
  // needs each member's offset.
  std::string out, directory;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::string name = fmt::format("folder-{:04}/file-{:06}.txt", i / 100, i);
    // Taken before the local header is appended, since the directory entry points at its
    // signature. A header is 30 bytes and a name here 27, so member 1 starts at 57.
    const std::uint64_t offset = out.size();
    out += "PK\x03\x04";
    put(out, 10, 2);
    put(out, 0, 2 + 2 + 4 + 4 + 4 + 4);
    put(out, name.size(), 2);
    put(out, 0, 2);
    out += name;
    directory += "PK\x01\x02";
    put(directory, 0x031E, 2);
    put(directory, 10, 2);
    put(directory, 0, 2 + 2 + 4 + 4 + 4 + 4);
    put(directory, name.size(), 2);
    put(directory, 0, 2 + 2 + 2 + 2);
    // The high 16 bits hold the Unix mode, a regular file with 0644; the 3 in the high byte of
    // 0x031E above marks them as Unix attributes.
    put(directory, 0100644u << 16, 4);
    put(directory, offset, 4);
    directory += name;
  }
  const std::uint64_t directory_offset = out.size();
  out += directory;
  const std::uint64_t record_at = out.size();
  out += "PK\x06\x06";
  // The record's size without its signature and this field: 2 + 2 + 8 + 5 * 8 - 8 = 44. A field
  // added below must be counted here.
  put(out, 44, 8);
  put(out, 45, 2);
  put(out, 45, 2);
  put(out, 0, 8);
  put(out, entries, 8);
  put(out, entries, 8);
  put(out, directory.size(), 8);
  put(out, directory_offset, 8);
  out += "PK\x06\x07";
  put(out, 0, 4);
  // The locator gives the position of the ZIP64 record, which is why record_at is taken before
  // that record is written.
  put(out, record_at, 8);
  put(out, 1, 4);
  out += "PK\x05\x06";
  put(out, 0, 4);
  // All-ones counts, size and offset send the reader to the ZIP64 record for the real values.
  put(out, 0xFFFF, 2);
  put(out, 0xFFFF, 2);
  put(out, 0xFFFFFFFF, 4);
  put(out, 0xFFFFFFFF, 4);
  put(out, 0, 2);
  return out;
}

const std::filesystem::path& archive_file() {
  // Built on first use and shared by both benchmarks, before their timed loops start.
  static const std::filesystem::path path = [] {
    std::filesystem::create_directories(bench_folder());
    const auto file = bench_folder() / "wide.zip";
    const std::string bytes = wide_zip(entry_count());
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    return file;
  }();
  return path;
}

ArchiveBudget bench_budget() {
  ArchiveBudget budget = bench::roomy_archive_budget();
  budget.max_archive_input_bytes = 256ull << 30;
  budget.encoded_byte_limit = budget.max_archive_input_bytes;
  return budget;
}

void BM_ReadZipDirectory(benchmark::State& state) {
  const auto& file = archive_file();
  const ArchiveBudget budget = bench_budget();
  for (auto _ : state) {
    // Opening the file is timed too, as zipinfo also has to open it in each of its runs.
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    auto summary = read_zip_directory(fd.get(), "wide.zip", budget);
    if (!summary || summary->entry_count != entry_count()) {
      state.SkipWithError("directory check failed");
    }
    benchmark::DoNotOptimize(summary);
  }
  // Counts directory entries, so the rate stays comparable when the entry count is changed.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entry_count()));
}
BENCHMARK(BM_ReadZipDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipinfoList(benchmark::State& state) {
  const auto& file = archive_file();
  for (auto _ : state) {
    // The time includes starting the process and waiting for it to end.
    if (!bench::run_peer_tool({"/usr/bin/zipinfo", "-1", file.native()})) {
      state.SkipWithError("zipinfo failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entry_count()));
}
// The work happens in a child process, which this process's own CPU time leaves out, so wall-clock
// time is used.
BENCHMARK(BM_ZipinfoList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
