// A package opened as a document, every object looked up once and the
// document saved unedited and written back as a ZIP file, side by side with
// `unzip -q` followed by `zip -q -0 -r` of the same members (the floor of
// unpacking and re-packing). The package holds 100 object streams; the
// argument is the number of objects (about 500 bytes each, so 100,000 make a
// 50 MB package); compare 10,000 with 100,000 for the growth. The files go to
// QV_BENCH_DIR or the system's temporary folder. Run from a release build:
//   build/release/bin/pages_codec_document_bench
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "bench/bench_process.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/iwa/iwa_chunks.h"
#include "pages-codec/package/metadata_files.h"
#include "pages-codec/package/package_io.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvanta::pages_codec;

constexpr std::size_t kStreams = 100;

const quorvanta::bench::ScratchFolder scratch("quorvanta-pages-document-bench");

const fs::path& bench_folder() { return scratch.path(); }

std::string packed(std::uint64_t value) {
  std::string bytes;
  iwa_append_varint(bytes, value);
  return bytes;
}

// Objects 2..n+1 spread over the streams; each refers to the one before it
// and lists it in its field 5, so an unedited save changes nothing.
std::vector<IworkPackageEntry> package_entries(std::size_t objects) {
  std::mt19937_64 random(objects);
  std::vector<std::vector<IwaArchive>> streams(kStreams);
  const std::size_t per_stream = (objects + kStreams - 1) / kStreams;
  for (std::size_t i = 0; i < objects; ++i) {
    const std::uint64_t id = i + 2;
    std::string text(480, 'a');
    for (char& c : text) c = static_cast<char>('a' + random() % 16);
    PbFields payload{{1, PbVarint{random() % 1000}},
                     {2, PbBytes{iwa_encode_fields({{1, PbVarint{id - 1}}})}},
                     {3, PbBytes{"\x00" + text}}};
    IwaArchive archive;
    archive.identifier = id;
    archive.messages.push_back({{1, 0, 5}, {{5, PbBytes{packed(id - 1)}}},
                                iwa_encode_fields(payload), 2002});
    streams[i / per_stream].push_back(std::move(archive));
  }
  std::vector<IworkPackageEntry> entries;
  IwaArchive metadata;
  metadata.identifier = 1;
  metadata.messages.push_back(
      {{1, 0, 5}, {}, iwa_encode_fields({{1, PbVarint{objects + 1}}}), 11006});
  entries.push_back({"Index/Metadata.iwa", iwa_compress_stream(iwa_write_archives({metadata}))});
  for (std::size_t s = 0; s < kStreams; ++s) {
    entries.push_back({"Index/Tables/Tile-" + std::to_string(s) + ".iwa",
                       iwa_compress_stream(iwa_write_archives(streams[s]))});
  }
  iwork_write_metadata_files(entries, false);
  return entries;
}

const fs::path& package_zip(std::size_t objects) {
  static std::map<std::size_t, fs::path> made;
  auto& path = made[objects];
  if (path.empty()) {
    path = bench_folder() / ("source-" + std::to_string(objects) + ".numbers");
    if (!iwork_write_package(package_entries(objects), path, false)) std::abort();
  }
  return path;
}

void set_bytes(benchmark::State& state, const fs::path& source) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(source)));
}

void OpenLookUpSaveThroughTheCodec(benchmark::State& state) {
  const std::size_t objects = static_cast<std::size_t>(state.range(0));
  const fs::path& source = package_zip(objects);
  const fs::path out = bench_folder() / "codec.numbers";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
    auto document = iwork_open_path(source);
    if (!document) {
      state.SkipWithError("opening failed");
      break;
    }
    std::size_t found = 0;
    for (std::uint64_t id = 1; id <= objects + 1; ++id) {
      found += iwork_lookup_object(*document, id).has_value() ? 1 : 0;
    }
    const IworkPackage saved = iwork_save_document(*document);
    if (found != objects + 1 || saved.entries != document->package.entries ||
        !iwork_write_package(saved.entries, out, false)) {
      state.SkipWithError("lookup or save failed");
      break;
    }
  }
  set_bytes(state, source);
}

void UnzipThenZip(benchmark::State& state) {
  const fs::path& source = package_zip(static_cast<std::size_t>(state.range(0)));
  const std::string unzip = quorvanta::bench::find_peer_program("unzip");
  const std::string zip = quorvanta::bench::find_peer_program("zip");
  const fs::path folder = bench_folder() / "peer";
  const fs::path out = bench_folder() / "peer.numbers";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::remove(out);
    state.ResumeTiming();
    if (!quorvanta::bench::run_peer_tool({unzip, "-q", source, "-d", folder}) ||
        !quorvanta::bench::run_peer_tool(
            {"/bin/sh", "-c",
             "cd '" + folder.native() + "' && " + zip + " -q -0 -r '" + out.native() + "' ."})) {
      state.SkipWithError("unzip or zip failed");
      break;
    }
  }
  set_bytes(state, source);
}

BENCHMARK(OpenLookUpSaveThroughTheCodec)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UnzipThenZip)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
