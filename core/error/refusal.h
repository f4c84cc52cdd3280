// Refusals: errors whose detail is already the whole of what the person who
// asked for the work is told, one sentence that says what is wrong and what
// to try. Front ends show that sentence alone, with no operation, path or
// kind around it; the path stays with the error for machine-readable output.
//
// Plain values, as every Error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorvanta::core {

// The operation every refusal carries.
inline constexpr std::string_view kRefusal = "refuse the job";

Error refusal(ErrorKind kind, std::filesystem::path path, std::string sentence);
bool is_refusal(const Error& error);

}  // namespace quorvanta::core
