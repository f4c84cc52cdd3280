/*
 * Does the arithmetic of the crop canvas and the reading and writing of sizes and media times. It
 * keeps no state, so each result depends on the arguments alone. Crop rectangles are in image
 * pixels, and a ViewTransform's scale and offset take them to the screen. canvas_handle_hit works
 * on the screen and names a handle, whose number crop_rect_drag then uses as a table index. The
 * functions that resize or move a crop finish in crop_rect_clamp, and fractions survive until
 * crop_rect_to_params and crop_rect_size_texts round them.
 */
#include "desktop/editor/canvas/editor_kit.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvanta::desktop::editor {
namespace {

// Handle positions in halves of the width and height, clockwise from the top middle: 0 is top, 1
// top right, 7 top left, and 8 the centre. The order must match HandleKind, since
// canvas_handle_hit casts these indexes to it.
constexpr std::array<int, 9> kFx = {1, 2, 2, 2, 1, 0, 0, 0, 1};
constexpr std::array<int, 9> kFy = {0, 0, 1, 2, 2, 2, 1, 0, 1};
// The reaches and the small side are screen distances, so handles are equally easy to grab at any
// zoom.
constexpr double kHandleReach = 12;
constexpr double kBandReach = 6;
constexpr double kSmallSide = 48;

double whole(double v) { return std::round(v); }  // halves away from zero

// The saturating whole number of a double; NaN gives 0.
std::int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63, because the largest int64 has no exact double. Casting a double outside the
  // range is undefined, so both ends are caught first.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::uint64_t saturating_u64(double v) {
  // Written as a negation so that NaN, which fails every comparison, gives 0 along with zero and
  // negatives.
  if (!(v > 0)) return 0;
  if (v >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::uint32_t saturating_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Rounds before clamping, so the result is whole and still inside the image. In an image 100 wide,
// x 99.6 with width 0.4 rounds to 100 and 0, then clamps to 99 and 1.
CropRect rounded_clamped(const CropRect& r, std::uint32_t w, std::uint32_t h) {
  return crop_rect_clamp(CropRect{whole(r.x), whole(r.y), whole(r.width), whole(r.height)}, w, h);
}

struct ScreenPoint {
  float x = 0, y = 0;
};

// The handle must be 0 to 8. For x 100, width 200 and handle 2, u is 300; a scale of 0.5 and an
// offset of 10 put it at 160 on the screen.
ScreenPoint handle_screen_point(const CropRect& rect, const ViewTransform& view, std::uint8_t handle) {
  const double u = rect.x + rect.width * kFx[handle] / 2.0;
  const double v = rect.y + rect.height * kFy[handle] / 2.0;
  return {static_cast<float>(u * view.scale + view.offset_x), static_cast<float>(v * view.scale + view.offset_y)};
}

// The nearest of the handles within reach on both axes, the earlier on a tie.
std::optional<std::uint8_t> nearest_within_reach(const CropRect& rect, const ViewTransform& view, float px,
                                                 float py, std::initializer_list<std::uint8_t> order) {
  std::optional<std::uint8_t> best;
  for (const std::uint8_t h : order) {
    const ScreenPoint p = handle_screen_point(rect, view, h);
    if (std::abs(static_cast<double>(px) - p.x) > kHandleReach || std::abs(static_cast<double>(py) - p.y) > kHandleReach) {
      continue;
    }
    if (!best || compare_sample_distance(px, py, rect, view, h, *best) < 0) best = h;
  }
  return best;
}

std::optional<double> parse_decimal(std::string_view text) {
  // std::from_chars does not accept a leading plus, so one is dropped here; a second is refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be used up, and "inf" or "nan", which from_chars reads, are refused. An
  // exponent passes: "1e3" is 1000.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool is_whole_text(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view aspect_preset_text(AspectPreset preset) {
  // Presets 5 and 6 share "custom"; crop_rect_to_params adds their ratio so they can be told
  // apart. Numbers past the table read as "free".
  static constexpr std::string_view kTexts[] = {"free", "original", "square", "wide", "tall", "custom", "custom"};
  return preset < 7 ? kTexts[preset] : kTexts[0];
}

// No value means the shape is free, which covers preset 0 and unknown numbers.
std::optional<double> aspect_preset_ratio(AspectPreset preset, ImageSize image) {
  switch (preset) {
    case 1: return static_cast<double>(image.width) / image.height;
    case 2: return 1.0;
    case 3: return 16.0 / 9.0;
    case 4: return 9.0 / 16.0;
    case 5: return 4.0 / 3.0;
    case 6: return 3.0 / 4.0;
    default: return std::nullopt;
  }
}

// Fits the content with a margin of 24 on each side and centres it. Content of 1000 by 500 in a
// viewport of 848 by 648 gives 0.8 and 1.2; the smaller wins, and the offsets are 24 and 124.
ViewTransform canvas_fit_zoom(std::uint32_t content_width, std::uint32_t content_height, float viewport_width,
                              float viewport_height) {
  const double w = std::max<std::uint32_t>(content_width, 1);
  const double h = std::max<std::uint32_t>(content_height, 1);
  const double sx = std::max(static_cast<double>(viewport_width) - 48, 1.0) / w;
  const double sy = std::max(static_cast<double>(viewport_height) - 48, 1.0) / h;
  // If one axis is NaN the other decides, since a comparison with NaN is false.
  const double scale = (std::isnan(sy) || sx < sy) ? sx : sy;
  return ViewTransform{scale, (viewport_width - content_width * scale) / 2, (viewport_height - content_height * scale) / 2};
}

ViewTransform canvas_zoom_at(const ViewTransform& current, double factor, float point_x, float point_y,
                             double fit_scale) {
  const double low = fit_scale / 16;
  // For a fit scale of 0.5 the zoom runs from 0.03125 to 64.
  const double high = std::max(fit_scale, 1.0) * 64;
  const double scale = std::min(std::max(factor * current.scale, low), high);
  // Keeps the content under the pointer in place. From scale 1 and offset 0, doubling at point 100
  // gives offset -100. It uses the limited scale, not the factor, so zooming at a limit does not
  // shift the view. The current scale must not be 0.
  const auto keep = [&](double point, double offset) { return point - scale * ((point - offset) / current.scale); };
  return ViewTransform{scale, keep(point_x, current.offset_x), keep(point_y, current.offset_y)};
}

CropRect crop_rect_clamp(const CropRect& rect, std::uint32_t image_width, std::uint32_t image_height) {
  const double iw = image_width, ih = image_height;
  // Size is settled first because the room for the position depends on it. A rectangle that sticks
  // out is moved, not cut: x 90 with width 30 in an image 100 wide becomes x 70.
  const double w = std::clamp(rect.width, 1.0, std::max(iw, 1.0));
  const double h = std::clamp(rect.height, 1.0, std::max(ih, 1.0));
  return CropRect{std::min(std::max(rect.x, 0.0), iw - w), std::min(std::max(rect.y, 0.0), ih - h), w, h};
}

CropRect crop_rect_offset(const CropRect& rect, double dx, double dy, std::uint32_t image_width,
                          std::uint32_t image_height) {
  return crop_rect_clamp(CropRect{rect.x + dx, rect.y + dy, rect.width, rect.height}, image_width, image_height);
}

// Gives the rectangle a new size around its old centre. With a lock the height follows from width
// and ratio, and the height argument is ignored.
CropRect crop_rect_constrain(const CropRect& rect, bool lock, std::uint32_t image_width, std::uint32_t image_height,
                             double width, double height, double ratio) {
  const double iw = image_width, ih = image_height;
  double w = 0, h = 0;
  if (lock) {
    // The limits are the extreme shapes the image can hold with a side of one pixel: 1/300 to 400
    // for an image of 400 by 300.
    ratio = std::clamp(ratio, 1.0 / ih, iw);
    // A width of at least the ratio keeps the derived height from falling below 1.
    w = std::max(width, std::max(ratio, 1.0));
    h = w / ratio;
  } else {
    w = std::max(width, 1.0);
    h = std::max(height, 1.0);
  }
  double nw = 0, nh = 0;
  if (lock) {
    // Both sides shrink together so the ratio holds.
    const double qx = iw / w, qy = ih / h;
    // Capped at 1, so it only shrinks. A width of 600 at ratio 2 in a 400 by 300 image starts as
    // 600 by 300 and becomes 400 by 200.
    const double k = std::min(std::isnan(qy) ? qx : std::min(qx, qy), 1.0);
    nw = std::max(w * k, 1.0);
    nh = std::max(h * k, 1.0);
  } else {
    // A free size keeps the side the user did not touch: each side is
    // limited by the image on its own.
    nw = std::clamp(w, 1.0, std::max(iw, 1.0));
    nh = std::clamp(h, 1.0, std::max(ih, 1.0));
  }
  return crop_rect_clamp(CropRect{rect.x + (rect.width - nw) / 2, rect.y + (rect.height - nh) / 2, nw, nh},
                         image_width, image_height);
}

// dx and dy are in image pixels and count from the rectangle passed in. The size is worked out
// first, then limited by the room around the point that stays fixed, and the position is rebuilt
// from that point.
CropRect crop_rect_drag(const CropRect& rect, HandleKind handle, bool lock, bool symmetric, std::uint32_t image_width,
                        std::uint32_t image_height, double dx, double dy, double ratio) {
  if (handle == HandleKind::Move) return crop_rect_offset(rect, dx, dy, image_width, image_height);
  const auto index = static_cast<std::uint8_t>(handle);
  if (index > 7) return rect;
  // The direction in which each handle grows the rectangle. Top has -1 in y, so dragging it up,
  // with a negative dy, adds height.
  static constexpr std::array<int, 8> kSx = {0, 1, 1, 1, 0, -1, -1, -1};
  static constexpr std::array<int, 8> kSy = {-1, -1, 0, 1, 1, 1, 0, -1};
  const double sx = kSx[index], sy = kSy[index];
  // A symmetric drag moves the opposite side as well, so the size changes by twice the movement.
  const double m = symmetric ? 2 : 1;
  double w = std::max(rect.width + dx * sx * m, 1.0);
  double h = std::max(rect.height + dy * sy * m, 1.0);
  if (lock) {
    // Picks the side that leads under a lock. Top and bottom handles always lead with height; a
    // corner compares both movements as heights. At ratio 2, dx 30 counts as 15, so dy 20 leads.
    if (sx == 0 || (sy != 0 && std::abs(dy * sy * m) > std::abs(dx * sx * m / ratio))) {
      w = ratio * h;
    } else {
      h = w / ratio;
    }
  }
  // The fixed point as a fraction of the side: the edge opposite the handle, or the middle for a
  // symmetric drag or an axis the handle does not move.
  const auto anchor_of = [symmetric](double s) { return symmetric ? 0.5 : s < 0 ? 1.0 : s == 0 ? 0.5 : 0.0; };
  const double ax = anchor_of(sx), ay = anchor_of(sy);
  const double iw = image_width, ih = image_height;
  const double anchor_x = rect.x + rect.width * ax, anchor_y = rect.y + rect.height * ay;
  const auto room = [](double a, double anchor, double extent) {
    // The largest size that stays in the image with the anchor fixed. Around a middle it is twice
    // the nearer distance: anchor 30 in 100 gives 60.
    const double r = a == 0 ? extent - anchor : a == 1 ? anchor : 2 * std::min(anchor, extent - anchor);
    return std::max(r, 1.0);
  };
  const double room_x = room(ax, anchor_x, iw), room_y = room(ay, anchor_y, ih);
  if (lock) {
    ratio = std::clamp(ratio, 1.0 / room_y, room_x);
    w = std::max(w, std::max(ratio, 1.0));
    // Shrinks both sides together to fit the room. With 300 by 100 of room, ratio 2 and width 260,
    // the result is 200 by 100.
    const double j = std::min({room_y * ratio / w, room_x / w, 1.0});
    w *= j;
    h = w / ratio;
  }
  const double fw = std::min(room_x, std::max(w, 1.0));
  const double fh = std::min(room_y, std::max(h, 1.0));
  return crop_rect_clamp(CropRect{anchor_x - ax * fw, anchor_y - ay * fh, fw, fh}, image_width, image_height);
}

core::ParamMap crop_rect_to_params(const CropRect& rect, AspectPreset preset, std::uint32_t image_width,
                                   std::uint32_t image_height, std::string_view format) {
  // Rounded once here, so the width and height parameters equal those of the rectangle sent with
  // them.
  const CropRect r = rounded_clamped(rect, image_width, image_height);
  core::ParamMap params;
  params.emplace("rect", core::ParamValue::of_rect(core::ParamRect{r.x, r.y, r.width, r.height}));
  params.emplace("aspect", core::ParamValue::of_choice(std::string(aspect_preset_text(preset))));
  params.emplace("width", core::ParamValue::of_int(saturating_i64(r.width)));
  params.emplace("height", core::ParamValue::of_int(saturating_i64(r.height)));
  params.emplace("format", core::ParamValue::of_choice(std::string(format)));
  if (preset == 5) params.emplace("aspect_ratio", core::ParamValue::of_float(4.0 / 3.0));
  if (preset == 6) params.emplace("aspect_ratio", core::ParamValue::of_float(3.0 / 4.0));
  return params;
}

CropSizeTexts crop_rect_size_texts(const CropRect& rect, ImageSize image) {
  // Uses the same rounding as crop_rect_to_params, so the texts show the size that is sent.
  const CropRect r = rounded_clamped(rect, image.width, image.height);
  return CropSizeTexts{std::to_string(saturating_u32(r.width)), std::to_string(saturating_u32(r.height))};
}

std::strong_ordering compare_sample_distance(float pointer_x, float pointer_y, const CropRect& rect,
                                             const ViewTransform& view, std::uint8_t a, std::uint8_t b) {
  const auto distance = [&](std::uint8_t h) {
    // The cap keeps any handle number inside the nine-entry tables.
    const ScreenPoint p = handle_screen_point(rect, view, std::min<std::uint8_t>(h, 8));
    return std::hypot(p.x - pointer_x, p.y - pointer_y);
  };
  // std::strong_order gives floats a total order, so even a NaN distance has a definite answer.
  return std::strong_order(distance(a), distance(b));
}

// Tries corners, then edge handles, then the bands along the edges, and last the inside, which
// moves the crop. The order matters because these areas overlap.
HandleKind canvas_handle_hit(const CropRect& rect, const ViewTransform& view, float pointer_x, float pointer_y) {
  const double left = rect.x * view.scale + view.offset_x;
  const double top = rect.y * view.scale + view.offset_y;
  const double sw = std::max(rect.width * view.scale, 0.0);
  const double sh = std::max(rect.height * view.scale, 0.0);
  const auto corner = nearest_within_reach(rect, view, pointer_x, pointer_y, {7, 1, 3, 5});
  const auto edge = nearest_within_reach(rect, view, pointer_x, pointer_y, {0, 2, 4, 6});
  // On a small rectangle the corners' reach covers the edge handles, so a strictly nearer edge
  // wins there. With a side of 20, a pointer at its middle is within 12 of both corners but takes
  // the edge.
  if (corner && edge && (sw < kSmallSide || sh < kSmallSide) &&
      compare_sample_distance(pointer_x, pointer_y, rect, view, *edge, *corner) < 0) {
    return static_cast<HandleKind>(*edge);
  }
  if (corner) return static_cast<HandleKind>(*corner);
  if (edge) return static_cast<HandleKind>(*edge);
  const double px = pointer_x, py = pointer_y;
  const bool across = px >= left && px <= left + sw;
  const bool along = py >= top && py <= top + sh;
  if (across && std::abs(py - top) <= kBandReach) return HandleKind::Top;
  if (along && std::abs(px - (left + sw)) <= kBandReach) return HandleKind::Right;
  if (across && std::abs(py - (top + sh)) <= kBandReach) return HandleKind::Bottom;
  if (along && std::abs(px - left) <= kBandReach) return HandleKind::Left;
  if (px >= left && px < left + sw && py >= top && py < top + sh) return HandleKind::Move;
  return HandleKind::None;
}

std::string media_time_format(double seconds) {
  const double clamped = std::isnan(seconds) ? 0 : std::max(seconds, 0.0);
  // Rounding to hundredths before splitting lets carries work: 59.996 becomes 6000 and shows as
  // 1:00.00. From 360000, one hour, the longer form is used.
  const std::uint64_t n = saturating_u64(std::round(clamped * 100));
  if (n < 360000) return fmt::format("{}:{:02}.{:02}", n / 6000, (n / 100) % 60, n % 100);
  return fmt::format("{}:{:02}:{:02}.{:02}", n / 360000, (n / 6000) % 60, (n / 100) % 60, n % 100);
}

// Reads seconds, minutes:seconds or hours:minutes:seconds. Range is left to the caller: "75:00"
// gives 4500 and "-5" gives -5.
std::optional<double> media_time_parse(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.empty() || parts.size() > 3) return std::nullopt;
  double total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto value = parse_decimal(parts[i]);
    if (!value) return std::nullopt;
    // Only the last part may have a fraction, so "1.5:00" is refused.
    if (i + 1 < parts.size() && !is_whole_text(parts[i])) return std::nullopt;
    // Each step lifts the earlier parts by 60: "1:02:03.5" goes 1, 62, 3723.5.
    total = total * 60 + *value;
  }
  // Finite parts can still overflow when combined.
  if (!std::isfinite(total)) return std::nullopt;
  return total;
}

std::optional<std::uint32_t> parse_positive_whole(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a number above 4294967295 as an error, and zero is refused because the
  // result must be positive. "+42" gives 42.
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace quorvanta::desktop::editor
