// A job in a temporary destination folder: real input files, a catalog row
// the test shapes, and a context with a recording progress sink.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/job/job_context.h"
#include "core/output/staging.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

struct RecordingSink : core::ProgressSink {
  std::vector<std::pair<core::JobStage, float>> reports;
  void report(core::JobStage stage, float fraction) override {
    reports.emplace_back(stage, fraction);
  }
};

// A validator that accepts every file.
class AcceptAll : public core::FileValidator {
 public:
  core::Result<void> validate(int, const std::filesystem::path&, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return {};
  }
};

class OutputFixture : public ::testing::Test {
 protected:
  OutputFixture() {
    record_.id = "tool.image.crop";
    record_.output_kind = core::OutputKind::Files;
    record_.output_format = {core::OutputFormatTag::Fixed, "png", {}};
    plan_.destination = dir_.path();
    plan_.operation = &record_;
  }

  // Writes an input file into the destination folder and selects it.
  core::IntakeRecord& add_input(const std::string& name, std::string_view contents = "input",
                                unsigned mode = 0644) {
    const auto path = dir_.write(name, contents);
    ::chmod(path.c_str(), mode);
    core::IntakeRecord input;
    input.path = path;
    input.file_name = name;
    input.is_regular = true;
    plan_.inputs.push_back(input);
    return plan_.inputs.back();
  }

  core::JobContext& context() {
    if (!context_) {
      context_ = core::new_job_context(plan_, limits_, core::new_cancel_flag(), sink_,
                                       [this] { return now_; });
    }
    return *context_;
  }

  // The hidden staging entries in the destination folder.
  std::vector<std::string> staging_entries() const {
    std::vector<std::string> hidden;
    for (const auto& name : dir_.listing()) {
      if (name.starts_with(".quorvanta-")) hidden.push_back(name);
    }
    return hidden;
  }

  TempDir dir_;
  core::OperationRecord record_;
  core::PlannedJob plan_;
  core::EngineLimits limits_;
  core::MonotonicInstant now_{std::chrono::seconds(100)};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::optional<core::JobContext> context_;
};

// Expects a failed result with this kind, operation and detail.
template <class T>
void expect_error(const core::Result<T>& result, core::ErrorKind kind, std::string_view operation,
                  std::string_view detail) {
  ASSERT_FALSE(result.has_value()) << "expected: " << detail;
  EXPECT_EQ(result.error().kind, kind) << core::error_text(result.error());
  EXPECT_EQ(result.error().operation, operation) << core::error_text(result.error());
  EXPECT_EQ(result.error().detail, detail) << core::error_text(result.error());
}

}  // namespace quorvanta::testing
