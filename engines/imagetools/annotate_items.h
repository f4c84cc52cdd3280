// Annotation items: the JSON grammar of `tool.image.annotate`'s `annotations`
// parameter, read into the ordered list of items the renderer draws, every
// item checked against the size of the photo it is drawn on; and the tool's
// working-set estimate.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/json/json_tree.h"
#include "core/params/param_spec.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::size_t kAnnotationJsonLimit = 524288;
inline constexpr std::size_t kMaxAnnotations = 200;
inline constexpr std::size_t kMaxTextCharacters = 1000;
inline constexpr std::size_t kMaxTotalTextCharacters = 20000;

// Straight (not premultiplied) 8-bit channels.
struct AnnotationColor {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const AnnotationColor&) const = default;
};

struct AnnotationPoint {
  double x = 0, y = 0;
  bool operator==(const AnnotationPoint&) const = default;
};

struct AnnotationRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AnnotationRect&) const = default;
};

struct LineAnnotation {
  AnnotationPoint from, to;
  AnnotationColor color;
  double width = 0;
  bool arrow = false;
  bool operator==(const LineAnnotation&) const = default;
};

struct ShapeAnnotation {
  AnnotationRect rect;
  AnnotationColor color;  // stroke
  double width = 0;
  std::optional<AnnotationColor> fill;
  double radius = 0;  // rectangles only
  bool ellipse = false;
  bool operator==(const ShapeAnnotation&) const = default;
};

struct HighlightAnnotation {
  AnnotationRect rect;
  AnnotationColor color;
  bool operator==(const HighlightAnnotation&) const = default;
};

struct TextAnnotation {
  AnnotationPoint at;  // top-left of the text block
  std::string text;    // line breaks normalised to line feeds
  AnnotationColor color;
  double size = 0;
  std::optional<AnnotationColor> background;
  bool operator==(const TextAnnotation&) const = default;
};

struct NumberAnnotation {
  AnnotationPoint at;  // centre of the marker
  std::uint32_t number = 0;
  AnnotationColor color;
  double size = 0;  // diameter
  bool operator==(const NumberAnnotation&) const = default;
};

struct MagnifierAnnotation {
  AnnotationRect source;  // inside the photo
  AnnotationPoint at;     // centre of the disc
  double radius = 0;
  double magnification = 0;
  AnnotationColor color;  // ring
  double width = 0;       // ring width
  bool operator==(const MagnifierAnnotation&) const = default;
};

using Annotation = std::variant<LineAnnotation, ShapeAnnotation, HighlightAnnotation, TextAnnotation,
                                NumberAnnotation, MagnifierAnnotation>;

// The items of `annotations` in drawing order; the first fault is a parameter
// error ("edit image", "{key path}: {message}") at `path`.
core::Result<std::vector<Annotation>> parse_annotations(const core::ParamMap& params, std::uint32_t width,
                                                        std::uint32_t height, const std::filesystem::path& path);

// One element of the array; `characters` is the running count of text
// characters of the whole array.
core::Result<Annotation> parse_annotation_item(const core::JsonValue& value, std::size_t index, std::uint32_t width,
                                               std::uint32_t height, std::size_t& characters,
                                               const std::filesystem::path& path);

struct AnnotateEstimate {
  std::uint32_t width = 0, height = 0;  // output, RGBA8
  std::uint64_t bytes = 0;
};

// The run's working set on a width × height photo decoded in `layout`: the
// pixmaps, the text, the largest magnifier and a fixed allowance for the
// renderer. The parse errors above are returned as they are.
core::Result<AnnotateEstimate> annotate_estimate_working_set(std::uint32_t width, std::uint32_t height,
                                                             core::PixelLayout layout, const core::ParamMap& params,
                                                             const std::filesystem::path& path);

}  // namespace quorvanta::engines::imagetools
