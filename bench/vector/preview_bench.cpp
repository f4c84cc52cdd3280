// The vectorize live preview's steps on one image, as the editor runs them:
// the preview decode, the reduction to one megapixel, the trace and the
// render into a viewport. Prints the best seconds of each step over RUNS.
//   vector_preview_bench IMAGE VIEWPORT_WIDTH VIEWPORT_HEIGHT RUNS [PRESET]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/imaging/preview.h"
#include "engines/vector/preview/vector_preview.h"

// Runs four steps in a chain, each fed by the result of the step before, so the first failure ends
// the program with code 1. Too few arguments end it with code 2 before anything is read.
int main(int argc, char** argv) {
  using namespace quorvanta;
  using Clock = std::chrono::steady_clock;
  if (argc < 5) {
    fmt::print(stderr, "usage: vector_preview_bench IMAGE VIEWPORT_WIDTH VIEWPORT_HEIGHT RUNS [PRESET]\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  const auto vw = static_cast<std::uint32_t>(std::atoi(argv[2]));
  const auto vh = static_cast<std::uint32_t>(std::atoi(argv[3]));
  const int runs = std::atoi(argv[4]);
  // Without PRESET the trace gets an empty parameter map.
  const core::ParamMap params =
      argc > 5 ? engines::vector::vectorize_settings_to_params(argv[5]) : core::ParamMap{};
  const core::CancelFlag cancel = core::new_cancel_flag();
  // The start values are far above any real time, so the first run replaces all four.
  double best[4] = {1e30, 1e30, 1e30, 1e30};
  for (int run = 0; run < runs; ++run) {
    auto t0 = Clock::now();
    auto preview = core::decode_preview(path, 4096, core::IntakeLimits{}, cancel);
    // The comma operator prints the message first and then yields 1 as the return value of main.
    if (!preview) return fmt::print(stderr, "{}\n", preview.error().detail), 1;
    auto t1 = Clock::now();
    auto prepared = engines::vector::prepare_vector_preview_input(preview->rgba, preview->width, preview->height,
                                                                  preview->source_width, preview->source_height,
                                                                  path, cancel);
    if (!prepared) return fmt::print(stderr, "{}\n", prepared.error().detail), 1;
    auto t2 = Clock::now();
    auto traced = engines::vector::trace_vector_preview(*prepared, params, path, cancel);
    if (!traced) return fmt::print(stderr, "{}\n", traced.error().detail), 1;
    auto t3 = Clock::now();
    // The smaller ratio makes the whole image fit the viewport with its proportions kept. A
    // prepared size of 1000 x 500 in an 800 x 600 viewport gives min(0.8, 1.2) = 0.8, so the
    // target is 800 x 400 at the origin. The casts to double keep the division from dropping the
    // fraction.
    const double scale = std::min(static_cast<double>(vw) / prepared->width, static_cast<double>(vh) / prepared->height);
    const engines::vector::PreviewTarget target{0, 0, static_cast<float>(prepared->width * scale),
                                                static_cast<float>(prepared->height * scale)};
    auto pixels = engines::vector::render_vector_preview(traced->svg, vw, vh, target, path, cancel);
    if (!pixels) return fmt::print(stderr, "{}\n", pixels.error().detail), 1;
    auto t4 = Clock::now();
    const double steps[4] = {std::chrono::duration<double>(t1 - t0).count(),
                             std::chrono::duration<double>(t2 - t1).count(),
                             std::chrono::duration<double>(t3 - t2).count(),
                             std::chrono::duration<double>(t4 - t3).count()};
    // Each step keeps its own minimum, so the four printed times can come from different runs and
    // their sum can be below the time of any single run.
    for (int i = 0; i < 4; ++i) best[i] = std::min(best[i], steps[i]);
    // Printed after t4 is taken, so it adds nothing to the timings. It goes to standard error,
    // which leaves only the result line on standard output.
    if (run == 0) {
      fmt::print(stderr, "traced {} x {} ({} paths, {} bytes of SVG)\n", prepared->width, prepared->height,
                 traced->paths, traced->svg.size());
    }
  }
  fmt::print("decode {:.3f}s, prepare {:.3f}s, trace {:.3f}s, render {:.3f}s\n", best[0], best[1], best[2], best[3]);
  return 0;
}
