/*
 * Derives from the annotation model what the canvas, the save and the preview need: pixel sizes,
 * item bounds, JSON parameters and the test for whether saving is possible. Sizes are stored as
 * preset numbers and become pixels only here, from the picture's longer side, so callers must pass
 * the same width and height for JSON and bounds to agree. Text and badge sizes go through the same
 * functions in both. Nothing here changes the model; the one thing kept between calls is a
 * per-thread cache of text widths.
 */
#include "desktop/editor/annotate/annotate_items.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "core/json/json_text.h"
#include "engines/imagetools/annotate_render.h"

namespace quorvanta::desktop::editor {
namespace {

double longer_side(std::uint32_t width, std::uint32_t height) {
  return static_cast<double>(std::max(width, height));
}

// The preset picks a share of the longer side, then the result is held between low and high. A
// preset above 2 makes at() throw std::out_of_range.
double preset_size(std::uint64_t preset, const std::array<double, 3>& factors, double longest, double low,
                   double high) {
  return std::clamp(factors.at(static_cast<std::size_t>(preset)) * longest, low, high);
}

// An object whose members are written in byte order of their keys, values
// already as JSON text.
class JsonObject {
 public:
  JsonObject& text(std::string key, std::string_view value) {
    std::string out;
    core::append_json_string(out, value);
    // Setting a key again replaces its earlier value, so an object never holds the same key twice.
    members_[std::move(key)] = std::move(out);
    return *this;
  }
  JsonObject& number(std::string key, double value) {
    members_[std::move(key)] = core::json_float_text(value);
    return *this;
  }
  JsonObject& point(std::string key, const AnnotationPoint& p) {
    members_[std::move(key)] = "[" + core::json_float_text(p.x) + "," + core::json_float_text(p.y) + "]";
    return *this;
  }
  // The value goes in unescaped, so it must already be complete JSON, such as a nested object or
  // an integer.
  JsonObject& raw(std::string key, std::string value) {
    members_[std::move(key)] = std::move(value);
    return *this;
  }
  std::string str() const {
    std::string out = "{";
    for (const auto& [key, value] : members_) {
      // A length above 1 means a member already follows the opening brace, so a comma is due.
      if (out.size() > 1) out.push_back(',');
      core::append_json_string(out, key);
      out.push_back(':');
      out += value;
    }
    out.push_back('}');
    return out;
  }

 private:
  std::map<std::string, std::string> members_;  // std::string orders bytewise
};

std::string_view kind_word(AnnotationKind kind) {
  switch (kind) {
    case AnnotationKind::Arrow: return "arrow";
    case AnnotationKind::Line: return "line";
    case AnnotationKind::Rectangle: return "rectangle";
    case AnnotationKind::Ellipse: return "ellipse";
    case AnnotationKind::Highlight: return "highlight";
    case AnnotationKind::Text: return "text";
    case AnnotationKind::Number: return "number";
    case AnnotationKind::Magnifier: return "magnifier";
    case AnnotationKind::Select: break;
  }
  return "select";
}

// The sRGB curve from a stored byte to linear light, 0 to 1. Bytes up to 10 (10 / 255 is about
// 0.039) take the straight part, the rest the power part.
double linear(std::uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Splits at every line feed; a trailing one gives a last, empty line.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. Empty text gives one empty
  // line, so the result is never empty: "a\nb\n" gives "a", "b" and "".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// A line's width at `size`, as the tool measures it. Measuring walks every
// glyph of the line, and the canvas asks for the same items' bounds on every
// paint and pointer move, so each thread keeps the widths it measured.
double line_width(std::string_view line, double size) {
  struct Key {
    // An owned copy, since the cached key outlives the text that the caller's view points into.
    std::string text;
    double size = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string>{}(k.text) ^ (std::hash<double>{}(k.size) * 0x9E3779B97F4A7C15ULL);
    }
  };
  constexpr std::size_t kWidthsKept = 1024;
  thread_local std::unordered_map<Key, double, KeyHash> widths;
  Key key{std::string(line), size};
  if (const auto it = widths.find(key); it != widths.end()) return it->second;
  // A full cache is dropped whole, which bounds its memory without tracking which widths are still
  // in use.
  if (widths.size() >= kWidthsKept) widths.clear();
  const double width = engines::imagetools::annotation_text_width(line, size);
  widths.emplace(std::move(key), width);
  return width;
}

// The smaller of two values and their distance; a value that is not a
// number gives way to the other.
std::pair<double, double> span(double a, double b) {
  // span(7, 3) gives {3, 4}, and a NaN with 5 gives {5, 0}. Only when both are NaN does the result
  // stay NaN.
  if (std::isnan(a)) a = b;
  if (std::isnan(b)) b = a;
  return {std::min(a, b), std::abs(a - b)};
}

// Reads two characters without checking the length, so the caller must pass exactly two. "3B"
// gives 3 * 16 + 11 = 59, and "+7" gives 7.
std::optional<std::uint8_t> hex_pair(std::string_view pair) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (pair[0] == '+') {
    const int d = digit(pair[1]);
    if (d < 0) return std::nullopt;
    return static_cast<std::uint8_t>(d);
  }
  const int high = digit(pair[0]), low = digit(pair[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace

bool annotation_same_model(const AnnotationSnapshot& a, const std::vector<AnnotationItem>& items,
                           const AnnotationStyle& style) {
  return a.items == items && a.style == style;
}

AnnotationSnapshot annotation_snapshot(const AnnotateState& state) {
  // Copies the whole item list, so later edits to the state leave the snapshot as it was.
  return AnnotationSnapshot{state.selection, state.items, state.style};
}

// For a 1920 × 1080 picture the medium preset gives 0.008 * 1920 = 15.36 pixels; for one 100
// pixels long it would give 0.8 and is raised to 2.
double annotation_stroke_width(std::uint64_t preset, std::uint32_t width, std::uint32_t height) {
  return preset_size(preset, {0.004, 0.008, 0.014}, longer_side(width, height), 2, 200);
}

double annotation_text_size(std::uint64_t preset, std::uint32_t width, std::uint32_t height) {
  return preset_size(preset, {0.025, 0.04, 0.06}, longer_side(width, height), 6, 512);
}

// Shares the text factors but has a higher floor, so the two part on small pictures: at 400 pixels
// the small preset gives 10 for text and 12 for a badge.
double annotation_badge_size(std::uint64_t preset, std::uint32_t width, std::uint32_t height) {
  return preset_size(preset, {0.025, 0.04, 0.06}, longer_side(width, height), 12, 512);
}

std::string annotation_color_text(const AnnotationColor& color) {
  return fmt::format("#{:02X}{:02X}{:02X}", color.red, color.green, color.blue);
}

std::string_view annotation_text_plate(const AnnotationColor& color) {
  const double l = 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
  // Compares the WCAG contrast ratios of the colour against black (left) and white (right); a tie
  // goes to black. The default colour has a luminance of about 0.246, so 5.9 beats 3.5 and it gets
  // the black plate.
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? "#000000B3" : "#FFFFFFB3";
}

std::string annotation_rect_json(const AnnotationRect& rect) {
  // The members come out as height, width, x, y, because JsonObject sorts its keys whatever the
  // order of these calls.
  return JsonObject{}
      .number("x", rect.x)
      .number("y", rect.y)
      .number("width", rect.width)
      .number("height", rect.height)
      .str();
}

// The geometry decides which members are written, while the kind gives the type word. Both are
// needed, as rectangles, ellipses and highlights share the Box geometry.
std::string annotation_item_json(const AnnotationItem& item, std::uint32_t width, std::uint32_t height) {
  const AnnotationStyle& style = item.style;
  const std::string color = annotation_color_text(style.color);
  JsonObject out;
  out.text("type", kind_word(item.kind));
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, geometry::Segment>) {
          out.point("from", g.from).point("to", g.to).text("color", color);
          out.number("width", annotation_stroke_width(style.width, width, height));
        } else if constexpr (std::is_same_v<G, geometry::Box>) {
          out.raw("rect", annotation_rect_json(g.rect));
          if (item.kind == AnnotationKind::Highlight) {
            // A highlight is a plain tint with alpha 0x66, which is 102 / 255 or 40 %. It returns
            // early because it has neither a stroke width nor a fill.
            out.text("color", color + "66");
            return;
          }
          out.text("color", color).number("width", annotation_stroke_width(style.width, width, height));
          // Fill 0 writes no "fill" member at all. FF is opaque, and 40 is 64 / 255, about a
          // quarter.
          if (style.fill == 1) out.text("fill", color + "FF");
          if (style.fill == 2) out.text("fill", color + "40");
        } else if constexpr (std::is_same_v<G, geometry::Text>) {
          out.point("at", g.at).text("text", g.text).text("color", color);
          out.number("size", annotation_text_size(style.text_size, width, height));
          if (style.text_background) out.text("background", annotation_text_plate(style.color));
        } else if constexpr (std::is_same_v<G, geometry::Badge>) {
          // Written as an integer, so a large 64-bit number keeps all its digits instead of
          // passing through a double.
          out.point("at", g.at).raw("number", std::to_string(g.number)).text("color", color);
          out.number("size", annotation_badge_size(style.text_size, width, height));
        } else {
          // Loupe is the one alternative left for this branch. Its centre and radius describe the
          // enlarged circle, and source the area it shows.
          out.raw("source", annotation_rect_json(g.source)).point("at", g.at).number("radius", g.radius);
          out.number("magnification", style.magnification).text("color", color);
          out.number("width", annotation_stroke_width(style.width, width, height));
        }
      },
      item.geometry);
  return out.str();
}

core::ParamMap annotate_build_params(const AnnotateState& state, std::uint32_t width, std::uint32_t height) {
  std::string array = "[";
  // Items keep their order in the list, which is the drawing order. With no items the text is
  // "[]".
  for (const AnnotationItem& item : state.items) {
    if (array.size() > 1) array.push_back(',');
    array += annotation_item_json(item, width, height);
  }
  array.push_back(']');
  core::ParamMap params;
  params.emplace("annotations", core::ParamValue::of_text(std::move(array)));
  params.emplace("format", core::ParamValue::of_choice("source"));
  return params;
}

AnnotationRect annotation_item_bounds(const AnnotationItem& item, std::uint32_t width, std::uint32_t height) {
  return std::visit(
      [&](const auto& g) -> AnnotationRect {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, geometry::Segment>) {
          // A segment may run in any direction, so each axis is sorted. The stroke width is not
          // added: a level line has a height of 0.
          const auto [x, w] = span(g.from.x, g.to.x);
          const auto [y, h] = span(g.from.y, g.to.y);
          return {x, y, w, h};
        } else if constexpr (std::is_same_v<G, geometry::Box>) {
          return g.rect;
        } else if constexpr (std::is_same_v<G, geometry::Text>) {
          const double s = annotation_text_size(item.style.text_size, width, height);
          const auto lines = text_lines(g.text);
          double widest = 0;
          for (const std::string_view line : lines) {
            widest = std::max(widest, line_width(line, s));
          }
          const auto n = static_cast<double>(lines.size());
          // Leaves 0.3 of the size as margin on each side and 1.2 per line. At size 40 with two
          // lines, the widest 100, the box starts 12 left of and above the point and measures 124
          // by 120.
          return {g.at.x - 0.3 * s, g.at.y - 0.3 * s, widest + 0.6 * s, s * (1.2 * n + 0.6)};
        } else if constexpr (std::is_same_v<G, geometry::Badge>) {
          // The badge size is its diameter, centred on the point.
          const double d = annotation_badge_size(item.style.text_size, width, height) / 2;
          return {g.at.x - d, g.at.y - d, 2 * d, 2 * d};
        } else {
          return {g.at.x - g.radius, g.at.y - g.radius, 2 * g.radius, 2 * g.radius};
        }
      },
      item.geometry);
}

std::optional<AnnotationColor> annotate_parse_hex(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  // The length above counts bytes, so two three-byte characters would pass it; they are turned
  // away before the text is cut into pairs.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; })) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 3> bytes{};
  // "#FF3B30" is read as FF, 3B and 30, giving 255, 59 and 48. One bad pair rejects the whole
  // text.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = hex_pair(text.substr(2 * i, 2));
    if (!value) return std::nullopt;
    bytes[i] = *value;
  }
  return AnnotationColor{bytes[0], bytes[1], bytes[2]};
}

bool annotate_ready_to_save(const AnnotateState& state) {
  // An item under a drag is still changing, so saving waits for the drag to end.
  if (state.items.empty() || state.drag) return false;
  for (const AnnotationItem& item : state.items) {
    const auto* text = std::get_if<geometry::Text>(&item.geometry);
    // One empty text anywhere in the list blocks saving, even if the other items are complete.
    if (text && text->text.empty()) return false;
  }
  // A closed field passes; an open one must hold a full colour, so a half-typed "#FF3" blocks
  // saving.
  return !state.hex_field || annotate_parse_hex(*state.hex_field).has_value();
}

}  // namespace quorvanta::desktop::editor
