// The media runtime against its peers: run_ffmpeg_media against the same
// ffmpeg command started directly (a large stream copy to the null muxer,
// and many tiny runs), and input staging against cp(1). Compare the ratios
// of each pair, not the absolute times.
//
// The inputs are written once into $TMPDIR (about 1 GB of WAV and a 2 GB
// file); QV_BENCH_MEDIA_SCALE (a divisor, default 1) makes them smaller.
// Run the release build: build/release/bin/media_bench
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "bench/bench_process.h"
#include "bench/media/roomy_limits.h"
#include "core/subprocess/program_search.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/input_staging.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::engines::media;

// Read again at each call. As a divisor it cuts whole numbers: 4 gives 5600 / 4 = 1400 seconds of
// WAV and 2048 / 4 = 512 blocks of the binary file.
std::uint64_t scale() { return bench::bench_setting("QV_BENCH_MEDIA_SCALE", 1); }

// The search runs once, at the first call; later calls copy the stored path, so no timed loop pays
// for it twice.
std::filesystem::path ffmpeg() {
  static const std::filesystem::path path =
      core::find_program_on_path("ffmpeg").value_or("/usr/bin/ffmpeg");
  return path;
}

// Starts `argv` with its output thrown away and waits for it.
bool run_direct(const std::vector<std::string>& argv) { return bench::run_peer_tool(argv, true); }

std::filesystem::path bench_folder() {
  static const std::filesystem::path folder = bench::kept_input_folder("quorvanta-media-bench");
  return folder;
}

// About 1 GB of 48 kHz stereo 16-bit silence as WAV.
std::filesystem::path large_wav() {
  // Only the name is checked: a file already there is used as it stands, whatever scale it was
  // made with.
  const auto path = bench_folder() / "large.wav";
  if (!std::filesystem::exists(path)) {
    // 48,000 samples × 2 channels × 2 bytes is 192,000 bytes a second, so 5600 seconds come to
    // 1,075,200,000 bytes.
    const std::string seconds = std::to_string(5600 / scale());
    run_direct({ffmpeg().native(), "-nostdin", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo",
                "-t", seconds, "-c:a", "pcm_s16le", "-y", path.native()});
  }
  return path;
}

// 2 GB of non-sparse bytes.
std::filesystem::path large_file() {
  const auto path = bench_folder() / "large.bin";
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    // The cast keeps the low eight bits, and 131 is odd, so 256 neighbouring bytes hold each value
    // once (7, 138, 13, ...). Real bytes are written, so the file has no holes.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (std::uint64_t i = 0; i < 2048 / scale(); ++i) out.write(block.data(), block.size());
  }
  return path;
}

// The one-hour end point is fixed when this is called, so runs that share one input also share
// that hour.
MediaInput bench_input() {
  return media_input_new(ffmpeg(), std::chrono::steady_clock::now() + std::chrono::hours(1),
                         bench::roomy_media_limits());
}

// Copies every stream without decoding and throws the result away, which leaves reading and
// demuxing as the work. Both stream-copy benches append it, so their commands end alike.
std::vector<std::string> copy_tail() { return {"-map", "0", "-c", "copy", "-f", "null", "-"}; }

void BM_StreamCopyDirect(benchmark::State& state) {
  // Fetched before the loop, so making the file on a first run is not timed.
  const auto input = large_wav();
  // The "file:" prefix keeps ffmpeg from reading a colon in the path as a protocol name.
  std::vector<std::string> argv = {ffmpeg().native(), "-hide_banner", "-nostdin", "-loglevel",
                                   "error", "-f", "wav", "-i", "file:" + input.native()};
  for (const std::string& arg : copy_tail()) argv.push_back(arg);
  for (auto _ : state) {
    if (!run_direct(argv)) state.SkipWithError("ffmpeg failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() *
                                                    std::filesystem::file_size(input)));
}
BENCHMARK(BM_StreamCopyDirect)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StreamCopyRuntime(benchmark::State& state) {
  const auto input = large_wav();
  for (auto _ : state) {
    // The input and the arguments are built anew inside the timed loop, so their cost counts as
    // part of the runtime's, and each run gets a fresh hour.
    const MediaInput media = bench_input();
    ArgumentList args = ffmpeg_job_args(media, input, "wav", std::nullopt, "error").value();
    for (const std::string& arg : copy_tail()) args.push_back(core::text_arg(arg));
    auto ran = run_ffmpeg_media(media, args, media_run_paths(input, 1ull << 40, {}),
                                core::new_cancel_flag());
    if (!ran) state.SkipWithError("run failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() *
                                                    std::filesystem::file_size(input)));
}
BENCHMARK(BM_StreamCopyRuntime)->Unit(benchmark::kMillisecond)->Iterations(3);

// Ten milliseconds of generated silence and no input file: nearly all the time goes to starting
// and ending the process, which is what the tiny runs compare.
std::vector<std::string> tiny_args() {
  return {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
          "anullsrc=d=0.01", "-f", "null", "-"};
}

void BM_TinyRunsDirect(benchmark::State& state) {
  std::vector<std::string> argv = {ffmpeg().native()};
  for (const std::string& arg : tiny_args()) argv.push_back(arg);
  for (auto _ : state) {
    if (!run_direct(argv)) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_TinyRunsDirect)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_TinyRunsRuntime(benchmark::State& state) {
  ArgumentList args;
  for (const std::string& arg : tiny_args()) args.push_back(core::text_arg(arg));
  const MediaInput media = bench_input();
  for (auto _ : state) {
    // The path list is empty because the arguments name no file to read.
    if (!run_ffmpeg_media(media, args, {}, core::new_cancel_flag())) state.SkipWithError("run failed");
  }
}
BENCHMARK(BM_TinyRunsRuntime)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_StageCp(benchmark::State& state) {
  const auto input = large_file();
  const auto copy = bench_folder() / "cp-copy.bin";
  for (auto _ : state) {
    // Makes cp create a new file each time instead of overwriting the last copy. From the second
    // iteration on, deleting the previous copy is part of the measured time.
    std::filesystem::remove(copy);
    if (!run_direct({"/usr/bin/cp", input.native(), copy.native()})) state.SkipWithError("cp failed");
  }
  std::filesystem::remove(copy);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() *
                                                    std::filesystem::file_size(input)));
}
BENCHMARK(BM_StageCp)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StageRuntime(benchmark::State& state) {
  const auto input = large_file();
  const auto tiny = bench_folder() / "tiny.bin";
  // The temporary stream closes at the end of this statement, so the byte is on file before
  // staging starts.
  std::ofstream(tiny) << "x";
  // Lists the same two files as the arguments below, here as plain paths with a 1 TiB bound each,
  // there with the "file:" prefix.
  const std::vector<MediaPathBound> paths = {{input, 1ull << 40}, {tiny, 1ull << 40}};
  const ArgumentList args = {core::text_arg("-i"), core::text_arg("file:" + input.native()),
                             core::text_arg("-i"), core::text_arg("file:" + tiny.native())};
  for (auto _ : state) {
    const MediaInput media = bench_input();
    auto staged = stage_media_inputs(media, args, paths, core::new_cancel_flag());
    // An error and an empty result both count as failure, so a call that staged nothing cannot
    // pass as a fast one.
    if (!staged || !*staged) state.SkipWithError("staging failed");
  }
  // Counts the large file alone; the one byte of the tiny file is left out, which keeps the figure
  // comparable with the cp bench.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() *
                                                    std::filesystem::file_size(input)));
}
BENCHMARK(BM_StageRuntime)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
