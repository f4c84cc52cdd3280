// libFuzzer entry: prescan_icc_profile and sniff_and_decode_image must answer
// or fail with an Error, never crash or read out of bounds, whatever the
// bytes. The first byte picks the format the input claims to be.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/imagetools/codec.h"

namespace {

constexpr std::array<std::string_view, 6> kFormats = {"png", "jpg", "webp", "tiff", "bmp", "jxl"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  if (size == 0) return 0;
  static const core::PlannedJob plan;
  core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  job.intake_limits.max_input_bytes = 1 << 24;
  job.intake_limits.max_decode_alloc_bytes = 64 << 20;
  job.intake_limits.max_image_side = 4096;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  core::IntakeRecord input;
  input.path = "/in/image";
  input.size = bytes.size();
  input.format = core::FormatId(kFormats[data[0] % kFormats.size()]);
  (void)engines::imagetools::prescan_icc_profile(bytes, input, job);
  auto image = engines::imagetools::sniff_and_decode_image(bytes, input, job, (data[0] & 0x80) != 0);
  if (image && core::image_decoded_bytes(image->pixels) > job.intake_limits.max_decode_alloc_bytes) __builtin_trap();
  return 0;
}
