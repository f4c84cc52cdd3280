// Pages packages and property lists through the codec, side by side with the
// tools a user would otherwise pick.
//
// Packages: a 50 MB package of 2,000 stored members (object streams, tables,
// images and metadata, as a large document has) read from its ZIP file and
// written back, against `unzip -q` followed by `zip -q -0 -r` of the same
// members; and each half on its own (ZIP to folder against unzip, folder to
// ZIP against zip -0 -r). Property lists: a binary list of 100,000 values
// parsed and written back, against Python's plistlib (loads, then dumps in
// the binary form), timed inside the interpreter so its start-up is left out.
// Compare the ratios, not the absolute times. The files go to QV_BENCH_DIR or
// the system's temporary folder. Run from a release build:
//   build/release/bin/pages_codec_package_bench
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "bench/bench_process.h"
#include "pages-codec/package/metadata_files.h"
#include "pages-codec/package/package_io.h"
#include "pages-codec/package/property_list.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvanta::pages_codec;

constexpr std::size_t kMembers = 2000;
constexpr std::size_t kPackageBytes = 50u << 20;

const quorvanta::bench::ScratchFolder scratch("quorvanta-pages-bench");

const fs::path& bench_folder() { return scratch.path(); }

// The package's members: many small object streams, some large images.
std::vector<IworkPackageEntry> package_entries() {
  std::mt19937_64 random(2000);
  std::vector<IworkPackageEntry> entries;
  const std::size_t images = 200;
  const std::size_t streams = kMembers - images - 2;
  const std::size_t stream_bytes = 12 << 10;
  const std::size_t image_bytes = (kPackageBytes - streams * stream_bytes) / images;
  const auto filled = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      const std::uint64_t word = random();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
  };
  for (std::size_t i = 0; i < streams; ++i) {
    entries.push_back({"Index/Tables/Tile-" + std::to_string(i) + ".iwa", filled(stream_bytes)});
  }
  for (std::size_t i = 0; i < images; ++i) {
    entries.push_back({"Data/image-" + std::to_string(i) + ".jpg", filled(image_bytes)});
  }
  iwork_write_metadata_files(entries, false);
  return entries;
}

const fs::path& package_zip() {
  static const fs::path path = [] {
    fs::path zip = bench_folder() / "source.pages";
    if (!iwork_write_package(package_entries(), zip, false)) std::abort();
    return zip;
  }();
  return path;
}

const fs::path& package_folder() {
  static const fs::path path = [] {
    fs::path folder = bench_folder() / "source-folder";
    if (!iwork_write_package(package_entries(), folder, true)) std::abort();
    return folder;
  }();
  return path;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(package_zip())));
}

void ZipToZipThroughTheCodec(benchmark::State& state) {
  package_zip();  // made before the timing starts
  const fs::path out = bench_folder() / "codec.pages";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);  // as for the peer, which writes a new file
    state.ResumeTiming();
    auto package = iwork_open_package(package_zip());
    if (!package || !iwork_write_package(package->entries, out, false)) {
      state.SkipWithError("codec round trip failed");
    }
  }
  set_bytes(state);
}

void ZipToZipThroughUnzipAndZip(benchmark::State& state) {
  package_zip();
  const std::string unzip = quorvanta::bench::find_peer_program("unzip");
  const std::string zip = quorvanta::bench::find_peer_program("zip");
  const fs::path folder = bench_folder() / "peer";
  const fs::path out = bench_folder() / "peer.pages";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::remove(out);
    state.ResumeTiming();
    if (!quorvanta::bench::run_peer_tool({unzip, "-q", package_zip(), "-d", folder}) ||
        !quorvanta::bench::run_peer_tool(
            {"/bin/sh", "-c",
             "cd '" + folder.native() + "' && " + zip + " -q -0 -r '" + out.native() + "' ."})) {
      state.SkipWithError("unzip or zip failed");
    }
  }
  set_bytes(state);
}

void ZipToFolderThroughTheCodec(benchmark::State& state) {
  package_zip();
  const fs::path out = bench_folder() / "codec-folder";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    auto package = iwork_open_package(package_zip());
    if (!package || !iwork_write_package(package->entries, out, true)) {
      state.SkipWithError("codec unpacking failed");
    }
  }
  set_bytes(state);
}

void ZipToFolderThroughUnzip(benchmark::State& state) {
  package_zip();
  const std::string unzip = quorvanta::bench::find_peer_program("unzip");
  const fs::path out = bench_folder() / "peer-folder";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    if (!quorvanta::bench::run_peer_tool({unzip, "-q", package_zip(), "-d", out})) {
      state.SkipWithError("unzip failed");
    }
  }
  set_bytes(state);
}

void FolderToZipThroughTheCodec(benchmark::State& state) {
  package_folder();
  const fs::path out = bench_folder() / "codec-packed.pages";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);  // as for the peer, which writes a new file
    state.ResumeTiming();
    auto package = iwork_open_package(package_folder());
    if (!package || !iwork_write_package(package->entries, out, false)) {
      state.SkipWithError("codec packing failed");
    }
  }
  set_bytes(state);
}

void FolderToZipThroughZip(benchmark::State& state) {
  package_folder();
  const std::string zip = quorvanta::bench::find_peer_program("zip");
  const fs::path out = bench_folder() / "peer-packed.pages";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
    if (!quorvanta::bench::run_peer_tool({"/bin/sh", "-c",
                                          "cd '" + package_folder().native() + "' && " + zip +
                                              " -q -0 -r '" + out.native() + "' ."})) {
      state.SkipWithError("zip failed");
    }
  }
  set_bytes(state);
}

// 10,000 records of ten values each under one array: 100,001 values.
const std::string& plist_bytes() {
  static const std::string bytes = [] {
    std::mt19937_64 random(100000);
    PlistValue::Array records;
    for (int i = 0; i < 10000; ++i) {
      records.push_back(PlistValue::dictionary({
          {"name", PlistValue::string("Table " + std::to_string(i % 50))},
          {"identifier", PlistValue::string(iwork_uuid_text(iwork_splitmix_bytes(random())))},
          {"index", PlistValue::integer(i)},
          {"size", PlistValue::integer(static_cast<std::int64_t>(random() % 100000000))},
          {"ratio", PlistValue::real(static_cast<double>(random() % 1000) / 7.0)},
          {"visible", PlistValue::boolean(i % 3 == 0)},
          {"tags", PlistValue::array({PlistValue::string("tag" + std::to_string(i % 7)),
                                      PlistValue::string("row " + std::to_string(i))})},
      }));
    }
    return iwork_write_binary_plist(PlistValue::array(std::move(records)));
  }();
  return bytes;
}

const fs::path& plist_file() {
  static const fs::path path = [] {
    fs::path file = bench_folder() / "values.plist";
    std::ofstream(file, std::ios::binary) << plist_bytes();
    return file;
  }();
  return path;
}

void PlistParseAndWriteThroughTheCodec(benchmark::State& state) {
  const std::string& input = plist_bytes();
  for (auto _ : state) {
    auto value = iwork_parse_plist(input);
    if (!value) state.SkipWithError("parse failed");
    const std::string written = iwork_write_binary_plist(*value);
    benchmark::DoNotOptimize(written.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}

// Each iteration runs plistlib ten times inside one interpreter and takes the
// interpreter's own average.
void PlistParseAndWriteThroughPlistlib(benchmark::State& state) {
  const fs::path script = bench_folder() / "plistlib_round_trip.py";
  std::ofstream(script) << "import plistlib, sys, time\n"
                           "data = open(sys.argv[1], 'rb').read()\n"
                           "start = time.perf_counter()\n"
                           "for _ in range(10):\n"
                           "    plistlib.dumps(plistlib.loads(data), fmt=plistlib.FMT_BINARY)\n"
                           "print((time.perf_counter() - start) / 10)\n";
  const std::string command = "python3 '" + script.native() + "' '" + plist_file().native() + "'";
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    const bool exited = pipe != nullptr && ::pclose(pipe) == 0;
    if (!read || !exited) {
      state.SkipWithError("python3 with plistlib failed");
      break;
    }
    state.SetIterationTime(std::strtod(line, nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(plist_bytes().size()));
}

}  // namespace

BENCHMARK(ZipToZipThroughTheCodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZipToZipThroughUnzipAndZip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZipToFolderThroughTheCodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZipToFolderThroughUnzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FolderToZipThroughTheCodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FolderToZipThroughZip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlistParseAndWriteThroughTheCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(PlistParseAndWriteThroughPlistlib)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
