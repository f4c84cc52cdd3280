// Style values the custom-painted widgets take directly (no style sheets):
// colours, radii, paddings, fonts. Plain values; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvanta::desktop::ui {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  static constexpr Color rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
  }
  constexpr Color with_alpha(float alpha) const { return Color{r, g, b, alpha}; }
  bool operator==(const Color&) const = default;
};

enum class FontWeight : std::uint8_t { Regular, Medium, SemiBold, Bold };

struct Font {
  std::string family = "Inter";
  FontWeight weight = FontWeight::Regular;
  float size = 14;
  float line_height = 1.3f;  // times the size
  bool operator==(const Font&) const = default;
};

struct Border {
  Color color;
  float width = 0;
  float radius = 0;
  bool operator==(const Border&) const = default;
};

struct Shadow {
  Color color;
  float offset_x = 0, offset_y = 0, blur = 0;
  bool operator==(const Shadow&) const = default;
};

// A button's look for one state; the view picks it per status.
struct ButtonStyle {
  std::optional<Color> background;
  Color text;
  Border border;
  std::optional<Shadow> shadow;
  bool operator==(const ButtonStyle&) const = default;
};

enum class ButtonStatus : std::uint8_t { Idle, Hovered, Pressed, Disabled };

// A slider's look for one state (Pressed while dragged): the rail on each
// side of the handle and the handle itself.
struct SliderStyle {
  Color rail_filled;  // from the start to the handle
  Color rail_empty;
  float rail_height = 4;
  float rail_radius = 2;
  Color handle;
  float handle_radius = 8;
  Border handle_border;  // its radius is unused: the handle is round
  bool operator==(const SliderStyle&) const = default;
};

// A toggle switch's look for one state, on or off.
struct ToggleStyle {
  Color track;
  Color knob;
  Border track_border;
  Color text;
  float width = 36, height = 20;
  float knob_inset = 2;
  bool operator==(const ToggleStyle&) const = default;
};

struct ContainerStyle {
  std::optional<Color> background;
  std::optional<Color> text;
  Border border;
  std::optional<Shadow> shadow;
  bool operator==(const ContainerStyle&) const = default;
};

struct Padding {
  float top = 0, right = 0, bottom = 0, left = 0;
  static constexpr Padding all(float v) { return {v, v, v, v}; }
  static constexpr Padding symmetric(float vertical, float horizontal) {
    return {vertical, horizontal, vertical, horizontal};
  }
  bool operator==(const Padding&) const = default;
};

// Sizes: fixed pixels, shrink to content, or fill (with a portion).
struct Length {
  enum class Kind : std::uint8_t { Shrink, Fill, Fixed };
  Kind kind = Kind::Shrink;
  float value = 1;  // pixels for Fixed, portion for Fill
  static constexpr Length shrink() { return {Kind::Shrink, 0}; }
  static constexpr Length fill(float portion = 1) { return {Kind::Fill, portion}; }
  static constexpr Length fixed(float px) { return {Kind::Fixed, px}; }
  bool operator==(const Length&) const = default;
};

enum class Align : std::uint8_t { Start, Center, End };

}  // namespace quorvanta::desktop::ui
