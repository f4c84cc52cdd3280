/*
 * Keeps a path list free of duplicates by mapping each path to its index.
 */
#include "desktop/inputs/once_per_path.h"

#include <map>

namespace quorvanta::desktop::inputs {

std::vector<std::size_t> place_once_per_path(std::vector<std::filesystem::path>& listed,
                                             const std::vector<std::filesystem::path>& added) {
  std::map<std::filesystem::path, std::size_t> places;
  for (std::size_t i = 0; i < listed.size(); ++i) places.emplace(listed[i], i);
  std::vector<std::size_t> out;
  out.reserve(added.size());
  for (const std::filesystem::path& path : added) {
    // A new path gets the size before the append, which is its index. With listed [a], adding [b,
    // a, b] answers [1, 0, 1].
    const auto [place, fresh] = places.emplace(path, listed.size());
    if (fresh) listed.push_back(path);
    out.push_back(place->second);
  }
  return out;
}

}  // namespace quorvanta::desktop::inputs
