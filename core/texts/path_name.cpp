/*
 * Picks the part of a path that a message can show, working on the native bytes and decoding to
 * UTF-8 only at the end.
 */
#include "core/texts/path_name.h"

#include <string_view>

#include "core/error/utf8.h"
#include "core/error/visible_path.h"

namespace quorvanta::core {

std::optional<std::string> path_display_name(const std::filesystem::path& path) {
  std::string_view rest = path.native();
  // Skip trailing separators and "." components, as a component walk would.
  while (!rest.empty()) {
    if (rest.back() == '/') {
      rest.remove_suffix(1);
    } else if (rest == "." || rest.ends_with("/.")) {
      // Only the dot goes; a later pass takes the slash before it: "a/./" becomes "a/.", "a/",
      // then "a".
      rest.remove_suffix(1);
    } else {
      break;
    }
  }
  const std::size_t slash = rest.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (last.empty() || last == "..") return std::nullopt;
  return utf8_lossy(last);
}

std::string path_display_name_or_path(const std::filesystem::path& path) {
  if (std::optional<std::string> name = path_display_name(path)) return std::move(*name);
  return utf8_lossy(path.native());
}

std::optional<std::string> user_file_name(const std::filesystem::path& path) {
  for (const std::filesystem::path& part : path) {
    // Tests the folders as well as the last component, since a working folder above the file also
    // hides its name.
    if (part.native().starts_with(kPrivateEntryPrefix)) return std::nullopt;
  }
  return path_display_name(path);
}

}  // namespace quorvanta::core
