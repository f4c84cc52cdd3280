// The font database: the faces a text layout may use, each with its family
// names, weight, stretch, style, a monospaced flag and where its data lies (a
// file and face index, or bytes in memory), plus one configured family name
// for each generic family.
//
// A database is filled once (from fontconfig, from files, from memory) and
// only read afterwards; reading is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/fonts/face.h"

namespace quorvanta::core::fonts {

enum class GenericFamily : std::uint8_t { Serif, SansSerif, Cursive, Fantasy, Monospace };
inline constexpr std::size_t kGenericFamilyCount = 5;

// "serif", "sans-serif", "cursive", "fantasy", "monospace"; nothing for any
// other name (compared as written, lower case).
std::optional<GenericFamily> generic_family_from_name(std::string_view name);
std::string_view generic_family_name(GenericFamily generic);

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };

// Widths as in the OS/2 table: 1 ultra-condensed … 5 normal … 9 ultra-expanded.
inline constexpr std::uint16_t kStretchNormal = 5;

struct FamilyName {
  std::string name;
  std::string language;  // BCP 47 where known ("en-US"), else ""
};

// Bytes in memory that the database keeps alive.
using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct FaceSource {
  std::variant<std::filesystem::path, FontBytes, std::span<const std::uint8_t>> data;
  std::uint32_t index = 0;  // the face's index in a collection
};

struct FaceInfo {
  std::vector<FamilyName> families;  // the font's own order: English first
  std::uint16_t weight = 400;
  std::uint16_t stretch = kStretchNormal;
  FontStyle style = FontStyle::Normal;
  bool monospaced = false;
  FaceSource source;
};

using FaceId = std::uint32_t;

// One family entry of a query: a family name or a generic family.
using FamilyEntry = std::variant<std::string, GenericFamily>;

struct FaceQuery {
  std::vector<FamilyEntry> families;
  std::uint16_t weight = 400;
  std::uint16_t stretch = kStretchNormal;
  FontStyle style = FontStyle::Normal;
};

// Opens a face's data with FreeType; nothing when it cannot be read or parsed.
std::optional<FaceHandle> open_face(const FaceSource& source);

// What a face's own tables say of it, or nothing when it cannot be parsed.
std::optional<FaceInfo> read_face_info(const FaceSource& source);

// Every family name a face carries: name IDs 1 and 16 in every language, each
// once; nothing when it cannot be parsed.
std::vector<std::string> face_family_names(const FaceSource& source);

// How many faces a font in memory holds (a collection holds several); 0 when
// FreeType cannot parse it.
std::size_t font_face_count(std::span<const std::uint8_t> bytes);

class FontDatabase {
 public:
  FontDatabase();

  // Adds every face of a font file (all faces of a collection). Returns how
  // many were added; a file FreeType cannot parse adds none.
  std::size_t add_font_file(const std::filesystem::path& file);
  // The same for a font in memory.
  std::size_t add_font_bytes(FontBytes bytes);
  // The same for static bytes that outlive the database (the embedded fonts).
  std::size_t add_static_font_bytes(std::span<const std::uint8_t> bytes);
  // Adds a face as described.
  FaceId add_face(FaceInfo face);

  void set_generic_family(GenericFamily generic, std::string family);
  const std::string& generic_family(GenericFamily generic) const;

  const std::vector<FaceInfo>& faces() const { return faces_; }
  const FaceInfo* face(FaceId id) const;

  // The first family of the list that has faces wins (a generic is looked up
  // under its configured family name, names compare without ASCII case);
  // among its faces the closest stretch, then style, then weight, in the
  // manner of CSS font matching.
  std::optional<FaceId> query(const FaceQuery& query) const;

 private:
  std::size_t add_source(const FaceSource& first);
  std::vector<FaceInfo> faces_;
  std::array<std::string, kGenericFamilyCount> generics_;
};

// ASCII lower-casing, as family names are compared.
std::string ascii_lower(std::string_view text);

}  // namespace quorvanta::core::fonts
