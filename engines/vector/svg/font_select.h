// Font selection for SVG text: the parser's font callback answers every text
// run with a face of the font database, falling back from the requested
// families to the generic family, to fixed lists of well-known families, to
// name and table heuristics and finally to any face, so that text finds the
// same font on every machine that has the same fonts.
#pragma once

#include <optional>

#include "core/fonts/database.h"
#include "engines/vector/svg/build.h"

namespace quorvanta::vector::svg {

// A face of `database` for the request, or nothing (only for an empty
// database, or one whose faces have no family names).
std::optional<core::fonts::FaceId> select_svg_font(const FontRequest& request,
                                                   const core::fonts::FontDatabase& database);

// A font callback that answers with select_svg_font over `database`, which
// must outlive it.
FontCallback svg_font_callback(const core::fonts::FontDatabase& database);

enum class FontClass : std::uint8_t { Serif, SansSerif, Monospace, Unknown, Unreadable };

// What a face's own tables say: the `post` table's fixed pitch, the OS/2
// family class, then its PANOSE classification. Unreadable when the face's
// data cannot be loaded or parsed.
FontClass classify_font_face(const core::fonts::FontDatabase& database, core::fonts::FaceId face);

}  // namespace quorvanta::vector::svg
