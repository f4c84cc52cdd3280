#include "platform/x11/wheel_placement.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/error/result.h"
#include "platform/x11/display_scale.h"
#include "platform/x11/xcb_util.h"

namespace quorvanta::platform {
namespace {

constexpr std::uint32_t kResourceDatabaseUnits = 262144;

std::int32_t saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

std::uint32_t clamp_u32(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::expected<std::vector<MonitorRect>, std::string> observer_monitors(xcb_connection_t* c,
                                                                    xcb_window_t root) {
  xcb_generic_error_t* error = nullptr;
  QV_TRY(take_reply(c, xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), &error),
                    &error));
  std::optional<std::string> resources_text;
  {
    auto property = QV_TRY(take_reply(
        c,
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER,
                                                XCB_ATOM_STRING, 0, kResourceDatabaseUnits),
                               &error),
        &error));
    if (property->bytes_after > 0) {
      return std::unexpected(std::string("X11 resource database exceeds limit"));
    }
    if (property->type == XCB_ATOM_STRING) {
      resources_text.emplace(static_cast<const char*>(xcb_get_property_value(property.get())),
                             static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
    }
  }
  std::optional<std::string> override_value;
  if (const char* value = std::getenv(std::string(kScaleOverrideVariable).c_str())) {
    override_value = value;
  }
  auto resources = QV_TRY(take_reply(
      c,
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, root), &error),
      &error));
  const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
  const int crtc_count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
  std::vector<MonitorRect> out;
  for (int i = 0; i < crtc_count; ++i) {
    auto crtc = QV_TRY(take_reply(
        c,
        xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), &error),
        &error));
    if (crtc->width == 0 || crtc->height == 0) continue;
    if (xcb_randr_get_crtc_info_outputs_length(crtc.get()) == 0) continue;
    const auto output_id = xcb_randr_get_crtc_info_outputs(crtc.get())[0];
    auto output = QV_TRY(take_reply(
        c,
        xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, output_id, resources->config_timestamp), &error),
        &error));
    auto scale = QV_TRY(x11_output_scale(
        override_value ? std::optional<std::string_view>(*override_value) : std::nullopt,
        resources_text ? std::optional<std::string_view>(*resources_text) : std::nullopt,
        crtc->width, crtc->height, output->mm_width, output->mm_height));
    out.push_back({static_cast<double>(crtc->x), static_cast<double>(crtc->y),
                   static_cast<double>(crtc->width), static_cast<double>(crtc->height), scale});
  }
  return out;
}


const MonitorRect* monitor_under(const std::vector<MonitorRect>& monitors, double x, double y) {
  for (const auto& m : monitors) {
    if (m.x <= x && x < m.x + m.width && m.y <= y && y < m.y + m.height) return &m;
  }
  return nullptr;
}

WheelGeometry wheel_geometry(GesturePoint point, double scale) {
  const double half = scale * kWheelHalfSide;
  return WheelGeometry{saturate_i32(std::round(point.x - half)),
                       saturate_i32(std::round(point.y - half)),
                       clamp_u32(std::round(scale * kWheelWidth)),
                       clamp_u32(std::round(scale * kWheelHeight))};
}

WheelGeometry clamp_wheel_geometry(WheelGeometry g, const MonitorRect& area) {
  auto clamp_side = [](std::int32_t start, std::uint32_t length, double area_start,
                       double area_length) {
    const double low = std::ceil(area_start);
    const double high = std::floor(area_start + area_length) - static_cast<double>(length);
    const double placed = std::max(low, std::min(static_cast<double>(start), high));
    return saturate_i32(placed);
  };
  g.x = clamp_side(g.x, g.width, area.x, area.width);
  g.y = clamp_side(g.y, g.height, area.y, area.height);
  return g;
}

}  // namespace quorvanta::platform
