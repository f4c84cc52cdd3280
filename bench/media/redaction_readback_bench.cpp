// Times the colour read-back of a solid redaction alone, the way the output
// check runs it on a staged file: one box over the whole picture on every
// frame, read back as rgb24 and compared with the fill colour.
//
//   redaction_readback_bench PATH WIDTH HEIGHT FRAMES [RRGGBB]
//
// The file must be an MP4 whose every frame is filled with the colour
// (default black). Prints "call <s>" on standard output; exits 1 when the
// check fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/subprocess/program_search.h"
#include "engines/media/media_input.h"
#include "engines/media/video_redaction.h"

namespace media = quorvanta::engines::media;
namespace core = quorvanta::core;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: redaction_readback_bench PATH WIDTH HEIGHT FRAMES [RRGGBB]\n");
    return 2;
  }
  const auto found = core::find_program_on_path("ffmpeg");
  if (!found) return 2;
  const std::filesystem::path path = argv[1];
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto frames = std::strtoull(argv[4], nullptr, 10);
  const unsigned long rgb = argc > 5 ? std::strtoul(argv[5], nullptr, 16) : 0;
  if (width == 0 || height == 0 || frames == 0) return 2;

  // The default job budgets of the media domain.
  media::MediaLimits limits;
  limits.allocation_budget = 1073741824;
  limits.input_byte_bound = 274877906944;
  limits.max_entries = 10000;
  limits.max_depth = 128;
  limits.max_picture_side = 16384;
  const auto input = media::media_input_new(*found, std::chrono::steady_clock::now() + std::chrono::hours(1), limits);
  const auto profile = media::lookup_container_profile("mp4", path);
  if (!profile) return 2;

  media::VideoClip clip;
  clip.path = path;
  clip.profile = *profile;
  clip.display_width = width;
  clip.display_height = height;
  media::RedactionBox box;
  box.covered = true;
  box.first_frame = 0;
  box.last_frame = frames - 1;
  box.width = width;
  box.height = height;
  const core::ParamColor color{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                               static_cast<std::uint8_t>(rgb)};

  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const auto checked = media::verify_solid_redaction(input, clip, std::span(&box, 1), color, core::new_cancel_flag());
  const auto t1 = Clock::now();
  if (!checked) {
    std::fprintf(stderr, "%s\n", core::error_text(checked.error()).c_str());
    return 1;
  }
  std::printf("call %.3f\n", std::chrono::duration<double>(t1 - t0).count());
  return 0;
}
