// Where the shelf window may go on an X11 session: the monitors with their
// scale factors (RandR, XSettings, the resource database and the scale
// override), the desktop's work area, and the pointer position, converted
// into the windowing layer's mixed coordinates (a monitor's pixel origin plus
// logical offsets).
//
// Every query opens its own short-lived connection and shares nothing;
// callable from any thread.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/monitor_rect.h"
#include "platform/x11/xcb_util.h"

namespace quorvanta::platform {

struct ShelfRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const ShelfRect&) const = default;
};

struct ShelfPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const ShelfPoint&) const = default;
};

struct ShelfDisplay {
  XcbConnection conn;
  xcb_window_t root = 0;
  std::vector<MonitorRect> monitors;
};

// Why the shelf window could not be placed.
struct ShelfPlacementError {
  enum class Kind { PlatformUnsupported, OffMainThread, PlacementFailed };
  Kind kind;
  std::string text;  // only for PlacementFailed
  bool operator==(const ShelfPlacementError&) const = default;
};

// "Place shelf window: ..." texts.
std::string shelf_placement_error_text(const ShelfPlacementError& error);

std::expected<ShelfDisplay, std::string> open_shelf_display(bool use_given_scale,
                                                            double given_scale);

// The monitor that holds (x, y), else the nearest; earlier monitors win ties.
// With `logical`, each monitor's size is divided by its scale first.
std::optional<MonitorRect> pick_monitor(std::span<const MonitorRect> monitors, bool logical,
                                        double x, double y);
std::optional<MonitorRect> shelf_pick_monitor(const ShelfDisplay& display, bool logical, double x,
                                              double y);

// The part of the current desktop's work area on monitor `m`, in mixed
// coordinates, from the four _NET_WORKAREA values; the whole monitor when the
// window manager publishes no work area; nullopt when they do not intersect.
std::optional<ShelfRect> work_area_on_monitor(const MonitorRect& m,
                                              std::span<const std::uint32_t> values);

// The same part in root pixels (the monitor's scale kept).
std::optional<MonitorRect> work_area_pixels_on_monitor(const MonitorRect& m,
                                                       std::span<const std::uint32_t> values);

// The four _NET_WORKAREA values of the current desktop; empty when the window
// manager publishes none.
std::expected<std::vector<std::uint32_t>, std::string> read_current_work_area(xcb_connection_t* c,
                                                                           xcb_window_t root);

std::optional<ShelfRect> shelf_work_area(bool use_given_scale, double given_scale, double x,
                                         double y);
std::optional<ShelfPoint> shelf_pointer_position();

// A format-8 property of at most 1 MiB, of exactly `type`; else
// "invalid or oversized X11 settings property".
std::expected<std::string, std::string> read_bounded_property(xcb_connection_t* c,
                                                              xcb_window_t window,
                                                              std::string_view name,
                                                              xcb_atom_t type);

// The CARDINAL values of a root-window property (empty unless format 32).
std::expected<std::vector<std::uint32_t>, std::string> read_cardinal_property(
    xcb_connection_t* c, xcb_window_t root, std::string_view name, std::uint32_t offset,
    std::uint32_t length);

}  // namespace quorvanta::platform
