// The system's fonts as fontconfig lists them (its configuration honours
// FONTCONFIG_FILE).
#pragma once

#include <cstddef>
#include <vector>

#include "core/fonts/database.h"

namespace quorvanta::core::fonts {

// Every face the current fontconfig configuration lists (file and face
// index), in the order of file path and face index, without opening any.
// Named instances of variable fonts are left out; nothing when fontconfig
// cannot load its configuration.
std::vector<FaceSource> fontconfig_face_sources();

// Adds every face the current fontconfig configuration lists, in the order of
// file path and face index so that the database is the same on every run.
// Named instances of variable fonts are left out. Returns how many faces were
// added; nothing when fontconfig cannot load its configuration.
std::size_t add_fontconfig_fonts(FontDatabase& database);

// The process-wide database of the system's fonts: built once on first use
// (under std::call_once) and only read afterwards.
const FontDatabase& system_font_database();

}  // namespace quorvanta::core::fonts
