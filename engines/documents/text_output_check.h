// The check attached to a staged plain-text, HTML or literal Markdown output
// whose exact bytes the conversion knows: before publication the file is
// read back, must equal those bytes, and an HTML page must be a safe
// standalone page, a Markdown file literal text (no Markdown reader finds
// formatting in it). It changes nothing on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error/result.h"
#include "core/output/staged_output.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::engines::documents {

struct TextOutputCheck {
  std::string expected;
  std::string target;  // "txt", "html" or "md"
  std::uint64_t byte_limit = 0;
  core::TextBudget text_context;  // the job's cancellation flag and deadline
};

core::Result<void> check_text_output(const TextOutputCheck& check, int staged, const std::filesystem::path& path);

// The check as a staged file's validator; its errors name `error_path` (the
// source), not the hidden staged file.
core::OutputValidator text_output_validator(TextOutputCheck check, std::filesystem::path error_path);

}  // namespace quorvanta::engines::documents
