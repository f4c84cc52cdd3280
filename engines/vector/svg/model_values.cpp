/*
 * Turns the text of SVG attributes into numbers, lengths, colours, transforms and path geometry,
 * and builds the outlines of rectangles and ellipses. The parsers walk their text with an index
 * that the small readers at the top take by reference and move forward; read_number moves it only
 * past a complete number. Bad input is handled in two ways: lengths, colours and transforms are
 * refused whole, while number lists and path data keep what was read before the error. Numbers are
 * read as double and narrowed to float when they enter the model. Nothing here keeps state between
 * calls except NumberReader, which holds its own position.
 */
#include "engines/vector/svg/model_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace quorvanta::vector::svg::model_values {

namespace {

// Written out by hand rather than with the C library's tests, whose answers depend on the locale
// and which are undefined for negative char values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

// A number at `at`: sign, digits, fraction, exponent. Answers its end.
std::optional<double> read_number(std::string_view s, std::size_t& at) {
  // Works on a copy of the position, so a failed read leaves `at` where it was and the caller can
  // still look at the offending character.
  std::size_t i = at;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t digits_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  // One digit on either side of the point is enough: "5." and ".5" are numbers, "." and "-" are
  // not.
  bool any = i > digits_start;
  if (i < s.size() && s[i] == '.') {
    const std::size_t frac = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    any = any || i > frac;
  }
  if (!any) return std::nullopt;
  // The exponent counts only when a digit follows it. In "2em" the scan stops after the 2 and
  // leaves "em" for parse_length, while "1e2px" reads as 100 with the unit "px".
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && is_digit(s[j])) {
      while (j < s.size() && is_digit(s[j])) ++j;
      i = j;
    }
  }
  // from_chars takes no leading '+'.
  const std::size_t from = s[at] == '+' ? at + 1 : at;
  double value = 0;
  const auto parsed = std::from_chars(s.data() + from, s.data() + i, value);
  // from_chars has to consume exactly the scanned text; a value out of range for double, such as
  // 1e999, is refused here and not turned into infinity.
  if (parsed.ec != std::errc() || parsed.ptr != s.data() + i || !std::isfinite(value)) return std::nullopt;
  at = i;
  return value;
}

void skip_space(std::string_view s, std::size_t& i) {
  while (i < s.size() && is_space(s[i])) ++i;
}

// One call takes at most one comma, with space on both sides of it. Taking nothing is fine too,
// which lets "10-20" be read as 10 and -20.
void skip_separator(std::string_view s, std::size_t& i) {
  skip_space(s, i);
  if (i < s.size() && s[i] == ',') {
    ++i;
    skip_space(s, i);
  }
}

struct NamedColor {
  std::string_view name;
  std::uint32_t rgb;
};

// Must stay sorted by name, in lower case, because parse_color searches it by halves; an entry out
// of order could make itself or others impossible to find. The count must match the entries, since
// missing ones would become empty names at the end and break the order.
constexpr std::array<NamedColor, 148> kNamedColors = {{
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4}, {"azure", 0xf0ffff}, {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4}, {"black", 0x000000}, {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e}, {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c}, {"cyan", 0x00ffff},
    {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b}, {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc}, {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969}, {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080},
    {"green", 0x008000}, {"greenyellow", 0xadff2f}, {"grey", 0x808080},
    {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6}, {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899}, {"lightslategrey", 0x778899}, {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371}, {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead},
    {"navy", 0x000080}, {"oldlace", 0xfdf5e6}, {"olive", 0x808000},
    {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee}, {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9}, {"peru", 0xcd853f}, {"pink", 0xffc0cb},
    {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xff0000}, {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57}, {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090},
    {"snow", 0xfffafa}, {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c}, {"teal", 0x008080}, {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347}, {"turquoise", 0x40e0d0}, {"violet", 0xee82ee},
    {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
}};

// Answers -1 for anything that isn't a hex digit, so callers must test the result before computing
// with it.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Clamps before rounding, so the cast can't wrap: 300 becomes 255, -5 becomes 0 and 127.5 becomes
// 128.
std::uint8_t clamp_byte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// 4/3 * (sqrt(2) - 1): how far along the tangent, as a share of the radius, the control points of
// a cubic lie when it stands for a quarter circle. With radius 10 that is about 5.52.
constexpr double kKappa = 0.5522847498307936;

// Appends an SVG arc as cubics. The arc is given by its end points, so the centre and the angles
// are worked out first, in a frame turned by the ellipse's rotation, and then the sweep is cut
// into pieces of at most a quarter turn. `from` must be the current point, as no verb is written
// for it.
void add_arc(PathGeometry& g, Point from, double rx, double ry, double angle_deg, bool large,
             bool sweep, Point to) {
  if (from == to) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // An ellipse without extent in one direction becomes a straight line, which also keeps the
  // divisions by rx and ry below from dividing by zero.
  if (rx == 0 || ry == 0) {
    g.verbs.push_back(PathVerb::Line);
    g.points.push_back(to);
    return;
  }
  const double phi = angle_deg * std::numbers::pi / 180.0;
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  // Half the chord, then turned into the ellipse's own frame. The origin there is the middle of
  // the chord, so the end points are (x1p, y1p) and its negative.
  const double dx = (from.x - to.x) / 2.0, dy = (from.y - to.y) / 2.0;
  const double x1p = cos_phi * dx + sin_phi * dy;
  const double y1p = -sin_phi * dx + cos_phi * dy;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // Above 1, the radii are too small to span the chord, and both grow by the same factor until
  // they just do. From (0,0) to (20,0) with radii of 5, x1p is -10 and lambda is 4, so the radii
  // double to 10.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After the radii have grown, `num` is zero in theory and may come out slightly negative; the
  // max keeps the square root from giving NaN. The centre then lies in the middle of the chord.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two ellipses of this size pass through both end points; the sign picks the centre whose arc
  // agrees with the two flags.
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  const double cx = cos_phi * cxp - sin_phi * cyp + (from.x + to.x) / 2.0;
  const double cy = sin_phi * cxp + cos_phi * cyp + (from.y + to.y) / 2.0;
  // The signed angle from u to v, between -pi and pi, from their cross and dot products; the
  // vectors need no unit length.
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // Brings the angle round to the side the sweep flag asks for: with `sweep` off, a quarter turn
  // of +pi/2 becomes -3pi/2, the long way round in the other direction.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // The small subtraction keeps rounding from adding a piece: a half turn gives 2 segments even if
  // the division yields slightly more than 2.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / segments;
  // Carries the sign of `step`, so the control points below lie on the right side for both
  // directions. For a quarter turn it equals kKappa.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  double a = theta1;
  for (int i = 0; i < segments; ++i) {
    const double b = a + step;
    // Control points: P(a) + t * P'(a), P(b) - t * P'(b) in the ellipse's frame.
    const double ax = rx * std::cos(a), ay = ry * std::sin(a);
    const double bx = rx * std::cos(b), by = ry * std::sin(b);
    const double q1x = ax - t * rx * std::sin(a), q1y = ay + t * ry * std::cos(a);
    const double q2x = bx + t * rx * std::sin(b), q2y = by - t * ry * std::cos(b);
    // Turns a point back from the ellipse's frame and moves it to the centre.
    const auto map = [&](double x, double y) {
      return Point{static_cast<float>(cos_phi * x - sin_phi * y + cx),
                   static_cast<float>(sin_phi * x + cos_phi * y + cy)};
    };
    g.verbs.push_back(PathVerb::Cubic);
    g.points.push_back(map(q1x, q1y));
    g.points.push_back(map(q2x, q2y));
    // The last piece ends exactly on `to` and not on the computed point, so rounding can't open a
    // gap before the next segment.
    g.points.push_back(i + 1 == segments ? to : map(bx, by));
    a = b;
  }
}

}  // namespace

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// On failure the position stays at the character that isn't a number, so calling again without a
// change gives nothing again.
std::optional<double> NumberReader::next() {
  skip_separator(text_, at_);
  return read_number(text_, at_);
}

// Moves past a separator before it looks, so trailing space or a trailing comma counts as the end.
bool NumberReader::at_end() {
  skip_separator(text_, at_);
  return at_ >= text_.size();
}

// Stops at the first thing that isn't a number and keeps the rest: "1 2 x 3" gives 1 and 2, an
// empty text an empty list.
std::vector<double> parse_number_list(std::string_view text) {
  std::vector<double> out;
  NumberReader reader(text);
  while (!reader.at_end()) {
    const auto n = reader.next();
    if (!n) break;
    out.push_back(*n);
  }
  return out;
}

// Everything after the number must be exactly one known unit, in any case of letters. "12PX" is
// fine; "12 px" is refused, because the space becomes part of the unit.
std::optional<Length> parse_length(std::string_view text) {
  text = trim(text);
  std::size_t at = 0;
  const auto value = read_number(text, at);
  if (!value) return std::nullopt;
  const std::string_view unit = text.substr(at);
  Length l{*value, LengthUnit::None};
  if (unit.empty()) return l;
  if (unit == "%") l.unit = LengthUnit::Percent;
  else if (iequals(unit, "px")) l.unit = LengthUnit::Px;
  else if (iequals(unit, "em")) l.unit = LengthUnit::Em;
  else if (iequals(unit, "ex")) l.unit = LengthUnit::Ex;
  else if (iequals(unit, "in")) l.unit = LengthUnit::In;
  else if (iequals(unit, "cm")) l.unit = LengthUnit::Cm;
  else if (iequals(unit, "mm")) l.unit = LengthUnit::Mm;
  else if (iequals(unit, "pt")) l.unit = LengthUnit::Pt;
  else if (iequals(unit, "pc")) l.unit = LengthUnit::Pc;
  else return std::nullopt;
  return l;
}

// Converts to user units at 96 to the inch, so 12pt gives 16 and 2.54cm gives 96. An ex is taken
// as half an em and not measured from the font.
double resolve_length(const Length& length, Axis axis, float viewport_width, float viewport_height,
                      float font_size) {
  const double v = length.value;
  switch (length.unit) {
    case LengthUnit::None:
    case LengthUnit::Px: return v;
    case LengthUnit::Em: return v * font_size;
    case LengthUnit::Ex: return v * font_size / 2;
    case LengthUnit::In: return v * 96;
    case LengthUnit::Cm: return v * 96 / 2.54;
    case LengthUnit::Mm: return v * 96 / 25.4;
    case LengthUnit::Pt: return v * 4 / 3;
    case LengthUnit::Pc: return v * 16;
    case LengthUnit::Percent: {
      // Lengths that belong to neither axis, such as a radius, use the viewport's diagonal divided
      // by sqrt(2): for 300 by 400 the base is about 353.6, so 10% gives about 35.4.
      double base = 0;
      if (axis == Axis::X) base = viewport_width;
      else if (axis == Axis::Y) base = viewport_height;
      else base = std::sqrt((double(viewport_width) * viewport_width + double(viewport_height) * viewport_height) / 2);
      return v * base / 100;
    }
  }
  return v;
}

// Accepts hex colours, rgb() and rgba(), "transparent" and the named colours. Other words, "none"
// and "currentColor" among them, give nothing, so they have to be recognised before or after this
// call.
std::optional<ColorValue> parse_color(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text[0] == '#') {
    const std::string_view h = text.substr(1);
    // All digits are tested up front, because the arithmetic below would quietly mix a -1 into the
    // channels.
    for (char c : h) {
      if (hex_digit(c) < 0) return std::nullopt;
    }
    const auto d = [&](std::size_t i) { return hex_digit(h[i]); };
    if (h.size() == 3 || h.size() == 4) {
      // Multiplying by 17 doubles the digit: in "#f80", f becomes 255 (0xff), 8 becomes 136 (0x88)
      // and 0 stays 0.
      ColorValue v{{static_cast<std::uint8_t>(d(0) * 17), static_cast<std::uint8_t>(d(1) * 17),
                    static_cast<std::uint8_t>(d(2) * 17)}, 1};
      if (h.size() == 4) v.alpha = static_cast<float>(d(3) * 17) / 255.0f;
      return v;
    }
    if (h.size() == 6 || h.size() == 8) {
      ColorValue v{{static_cast<std::uint8_t>(d(0) * 16 + d(1)),
                    static_cast<std::uint8_t>(d(2) * 16 + d(3)),
                    static_cast<std::uint8_t>(d(4) * 16 + d(5))}, 1};
      if (h.size() == 8) v.alpha = static_cast<float>(d(6) * 16 + d(7)) / 255.0f;
      return v;
    }
    return std::nullopt;
  }
  const std::size_t open = text.find('(');
  if (open != std::string_view::npos && text.back() == ')') {
    const std::string_view fn = trim(text.substr(0, open));
    // Both names are treated alike, so rgb() may carry an alpha and rgba() may leave it out. Other
    // functions, hsl() for example, are refused.
    if (!iequals(fn, "rgb") && !iequals(fn, "rgba")) return std::nullopt;
    std::string_view args = text.substr(open + 1, text.size() - open - 2);
    double channels[4] = {0, 0, 0, 1};
    std::size_t at = 0;
    int count = 0;
    while (count < 4) {
      skip_space(args, at);
      if (at >= args.size()) break;
      const auto n = read_number(args, at);
      if (!n) return std::nullopt;
      double value = *n;
      if (at < args.size() && args[at] == '%') {
        ++at;
        // Percentages scale to 255 for the three colours but to 1 for alpha: 50% gives 127.5,
        // later rounded to 128, in a colour and 0.5 in the alpha.
        value = count < 3 ? value * 255 / 100 : value / 100;
      }
      channels[count++] = value;
      skip_space(args, at);
      if (at < args.size() && (args[at] == ',' || args[at] == '/')) ++at;
    }
    skip_space(args, at);
    // Text left after four values, or fewer than three values, refuses the colour; a missing alpha
    // keeps the 1 it started with.
    if (count < 3 || at < args.size()) return std::nullopt;
    return ColorValue{{clamp_byte(channels[0]), clamp_byte(channels[1]), clamp_byte(channels[2])},
                      static_cast<float>(std::clamp(channels[3], 0.0, 1.0))};
  }
  std::string name(text);
  for (char& c : name) c = lower(c);
  if (name == "transparent") return ColorValue{{}, 0};
  const auto it = std::lower_bound(kNamedColors.begin(), kNamedColors.end(), name,
                                   [](const NamedColor& a, const std::string& b) { return a.name < b; });
  // The search answers the first name that isn't smaller, which for an unknown word is merely its
  // neighbour, so the name has to be compared as well.
  if (it == kNamedColors.end() || it->name != name) return std::nullopt;
  // Each cast keeps the low 8 bits: 0x663399 gives 0x66, 0x33 and 0x99.
  return ColorValue{{static_cast<std::uint8_t>(it->rgb >> 16), static_cast<std::uint8_t>(it->rgb >> 8),
                     static_cast<std::uint8_t>(it->rgb)}, 1};
}

// Reads a list of transform functions and multiplies them from left to right. An empty text gives
// the identity, while one bad function refuses the whole list.
std::optional<Transform> parse_transform(std::string_view text) {
  Transform result;
  std::size_t i = 0;
  while (true) {
    skip_separator(text, i);
    if (i >= text.size()) break;
    const std::size_t name_start = i;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) ++i;
    const std::string_view name = text.substr(name_start, i - name_start);
    skip_space(text, i);
    if (i >= text.size() || text[i] != '(') return std::nullopt;
    ++i;
    double args[6] = {};
    int count = 0;
    while (true) {
      skip_separator(text, i);
      if (i < text.size() && text[i] == ')') {
        ++i;
        break;
      }
      // Refuses a seventh argument before it could be written past the end of `args`.
      if (count == 6) return std::nullopt;
      const auto n = read_number(text, i);
      // Also ends the loop when the text runs out before the closing bracket, since no number can
      // be read there.
      if (!n) return std::nullopt;
      args[count++] = *n;
    }
    Transform t;
    const auto f = [](double v) { return static_cast<float>(v); };
    // Function names are compared with their case, and the number of arguments has to fit the
    // name; otherwise the last branch refuses the text.
    if (name == "matrix" && count == 6) {
      t = {f(args[0]), f(args[1]), f(args[2]), f(args[3]), f(args[4]), f(args[5])};
    } else if (name == "translate" && (count == 1 || count == 2)) {
      t = Transform::translate(f(args[0]), f(count == 2 ? args[1] : 0));
    } else if (name == "scale" && (count == 1 || count == 2)) {
      // A single factor scales both axes, whereas a single translate value above leaves y at 0.
      t = Transform::scale(f(args[0]), f(count == 2 ? args[1] : args[0]));
    } else if (name == "rotate" && (count == 1 || count == 3)) {
      const double a = args[0] * std::numbers::pi / 180;
      const Transform r{f(std::cos(a)), f(std::sin(a)), f(-std::sin(a)), f(std::cos(a)), 0, 0};
      if (count == 3) {
        // Moves the given centre to the origin, rotates, then moves it back, so the centre itself
        // stays put: under rotate(90,10,0) the point (10,0) maps to itself.
        t = Transform::translate(f(args[1]), f(args[2])).then(r).then(Transform::translate(f(-args[1]), f(-args[2])));
      } else {
        t = r;
      }
    } else if (name == "skewX" && count == 1) {
      t.c = f(std::tan(args[0] * std::numbers::pi / 180));
    } else if (name == "skewY" && count == 1) {
      t.b = f(std::tan(args[0] * std::numbers::pi / 180));
    } else {
      return std::nullopt;
    }
    // The function written last applies first: "translate(10) scale(2)" takes x = 1 to 2 and then
    // to 12.
    result = result.then(t);
  }
  return result;
}

// Reads path data into verbs and absolute points. At the first error it stops and returns the
// segments completed so far, so a damaged path is still drawn up to the damage. Each pass of the
// loop handles one segment; numbers without a new letter repeat the last command.
PathGeometry parse_path_data(std::string_view text) {
  PathGeometry g;
  std::size_t i = 0;
  char command = 0;
  // `start` is where the current subpath began, and Close returns to it. `last_control` is only
  // meaningful right after a curve, which `previous` tells.
  Point current{}, start{}, last_control{};
  char previous = 0;
  const auto num = [&]() { return read_number(text, i); };
  // A flag is a single character and needs no separator after it, so it can't be read as a number:
  // in "a5 5 0 0110 10" the flags are 0 and 1 and the end point is (10,10).
  const auto flag = [&]() -> std::optional<bool> {
    skip_separator(text, i);
    if (i < text.size() && (text[i] == '0' || text[i] == '1')) return text[i++] == '1';
    return std::nullopt;
  };
  bool first = true;
  while (true) {
    skip_separator(text, i);
    if (i >= text.size()) break;
    const char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      command = c;
      ++i;
      skip_space(text, i);
    } else if (command == 0 || command == 'z' || command == 'Z') {
      // Numbers can't repeat a Close. Since Close consumes no text, going on here would loop
      // forever at the same position.
      break;
    }
    if (first && command != 'M' && command != 'm') break;
    first = false;
    const bool relative = command >= 'a';
    // The letter's case only decides between relative and absolute; subtracting 32 gives the ASCII
    // capital, so the switch needs one case per command.
    const char upper = static_cast<char>(relative ? command - 32 : command);
    const float ox = relative ? current.x : 0, oy = relative ? current.y : 0;
    const auto to_f = [](double v) { return static_cast<float>(v); };
    bool ok = true;
    switch (upper) {
      case 'M':
      case 'L': {
        const auto x = num();
        skip_separator(text, i);
        const auto y = x ? num() : std::nullopt;
        // This break leaves only the switch; `ok` is what ends the outer loop further down.
        if (!y) { ok = false; break; }
        current = {ox + to_f(*x), oy + to_f(*y)};
        if (upper == 'M') {
          g.verbs.push_back(PathVerb::Move);
          start = current;
          // Further pairs after a move are lines: "M0 0 10 0 10 10" gives one Move and two Lines.
          // The case is kept, so they stay relative after "m".
          command = relative ? 'l' : 'L';
        } else {
          g.verbs.push_back(PathVerb::Line);
        }
        g.points.push_back(current);
        break;
      }
      case 'H':
      case 'V': {
        const auto v = num();
        if (!v) { ok = false; break; }
        if (upper == 'H') current.x = (relative ? current.x : 0) + to_f(*v);
        else current.y = (relative ? current.y : 0) + to_f(*v);
        g.verbs.push_back(PathVerb::Line);
        g.points.push_back(current);
        break;
      }
      case 'C':
      case 'S':
      case 'Q':
      case 'T': {
        const int pairs = upper == 'C' ? 3 : (upper == 'T' ? 1 : 2);
        Point p[3];
        for (int k = 0; k < pairs && ok; ++k) {
          skip_separator(text, i);
          const auto x = num();
          skip_separator(text, i);
          const auto y = x ? num() : std::nullopt;
          if (!y) ok = false;
          else p[k] = {ox + to_f(*x), oy + to_f(*y)};
        }
        // Nothing has been appended yet, so an incomplete curve leaves neither a verb nor stray
        // points, and verbs and points keep matching.
        if (!ok) break;
        const char prev_upper = static_cast<char>(previous >= 'a' ? previous - 32 : previous);
        if (upper == 'C') {
          g.verbs.push_back(PathVerb::Cubic);
          g.points.insert(g.points.end(), {p[0], p[1], p[2]});
          last_control = p[1];
          current = p[2];
        } else if (upper == 'S') {
          // A smooth curve mirrors the previous control point about the current point: from (10,0)
          // with the last control at (8,4), the new one is (12,-4). After anything but a cubic
          // there is nothing to mirror, and the current point is used.
          const Point c1 = (prev_upper == 'C' || prev_upper == 'S')
                               ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                               : current;
          g.verbs.push_back(PathVerb::Cubic);
          g.points.insert(g.points.end(), {c1, p[0], p[1]});
          last_control = p[0];
          current = p[1];
        } else if (upper == 'Q') {
          g.verbs.push_back(PathVerb::Quad);
          g.points.insert(g.points.end(), {p[0], p[1]});
          last_control = p[0];
          current = p[1];
        } else {
          const Point c = (prev_upper == 'Q' || prev_upper == 'T')
                              ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                              : current;
          g.verbs.push_back(PathVerb::Quad);
          g.points.insert(g.points.end(), {c, p[0]});
          // The mirrored point is stored although it isn't in the text, so that a chain of T
          // commands can mirror it again.
          last_control = c;
          current = p[0];
        }
        break;
      }
      case 'A': {
        // Each value is read only if the one before it was, so testing `y` alone covers all seven.
        const auto rx = num();
        skip_separator(text, i);
        const auto ry = rx ? num() : std::nullopt;
        skip_separator(text, i);
        const auto rot = ry ? num() : std::nullopt;
        const auto large = rot ? flag() : std::nullopt;
        const auto sweep = large ? flag() : std::nullopt;
        skip_separator(text, i);
        const auto x = sweep ? num() : std::nullopt;
        skip_separator(text, i);
        const auto y = x ? num() : std::nullopt;
        if (!y) { ok = false; break; }
        const Point to{ox + to_f(*x), oy + to_f(*y)};
        add_arc(g, current, *rx, *ry, *rot, *large, *sweep, to);
        current = to;
        break;
      }
      case 'Z':
        // A repeated Close adds no second verb. The current point goes back to the subpath's
        // start, so a relative command after Close counts from there, and it may follow without a
        // new Move.
        if (!g.verbs.empty() && g.verbs.back() != PathVerb::Close) g.verbs.push_back(PathVerb::Close);
        current = start;
        break;
      default:
        ok = false;
    }
    if (!ok) break;
    previous = command;
  }
  // A lone move draws nothing.
  if (g.verbs.size() == 1) g = {};
  return g;
}

// Reads "xMidYMax slice" and the like. An alignment that is empty or of another form keeps the
// defaults of AspectRatio, and a leading "defer" is skipped without effect.
AspectRatio parse_aspect_ratio(std::string_view text) {
  AspectRatio a;
  text = trim(text);
  if (text.starts_with("defer")) text = trim(text.substr(5));
  const std::size_t space = text.find_first_of(" \t\r\n");
  const std::string_view align = text.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view{} : trim(text.substr(space));
  if (align == "none") {
    a.none = true;
  } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
    // Min, Mid and Max become 0, 1 and 2, the number of halves of the free space that
    // view_box_transform puts before the drawing.
    const auto part = [](std::string_view p) -> std::uint8_t { return p == "Min" ? 0 : (p == "Mid" ? 1 : 2); };
    a.align_x = part(align.substr(1, 3));
    a.align_y = part(align.substr(5, 3));
  }
  a.slice = rest == "slice";
  return a;
}

// Maps the view box onto a viewport of the given size whose corner is at the origin.
Transform view_box_transform(const Rect& box, const AspectRatio& aspect, float width, float height) {
  // Written as a negated comparison so that NaN is caught along with zero and negative sizes; the
  // identity is returned before any division.
  if (!(box.width > 0) || !(box.height > 0)) return {};
  float sx = width / box.width, sy = height / box.height;
  if (aspect.none) {
    return Transform{sx, 0, 0, sy, -box.x * sx, -box.y * sy};
  }
  // The larger scale covers the viewport, the smaller one fits inside it. A 100 by 50 box in 200
  // by 200 gets 2 when fitted, leaving 100 free in y, so the middle alignment shifts it by 50.
  // With slice it gets 4, the free width is -200, and x shifts by -100.
  const float s = aspect.slice ? std::max(sx, sy) : std::min(sx, sy);
  const float free_x = width - box.width * s, free_y = height - box.height * s;
  const float tx = -box.x * s + free_x * static_cast<float>(aspect.align_x) / 2;
  const float ty = -box.y * s + free_y * static_cast<float>(aspect.align_y) / 2;
  return Transform{s, 0, 0, s, tx, ty};
}

// The outline starts on the top edge and runs right, then down. The radii are used as given and
// must already be at most half of each side, or the straight edges would run backwards.
PathGeometry rect_geometry(float x, float y, float w, float h, float rx, float ry) {
  PathGeometry g;
  const auto add = [&](PathVerb v, std::initializer_list<Point> pts) {
    g.verbs.push_back(v);
    g.points.insert(g.points.end(), pts);
  };
  // One radius of zero makes all corners square, since a corner needs extent in both directions.
  if (rx <= 0 || ry <= 0) {
    add(PathVerb::Move, {{x, y}});
    add(PathVerb::Line, {{x + w, y}});
    add(PathVerb::Line, {{x + w, y + h}});
    add(PathVerb::Line, {{x, y + h}});
    g.verbs.push_back(PathVerb::Close);
    return g;
  }
  const float kx = static_cast<float>(kKappa) * rx, ky = static_cast<float>(kKappa) * ry;
  add(PathVerb::Move, {{x + rx, y}});
  add(PathVerb::Line, {{x + w - rx, y}});
  // Control points lie kx and ky from the ends of the corner, towards the corner itself: with x =
  // 0, w = 100 and rx = 10, the first is at x = 95.52.
  add(PathVerb::Cubic, {{x + w - rx + kx, y}, {x + w, y + ry - ky}, {x + w, y + ry}});
  add(PathVerb::Line, {{x + w, y + h - ry}});
  add(PathVerb::Cubic, {{x + w, y + h - ry + ky}, {x + w - rx + kx, y + h}, {x + w - rx, y + h}});
  add(PathVerb::Line, {{x + rx, y + h}});
  add(PathVerb::Cubic, {{x + rx - kx, y + h}, {x, y + h - ry + ky}, {x, y + h - ry}});
  add(PathVerb::Line, {{x, y + ry}});
  add(PathVerb::Cubic, {{x, y + ry - ky}, {x + rx - kx, y}, {x + rx, y}});
  g.verbs.push_back(PathVerb::Close);
  return g;
}

// Four quarter cubics from the rightmost point by way of (cx, cy + ry). One point for Move and
// three for each cubic make the 13 points, the last of which equals the first.
PathGeometry ellipse_geometry(float cx, float cy, float rx, float ry) {
  PathGeometry g;
  const float kx = static_cast<float>(kKappa) * rx, ky = static_cast<float>(kKappa) * ry;
  g.verbs = {PathVerb::Move, PathVerb::Cubic, PathVerb::Cubic, PathVerb::Cubic, PathVerb::Cubic,
             PathVerb::Close};
  g.points = {{cx + rx, cy},
              {cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry},
              {cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy},
              {cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry},
              {cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy}};
  return g;
}

}  // namespace quorvanta::vector::svg::model_values

namespace quorvanta::vector::svg {

// The order matters: scaling by 2 with a shift by 3 as `o` takes 0 to 6, while the shift with the
// scaling as `o` takes it to 3.
Transform Transform::then(const Transform& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d,
          b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
}

}  // namespace quorvanta::vector::svg
