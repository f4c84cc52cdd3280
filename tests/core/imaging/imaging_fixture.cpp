/*
 * Supplies the imaging tests with a clock they control, a job context, a staged file on disk, test
 * pictures, ICC profiles and a way to run outside tools. TestJob ties its context to the fake
 * clock, while StagedTestFile creates the file that an encode writes and later exposes its size
 * and validator. Failures of outside commands come back as an empty optional, so that the tests
 * can assert on them.
 */
#include "tests/core/imaging/imaging_fixture.h"

#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace quorvanta::testing {

// The function shares the clock's time through now_, so a change made after this call is seen by
// functions already handed out.
core::MonotonicClock FakeClock::function() const {
  return [now = now_] { return *now; };
}

// Each call returns the current time and then moves it on: with a step of 5 ns from t, the
// readings are t, t + 5, t + 10. The time is shared, so function() sees these steps too.
core::MonotonicClock FakeClock::ticking(std::chrono::nanoseconds step) const {
  return [now = now_, step] {
    const core::MonotonicInstant reading = *now;
    *now += step;
    return reading;
  };
}

TestJob::TestJob() {
  core::IntakeRecord input;
  input.path = "/source/image.png";
  plan_.inputs.push_back(input);
  plan_.destination = "/nonexistent-destination";
  // The plan has to be filled in before the context is made from it.
  context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr,
                                   clock_.function());
}

StagedTestFile::StagedTestFile(std::filesystem::path path) {
  // O_EXCL makes the open fail if the file already exists. The path is used here before it is
  // moved into the staged file, which also takes over the descriptor.
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  staged_.file = core::StagedTempFile(std::move(path), std::move(fd));
}

// Null if no custom validator is attached, or if the attached one is of another type.
const core::ImageOutputValidator* StagedTestFile::validator() const {
  const auto* custom = std::get_if<core::CustomValidator>(&staged_.validator);
  return custom == nullptr ? nullptr
                           : dynamic_cast<const core::ImageOutputValidator*>(custom->validator.get());
}

std::uint64_t StagedTestFile::size() const {
  // Read from the open file at every call, so a truncation shows at once; the zeroed struct gives
  // 0 if fstat fails.
  struct stat st {};
  ::fstat(fd(), &st);
  return static_cast<std::uint64_t>(st.st_size);
}

core::PixelImage pattern_image(core::PixelLayout layout, std::uint32_t width, std::uint32_t height) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba16, width, height);
  auto& words = image.words();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint16_t* p = &words[(std::size_t{y} * width + x) * 4];
      // The divisor is at least 1, so a single column or row gives 0 instead of dividing by zero.
      // At width 32 the last column reaches exactly 65535.
      p[0] = static_cast<std::uint16_t>(x * 65535U / std::max(width - 1, 1U));
      p[1] = static_cast<std::uint16_t>(y * 65535U / std::max(height - 1, 1U));
      p[2] = static_cast<std::uint16_t>(((x + y) * 4099U) & 0xFFFF);
      // Alpha jumps between five levels, 0, 16383, 32767, 49151 and 65535; x = 1, y = 0 gives 7 %
      // 5 = 2 and so 32767.
      p[3] = static_cast<std::uint16_t>(((x * 7 + y * 3) % 5) * 65535U / 4);
    }
  }
  if (core::layout_is_grey(layout)) {
    // Grey patterns keep the red gradient as their grey level.
    core::PixelImage grey = core::PixelImage::blank(core::PixelLayout::La16, width, height);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
      grey.words()[i * 2] = words[i * 4];
      grey.words()[i * 2 + 1] = words[i * 4 + 3];
    }
    return core::convert_layout(grey, layout);
  }
  return core::convert_layout(image, layout);
}

std::vector<std::uint8_t> srgb_profile() { return save_icc_profile(cmsCreate_sRGBProfile()); }

// Takes over the profile and closes it, so the caller must not use the handle again. The first
// save, without a buffer, only yields the size needed.
std::vector<std::uint8_t> save_icc_profile(void* profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> run_capture(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  std::array<char, 65536> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    // Appending by count keeps zero bytes, which raw pixels and profiles contain.
    output.append(chunk.data(), got);
  }
  const int status = ::pclose(pipe);
  // A signal or a non-zero exit discards whatever was read, so an empty string means success
  // without output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace quorvanta::testing
