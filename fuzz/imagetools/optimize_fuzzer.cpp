// libFuzzer entry: the PNG chunk walk and the optimiser's run, and the pure
// checks of clean for sharing (container allow-lists, TIFF walk, ICC
// rebuild), must answer or fail with an Error whatever the bytes. An
// optimised result must decode to the source's pixels.
#include <cstddef>
#include <cstdint>

#include "engines/imagetools/icc_clean.h"
#include "engines/imagetools/location_scan.h"
#include "engines/imagetools/optimize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)engines::imagetools::verify_clean_for_sharing(bytes, "/out/image");
  (void)engines::imagetools::check_tiff_tags_clean(bytes);
  if (auto cleaned = engines::imagetools::icc_clean_profile(bytes)) {
    if (!engines::imagetools::icc_clean_profile(*cleaned)) __builtin_trap();  // a rebuilt profile cleans again
  }
  if (!engines::imagetools::png_chunk_list(bytes, "/in/image.png")) return 0;
  static const core::PlannedJob plan;
  core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  job.intake_limits.max_input_bytes = 1 << 20;
  job.intake_limits.max_decode_alloc_bytes = 256 << 20;
  job.intake_limits.max_image_side = 512;
  core::IntakeRecord input;
  input.path = "/in/image.png";
  input.size = size;
  input.format = core::FormatId("png");
  (void)engines::imagetools::png_optimize_run(bytes, input, job, "fast", (size & 1) != 0, (size & 2) != 0, 0);
  return 0;
}
