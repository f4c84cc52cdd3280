/*
 * Lists the faces fontconfig knows, reads the details of each and gathers them in a database
 * shared by the process. Listing loads its own configuration and destroys it before returning, so
 * paths are copied into strings first. A face whose details cannot be read is skipped and not
 * counted.
 */
#include "core/fonts/system.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorvanta::core::fonts {

std::vector<FaceSource> fontconfig_face_sources() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return {};
  std::vector<std::pair<std::string, int>> files;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  // The empty pattern matches every font. If either allocation failed the list stays empty, and
  // the cleanup below still runs.
  FcFontSet* set = pattern != nullptr && objects != nullptr ? FcFontList(config, pattern, objects) : nullptr;
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* file = nullptr;
      int index = 0;
      // The string belongs to the pattern: it must not be freed here, and it dies with the font
      // set.
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
      if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      // The bits above the low 16 hold the instance number: 0x20001 is instance 2 of face 1 and is
      // skipped, while plain 1 is kept.
      if (index < 0 || (index >> 16) != 0) continue;  // a named instance of a variable font
      files.emplace_back(reinterpret_cast<const char*>(file), index);
    }
    FcFontSetDestroy(set);
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  FcConfigDestroy(config);

  // Pairs order by path, then index; unique removes only neighbouring duplicates, so it depends on
  // this sort.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::vector<FaceSource> sources;
  sources.reserve(files.size());
  for (const auto& [file, index] : files) {
    sources.push_back(FaceSource{std::filesystem::path(file), static_cast<std::uint32_t>(index)});
  }
  return sources;
}

std::size_t add_fontconfig_fonts(FontDatabase& database) {
  std::size_t added = 0;
  for (const FaceSource& source : fontconfig_face_sources()) {
    if (auto info = read_face_info(source)) {
      database.add_face(std::move(*info));
      ++added;
    }
  }
  return added;
}

const FontDatabase& system_font_database() {
  static std::once_flag once;
  static FontDatabase database;
  std::call_once(once, [] { add_fontconfig_fonts(database); });
  return database;
}

}  // namespace quorvanta::core::fonts
