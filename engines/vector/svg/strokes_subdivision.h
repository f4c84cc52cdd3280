// What a stroke costs the renderer before it is drawn: the path data, the
// dashes and the curve pieces the dasher makes while it measures, and the
// quadratic pieces of the outline on both sides of every curve. The two
// counters follow cairo-style subdivision (flatness for the dasher, offset
// quadratics for the stroker) and stop as soon as their limit is passed;
// every byte sum saturates. Pure functions with explicit work stacks; safe
// on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/error/result.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg {

inline constexpr std::string_view kStrokeOutlinesText = "SVG stroke outlines exceed allocation budget";
inline constexpr std::string_view kStrokeDashesText = "SVG stroke dashes exceed allocation budget";
inline constexpr std::string_view kStrokeDashLimitText = "SVG stroke dashes exceed the renderer limit of 1,000,000";
inline constexpr std::string_view kStrokeDashShapeText = "SVG stroke dashes cannot be represented by the renderer";

// Bytes per unit of the estimate.
inline constexpr std::uint64_t kMeasurePieceBytes = 48;
inline constexpr std::uint64_t kOutlinePieceBytes = 288;
inline constexpr std::uint64_t kContourBytes = 1'024;
inline constexpr std::uint64_t kDashBytes = 2'048;
inline constexpr std::uint64_t kDashEntryBytes = 8;
inline constexpr double kMaxDashCount = 1'000'000;
inline constexpr std::uint64_t kMaxOutlinePieces = 1'000'000;

struct StrokeEstimate {
  std::uint64_t bytes = 0;
  bool dashed = false;
  bool operator==(const StrokeEstimate&) const = default;
};

// The larger of the lengths of (a, b) and (c, d) when both are finite and
// the larger is positive; else 1.
double stroke_resolution_scale(const Transform& transform);

// Pieces the dasher flattens a quadratic (3 points) or cubic (4 points) into
// at scale `scale`; nothing once the count passes `limit`.
std::optional<std::uint64_t> stroke_curve_subdivisions(std::span<const Point> curve, std::uint64_t limit,
                                                       double scale);

// Quadratic pieces the stroker approximates both offsets of a quadratic or
// cubic with, for a stroke of `width` at scale `scale` (at least 8); nothing
// once the count passes `limit`.
std::optional<std::uint64_t> stroke_path_subdivisions(std::span<const Point> curve, std::uint64_t limit,
                                                      double scale, float width);

struct OffsetRay {
  Point point;    // on the offset curve
  Point tangent;  // the curve's direction there, of length `radius`
};

// The point at distance `radius` from the curve at `t` on the side `side`
// (+1 or -1) and the tangent there; nothing when the tangent vanishes or a
// value is not finite.
std::optional<OffsetRay> stroke_offset_ray(std::span<const Point> curve, float t, float radius, int side);

// The bytes drawing `path`'s stroke needs under `transform` (user units to
// pixels), or LimitsExceeded when they pass `budget`. A path without a stroke
// costs nothing.
core::Result<StrokeEstimate> estimate_stroke_memory(const Path& path, const Transform& transform,
                                                    const std::filesystem::path& input_path, std::uint64_t budget);

}  // namespace quorvanta::vector::svg
