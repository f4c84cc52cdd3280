// The media engine of the ffmpeg on this machine, with jobs made from real
// files, for the engine-interface tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/subprocess/program_search.h"
#include "engines/media/media_engine.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::media {

// Gives a test a media engine built on the ffmpeg found on the PATH, together with real files to
// feed it. SetUp finds and probes the program, make() creates inputs with it, and job() turns them
// into a plan and a context for the engine to run. Files go into one temporary directory, which is
// also the jobs' destination, so leftovers() can look there for staged files that were not
// removed.
class RealMediaEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = core::find_program_on_path("ffmpeg");
    ASSERT_TRUE(found.has_value()) << "ffmpeg is needed";
    ffmpeg_ = *found;
    core::FfmpegProbeOptions options = core::default_command_spec();
    options.candidate_path = ffmpeg_;
    auto probed = core::probe_ffmpeg(options);
    ASSERT_TRUE(probed.has_value() && probed->has_value());
    engine_ = new_media_engine(*probed);
  }

  // The arguments are raw shell text, so a caller may quote within them. Both paths stand in
  // single quotes and must not contain one. A failure is recorded with EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  std::filesystem::path make(const std::string& name, const std::string& arguments) {
    const auto path = dir_ / name;
    const std::string command = "'" + ffmpeg_.string() + "' -nostdin -hide_banner -loglevel error -y " + arguments + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  core::IntakeRecord intake_of(const std::filesystem::path& path) {
    core::PinnedInputs inputs = core::new_pinned_inputs_default();
    const auto id = core::inspect_input(inputs, path.native(), core::IntakeMode::Lenient);
    EXPECT_TRUE(id.has_value()) << core::error_text(id.error());
    // The record is returned by value because the pinned set is local and ends with this call.
    return *core::find_pinned_input(inputs, *id);
  }

  struct Job {
    core::PlannedJob plan;
    core::JobContext context;
  };

  // The plan must be complete before the context is made from it. Holding both on the heap keeps
  // their addresses fixed when the job is handed to the test.
  std::unique_ptr<Job> job(std::string_view operation, std::vector<std::filesystem::path> inputs) {
    auto made = std::make_unique<Job>();
    made->plan.operation = core::find_operation(operation);
    EXPECT_NE(made->plan.operation, nullptr) << operation;
    made->plan.destination = dir_.path();
    for (const auto& input : inputs) made->plan.inputs.push_back(intake_of(input));
    made->context = core::new_job_context(made->plan, core::default_engine_limits(core::EngineDomain::Media),
                                          core::new_cancel_flag(), nullptr);
    return made;
  }

  bool leftovers() const {
    for (const std::string& name : dir_.listing()) {
      if (name.starts_with(".quorvanta")) return true;
    }
    return false;
  }

  std::filesystem::path ffmpeg_;
  std::shared_ptr<const FfmpegMediaEngine> engine_;
  quorvanta::testing::TempDir dir_;
};

// Runs the conversion, lets `damage` change the staged file, then validates.
inline core::Result<void> validate_after(const core::EngineOutput& output, const std::function<void(const std::filesystem::path&)>& damage) {
  // Works on a file-staging output with a custom validator; std::get throws for other kinds. The
  // references point into the output, which must outlive this call.
  const auto& staged = std::get<core::StagedFileOutput>(output).file;
  damage(staged.file.path());
  const auto& custom = std::get<core::CustomValidator>(staged.validator);
  return custom.validator->validate(-1, staged.file.path(), core::IntakeLimits{}, {});
}

}  // namespace quorvanta::engines::media
