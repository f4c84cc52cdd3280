// Titles of operations and of submitted jobs, until the shared user-text
// module provides them: "To PNG", "Convert JPEG to PNG", "Compress 3 items".
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::desktop::jobs {

std::string operation_title(std::string_view operation_id);
std::string job_operation_title(std::string_view operation_id, const std::optional<std::string>& subject);

}  // namespace quorvanta::desktop::jobs
