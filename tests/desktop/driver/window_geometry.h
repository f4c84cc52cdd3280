// Where windows lie on a driven display, read with xwininfo and xprop: a
// window's inner rectangle, the numbers of a window property, the work area.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"

namespace quorvanta::testing {

struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
};

// The numbers after "= " (or "# ") in xprop's answer for one property.
inline std::vector<long> xprop_numbers(const DesktopDriver& d, const std::string& target,
                                       const std::string& property) {
  const auto out = shell("xprop -display " + d.display() + " " + target + " " + property);
  std::vector<long> numbers;
  std::size_t at = out ? out->find("= ") : std::string::npos;
  if (at == std::string::npos) at = out ? out->find("# ") : std::string::npos;
  if (at == std::string::npos) return numbers;
  const char* p = out->c_str() + at + 2;
  while (*p != '\0') {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 0);
    if (end == p) break;
    numbers.push_back(n);
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return numbers;
}

// The window's inner rectangle on the root, as xwininfo reports it.
inline std::optional<ScreenBox> inner_box(const DesktopDriver& d, std::uint32_t window) {
  const auto out = shell("xwininfo -display " + d.display() + " -id " + std::to_string(window));
  if (!out) return std::nullopt;
  auto field = [&](const std::string& name) -> std::optional<int> {
    const std::size_t at = out->find(name + ":");
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(out->c_str() + at + name.size() + 1);
  };
  const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
  const auto w = field("Width"), h = field("Height");
  if (!x || !y || !w || !h) return std::nullopt;
  return ScreenBox{*x, *y, *w, *h};
}

// The root's _NET_WORKAREA for the first desktop.
inline std::optional<ScreenBox> work_area(const DesktopDriver& d) {
  const auto v = xprop_numbers(d, "-root", "_NET_WORKAREA");
  if (v.size() < 4) return std::nullopt;
  return ScreenBox{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

}  // namespace quorvanta::testing
