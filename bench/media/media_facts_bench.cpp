// Reading media facts without FFmpeg against the FFmpeg runs they stand
// beside: the declared-duration walk of a 2-hour CBR MP3 without a Xing
// header against the full decode every audio job runs anyway
// (ffmpeg -i x.mp3 -f null -), and the container walk of a 2 GB MP4 against
// ffprobe -show_format on it. Compare the ratios of each pair.
//
// The inputs are made once with ffmpeg into $TMPDIR/quorvanta-media-facts-bench
// (about 115 MB of MP3 and a 2 GB MP4 made by looping a one-minute 720p
// clip); QV_BENCH_MEDIA_SCALE (a divisor, default 1) makes them smaller.
// Run the release build: build/release/bin/media_facts_bench
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "bench/bench_process.h"
#include "core/subprocess/program_search.h"
#include "engines/media/audio_integrity.h"
#include "engines/media/container_walk.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::engines::media;

std::uint64_t scale() { return bench::bench_setting("QV_BENCH_MEDIA_SCALE", 1); }

std::filesystem::path program(const char* name) {
  return core::find_program_on_path(name).value_or(std::filesystem::path("/usr/bin") / name);
}

// Starts `argv` with its output thrown away and waits for it.
bool run_direct(const std::vector<std::string>& argv) { return bench::run_peer_tool(argv, true); }

std::filesystem::path bench_folder() {
  static const std::filesystem::path folder = bench::kept_input_folder("quorvanta-media-facts-bench");
  return folder;
}

// Two hours of 44.1 kHz stereo CBR 128 kbit/s MP3, no Xing header.
std::filesystem::path long_mp3() {
  const auto path = bench_folder() / "long.mp3";
  if (!std::filesystem::exists(path)) {
    run_direct({program("ffmpeg").native(), "-nostdin", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(7200 / scale()),
                "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-y",
                path.native()});
  }
  return path;
}

// About 2 GB of 720p H.264 and AAC in MP4: a one-minute clip looped by
// stream copy.
std::filesystem::path large_mp4() {
  const auto path = bench_folder() / "large.mp4";
  if (!std::filesystem::exists(path)) {
    const auto clip = bench_folder() / "clip.mp4";
    run_direct({program("ffmpeg").native(), "-nostdin", "-f", "lavfi", "-i",
                "testsrc2=size=1280x720:rate=25:duration=60", "-f", "lavfi", "-i",
                "sine=duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12",
                "-c:a", "aac", "-y", clip.native()});
    const std::uint64_t clip_size = std::filesystem::file_size(clip);
    const std::uint64_t target = (2ull << 30) / scale();
    const std::uint64_t loops = clip_size == 0 ? 0 : (target + clip_size - 1) / clip_size;
    run_direct({program("ffmpeg").native(), "-nostdin", "-stream_loop",
                std::to_string(loops > 0 ? loops - 1 : 0), "-i", clip.native(), "-c", "copy",
                "-y", path.native()});
    std::filesystem::remove(clip);
  }
  return path;
}

ContainerWalkContext bench_context(const std::filesystem::path& path) {
  ContainerWalkContext context;
  context.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  context.path = path;
  context.cancel = core::new_cancel_flag();
  context.max_entries = 10000;
  context.max_depth = 16;
  return context;
}

void BM_Mp3DecodeFfmpeg(benchmark::State& state) {
  const auto input = long_mp3();
  const std::vector<std::string> argv = {program("ffmpeg").native(), "-nostdin", "-i",
                                         input.native(), "-f", "null", "-"};
  for (auto _ : state) {
    if (!run_direct(argv)) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_Mp3DecodeFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mp3DeclaredDurationWalk(benchmark::State& state) {
  const auto input = long_mp3();
  for (auto _ : state) {
    auto declared = inspect_audio_header(bench_context(input), "mp3");
    if (!declared || !*declared) state.SkipWithError("walk failed");
    benchmark::DoNotOptimize(declared);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() *
                                                    std::filesystem::file_size(input)));
}
BENCHMARK(BM_Mp3DeclaredDurationWalk)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Mp4ShowFormatFfprobe(benchmark::State& state) {
  const auto input = large_mp4();
  const std::vector<std::string> argv = {program("ffprobe").native(), "-v", "error",
                                         "-show_format", input.native()};
  for (auto _ : state) {
    if (!run_direct(argv)) state.SkipWithError("ffprobe failed");
  }
}
BENCHMARK(BM_Mp4ShowFormatFfprobe)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Mp4ContainerWalk(benchmark::State& state) {
  const auto input = large_mp4();
  for (auto _ : state) {
    if (!inspect_media_container(bench_context(input), "mp4")) state.SkipWithError("walk failed");
  }
}
BENCHMARK(BM_Mp4ContainerWalk)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
