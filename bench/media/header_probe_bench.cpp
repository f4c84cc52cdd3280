// The header probe of a 10-minute 4K H.264 file (two FFmpeg runs, one of
// them decoding the first frame) against `ffprobe -show_streams` of the same
// file, and one media engine's construction (the FFmpeg probe and the
// encoder choices, cached after the first) against the seven capability
// listings run one after another. Compare the ratios, not the times.
//
// The input is written once into $TMPDIR/quorvanta-media-bench (about
// 100 MB). Run the release build: build/release/bin/header_probe_bench
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_process.h"
#include "bench/media/roomy_limits.h"
#include "core/ffmpeg/probe.h"
#include "core/subprocess/program_search.h"
#include "engines/media/header_probe.h"
#include "engines/media/media_engine.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::engines::media;

std::filesystem::path tool(const char* name) {
  return core::find_program_on_path(name).value_or(std::filesystem::path("/usr/bin") / name);
}

std::filesystem::path uhd_clip() {
  static const std::filesystem::path path = [] {
    const auto folder = std::filesystem::temp_directory_path() / "quorvanta-media-bench";
    std::filesystem::create_directories(folder);
    const auto clip = folder / "uhd-10min.mp4";
    if (!std::filesystem::exists(clip)) {
      bench::run_peer_tool({tool("ffmpeg").string(), "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=3840x2160:rate=2:duration=600", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", "-movflags", "+faststart", clip.string()},
                           true);
    }
    return clip;
  }();
  return path;
}

MediaInput bench_input() {
  return media_input_new(tool("ffmpeg"), std::chrono::steady_clock::now() + std::chrono::minutes(5),
                         bench::roomy_media_limits());
}

void BM_HeaderProbe(benchmark::State& state) {
  const auto clip = uhd_clip();
  const auto format = find_video_format_profile("mp4")->description();
  for (auto _ : state) {
    auto header = probe_media_file(bench_input(), clip, format, 1ull << 40, core::new_cancel_flag());
    if (!header) state.SkipWithError(core::error_text(header.error()).c_str());
  }
}
BENCHMARK(BM_HeaderProbe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfprobeShowStreams(benchmark::State& state) {
  const auto clip = uhd_clip();
  for (auto _ : state) {
    bench::run_peer_tool({tool("ffprobe").string(), "-v", "error", "-show_streams", clip.string()}, true);
  }
}
BENCHMARK(BM_FfprobeShowStreams)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first construction in the process includes the two test encodes.
void BM_MediaEngineConstruction(benchmark::State& state) {
  core::FfmpegProbeOptions options = core::default_command_spec();
  options.candidate_path = tool("ffmpeg");
  for (auto _ : state) {
    auto probed = core::probe_ffmpeg(options);
    if (!probed || !*probed) {
      state.SkipWithError("probe failed");
      break;
    }
    benchmark::DoNotOptimize(new_media_engine(*probed));
  }
}
BENCHMARK(BM_MediaEngineConstruction)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SevenListingsByHand(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* option : {"-version", "-encoders", "-decoders", "-muxers", "-demuxers", "-protocols", "-filters"}) {
      bench::run_peer_tool({tool("ffmpeg").string(), "-hide_banner", option}, true);
    }
  }
}
BENCHMARK(BM_SevenListingsByHand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
