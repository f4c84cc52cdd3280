// Jobs for runner and pool tests: a real input taken in through intake, a
// catalog row the test shapes, a test engine whose run the test supplies,
// and helpers that stage small files the way an engine does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/intake/intake.h"
#include "core/job/job_context.h"
#include "core/output/staging.h"
#include "tests/core/engine/test_engine.h"
#include "tests/core/output/output_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

// Stages one file with `contents`, as an engine producing `format` would.
inline core::Result<core::EngineOutput> stage_text(core::JobContext& context, std::string_view contents,
                                                   std::string_view format = "png") {
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format));
  staged.validator = core::CustomValidator{std::make_shared<AcceptAll>()};
  std::ofstream(staged.file.path(), std::ios::binary) << contents;
  return core::EngineOutput{core::StagedFileOutput{core::NoDetails{}, std::move(staged)}};
}

// Records stage reports and lets a test act on them.
struct CallbackSink : core::ProgressSink {
  std::mutex lock;
  std::vector<std::pair<core::JobStage, float>> reports;
  std::function<void(core::JobStage, float)> on_report;
  void report(core::JobStage stage, float fraction) override {
    {
      std::lock_guard guard(lock);
      reports.emplace_back(stage, fraction);
    }
    if (on_report) on_report(stage, fraction);
  }
};

class JobFixture : public ::testing::Test {
 protected:
  static constexpr std::string_view kOperation = "tool.image.crop";

  JobFixture() {
    record_.id = kOperation;
    record_.op_class = core::OperationClass::Tool;
    record_.output_kind = core::OutputKind::Files;
    record_.output_format = {core::OutputFormatTag::Fixed, "png", {}};
    record_.default_suffix = "cropped";
    record_.domain = core::domain::kImageTools;
    // Crash logs of throwing engines go below the test's own folder.
    ::setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
  }

  // Writes `name` into the input folder and takes it in.
  core::IntakeRecord take_in(const std::string& name, std::string_view contents = "input") {
    std::filesystem::create_directories(inputs_dir());
    const auto path = inputs_dir() / name;
    std::ofstream(path, std::ios::binary) << contents;
    core::PinnedInputs inputs = core::new_pinned_inputs_default();
    const auto id = core::inspect_input(inputs, path.native(), core::IntakeMode::Lenient);
    EXPECT_TRUE(id) << core::error_text(id.error());
    return *core::find_pinned_input(inputs, *id);
  }

  // A job of the fixture's operation on one new input, writing into out/.
  core::PlannedJob job(const std::string& input = "photo.png") {
    core::PlannedJob planned;
    if (!input.empty()) planned.inputs.push_back(take_in(input));
    std::filesystem::create_directories(out_dir());
    planned.destination = out_dir();
    planned.operation = &record_;
    return planned;
  }

  // A registry holding one test engine for the fixture's operation.
  core::EngineRegistry registry(TestEngine::RunFn run) {
    core::EngineRegistry registry = core::empty_engine_registry();
    core::register_engine(registry, std::make_shared<TestEngine>("test-engine", core::EngineDomain::ImageTools,
                                                                 std::vector<std::string>{std::string(kOperation)},
                                                                 std::move(run)));
    return registry;
  }

  std::filesystem::path inputs_dir() const { return dir_.path() / "in"; }
  std::filesystem::path out_dir() const { return dir_.path() / "out"; }
  std::filesystem::path crash_dir() const { return dir_.path() / "cache" / "Quorvanta" / "panics"; }

  // Everything in the output folder, hidden staging entries included.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(out_dir())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(out_dir())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::size_t crash_logs() const {
    if (!std::filesystem::exists(crash_dir())) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(crash_dir()),
                                                  std::filesystem::directory_iterator()));
  }

  TempDir dir_;
  core::OperationRecord record_;
};

}  // namespace quorvanta::testing
