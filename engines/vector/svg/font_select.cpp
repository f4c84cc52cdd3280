/*
 * Picks a font face for an SVG text request by asking the database ever looser questions and
 * returning the first answer. select_svg_font keeps one query whose weight, stretch and style stay
 * fixed while each step swaps in other family names. The generic family found in the first step,
 * or serif, steers the fixed lists, the name test and the table test. The table test comes late
 * because classify_font_face has to open each face it looks at.
 */
#include "engines/vector/svg/font_select.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::vector::svg {
namespace {

using core::fonts::FaceId;
using core::fonts::FaceQuery;
using core::fonts::FamilyEntry;
using core::fonts::FontDatabase;
using core::fonts::GenericFamily;

// The array sizes are spelled out, so a new name needs a higher count; a count that is too high
// compiles and puts empty family names into the query.
constexpr std::array<std::string_view, 16> kSerifFallbacks = {
    "DejaVu Serif", "Liberation Serif", "Noto Serif", "Times New Roman", "Times", "FreeSerif",
    "Nimbus Roman", "Georgia", "Palatino", "Palatino Linotype", "Book Antiqua", "Baskerville",
    "Cambria", "Constantia", "Garamond", "Bookman Old Style"};
constexpr std::array<std::string_view, 16> kSansFallbacks = {
    "DejaVu Sans", "Liberation Sans", "Noto Sans", "Ubuntu", "Arial", "Helvetica", "FreeSans",
    "Nimbus Sans", "Inter", "Helvetica Neue", "Segoe UI", "Calibri", "Verdana", "Tahoma",
    "Trebuchet MS", "Avenir"};
constexpr std::array<std::string_view, 6> kCursiveFallbacks = {
    "Comic Sans MS", "Apple Chancery", "URW Chancery L", "Z003", "Dancing Script", "Pacifico"};
constexpr std::array<std::string_view, 5> kFantasyFallbacks = {
    "Impact", "Papyrus", "Copperplate", "Luminari", "UnifrakturMaguntia"};
constexpr std::array<std::string_view, 12> kMonospaceFallbacks = {
    "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Ubuntu Mono", "Courier New",
    "Courier", "FreeMono", "Nimbus Mono PS", "Menlo", "Monaco", "Consolas", "Cascadia Mono"};

std::vector<FamilyEntry> fallback_families(GenericFamily generic) {
  const auto list = [](const auto& names) {
    std::vector<FamilyEntry> out;
    for (std::string_view n : names) out.emplace_back(std::string(n));
    return out;
  };
  switch (generic) {
    case GenericFamily::Serif: return list(kSerifFallbacks);
    case GenericFamily::SansSerif: return list(kSansFallbacks);
    case GenericFamily::Cursive: return list(kCursiveFallbacks);
    case GenericFamily::Fantasy: return list(kFantasyFallbacks);
    case GenericFamily::Monospace: return list(kMonospaceFallbacks);
  }
  return {};
}

// Expects a name already in lower case. Serif must rule out "sans", or a family called "Sans
// Serif" would pass as serif; monospace goes by the face's flag alone and ignores the name.
bool name_fits(std::string_view lower, bool monospaced, GenericFamily generic) {
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string_view::npos; };
  switch (generic) {
    case GenericFamily::Serif: return has("serif") && !has("sans");
    case GenericFamily::SansSerif: return has("sans") && !monospaced;
    case GenericFamily::Cursive: return has("script") || has("chancery");
    case GenericFamily::Fantasy: return has("fantasy") || has("decorative");
    case GenericFamily::Monospace: return monospaced;
  }
  return false;
}

std::optional<FontClass> class_of(GenericFamily generic) {
  switch (generic) {
    case GenericFamily::Serif: return FontClass::Serif;
    case GenericFamily::SansSerif: return FontClass::SansSerif;
    case GenericFamily::Monospace: return FontClass::Monospace;
    default: return std::nullopt;  // the tables never say cursive or fantasy
  }
}

}  // namespace

std::optional<FaceId> select_svg_font(const FontRequest& request, const FontDatabase& database) {
  FaceQuery query;
  query.weight = request.weight;
  query.stretch = request.stretch;
  query.style = request.style;
  // Replaces only the families of the shared query, so every step still asks for the requested
  // weight, stretch and style.
  const auto ask = [&](std::vector<FamilyEntry> families) {
    query.families = std::move(families);
    return database.query(query);
  };
  const auto by_name = [&](const std::string& name) { return ask({FamilyEntry(name)}); };

  // 1. The requested list as it stands.
  std::optional<GenericFamily> wanted;
  // Generic names become generic entries and keep their place in the list; the first of them is
  // also remembered for the later steps.
  std::vector<FamilyEntry> requested;
  for (const std::string& family : request.families) {
    if (const auto generic = core::fonts::generic_family_from_name(family)) {
      if (!wanted) wanted = generic;
      requested.emplace_back(*generic);
    } else {
      requested.emplace_back(family);
    }
  }
  if (auto face = ask(std::move(requested))) return face;

  // 2. The wanted generic alone; serif when the list names none.
  const GenericFamily generic = wanted.value_or(GenericFamily::Serif);
  if (auto face = ask({FamilyEntry(generic)})) return face;

  // 3. The well-known families of that generic.
  if (auto face = ask(fallback_families(generic))) return face;

  // 4. Names that fit the generic.
  const auto& faces = database.faces();
  for (const auto& face : faces) {
    for (const auto& family : face.families) {
      if (!name_fits(core::fonts::ascii_lower(family.name), face.monospaced, generic)) continue;
      // The query goes by family name, so the answer may be another face of that family, one
      // closer to the requested weight and style than the face that passed the test.
      if (auto found = by_name(family.name)) return found;
    }
  }

  // 5. Faces whose own tables say they fit.
  if (const auto wanted_class = class_of(generic)) {
    for (FaceId id = 0; id < faces.size(); ++id) {
      // The test for a family name comes first, which spares opening a face that could not be
      // asked for by name anyway.
      if (faces[id].families.empty() || classify_font_face(database, id) != *wanted_class) continue;
      if (auto found = by_name(faces[id].families.front().name)) return found;
    }
  }

  // 6. The first face that has a family name.
  for (const auto& face : faces) {
    // Only the first named face is tried; its answer is final, even when it is empty.
    if (!face.families.empty()) return by_name(face.families.front().name);
  }
  return std::nullopt;
}

FontCallback svg_font_callback(const FontDatabase& database) {
  return [&database](const FontRequest& request) { return select_svg_font(request, database); };
}

FontClass classify_font_face(const FontDatabase& database, FaceId id) {
  const core::fonts::FaceInfo* info = database.face(id);
  if (info == nullptr) return FontClass::Unreadable;
  auto handle = core::fonts::open_face(info->source);
  if (!handle) return FontClass::Unreadable;
  FT_Face face = handle->get();
  // This pointer refers to memory of the open face, so `handle` has to stay alive while it is
  // read. A fixed pitch wins over whatever the OS/2 table says.
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  if (post != nullptr && post->isFixedPitch != 0) return FontClass::Monospace;

  // The OS/2 table's own bytes: its length decides which fields exist.
  FT_ULong length = 0;
  std::vector<FT_Byte> os2;
  // The first call, with no buffer and a length of 0, only reports the table's size; the second
  // one fills the buffer. A failed read leaves `os2` empty, so both length tests below fail and
  // the class is Unknown.
  if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, nullptr, &length) == 0 && length > 0) {
    os2.resize(length);
    if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, os2.data(), &length) != 0) os2.clear();
  }
  if (os2.size() >= 31) {
    // The family class is a big-endian 16-bit field at offset 30, so this byte is the class and
    // the next one its subclass. Other classes, such as 0 for unclassified, fall through to
    // PANOSE.
    const FT_Byte family_class = os2[30];
    if ((family_class >= 1 && family_class <= 5) || family_class == 7) return FontClass::Serif;
    if (family_class == 8) return FontClass::SansSerif;
  }
  // PANOSE starts at offset 32. Its first byte must be 2, Latin text, because the second byte
  // means serif style only for that kind.
  if (os2.size() >= 34 && os2[32] == 2) {
    const FT_Byte serif_style = os2[33];
    if (serif_style >= 2 && serif_style <= 10) return FontClass::Serif;
    if (serif_style >= 11 && serif_style <= 15) return FontClass::SansSerif;
  }
  return FontClass::Unknown;
}

}  // namespace quorvanta::vector::svg
