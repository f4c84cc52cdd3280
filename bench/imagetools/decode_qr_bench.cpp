// QR reading as a job would run it on a photo without a code: read, decode,
// check the working set, average the image down to the analysis frame, look
// for codes and answer that there are none. Run by compare_decode_qr.sh
// beside `vips resize` to the same frame.
//
//   imagetools_decode_qr_bench <image>
#include <cstdio>
#include <filesystem>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "engines/imagetools/decode_qr.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <image>\n", argv[0]);
    return 2;
  }
  core::PinnedInputs inputs = core::new_pinned_inputs_default();
  const auto id = core::inspect_input(inputs, std::filesystem::absolute(argv[1]).string(), core::IntakeMode::Strict);
  if (!id) {
    std::fprintf(stderr, "%s\n", id.error().detail.c_str());
    return 1;
  }
  core::PlannedJob plan;
  plan.operation = core::find_operation("tool.image.decode_qr");
  plan.inputs = {*core::find_pinned_input(inputs, *id)};
  plan.destination = std::filesystem::current_path();
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  engines::imagetools::set_qr_frame_hook_for_tests([&](const core::PixelImage& frame) {
    width = frame.width;
    height = frame.height;
  });
  const auto result = engines::imagetools::run_decode_qr(plan, context);
  if (result || result.error().detail != engines::imagetools::kNoCodeText) {
    std::fprintf(stderr, "unexpected: %s\n", result ? "success" : result.error().detail.c_str());
    return 1;
  }
  std::printf("%u x %u\n", width, height);
  return 0;
}
