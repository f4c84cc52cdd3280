// What the checks see must be what librsvg draws. A document that librsvg
// would read differently from our model is refused before librsvg sees it:
// XInclude, style sheet imports, and style rules our selector matcher cannot
// evaluate (or at-rule blocks) that set markers, masks, filters, clip paths
// or paint references. Pure function; safe on any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "engines/vector/svg/document.h"

namespace quorvanta::vector::svg {

inline constexpr std::string_view kXIncludeNamespace = "http://www.w3.org/2001/XInclude";
inline constexpr std::string_view kCannotParsePrefix = "Cannot parse SVG: ";

// DecodeFailed "Cannot parse SVG: …" for the first disagreement found.
core::Result<void> check_renderer_agreement(const SvgDocument& document, const std::filesystem::path& path);

}  // namespace quorvanta::vector::svg
