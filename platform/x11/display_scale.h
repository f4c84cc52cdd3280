// The scale factor of an X11 monitor: from its physical size (RandR), from
// the XSettings manager's "Xft/DPI" and the resource database's "Xft.dpi",
// and from the windowing layer's scale override. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvanta::platform {

// The environment variable through which the windowing layer (Qt) lets the
// user force the scale factor of X11 windows: "randr" or a number.
inline constexpr std::string_view kScaleOverrideVariable = "QT_SCALE_FACTOR";

// The scale of a monitor from its size in pixels and in millimetres, in steps
// of 1/12; 1.0 when a size is unknown or the answer is implausible (> 20).
double randr_scale_factor(std::uint32_t width_px, std::uint32_t height_px, std::uint32_t width_mm,
                          std::uint32_t height_mm);

// The scale from the XSettings property bytes ("Xft/DPI"), else from the
// resource database text ("Xft.dpi" / "Xft*dpi", the last valid line wins),
// else `fallback`.
double xsettings_dpi_scale(std::optional<std::span<const std::uint8_t>> xsettings,
                           std::optional<std::string_view> resources, double fallback);

// The gesture observer's rule for one monitor: the override when it is set,
// else the resource database's last "Xft.dpi" number, else the physical-size
// rule. Fails with "Invalid <variable>" or "Invalid X11 scale factor".
std::expected<double, std::string> x11_output_scale(std::optional<std::string_view> override_value,
                                                    std::optional<std::string_view> resources,
                                                    std::uint16_t width_px, std::uint16_t height_px,
                                                    std::uint32_t width_mm, std::uint32_t height_mm);

// A floating-point number as the whole text ("1.5", "+2", "1e1", "inf", "nan").
std::optional<double> parse_float_text(std::string_view text);

}  // namespace quorvanta::platform
