/*
 * Reads font faces through FreeType into FaceInfo records and picks the one that best fits a
 * query. The add functions for files and memory go through add_source, which reads each face of
 * the source with read_face_info and appends it to faces_. A FaceId is a position in that vector,
 * and since no method removes or reorders faces, an id stays good as more are added. query walks
 * the requested families in order and narrows the faces of the first one found by stretch, style
 * and weight, using the rank functions through keep_best.
 */
#include "core/fonts/database.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <limits>

#include "core/error/utf8.h"

namespace quorvanta::core::fonts {
namespace {

// Indexed by GenericFamily in both directions, as is the table of defaults below, so the order
// must match the enumerators.
constexpr std::array<std::string_view, kGenericFamilyCount> kGenericNames = {
    "serif", "sans-serif", "cursive", "fantasy", "monospace"};

// The usual configured families where nothing else was set.
constexpr std::array<std::string_view, kGenericFamilyCount> kDefaultGenerics = {
    "Times New Roman", "Arial", "Comic Sans MS", "Impact", "Courier New"};

std::string utf16be_to_utf8(const FT_Byte* bytes, FT_UInt length) {
  const std::string_view units(reinterpret_cast<const char*>(bytes), length);
  std::string out;
  // An invalid sequence becomes U+FFFD, and an odd last byte is dropped because a unit needs two.
  for (std::size_t i = 0; i + 1 < units.size();) {
    const Utf16Step step = utf16_step(units, i, /*big_endian=*/true);
    out += utf8_encode(step.valid ? step.code_point : U'\uFFFD');
    i += step.length;
  }
  return out;
}

std::string_view windows_language(FT_UShort id) {
  switch (id) {
    case 0x0409: return "en-US";
    case 0x0809: return "en-GB";
    case 0x0407: return "de-DE";
    case 0x040C: return "fr-FR";
    case 0x0410: return "it-IT";
    case 0x0C0A: return "es-ES";
    case 0x0411: return "ja-JP";
    case 0x0412: return "ko-KR";
    case 0x0804: return "zh-CN";
    case 0x0404: return "zh-TW";
    case 0x0419: return "ru-RU";
    // An unlisted id leaves the language unknown; the name itself is still kept.
    default: return "";
  }
}

// Family names of one name id, English first, each name once.
std::vector<FamilyName> family_names(FT_Face face, FT_UShort name_id) {
  std::vector<FamilyName> names;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName entry;
    if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || entry.name_id != name_id) continue;
    FamilyName name;
    if (entry.platform_id == TT_PLATFORM_MICROSOFT || entry.platform_id == TT_PLATFORM_APPLE_UNICODE) {
      name.name = utf16be_to_utf8(entry.string, entry.string_len);
      if (entry.platform_id == TT_PLATFORM_MICROSOFT) {
        name.language = std::string(windows_language(entry.language_id));
      }
    } else if (entry.platform_id == TT_PLATFORM_MACINTOSH && entry.encoding_id == TT_MAC_ID_ROMAN) {
      // Mac Roman: its ASCII half is all a family name needs in practice.
      for (FT_UInt k = 0; k < entry.string_len; ++k) {
        const char32_t c = entry.string[k];
        name.name += utf8_encode(c < 0x80 ? c : U'\uFFFD');
      }
      if (entry.language_id == TT_MAC_LANGID_ENGLISH) name.language = "en";
    } else {
      // Names in other encodings are skipped because nothing here decodes them.
      continue;
    }
    if (name.name.empty()) continue;
    const bool seen = std::any_of(names.begin(), names.end(),
                                  [&](const FamilyName& n) { return n.name == name.name; });
    if (seen) {
      // Keep the name once, with the language of its English entry.
      if (name.language == "en-US") {
        // If a German record gives "Arial" first and an en-US record repeats it, the kept entry
        // becomes en-US and so moves to the front below. A repeat in another language changes
        // nothing.
        for (FamilyName& n : names) {
          if (n.name == name.name) n.language = name.language;
        }
      }
      continue;
    }
    names.push_back(std::move(name));
  }
  // The partition is stable, so names keep the table's order within the English group and within
  // the rest. "en-GB" counts among the rest.
  std::stable_partition(names.begin(), names.end(), [](const FamilyName& n) {
    return n.language == "en-US" || n.language == "en";
  });
  return names;
}

// Only ASCII letters fold, which never changes the length, so names of different byte lengths
// can't match. Accented letters must agree byte for byte.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The faces of `candidates` whose value ranks best under `rank` (lower wins).
template <class Rank>
std::vector<FaceId> keep_best(const std::vector<FaceInfo>& faces, std::vector<FaceId> candidates,
                              Rank rank) {
  // The first pass finds the lowest rank and the second drops every face above it. Ties survive in
  // their old order for the next criterion to decide, and a non-empty list never becomes empty.
  long best = std::numeric_limits<long>::max();
  for (FaceId id : candidates) best = std::min(best, rank(faces[id]));
  std::erase_if(candidates, [&](FaceId id) { return rank(faces[id]) != best; });
  return candidates;
}

long stretch_rank(std::uint16_t wanted, std::uint16_t have) {
  const long diff = static_cast<long>(have) - static_cast<long>(wanted);
  if (diff == 0) return 0;
  // At normal or narrower: narrower first, then wider; wider wants wider first.
  const bool preferred_side = wanted <= kStretchNormal ? diff < 0 : diff > 0;
  // Widths 1 to 9 differ by at most 8, so adding 100 puts the whole other side behind the
  // preferred one. For a wanted 3, width 1 ranks 2 while the nearer width 4 ranks 101.
  return preferred_side ? std::labs(diff) : 100 + std::labs(diff);
}

long style_rank(FontStyle wanted, FontStyle have) {
  // The row is the wanted style, in enumerator order, and the column where the face's style stands
  // is its rank. A wanted Italic takes Oblique before Normal.
  static constexpr FontStyle kOrder[3][3] = {
      {FontStyle::Normal, FontStyle::Oblique, FontStyle::Italic},
      {FontStyle::Italic, FontStyle::Oblique, FontStyle::Normal},
      {FontStyle::Oblique, FontStyle::Italic, FontStyle::Normal}};
  const auto& order = kOrder[static_cast<int>(wanted)];
  for (long i = 0; i < 3; ++i) {
    if (order[i] == have) return i;
  }
  return 3;
}

long weight_rank(std::uint16_t wanted, std::uint16_t have) {
  const long w = wanted;
  const long h = have;
  if (h == w) return 0;
  // A wanted weight from 400 to 500 looks upward as far as 500, then at lighter faces, then at
  // those above 500. For 400, a 500 face ranks 100, a 300 face 1100 and a 700 face 3300.
  if (w >= 400 && w <= 500) {
    if (h > w && h <= 500) return h - w;
    if (h < w) return 1000 + (w - h);
    return 3000 + (h - w);
  }
  // Outside that range the search goes away from the middle first: for 300, a 200 face ranks 100
  // and a 400 face 2100; for 600, a 700 face ranks 100 and a 500 face 2100. Weights of 1 to 1000
  // differ by less than 1000, so the offset keeps the two sides apart.
  if (w < 400) return h < w ? w - h : 2000 + (h - w);
  return h > w ? h - w : 2000 + (w - h);
}

}  // namespace

std::optional<GenericFamily> generic_family_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kGenericNames.size(); ++i) {
    if (name == kGenericNames[i]) return static_cast<GenericFamily>(i);
  }
  return std::nullopt;
}

std::string_view generic_family_name(GenericFamily generic) {
  return kGenericNames[static_cast<std::size_t>(generic)];
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<FaceHandle> open_face(const FaceSource& source) {
  if (const auto* file = std::get_if<std::filesystem::path>(&source.data)) {
    return open_face_file(*file, source.index);
  }
  if (const auto* bytes = std::get_if<FontBytes>(&source.data)) {
    // A null pointer counts as a font that can't be read.
    if (!*bytes) return std::nullopt;
    return open_face_bytes(**bytes, source.index);
  }
  return open_face_bytes(std::get<std::span<const std::uint8_t>>(source.data), source.index);
}

std::optional<FaceInfo> read_face_info(const FaceSource& source) {
  auto handle = open_face(source);
  if (!handle) return std::nullopt;
  FT_Face face = handle->get();
  FaceInfo info;
  info.source = source;
  // The typographic family (name ID 16) groups all weights of a design, where ID 1 may split them
  // into families of their own. ID 1 is read only when ID 16 gives nothing, and FreeType's own
  // name comes last. A face left with no name is still returned, but no query by family name can
  // find it.
  info.families = family_names(face, TT_NAME_ID_TYPOGRAPHIC_FAMILY);
  if (info.families.empty()) info.families = family_names(face, TT_NAME_ID_FONT_FAMILY);
  if (info.families.empty() && face->family_name != nullptr && *face->family_name != '\0') {
    info.families.push_back({face->family_name, ""});
  }
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks a missing OS/2 table with version 0xFFFF.
  if (os2 != nullptr && os2->version != 0xFFFF) {
    std::uint16_t weight = os2->usWeightClass;
    // Weights given on a 1 to 9 scale are brought to hundreds, so 7 becomes 700. Below, 0 counts
    // as 400 and 1200 is cut to 1000.
    if (weight >= 1 && weight <= 9) weight = static_cast<std::uint16_t>(weight * 100);
    info.weight = std::clamp<std::uint16_t>(weight == 0 ? 400 : weight, 1, 1000);
    // A width class outside 1 to 9 leaves the normal width in place.
    if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) info.stretch = os2->usWidthClass;
    // Bit 9 means oblique only from table version 4 on. It is tested before the italic bit, so a
    // face with both set is Oblique.
    if ((os2->fsSelection & (1u << 9)) != 0 && os2->version >= 4) {
      info.style = FontStyle::Oblique;
    } else if ((os2->fsSelection & 1u) != 0) {
      info.style = FontStyle::Italic;
    }
  } else {
    // Without the table only FreeType's bold and italic flags are left to go by: the weight is 700
    // or the default 400, and the stretch stays normal.
    if ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0) info.weight = 700;
    if ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0) info.style = FontStyle::Italic;
  }
  info.monospaced = FT_IS_FIXED_WIDTH(face);
  return info;
}

std::vector<std::string> face_family_names(const FaceSource& source) {
  auto handle = open_face(source);
  if (!handle) return {};
  FT_Face face = handle->get();
  std::vector<std::string> names;
  const auto add = [&](std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  };
  // Unlike read_face_info, this collects both name IDs and FreeType's name instead of stopping at
  // the first that gives one; add drops the repeats.
  for (FT_UShort id : {FT_UShort{TT_NAME_ID_FONT_FAMILY}, FT_UShort{TT_NAME_ID_TYPOGRAPHIC_FAMILY}}) {
    for (FamilyName& n : family_names(face, id)) add(std::move(n.name));
  }
  if (face->family_name != nullptr) add(face->family_name);
  return names;
}

std::size_t font_face_count(std::span<const std::uint8_t> bytes) {
  auto handle = open_face_bytes(bytes, 0);
  if (!handle) return 0;
  return static_cast<std::size_t>(std::max<long>(1, handle->get()->num_faces));
}

FontDatabase::FontDatabase() {
  for (std::size_t i = 0; i < kGenericFamilyCount; ++i) generics_[i] = std::string(kDefaultGenerics[i]);
}

std::size_t FontDatabase::add_source(const FaceSource& first) {
  std::size_t count = 0;
  long faces_in_file = 1;
  for (long index = 0; index < faces_in_file; ++index) {
    FaceSource source = first;
    source.index = static_cast<std::uint32_t>(index);
    // Opening index 0 both tests whether the source can be parsed and tells how many faces it
    // holds, which extends the loop. The index in the argument is therefore ignored.
    if (index == 0) {
      auto handle = open_face(source);
      if (!handle) return 0;
      faces_in_file = std::max<long>(1, handle->get()->num_faces);
    }
    // A face that can't be read is skipped and the rest are still added, so the count may be lower
    // than the number of faces in the file.
    if (auto info = read_face_info(source)) {
      faces_.push_back(std::move(*info));
      ++count;
    }
  }
  return count;
}

std::size_t FontDatabase::add_font_file(const std::filesystem::path& file) {
  return add_source(FaceSource{file, 0});
}

std::size_t FontDatabase::add_font_bytes(FontBytes bytes) {
  return add_source(FaceSource{std::move(bytes), 0});
}

std::size_t FontDatabase::add_static_font_bytes(std::span<const std::uint8_t> bytes) {
  return add_source(FaceSource{bytes, 0});
}

// The description is stored as given, without opening its source, and the new face's position is
// returned as its id.
FaceId FontDatabase::add_face(FaceInfo face) {
  faces_.push_back(std::move(face));
  return static_cast<FaceId>(faces_.size() - 1);
}

void FontDatabase::set_generic_family(GenericFamily generic, std::string family) {
  generics_[static_cast<std::size_t>(generic)] = std::move(family);
}

const std::string& FontDatabase::generic_family(GenericFamily generic) const {
  return generics_[static_cast<std::size_t>(generic)];
}

// An unknown id gives null. The pointer leads into faces_, so adding another face may invalidate
// it; keep the id instead.
const FaceInfo* FontDatabase::face(FaceId id) const {
  return id < faces_.size() ? &faces_[id] : nullptr;
}

std::optional<FaceId> FontDatabase::query(const FaceQuery& query) const {
  for (const FamilyEntry& entry : query.families) {
    const std::string_view name = std::holds_alternative<GenericFamily>(entry)
                                      ? std::string_view(generic_family(std::get<GenericFamily>(entry)))
                                      : std::string_view(std::get<std::string>(entry));
    std::vector<FaceId> candidates;
    for (FaceId id = 0; id < faces_.size(); ++id) {
      const auto& names = faces_[id].families;
      if (std::any_of(names.begin(), names.end(), [&](const FamilyName& n) { return iequal(n.name, name); })) {
        candidates.push_back(id);
      }
    }
    // A family without faces, or a generic whose configured family has none, passes the search on
    // to the next entry.
    if (candidates.empty()) continue;
    // Each step sees only what the step before kept, so stretch outweighs style and style
    // outweighs weight. Asked for bold italic in a family that has only a bold upright and a
    // regular italic of equal width, this picks the regular italic.
    candidates = keep_best(faces_, std::move(candidates),
                           [&](const FaceInfo& f) { return stretch_rank(query.stretch, f.stretch); });
    candidates = keep_best(faces_, std::move(candidates),
                           [&](const FaceInfo& f) { return style_rank(query.style, f.style); });
    candidates = keep_best(faces_, std::move(candidates),
                           [&](const FaceInfo& f) { return weight_rank(query.weight, f.weight); });
    // Faces still tied here are in id order, so the one added first wins.
    return candidates.front();
  }
  return std::nullopt;
}

}  // namespace quorvanta::core::fonts
