// Errors of the SVG checks: every one names the operation "convert vector
// image" and the source path, and carries no I/O kind.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::vector::svg {

inline constexpr std::string_view kVectorOperation = "convert vector image";

inline constexpr std::string_view kRepetitionText = "This SVG repeats too much content to open safely";
inline constexpr std::string_view kNestingDepthText = "This SVG exceeds the nesting depth limit of 64";
inline constexpr std::string_view kReferenceLoopText = "This SVG has a reference loop";
inline constexpr std::string_view kExternalImageText =
    "External image resources are refused; only data: image URLs are allowed.";
inline constexpr std::string_view kMarkupUnsafeText = "Cannot follow SVG XML safely";
inline constexpr std::string_view kStyleUnsafeText = "Cannot follow SVG style safely";
inline constexpr std::string_view kStyleEscapeText = "Cannot follow SVG style escape safely";
inline constexpr std::string_view kExternalStyleText = "External SVG style resources are refused";

// The caller's stop test (cancellation, deadline), called between steps and
// per node; its Error ends the checks and is returned unchanged.
using SvgJobCheck = std::function<core::Result<void>()>;

core::Error vector_error(core::ErrorKind kind, const std::filesystem::path& path,
                         std::string_view detail);

core::Error nesting_depth_error(const std::filesystem::path& path);
core::Error repetition_error(const std::filesystem::path& path);

}  // namespace quorvanta::vector::svg
