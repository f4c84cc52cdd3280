// libFuzzer entry: the source decoders, the TIFF and PNG walks and the JPEG XL
// decoder must answer or fail with an Error, never crash, read out of bounds
// or allocate past their budgets, whatever the bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/imaging/container_walk.h"
#include "core/imaging/jxl_decode.h"
#include "core/imaging/source_decoders.h"
#include "platform/files/unique_fd.h"

namespace {

constexpr std::array<std::string_view, 6> kFormats = {"png", "jpg", "webp", "tiff", "bmp", "jxl"};

quorvanta::core::BufferedSource memory_source(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  quorvanta::platform::UniqueFd fd(::memfd_create("fuzz", MFD_CLOEXEC));
  if (size > 0 && ::write(fd.get(), data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  ::lseek(fd.get(), 0, SEEK_SET);
  return new_buffered_source(kImageIoBufferCapacity,
                             BoundedSource("/in/image", std::move(fd), MonotonicInstant::max(), new_cancel_flag(),
                                           1 << 24));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  if (size == 0) return 0;
  const std::string_view format = kFormats[data[0] % kFormats.size()];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  IntakeLimits limits;
  limits.max_input_bytes = 1 << 24;
  limits.max_decode_alloc_bytes = 64 << 20;
  limits.max_image_side = 4096;
  if (format == "jxl") {
    BufferedSource source = memory_source(bytes.data(), bytes.size());
    (void)decode_jxl_image(source, "/in/image", limits, new_cancel_flag());
    return 0;
  }
  // The rest of the first byte asks for a reduced-size (preview) decode.
  const std::uint32_t reduce_to_side = 16U * (data[0] / kFormats.size());
  auto decoded = decode_image_bytes(bytes, format, limits, "/in/image", reduce_to_side);
  if (decoded && image_decoded_bytes(decoded->pixels) > limits.max_decode_alloc_bytes) __builtin_trap();
  if (decoded && (decoded->pixels.width > decoded->coded_width || decoded->pixels.height > decoded->coded_height)) {
    __builtin_trap();
  }
  if (format == "png") {
    BufferedSource source = memory_source(bytes.data(), bytes.size());
    (void)inspect_png_metadata(source, "/in/image");
  }
  if (format == "tiff") {
    PlannedJob plan;
    JobContext job = new_job_context(plan, EngineLimits{}, new_cancel_flag(), nullptr);
    job.intake_limits = limits;
    BufferedSource source = memory_source(bytes.data(), bytes.size());
    (void)inspect_tiff_directories(source, job, "/in/image");
  }
  return 0;
}
