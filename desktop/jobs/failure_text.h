// Words for a failed job: one sentence with advice from the job's Error, and
// the "Couldn’t …" title of a batch. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorvanta::desktop::jobs {

std::string job_failure_text(const core::Error& error);

// Whether running the job again can succeed: a full disk, a folder that
// could not be written, a cancelled or interrupted job, an encoder that
// failed, or a changed original (the retry reads it again). Not a file or
// option the operation refused, which fail the same way every time.
bool retry_can_help(const core::Error& error);

// `subject` is a file name or a count text such as "3 files".
std::string failure_title(std::string_view batch_title, std::string_view subject);

// "{operation} '{path}': {Kind}: {detail}", the form every framework error
// takes when it reaches the user as text.
std::string core_error_text(const core::Error& error);

}  // namespace quorvanta::desktop::jobs
