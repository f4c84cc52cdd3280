// A refusal: an Error whose detail is one sentence for the person who asked,
// saying what is wrong and what to try. The front ends show that sentence
// alone; the kind stays with the error for decisions such as whether a
// retry can help, and the path for the JSON report's error_path.
//
// Plain values; thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorvanta::core {

// The operation every refusal carries.
inline constexpr std::string_view kRefusalOperation = "refuse";

inline Error refusal(ErrorKind kind, std::filesystem::path path, std::string sentence) {
  return error_new(kind, kRefusalOperation, std::move(path), std::move(sentence));
}

inline bool is_refusal(const Error& error) { return error.operation == kRefusalOperation; }

}  // namespace quorvanta::core
