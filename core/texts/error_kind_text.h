// The advisory sentence the desktop shows for a failed job, chosen by the
// error's kind alone, and the main window's failure line built from it.
//
// Pure functions; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorvanta::core {

// One short sentence with advice per kind; kinds without a sentence of their
// own (Shutdown) get the general one.
std::string_view error_kind_text(ErrorKind kind);

// The same by the kind's position in ErrorKind; every position past the
// table (Shutdown and above) gives the general sentence.
std::string_view error_kind_text_at(std::size_t index);

// "Couldn’t process “{file name}”. {sentence}": the last component of the
// job's path (the whole path when it has none), shown lossily.
std::string panel_failure_line(const std::filesystem::path& path, ErrorKind kind);
// The same line for a failed job: the error's file by `user_file_name`, and
// `job_file` (the job's own input) where the error has no path or its path
// is one of the program's working entries.
std::string job_failure_line(const std::filesystem::path& path, ErrorKind kind, std::string_view job_file);

// The desktop's line for a file it could not take in: "Couldn’t add “{file
// name}”. {sentence}", the sentence saying in plain words what went wrong
// (the file or its folder gone, no permission to read it, not a regular
// file), else the kind's sentence; never the error's own text.
std::string intake_failure_line(const Error& error);

}  // namespace quorvanta::core
