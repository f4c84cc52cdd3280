// Shared pieces of the imaging tests: a job context with a controllable clock,
// a staged output file, test images and a small ICC profile.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/imaging/bounded_io.h"
#include "core/imaging/output_validation.h"
#include "core/output/staged_output.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

// A clock that stands still until moved; each reading can also advance it.
class FakeClock {
 public:
  core::MonotonicInstant now() const { return *now_; }
  void advance(std::chrono::nanoseconds by) { *now_ += by; }
  // A clock function that advances by `step` after every reading.
  core::MonotonicClock ticking(std::chrono::nanoseconds step) const;
  core::MonotonicClock function() const;

 private:
  std::shared_ptr<core::MonotonicInstant> now_ =
      std::make_shared<core::MonotonicInstant>(std::chrono::seconds(1000));
};

// A planned job with one input and a context over a fake clock.
class TestJob {
 public:
  TestJob();
  core::JobContext& context() { return context_; }
  FakeClock& clock() { return clock_; }
  void cancel() { core::request_cancel(context_.cancel); }

 private:
  FakeClock clock_;
  core::PlannedJob plan_;
  core::JobContext context_;
};

// A staged output file at a chosen path, opened for reading and writing.
class StagedTestFile {
 public:
  explicit StagedTestFile(std::filesystem::path path);
  operator core::StagedFile&() { return staged_; }
  int fd() const { return staged_.file.fd(); }
  const std::filesystem::path& path() const { return staged_.file.path(); }
  // The imaging validator attached by the encoder, or null.
  const core::ImageOutputValidator* validator() const;
  std::uint64_t size() const;

 private:
  core::StagedFile staged_;
};

// A gradient with varied alpha in the given layout (alpha crosses 0 and 255).
core::PixelImage pattern_image(core::PixelLayout layout, std::uint32_t width, std::uint32_t height);

// A small valid sRGB ICC profile made with lcms2.
std::vector<std::uint8_t> srgb_profile();
// The bytes of an lcms2 profile handle, which is closed.
std::vector<std::uint8_t> save_icc_profile(void* profile);

// Writes bytes to a new file.
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Runs a shell command; its standard output, or none when it failed.
std::optional<std::string> run_capture(const std::string& command);

}  // namespace quorvanta::testing
