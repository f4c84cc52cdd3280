// Encodes one raw 8-bit RGB image (width x height x 3 bytes) into a new file
// with encode_image, the way an engine does inside a job. Run by
// compare_encoders.sh, which times it beside other tools. Prints the time of
// the encode alone ("encode <seconds>"), without reading the input.
//
//   imaging_encode_bench <input.rgb> <width> <height> <format> <quality> <output>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/error/error.h"
#include "core/imaging/encode_image.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"

namespace {

using namespace quorvanta::core;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s <input.rgb> <width> <height> <format> <quality> <output>\n", argv[0]);
    return 2;
  }
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  // The pixels are copied once out of a mapping of the input.
  const std::size_t size = std::size_t{width} * height * 3;
  const quorvanta::platform::UniqueFd input(::open(argv[1], O_RDONLY | O_CLOEXEC));
  void* mapped = input.valid() ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, input.get(), 0)
                               : MAP_FAILED;
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "cannot map %zu bytes of pixels from %s\n", size, argv[1]);
    return 1;
  }
  const auto* first = static_cast<const std::uint8_t*>(mapped);
  PixelImage image{PixelLayout::Rgb8, width, height, std::vector<std::uint8_t>(first, first + size)};
  ::munmap(mapped, size);
  PlannedJob plan;
  plan.destination = std::filesystem::path(argv[6]).parent_path();
  EngineLimits limits;
  limits.max_output_bytes = 1ULL << 34;
  JobContext context = new_job_context(plan, limits, new_cancel_flag(), nullptr);
  StagedFile output;
  output.file = StagedTempFile(argv[6], quorvanta::platform::UniqueFd(::open(argv[6], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
  const auto quality = static_cast<std::uint8_t>(std::atoi(argv[5]));
  const auto start = std::chrono::steady_clock::now();
  auto encoded = encode_image(image, std::nullopt, argv[4], EncodeOptions{quality, kWhite}, output, context);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  if (!encoded) {
    std::fprintf(stderr, "%s\n", error_text(encoded.error()).c_str());
    return 1;
  }
  output.file.release();  // keep the file
  std::printf("encode %.3f\n", spent.count());
  return 0;
}
