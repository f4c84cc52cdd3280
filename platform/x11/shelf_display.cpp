/*
 * Finds monitors, their scales and the usable work area over a connection opened for each query.
 * open_shelf_display collects the monitors, pick_monitor chooses one for a point, and the work
 * area or pointer is then converted to that monitor's logical units. In those units a monitor
 * keeps its pixel origin while distances from it are divided by its scale, so a point means little
 * without its monitor. The two outermost queries turn every failure into nullopt.
 */
#include "platform/x11/shelf_display.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>

#include <fmt/format.h>

#include "core/error/result.h"
#include "platform/x11/display_scale.h"
#include "platform/x11/display_session.h"
#include "core/error/utf8.h"

namespace quorvanta::platform {
namespace {

// GetProperty counts its length in 32-bit units, so this allows 262144 * 4 bytes, or 1 MiB.
constexpr std::uint32_t kBoundedPropertyUnits = 262144;

// Refuses zero, negatives, NaN, infinities and subnormals, since scales are later used as
// divisors.
bool positive_normal(double value) { return value > 0.0 && std::isnormal(value); }

std::optional<std::string> optional_env_text(std::string_view name) {
  // The copy supplies the terminating NUL that getenv needs and a string_view does not promise.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !core::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// XSettings of the manager of `screen`, when there is one.
std::optional<std::string> read_xsettings(xcb_connection_t* c, int screen) {
  // The selection is named per screen, _XSETTINGS_S0 for screen 0, and the settings are a property
  // on its owner's window.
  auto selection = x_intern(c, fmt::format("_XSETTINGS_S{}", screen));
  if (!selection) return std::nullopt;
  auto owner = x_selection_owner(c, *selection);
  if (!owner || *owner == XCB_NONE) return std::nullopt;  // no XSettings owner
  auto type = x_intern(c, "_XSETTINGS_SETTINGS");
  if (!type) return std::nullopt;
  auto bytes = read_bounded_property(c, *owner, "_XSETTINGS_SETTINGS", *type);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::string shelf_placement_error_text(const ShelfPlacementError& error) {
  switch (error.kind) {
    case ShelfPlacementError::Kind::PlatformUnsupported:
      return "Place shelf window: unsupported platform or window handle";
    case ShelfPlacementError::Kind::OffMainThread:
      return "Place shelf window: not on the main thread";
    case ShelfPlacementError::Kind::PlacementFailed:
      return fmt::format("Place shelf window: {}", error.text);
  }
  return error.text;
}

std::expected<std::string, std::string> read_bounded_property(xcb_connection_t* c,
                                                              xcb_window_t window,
                                                              std::string_view name,
                                                              xcb_atom_t type) {
  const std::string invalid = "invalid or oversized X11 settings property";
  auto atom = x_intern(c, name);
  if (!atom) return std::unexpected(invalid);
  // take_reply gets the address of error, not its value, because the reply argument that fills it
  // may be evaluated later.
  xcb_generic_error_t* error = nullptr;
  auto reply = take_reply(
      c,
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, window, *atom, type, 0, kBoundedPropertyUnits), &error),
      &error);
  if (!reply) return std::unexpected(invalid);
  const auto* r = reply->get();
  // A missing property has format 0, one of another type reports its own type, and a longer one
  // leaves bytes_after above 0; all are refused, so no partial value gets through.
  if (r->bytes_after != 0 || r->format != 8 || r->type != type) return std::unexpected(invalid);
  return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<std::size_t>(xcb_get_property_value_length(r)));
}

std::expected<std::vector<std::uint32_t>, std::string> read_cardinal_property(
    xcb_connection_t* c, xcb_window_t root, std::string_view name, std::uint32_t offset,
    std::uint32_t length) {
  auto atom = QV_TRY(x_intern(c, name));
  xcb_generic_error_t* error = nullptr;
  auto reply = QV_TRY(take_reply(
      c,
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, atom, XCB_ATOM_CARDINAL, offset, length), &error),
      &error));
  std::vector<std::uint32_t> values;
  // A missing property is not an error here: its format is 0 and the result is empty. The value
  // length is in bytes, so 16 bytes give 4 values.
  if (reply->format == 32) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
  }
  return values;
}

std::expected<ShelfDisplay, std::string> open_shelf_display(bool use_given_scale,
                                                            double given_scale) {
  if (!shelf_detect_display_session()) return std::unexpected(std::string("not an X11 session"));
  int screen_number = 0;
  // A null name makes xcb read DISPLAY, which also supplies the screen number.
  XcbConnection conn(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(conn.get()) != 0) {
    return std::unexpected(x_connection_error_text(conn.get()));
  }
  xcb_connection_t* c = conn.get();
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && roots.rem > 0; ++i) xcb_screen_next(&roots);
  if (roots.rem == 0) return std::unexpected(std::string("X11 server has no such screen"));
  const xcb_window_t root = roots.data->root;

  xcb_generic_error_t* error = nullptr;
  // Monitor queries belong to RandR 1.5, and a client announces the version it speaks before using
  // them.
  QV_TRY(take_reply(c, xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), &error),
                    &error));
  auto monitors = QV_TRY(take_reply(
      c, xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), &error), &error));

  std::optional<std::string> xsettings;
  std::optional<std::string> resources;
  std::optional<std::string> override_value;
  // A given scale applies to every monitor, so none of the desktop's settings are read.
  if (!use_given_scale) {
    xsettings = read_xsettings(c, screen_number);
    if (auto text = read_bounded_property(c, root, "RESOURCE_MANAGER", XCB_ATOM_STRING)) {
      resources = core::utf8_lossy(*text);
    }
    override_value = optional_env_text(kScaleOverrideVariable);
  }

  ShelfDisplay display;
  display.root = root;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const auto* info = it.data;
    if (info->width == 0 || info->height == 0) continue;
    double scale = given_scale;
    if (!use_given_scale) {
      const double r = randr_scale_factor(info->width, info->height, info->width_in_millimeters,
                                          info->height_in_millimeters);
      // An unset or empty override leaves the choice to the desktop settings, with the RandR
      // factor passed along. "randr" takes that factor directly, and other text is read as a
      // number, or 1.0 when it does not parse.
      if (!override_value || override_value->empty()) {
        std::optional<std::span<const std::uint8_t>> xs;
        if (xsettings) {
          xs.emplace(reinterpret_cast<const std::uint8_t*>(xsettings->data()), xsettings->size());
        }
        scale = xsettings_dpi_scale(
            xs, resources ? std::optional<std::string_view>(*resources) : std::nullopt, r);
      } else if (*override_value == "randr") {
        scale = r;
      } else {
        scale = parse_float_text(*override_value).value_or(1.0);
      }
    }
    // One bad scale fails the whole call; an override that parses to 0 ends here.
    if (!positive_normal(scale)) return std::unexpected(std::string("invalid X11 scale"));
    display.monitors.push_back({static_cast<double>(info->x), static_cast<double>(info->y),
                                static_cast<double>(info->width),
                                static_cast<double>(info->height), scale});
  }
  display.conn = std::move(conn);
  return display;
}

std::optional<MonitorRect> pick_monitor(std::span<const MonitorRect> monitors, bool logical,
                                        double x, double y) {
  std::optional<MonitorRect> best;
  double best_distance = 0.0;
  for (const auto& m : monitors) {
    const double width = logical ? m.width / m.scale : m.width;
    const double height = logical ? m.height / m.scale : m.height;
    // A monitor containing the point scores -1, below any squared distance. Right and bottom edges
    // are exclusive: with monitors at 0 and 1920, each 1920 wide, x = 1920 scores 0 on the first
    // and -1 on the second, which wins.
    double distance = -1.0;
    if (!(m.x <= x && x < m.x + width && m.y <= y && y < m.y + height)) {
      const double dx = x - std::clamp(x, m.x, m.x + width);
      const double dy = y - std::clamp(y, m.y, m.y + height);
      distance = dx * dx + dy * dy;
    }
    // Strictly less, so the earlier monitor wins a tie. strong_order also ranks NaN, so only an
    // empty list yields no monitor.
    if (!best || std::strong_order(distance, best_distance) < 0) {
      best = m;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<MonitorRect> shelf_pick_monitor(const ShelfDisplay& display, bool logical, double x,
                                              double y) {
  return pick_monitor(display.monitors, logical, x, y);
}

std::optional<MonitorRect> work_area_pixels_on_monitor(const MonitorRect& m,
                                                       std::span<const std::uint32_t> values) {
  // Without a complete work area the whole monitor counts as usable.
  if (values.size() != 4) return m;
  // Origins may be negative and are reinterpreted as signed: 0xFFFFFFF6 becomes -10. Sizes stay
  // unsigned.
  const double area_x = static_cast<std::int32_t>(values[0]);
  const double area_y = static_cast<std::int32_t>(values[1]);
  const double area_width = values[2];
  const double area_height = values[3];
  const double left = std::max(m.x, area_x);
  const double top = std::max(m.y, area_y);
  const double right = std::min(m.x + m.width, area_x + area_width);
  const double bottom = std::min(m.y + m.height, area_y + area_height);
  // Areas that merely touch have zero extent and count as no intersection.
  if (!(right - left > 0.0) || !(bottom - top > 0.0)) {
    return std::nullopt;  // display does not intersect X11 work area
  }
  return MonitorRect{left, top, right - left, bottom - top, m.scale};
}

std::optional<ShelfRect> work_area_on_monitor(const MonitorRect& m,
                                              std::span<const std::uint32_t> values) {
  const auto area = work_area_pixels_on_monitor(m, values);
  if (!area) return std::nullopt;
  // With a monitor at y = 0 and scale 2, an area from y = 64 that is 2096 high becomes y = 32,
  // height 1048.
  return ShelfRect{m.x + (area->x - m.x) / m.scale, m.y + (area->y - m.y) / m.scale,
                   area->width / m.scale, area->height / m.scale};
}

std::expected<std::vector<std::uint32_t>, std::string> read_current_work_area(xcb_connection_t* c,
                                                                           xcb_window_t root) {
  auto desktop = QV_TRY(read_cardinal_property(c, root, "_NET_CURRENT_DESKTOP", 0, 1));
  const std::uint64_t index = desktop.empty() ? 0 : desktop[0];
  // Each desktop takes four values and the offset counts 32-bit units, so desktop 2 starts at 8.
  // In 32 bits, index 0x40000000 would wrap to 0 and read the first desktop's area; the 64-bit
  // product is capped instead.
  const std::uint64_t offset64 = 4 * index;
  const auto offset = offset64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset64);
  return read_cardinal_property(c, root, "_NET_WORKAREA", offset, 4);
}

std::optional<ShelfRect> shelf_work_area(bool use_given_scale, double given_scale, double x,
                                         double y) {
  auto display = open_shelf_display(use_given_scale, given_scale);
  if (!display) return std::nullopt;
  auto m = shelf_pick_monitor(*display, true, x, y);
  if (!m) return std::nullopt;
  auto area = read_current_work_area(display->conn.get(), display->root);
  if (!area) return std::nullopt;
  return work_area_on_monitor(*m, *area);
}

std::optional<ShelfPoint> shelf_pointer_position() {
  // The false makes the scale come from the desktop, so the 1.0 is not used.
  auto display = open_shelf_display(false, 1.0);
  if (!display) return std::nullopt;
  xcb_connection_t* c = display->conn.get();
  xcb_generic_error_t* error = nullptr;
  auto pointer = take_reply(
      c, xcb_query_pointer_reply(c, xcb_query_pointer(c, display->root), &error), &error);
  if (!pointer) return std::nullopt;
  const double px = (*pointer)->root_x;
  const double py = (*pointer)->root_y;
  auto m = shelf_pick_monitor(*display, false, px, py);
  if (!m) return std::nullopt;
  // A pointer at x = 2920 on a monitor at x = 1920 with scale 2 gives 1920 + 1000 / 2 = 2420.
  return ShelfPoint{m->x + (px - m->x) / m->scale, m->y + (py - m->y) / m->scale};
}

}  // namespace quorvanta::platform
