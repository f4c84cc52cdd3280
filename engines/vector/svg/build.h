// Building the render model from a parsed SVG document.
//
// The builder follows the document's references (use, symbol, nested svg,
// gradients and patterns with their href chains, clip paths, masks, filters,
// markers), resolves the full cascade of presentation properties (attributes,
// style sheets by specificity, inline style, !important, inheritance) and
// converts shapes and arcs into path verbs. Images are asked of the caller's
// callbacks, fonts of its font callback; nothing is ever loaded from outside.
//
// It runs on documents that passed the preflight, and still bounds every
// reference chain it follows by the document's node count, skips references
// that lead back into themselves and stops at an item limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/fonts/database.h"
#include "engines/vector/svg/document.h"
#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg {

inline constexpr std::string_view kTreeBuildPrefix = "Cannot parse SVG: ";

// What a text span asks of the font callback.
struct FontRequest {
  std::vector<std::string> families;  // as listed, generic names included
  std::uint16_t weight = 400;
  std::uint16_t stretch = core::fonts::kStretchNormal;  // 1 (ultra-condensed) to 9
  core::fonts::FontStyle style = core::fonts::FontStyle::Normal;
  float size = 16;
};

// An image the caller's callback hands over, with its own size in pixels
// (used when the element gives no width or height).
struct LoadedImage {
  ImageContent content;
  float width = 0;
  float height = 0;
};

using ImageCallback = std::function<std::optional<LoadedImage>(std::string_view href)>;
// Answers a face identifier, or nothing when no face fits.
using FontCallback = std::function<std::optional<std::uint32_t>(const FontRequest&)>;

struct TreeBuildOptions {
  std::string default_font_family = "Times New Roman";
  float default_font_size = 12;
  // References that are not data: URLs, and data: URLs. Without a callback
  // the image is left out.
  ImageCallback external_image;
  ImageCallback data_image;
  FontCallback font;
  // Where the faces the font callback answers are found. With it, texts are
  // laid out (glyph runs and the outlines that draw them); without it they
  // keep their chunks only.
  const core::fonts::FontDatabase* font_database = nullptr;
  SvgJobCheck job_check;
  // Groups, paths, images and texts the build may create at most.
  std::uint64_t item_limit = 4'000'000;
};

// The model of the document. Failures are DecodeFailed with the detail
// "Cannot parse SVG: " and the builder's description; an error of the job
// check is returned unchanged.
core::Result<Tree> build_render_tree(const SvgDocument& document,
                                     const std::filesystem::path& path,
                                     const TreeBuildOptions& options);

// Whether a text node is anywhere in the tree, resources and embedded trees
// included.
bool tree_contains_text(const Tree& tree);

}  // namespace quorvanta::vector::svg
