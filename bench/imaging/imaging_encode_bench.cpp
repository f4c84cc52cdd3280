// Encodes one raw 8-bit RGB image (width x height x 3 bytes) into a new file
// with encode_image, the way an engine does inside a job. Run by
// compare_encoders.sh, which times it beside other tools.
//
//   imaging_encode_bench <input.rgb> <width> <height> <format> <quality> <output>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/error/error.h"
#include "core/imaging/encode_image.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"

namespace {

using namespace quorvanta::core;

class BenchOutput final : public ImageOutputTarget {
 public:
  explicit BenchOutput(std::filesystem::path path)
      : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
  int fd() const override { return fd_.get(); }
  const std::filesystem::path& path() const override { return path_; }
  void attach_validator(std::shared_ptr<const ImageOutputValidator> validator) override {
    validator_ = std::move(validator);
  }

 private:
  std::filesystem::path path_;
  ScopedFd fd_;
  std::shared_ptr<const ImageOutputValidator> validator_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s <input.rgb> <width> <height> <format> <quality> <output>\n", argv[0]);
    return 2;
  }
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  PixelImage image = PixelImage::blank(PixelLayout::Rgb8, width, height);
  std::ifstream in(argv[1], std::ios::binary);
  in.read(reinterpret_cast<char*>(image.bytes().data()), static_cast<std::streamsize>(image.bytes().size()));
  if (!in) {
    std::fprintf(stderr, "cannot read %zu bytes of pixels from %s\n", image.bytes().size(), argv[1]);
    return 1;
  }
  PlannedJob plan;
  plan.destination = std::filesystem::path(argv[6]).parent_path();
  EngineLimits limits;
  limits.max_output_bytes = 1ULL << 34;
  JobContext context = new_job_context(plan, limits, new_cancel_flag(), nullptr);
  BenchOutput output(argv[6]);
  const auto quality = static_cast<std::uint8_t>(std::atoi(argv[5]));
  auto encoded = encode_image(image, std::nullopt, argv[4], EncodeOptions{quality, kWhite}, output, context);
  if (!encoded) {
    std::fprintf(stderr, "%s\n", error_text(encoded.error()).c_str());
    return 1;
  }
  return 0;
}
