// The colour search's results: one found colour (its share of the counted
// pixels and its sRGB bytes) and the outcome of one search, Ready with its
// colours (possibly none) or Failed with the sentence to show. Shared by the
// colours editor and the add-background editor. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quorvanta::desktop::editor {

struct PaletteColor {
  float share = 0;  // 0 to 1
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const PaletteColor&) const = default;
};

struct ColorsReady {
  std::vector<PaletteColor> colors;
  bool operator==(const ColorsReady&) const = default;
};
struct ColorsFailed {
  std::string text;
  bool operator==(const ColorsFailed&) const = default;
};
using ColorsResult = std::variant<ColorsReady, ColorsFailed>;

}  // namespace quorvanta::desktop::editor
