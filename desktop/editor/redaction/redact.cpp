/*
 * Holds the editing rules of the redaction model: drawing, moving, hit testing, undo, and what is
 * passed on for saving. An edit takes a snapshot, changes the state and commits; the commit
 * records an undo step only if something differs. A pointer gesture runs from press through drag
 * moves to finish, and the drag carries the snapshot from the press, so the whole gesture is one
 * undo step. In the clean variant a list of categories runs parallel to the regions, so adding or
 * removing a region must change both. Positions are in image pixels and are clamped to the image.
 */
#include "desktop/editor/redaction/redact.h"

#include <algorithm>
#include <cmath>

namespace quorvanta::desktop::editor::redact {
namespace {

// Two absent sets are equal; an absent and a present one are not.
bool same_clean(const std::optional<RedactCleanSet>& a, const std::optional<RedactCleanSet>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return *a == *b;
}

double distance_to_segment(RedactPoint p, core::ParamPoint a, core::ParamPoint b) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double length = vx * vx + vy * vy;
  double t = length > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / length : 0;
  // Beyond either end the distance is to that end, and a zero-length segment counts as its start
  // point.
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

}  // namespace

CropRect region_rect(const RedactRegion& region) {
  return CropRect{region.rect.x, region.rect.y, region.rect.width, region.rect.height};
}

void set_region_rect(RedactRegion& region, const CropRect& rect) {
  region.rect = core::ParamRect{rect.x, rect.y, rect.width, rect.height};
}

RedactState redact_state_new(const std::array<bool, kCategoryCount>& enabled, RedactStyle face_style) {
  RedactState state;
  RedactCleanSet clean;
  clean.enabled = enabled;
  clean.face_style = face_style;
  state.clean = std::move(clean);
  return state;
}

// Brush, brush size and typed hex text aren't captured, so undo leaves them as they are.
RedactSnapshot redact_snapshot(const RedactState& state) {
  return RedactSnapshot{state.selected, state.regions, state.clean, state.accepted, state.style, state.color, std::nullopt};
}

// The selection is not compared, so selecting alone adds no undo step.
void redact_commit_history(RedactState& state, RedactSnapshot before) {
  // Region comparison is exact: a NaN never compares equal, so it records.
  if (before.regions == state.regions && before.style == state.style && before.color == state.color &&
      before.accepted == state.accepted && same_clean(before.clean, state.clean)) {
    return;
  }
  // At the depth limit the oldest step is dropped. A new step also clears redo, whose states no
  // longer follow from the current one.
  if (state.undo.size() >= kUndoDepth) state.undo.erase(state.undo.begin());
  state.undo.push_back(std::move(before));
  state.redo.clear();
  ++state.revision;
}

// Leaves the undo and redo lists alone; moving steps between them is up to the caller. Typed hex
// text is dropped, because it may not match the restored colour.
void redact_restore_snapshot(RedactState& state, RedactSnapshot snapshot) {
  state.selected = snapshot.selected;
  state.regions = std::move(snapshot.regions);
  state.style = snapshot.style;
  state.color = snapshot.color;
  state.accepted = std::move(snapshot.accepted);
  state.clean = std::move(snapshot.clean);
  state.hex_text.reset();
  ++state.revision;
}

// Does nothing for an index past the end. The selection isn't adjusted, so a caller must fix it
// when it pointed at or behind the removed region.
void redact_remove_region(RedactState& state, std::size_t index) {
  if (index >= state.regions.size()) return;
  state.regions.erase(state.regions.begin() + static_cast<std::ptrdiff_t>(index));
  if (state.clean && index < state.clean->region_categories.size()) {
    auto& categories = state.clean->region_categories;
    categories.erase(categories.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

// A press that started a box but never moved is a plain click, so its one-pixel box is removed
// again and the commit finds no region change. A brush click keeps its dot.
void redact_finish_drag(RedactState& state) {
  if (!state.drag) return;
  RedactDrag drag = std::move(*state.drag);
  state.drag.reset();
  if (drag.handle == HandleKind::None && !drag.moved && drag.index < state.regions.size() &&
      !state.regions[drag.index].stroke) {
    redact_remove_region(state, drag.index);
    state.selected.reset();
  }
  redact_commit_history(state, std::move(drag.before));
}

// Ends the drag without an undo step: with `restore` the state goes back to the press, otherwise
// the changes made so far stay.
void redact_take_drag(RedactState& state, bool restore) {
  if (!state.drag) return;
  RedactSnapshot before = std::move(state.drag->before);
  state.drag.reset();
  if (restore) {
    redact_restore_snapshot(state, std::move(before));
  } else {
    ++state.revision;
  }
}

void redact_reset(RedactState& state) {
  // An open drag is committed first, so it becomes a step of its own and the reset can be undone
  // separately.
  redact_finish_drag(state);
  RedactSnapshot before = redact_snapshot(state);
  if (state.clean) {
    state.clean->enabled = state.clean->saved_enabled;
    state.clean->face_style = state.clean->saved_face_style;
    // The saved switches and face style must be back before this, because the regions are rebuilt
    // from that set.
    state.regions = redact_clean_rebuild(*state.clean);
  } else {
    state.regions.clear();
  }
  state.selected.reset();
  state.style = RedactStyle::Solid;
  state.color = core::kParamBlack;
  state.brush = false;
  state.brush_size = kDefaultBrushSize;
  state.hex_text.reset();
  redact_commit_history(state, std::move(before));
}

// Grabs an existing region when there is a handle and a valid index; otherwise starts a new box or
// stroke. The snapshot is taken before the region is added, so undo removes it.
void redact_press(RedactState& state, RedactPoint point, std::size_t index, HandleKind handle, ImageSize image) {
  redact_finish_drag(state);
  RedactSnapshot before = redact_snapshot(state);
  const RedactPoint p = redact_clamp_point(point, image);
  if (handle != HandleKind::None && index < state.regions.size()) {
    state.selected = index;
  } else {
    // At the limit the press is ignored and no drag starts, so the moves that follow do nothing.
    if (!redact_can_add_region(state)) return;
    handle = HandleKind::None;
    RedactRegion region;
    if (state.brush) {
      // A brush size of zero stands for the default.
      const double size = state.brush_size == 0 ? kDefaultBrushSize : state.brush_size;
      region.stroke = RedactStroke{{p}, size};
      set_region_rect(region, redact_stroke_bounds(*region.stroke, image));
    } else {
      // The box starts at one pixel and goes through the clamp, as p may lie on the far edge, with
      // x equal to the width.
      set_region_rect(region, crop_rect_clamp(CropRect{p.x, p.y, 1, 1}, image.width, image.height));
    }
    if (state.clean) {
      region.style = RedactStyle::Solid;
      // Pushed together with the region to keep both lists the same length.
      state.clean->region_categories.push_back(kDrawnRegion);
    }
    state.regions.push_back(std::move(region));
    index = state.regions.size() - 1;
    state.selected = index;
  }
  state.drag = RedactDrag{std::move(before), p, index, false, handle};
  ++state.revision;
}

void redact_drag_to(RedactState& state, RedactPoint point, ImageSize image) {
  if (!state.drag) return;
  RedactDrag& drag = *state.drag;
  if (drag.index >= state.regions.size()) return;
  const RedactPoint q = redact_clamp_point(point, image);
  // Once set it stays set, so returning to the press point doesn't turn the drag back into a
  // click.
  if (q != drag.press) drag.moved = true;
  RedactRegion& region = state.regions[drag.index];
  if (drag.handle != HandleKind::None) {
    // Always from the region as it was at the press.
    if (drag.index < drag.before.regions.size()) {
      // The offset counts from the press, so moves don't add up: pressed at x 100, then at 110 and
      // 130, the region shifts by 10, then by 30, not 40.
      region = redact_drag_region(drag.before.regions[drag.index], drag.handle, image, q.x - drag.press.x,
                                  q.y - drag.press.y);
    }
  } else if (!region.stroke) {
    set_region_rect(region, redact_new_rect(drag.press, q, image));
  } else {
    const bool room = redact_can_add_point(state);
    auto& points = region.stroke->points;
    // A repeated position adds no point. At the limit the stroke stops growing, but the drag goes
    // on.
    if (room && (points.empty() || points.back() != q)) points.push_back(q);
    set_region_rect(region, redact_stroke_bounds(*region.stroke, image));
  }
  ++state.revision;
}

// Without a valid selection the span is ignored.
void video_redact_set_span(RedactState& state, core::ParamTimeRange span) {
  RedactSnapshot before = redact_snapshot(state);
  if (state.selected && *state.selected < state.regions.size()) {
    state.regions[*state.selected].time_range = span;
  }
  redact_commit_history(state, std::move(before));
}

std::size_t redact_stroke_point_count(const RedactState& state) {
  std::size_t points = 0;
  for (const RedactRegion& region : state.regions) {
    if (region.stroke) points += region.stroke->points.size();
  }
  return points;
}

// Both the region count and the sum of regions and stroke points are limited. A brush press adds
// two to that sum: the region and its first point.
bool redact_can_add_region(const RedactState& state) {
  return state.regions.size() < kMaxRegions &&
         state.regions.size() + redact_stroke_point_count(state) < kMaxRegionsAndPoints;
}

bool redact_can_add_point(const RedactState& state) {
  return state.regions.size() + redact_stroke_point_count(state) <= kMaxRegionsAndPoints;
}

// The far edges are included: at width 800, x 805 becomes 800, not 799.
RedactPoint redact_clamp_point(RedactPoint point, ImageSize image) {
  return RedactPoint{std::clamp(point.x, 0.0, static_cast<double>(image.width)),
                     std::clamp(point.y, 0.0, static_cast<double>(image.height))};
}

bool redact_region_contains(const RedactRegion& region, RedactPoint p) {
  const core::ParamRect& r = region.rect;
  // Edges count as inside. The negated form makes a NaN coordinate count as outside.
  if (!(p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height)) return false;
  if (!region.stroke) return true;
  const auto& points = region.stroke->points;
  if (points.empty()) return false;
  const double reach = region.stroke->width / 2;
  // Tested apart from the segments, because a stroke of one point has none.
  if (std::hypot(p.x - points.front().x, p.y - points.front().y) <= reach) return true;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (distance_to_segment(p, points[i - 1], points[i]) <= reach) return true;
  }
  return false;
}

std::optional<std::size_t> redact_region_at(const RedactState& state, RedactPoint point) {
  // Searches from the end, so where regions overlap the one added last is found.
  for (std::size_t i = state.regions.size(); i-- > 0;) {
    if (redact_region_contains(state.regions[i], point)) return i;
  }
  return std::nullopt;
}

CropRect redact_new_rect(RedactPoint press, RedactPoint current, ImageSize image) {
  const RedactPoint p = redact_clamp_point(press, image);
  const RedactPoint q = redact_clamp_point(current, image);
  // From the right or bottom edge the rectangle grows back into the image.
  const bool right = p.x < image.width && q.x >= p.x;
  const bool below = p.y < image.height && q.y >= p.y;
  // The handle follows the pointer's direction from the press. From (100,100) to (60,130) it is
  // BottomLeft, dragged by -40 and 30 from an empty rectangle.
  const HandleKind handle = right ? (below ? HandleKind::BottomRight : HandleKind::TopRight)
                                  : (below ? HandleKind::BottomLeft : HandleKind::TopLeft);
  return crop_rect_drag(CropRect{p.x, p.y, 0, 0}, handle, false, false, image.width, image.height, q.x - p.x,
                        q.y - p.y, 1);
}

// Encloses the points grown by half the brush width, clipped to the image. Points (10,10) and
// (50,10) at width 20 in a 100 by 100 image give a 60 by 20 box at the origin.
CropRect redact_stroke_bounds(const RedactStroke& stroke, ImageSize image) {
  if (stroke.points.empty()) return crop_rect_clamp(CropRect{0, 0, 1, 1}, image.width, image.height);
  double left = stroke.points.front().x, right = left;
  double top = stroke.points.front().y, bottom = top;
  for (const core::ParamPoint& p : stroke.points) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  const double half = stroke.width / 2;
  left = std::max(left - half, 0.0);
  top = std::max(top - half, 0.0);
  right = std::min(right + half, static_cast<double>(image.width));
  bottom = std::min(bottom + half, static_cast<double>(image.height));
  return crop_rect_clamp(CropRect{left, top, std::max(right - left, 1.0), std::max(bottom - top, 1.0)}, image.width,
                         image.height);
}

RedactRegion redact_drag_region(const RedactRegion& region, HandleKind handle, ImageSize image, double dx,
                                double dy) {
  const CropRect old_rect = region_rect(region);
  const CropRect moved = crop_rect_drag(old_rect, handle, false, false, image.width, image.height, dx, dy, 1);
  RedactRegion result = region;
  if (!result.stroke) {
    set_region_rect(result, moved);
    return result;
  }
  // A stroke is never scaled: it follows the rectangle's origin.
  const double ox = moved.x - old_rect.x, oy = moved.y - old_rect.y;
  for (core::ParamPoint& p : result.stroke->points) {
    p.x += ox;
    p.y += oy;
  }
  // Taken from the shifted points, not from `moved`, whose size may have changed while the
  // stroke's did not.
  set_region_rect(result, redact_stroke_bounds(*result.stroke, image));
  return result;
}

// The plain editor needs at least one region, while the clean variant may save with none but not
// during a scan. Unfinished hex text blocks saving only while the style is Solid, which is when
// the colour counts.
bool redact_can_save(const RedactState& state) {
  if (state.drag) return false;
  if (!state.clean && state.regions.empty()) return false;
  if (state.clean && state.scanning) return false;
  if (state.style == RedactStyle::Solid && state.hex_text) return parse_hex_color(*state.hex_text).has_value();
  return true;
}

std::string_view redact_style_word(RedactStyle style) {
  switch (style) {
    case RedactStyle::Solid: return "solid";
    case RedactStyle::Pixelate: return "pixelate";
    case RedactStyle::Blur: return "blur";
  }
  return "solid";
}

// Regions are passed whole, so a style of their own travels with them, while "mode" carries the
// editor's style.
core::ParamMap redact_operation_params(const RedactState& state) {
  core::ParamMap params;
  params.emplace("regions", core::ParamValue::of_regions(state.regions));
  params.emplace("mode", core::ParamValue::of_choice(std::string(redact_style_word(state.style))));
  params.emplace("color", core::ParamValue::of_color(state.color));
  params.emplace("format", core::ParamValue::of_choice("png"));
  // The strength faces are blurred with.
  if (state.clean) params.emplace("blur", core::ParamValue::of_float(60.0));
  return params;
}

// Drops at most one "#" and needs exactly six digits of either case: "#1aFf00" gives 26, 255, 0,
// while "##112233" fails on its length.
std::optional<core::ParamColor> parse_hex_color(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<std::uint8_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return core::ParamColor{channels[0], channels[1], channels[2]};
}

}  // namespace quorvanta::desktop::editor::redact
