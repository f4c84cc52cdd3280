// The markup scan: one pass over an SVG's bytes before the XML reader sees
// them. It refuses document type declarations that use parameter entities or
// whose internal entities expand too far (an entity may hold markup, which
// the XML reader expands), unterminated comments, CDATA
// sections and processing instructions, odd or unbalanced tags, and nesting
// far beyond the depth limit. Pure function; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::vector::svg {

// At most this many elements may be open when a start tag is met.
inline constexpr std::size_t kScanOpenElementLimit = 65;

// The most one internal entity may expand to, and the most entities in a
// chain of references from one entity to the next.
inline constexpr std::uint64_t kEntityExpansionBytes = 1 << 20;
inline constexpr std::size_t kEntityNestingLimit = 8;

core::Result<void> scan_svg_markup(std::string_view text, const std::filesystem::path& path);

}  // namespace quorvanta::vector::svg
