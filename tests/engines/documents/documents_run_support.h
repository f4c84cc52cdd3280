// Running the documents engine on a planned job the way the job runner does,
// for the engine-level tests: the job's context, its notes, and the staged
// output read back after the check the framework runs before publication.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "core/engine/engine.h"
#include "core/job/job_context.h"
#include "core/job/limits.h"
#include "core/output/engine_output.h"
#include "core/output/output_validator.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

// The staged file's bytes after its validator accepted it; `format` is the
// format the staged file must declare.
inline std::string checked_staged_bytes(const core::EngineOutput& output, std::string_view format) {
  const auto& staged = std::get<core::StagedFileOutput>(output).file;
  EXPECT_EQ(staged.format, format);
  const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
  const auto valid = validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
  EXPECT_TRUE(valid.has_value()) << valid.error().detail;
  return read_file(staged.file.path());
}

struct DocumentRun {
  core::Result<core::EngineOutput> output;
  std::vector<core::ReportNote> notes;

  // The staged output's bytes after its check; empty when the run failed.
  std::string checked(std::string_view format) const {
    EXPECT_TRUE(output.has_value()) << output.error().detail;
    if (!output) return {};
    return checked_staged_bytes(*output, format);
  }
  std::vector<std::string> note_texts() const {
    std::vector<std::string> texts;
    for (const core::ReportNote& note : notes) texts.push_back(note.message);
    return texts;
  }
};

struct DocumentRunOptions {
  std::uint64_t max_input_bytes = core::IntakeLimits{}.max_input_bytes;
  bool expired = false;  // a deadline that has already passed
};

inline DocumentRun run_document_job(const core::Engine& engine, std::string_view operation,
                                    std::vector<core::IntakeRecord> inputs, const std::filesystem::path& destination,
                                    DocumentRunOptions options = {}) {
  core::PlannedJob plan;
  plan.inputs = std::move(inputs);
  plan.destination = destination;
  plan.operation = core::find_operation(operation);
  EXPECT_NE(plan.operation, nullptr) << operation;
  core::EngineLimits limits;
  if (options.expired) limits.wall_clock_limit = std::chrono::nanoseconds(0);
  core::JobContext context = core::new_job_context(plan, limits, core::new_cancel_flag(), nullptr);
  context.intake_limits.max_input_bytes = options.max_input_bytes;
  auto output = engine.engine_run(plan, context);
  return DocumentRun{std::move(output), std::move(context.job_notes)};
}

}  // namespace quorvanta::testing
