// Times one preview call the way the media editors make it, and the source
// inspection alone, so the script beside it can compare the frame or
// waveform reading with plain ffmpeg.
//
//   preview_bench frame PATH POSITION MAX_SIDE
//   preview_bench waveform PATH BUCKETS
//
// Prints "inspection <s>" and "call <s>" on standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ffmpeg/probe.h"
#include "core/subprocess/program_search.h"
#include "engines/media/media_engine.h"
#include "engines/media/media_preview.h"

namespace media = quorvanta::engines::media;
namespace core = quorvanta::core;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: preview_bench frame PATH POSITION MAX_SIDE | waveform PATH BUCKETS\n");
    return 2;
  }
  const auto found = core::find_program_on_path("ffmpeg");
  if (!found) return 2;
  core::FfmpegProbeOptions options = core::default_command_spec();
  options.candidate_path = *found;
  auto probed = core::probe_ffmpeg(options);
  if (!probed || !*probed) return 2;
  const auto engine = media::new_media_engine(*probed);
  const auto service = engine->media_preview_service(core::IntakeLimits{}, core::default_engine_limits(core::EngineDomain::Media));
  if (!service) return 2;
  const std::string mode = argv[1];
  const std::filesystem::path path = argv[2];
  const auto cancel = core::new_cancel_flag();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };

  const auto t0 = Clock::now();
  if (!media::resolve_media_preview_path(**service, path, cancel, deadline)) return 1;
  const auto t1 = Clock::now();
  std::size_t produced = 0;
  if (mode == "frame" && argc >= 5) {
    const auto frame = media::preview_video_frame(**service, path, static_cast<std::uint32_t>(std::atoi(argv[4])), cancel,
                                                  std::atof(argv[3]), deadline);
    if (!frame) {
      std::fprintf(stderr, "%s\n", core::error_text(frame.error()).c_str());
      return 1;
    }
    produced = frame->pixels.size();
  } else if (mode == "waveform") {
    const auto wave = media::preview_waveform(**service, path, static_cast<std::uint32_t>(std::atoi(argv[3])), cancel, deadline);
    if (!wave || !*wave) return 1;
    produced = (*wave)->size();
  } else {
    return 2;
  }
  const auto t2 = Clock::now();
  std::printf("inspection %.3f\ncall %.3f\nproduced %zu\n", seconds(t0, t1), seconds(t1, t2), produced);
  return 0;
}
