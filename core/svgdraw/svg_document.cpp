/*
 * Turns the text of an SVG file into a flat list of shapes, images and texts, refusing whatever it
 * does not support instead of skipping it. The XML reader calls the Builder for each start tag,
 * end tag and run of text; the Builder checks depth and namespace, then hands drawable elements to
 * a reader function found by name. Those functions parse attributes and add finished elements in
 * document order, except that a text waits for its end tag. Clip paths collected in defs are kept
 * by id, so they must come before the images that use them. The first failure message ends the
 * read.
 */
#include "core/svgdraw/svg_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "core/error/result.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::core::svgdraw {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// The magic number of a quarter ellipse drawn as one cubic curve.
constexpr double kKappa = 0.5522847498307936;

using Failure = std::unexpected<std::string>;
using Read = std::expected<void, std::string>;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The number must fill the whole text apart from surrounding space, so "12" and " +1.5 " pass
// while "12px" and "" give nothing. std::from_chars refuses a leading plus, hence its removal, and
// accepts "inf" and "nan", hence the finite check.
std::optional<double> parse_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::expected<double, std::string> number_attribute(const xml::XmlAttribute& attribute) {
  if (auto value = parse_number(attribute.value)) return *value;
  return Failure(fmt::format("invalid number \"{}\" in attribute {}", attribute.value, attribute.name.local_name));
}

// Two hex digits of either case as one byte: "8a" gives 8 * 16 + 10 = 138. Any other character
// gives nothing.
std::optional<std::uint8_t> hex_pair(char high, char low) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int h = digit(high), l = digit(low);
  if (h < 0 || l < 0) return std::nullopt;
  return static_cast<std::uint8_t>(h * 16 + l);
}

// Channels are scaled from 0..255 to 0..1, so "#ff0033" becomes 1, 0 and 0.2 with alpha 1. Other
// colour names and the three-digit form are failures.
std::expected<SvgPaint, std::string> parse_paint(std::string_view value) {
  const std::string_view text = trim(value);
  if (text == "none") return SvgPaint{};
  if (text == "black") return SvgPaint{false, {0, 0, 0, 1}};
  if (text == "white") return SvgPaint{false, {1, 1, 1, 1}};
  if (text.size() == 7 && text[0] == '#') {
    const auto r = hex_pair(text[1], text[2]), g = hex_pair(text[3], text[4]), b = hex_pair(text[5], text[6]);
    if (r && g && b) return SvgPaint{false, {*r / 255.0, *g / 255.0, *b / 255.0, 1}};
  }
  return Failure(fmt::format("unsupported paint \"{}\"", value));
}

// The presentation attributes every drawable element takes; false when the
// attribute is not one of them.
std::expected<bool, std::string> read_presentation(const xml::XmlAttribute& a, SvgStyle& style) {
  const std::string_view name = a.name.local_name;
  // Attributes with a namespace are left to the caller, so a foreign attribute that happens to be
  // called "fill" cannot change the style.
  if (!a.name.namespace_uri.empty()) return false;
  if (name == "fill") {
    style.fill = QV_TRY(parse_paint(a.value));
  } else if (name == "stroke") {
    style.stroke = QV_TRY(parse_paint(a.value));
  } else if (name == "fill-opacity" || name == "stroke-opacity") {
    // An opacity out of range is no failure: "1.5" is taken as 1 and "-2" as 0. Text that is not a
    // number still fails.
    const double v = QV_TRY(number_attribute(a));
    (name == "fill-opacity" ? style.fill_opacity : style.stroke_opacity) = std::clamp(v, 0.0, 1.0);
  } else if (name == "stroke-width") {
    const double v = QV_TRY(number_attribute(a));
    // Only negative widths are refused; 0 is stored as given.
    if (v < 0) return Failure(fmt::format("negative stroke-width \"{}\"", a.value));
    style.stroke_width = v;
  } else if (name == "stroke-linecap") {
    const std::string_view v = trim(a.value);
    if (v == "butt") {
      style.line_cap = canvas::LineCap::Butt;
    } else if (v == "round") {
      style.line_cap = canvas::LineCap::Round;
    } else if (v == "square") {
      style.line_cap = canvas::LineCap::Square;
    } else {
      return Failure(fmt::format("unsupported stroke-linecap \"{}\"", a.value));
    }
  } else {
    return false;
  }
  return true;
}

Failure unsupported_attribute(const xml::XmlAttribute& a, std::string_view element) {
  if (!a.name.prefix.empty()) {
    return Failure(fmt::format("unsupported attribute {}:{} on {}", a.name.prefix, a.name.local_name, element));
  }
  return Failure(fmt::format("unsupported attribute {} on {}", a.name.local_name, element));
}

// Reads the element's attributes: presentation ones into `style`, the others
// through `own`, which answers whether it took the attribute.
template <typename Own>
Read read_attributes(const xml::XmlStartElement& e, SvgStyle& style, Own&& own) {
  // The order matters: `own` sees only what read_presentation declined, and only attributes
  // without a namespace. A malformed value returns its error at once through QV_TRY, while an
  // attribute nobody takes fails as unsupported.
  for (const xml::XmlAttribute& a : e.attributes) {
    if (QV_TRY(read_presentation(a, style))) continue;
    if (a.name.namespace_uri.empty() && QV_TRY(own(a))) continue;
    return unsupported_attribute(a, e.name.local_name);
  }
  return {};
}

// Verbs and points are separate lists that must stay in step: Move and Line own one point each,
// Cubic three and Close none. A reader of the geometry can only pair them by counting, so add both
// together.
void add_point(SvgGeometry& g, SvgGeometry::Verb verb, double x, double y) {
  g.verbs.push_back(verb);
  g.points.push_back({x, y});
}

void add_cubic(SvgGeometry& g, double x1, double y1, double x2, double y2, double x3, double y3) {
  g.verbs.push_back(SvgGeometry::Verb::Cubic);
  g.points.push_back({x1, y1});
  g.points.push_back({x2, y2});
  g.points.push_back({x3, y3});
}

// An ellipse, or the rectangle with corners of radii rx, ry (0 for square
// corners), clockwise from the top-left corner's end of its top edge.
void rounded_rect(SvgGeometry& g, double x, double y, double w, double h, double rx, double ry) {
  using V = SvgGeometry::Verb;
  // Distance of the control points from the tangent points. With x = y = 0, w = 10, h = 6, rx = 2
  // and ry = 1 the first corner runs from (8, 0) to (10, 1) with controls near (9.10, 0) and (10,
  // 0.45).
  const double kx = rx * kKappa, ky = ry * kKappa;
  add_point(g, V::Move, x + rx, y);
  add_point(g, V::Line, x + w - rx, y);
  // With a radius of 0 the lines already meet in the corner, so no curve is added and the outline
  // is one Move, four Lines and a Close.
  if (rx > 0 && ry > 0) add_cubic(g, x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry);
  add_point(g, V::Line, x + w, y + h - ry);
  if (rx > 0 && ry > 0) add_cubic(g, x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h);
  add_point(g, V::Line, x + rx, y + h);
  if (rx > 0 && ry > 0) add_cubic(g, x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry);
  add_point(g, V::Line, x, y + ry);
  if (rx > 0 && ry > 0) add_cubic(g, x, y + ry - ky, x + rx - kx, y, x + rx, y);
  g.verbs.push_back(V::Close);
}

// Radii of half the box leave the straight edges with zero length, so the four curves form the
// ellipse. The outline starts at its top point, (cx, cy - ry).
void ellipse(SvgGeometry& g, double cx, double cy, double rx, double ry) {
  rounded_rect(g, cx - rx, cy - ry, 2 * rx, 2 * ry, rx, ry);
}

// Accepts absolute M, L and Z only; lower-case and other letters fail. "M0 0 10 0 L10 5Z" gives
// Move (0, 0), Line (10, 0), Line (10, 5), Close. Empty data is valid and gives an empty geometry.
std::expected<SvgGeometry, std::string> parse_path_data(std::string_view d) {
  SvgGeometry g;
  std::size_t i = 0;
  char command = 0;
  bool have_start = false;
  const auto skip = [&] {
    while (i < d.size() && (is_space(d[i]) || d[i] == ',')) ++i;
  };
  // Reads one number at i and moves i past it; on failure the caller gives up on the whole path.
  const auto number = [&]() -> std::optional<double> {
    skip();
    std::size_t start = i;
    if (i < d.size() && d[i] == '+') start = ++i;
    double value = 0;
    // Conversion stops at the first character that cannot continue the number, so "10-5" yields 10
    // and then -5 without a separator between them.
    const auto [end, ec] = std::from_chars(d.data() + start, d.data() + d.size(), value);
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    i = static_cast<std::size_t>(end - d.data());
    return value;
  };
  while (true) {
    skip();
    if (i >= d.size()) break;
    const char c = d[i];
    // A letter stays in force for the coordinate pairs after it. After Z, or before any letter, no
    // pair is allowed, so a bare number there is reported as an unsupported command.
    if (c == 'M' || c == 'L' || c == 'Z') {
      command = c;
      ++i;
      if (c == 'Z') {
        if (!have_start) return Failure("path data closes before it starts");
        g.verbs.push_back(SvgGeometry::Verb::Close);
        continue;
      }
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (command != 'M' && command != 'L')) {
      return Failure(fmt::format("unsupported path command \"{}\"", c));
    }
    const auto x = number();
    const auto y = x ? number() : std::nullopt;
    if (!x || !y) return Failure(fmt::format("invalid path data \"{}\"", d));
    if (command == 'L' && !have_start) return Failure("path data must start with M");
    add_point(g, command == 'M' ? SvgGeometry::Verb::Move : SvgGeometry::Verb::Line, *x, *y);
    have_start = true;
    if (command == 'M') command = 'L';  // further pairs are lines
  }
  return g;
}

// The text of a `text` element as SVG lays it out: with xml:space preserve
// every line break and tab becomes a space; otherwise line breaks are
// removed, tabs become spaces, the ends are trimmed and runs of spaces
// collapse to one.
std::string layout_text(std::string_view raw, bool preserve) {
  std::string out;
  out.reserve(raw.size());
  if (preserve) {
    for (char c : raw) out.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
    return out;
  }
  for (char c : raw) {
    if (c == '\n' || c == '\r') continue;
    if (c == '\t') c = ' ';
    // Dropping a space at the start or after another one does the left trim and the collapsing in
    // one pass: "  a \n b " becomes "a b", because the line break between the two spaces has
    // already been skipped.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  // Runs are already collapsed, so at most one space can be left at the end.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The order of the list is kept and empty items are skipped. A quoted name is always a plain
// family, so "serif" in quotes names a font called serif, while the bare word becomes the generic
// family.
std::vector<fonts::FamilyEntry> parse_families(std::string_view value) {
  std::vector<fonts::FamilyEntry> families;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = trim(value.substr(0, comma));
    // When there is no comma, the item above took the whole rest, and emptying `value` ends the
    // loop.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') && item.back() == item.front()) {
      families.emplace_back(std::string(item.substr(1, item.size() - 2)));
    } else if (auto generic = fonts::generic_family_from_name(item)) {
      families.emplace_back(*generic);
    } else if (!item.empty()) {
      families.emplace_back(std::string(item));
    }
  }
  return families;
}

// Declared ahead of its definition because the reader functions take a Builder, while
// Builder::start calls them through the kElements table.
class Builder;
using ElementReader = Read (*)(Builder&, const xml::XmlStartElement&);

struct ElementRule {
  std::string_view name;
  ElementReader read;
};

// Holds the state of one read between the XML callbacks. At any moment it is directly in the
// document, inside defs or inside one text element, and start() uses that state to decide what may
// come next. It keeps references to the limits and the decoder, so both must outlive it.
class Builder final : public xml::XmlHandler {
 public:
  Builder(const SvgReadLimits& limits, const SvgImageDecoder& decode_image)
      : limits_(limits), decode_image_(decode_image) {}

  SvgDocument document;
  // The readable message of the first failure; read_svg_document looks at it before the XML
  // reader's own result.
  std::optional<std::string> failure;

  Result<void> start_element(const xml::XmlStartElement& e) override;
  Result<void> end_element(const xml::XmlEndElement& e) override;
  // Appends, so text delivered in several pieces is joined. Character data outside an open text
  // element is dropped without a failure.
  Result<void> text(const xml::XmlText& t) override {
    if (open_text_) open_text_raw_.append(t.text);
    return {};
  }

  Read fail(std::string message) { return Failure(std::move(message)); }

  void add(SvgElement element) { document.elements.push_back(std::move(element)); }
  const SvgImageDecoder& decoder() const { return decode_image_; }
  // The pointer refers into clips_, so the caller copies the geometry if it needs it beyond this
  // Builder. Null means no clip path with that id has been read so far.
  const SvgGeometry* clip_path(std::string_view id) const {
    const auto found = clips_.find(std::string(id));
    return found != clips_.end() ? &found->second : nullptr;
  }
  // Only parks the element, since its characters have not been read yet; end_element adds it to
  // the document. Clearing the buffer keeps the previous text's characters out of this one.
  void open_text(SvgText text, bool preserve) {
    open_text_ = std::move(text);
    open_text_preserve_ = preserve;
    open_text_raw_.clear();
  }

 private:
  Read start(const xml::XmlStartElement& e);
  Read read_root(const xml::XmlStartElement& e);

  Read start_in_defs(const xml::XmlStartElement& e);

  const SvgReadLimits& limits_;
  const SvgImageDecoder& decode_image_;
  // Counts every start tag, the root and the content of defs included, against limits_.elements.
  std::uint64_t count_ = 0;
  bool in_defs_ = false;
  // Id of the clipPath being read. It is set only between that element's start and end tags, which
  // is how a rect in defs finds its clip.
  std::optional<std::string> open_clip_;
  std::map<std::string, SvgGeometry> clips_;
  std::optional<SvgText> open_text_;
  bool open_text_preserve_ = false;
  std::string open_text_raw_;
};

Read read_path(Builder& b, const xml::XmlStartElement& e) {
  SvgShape shape;
  QV_TRY(read_attributes(e, shape.style, [&](const xml::XmlAttribute& a) -> std::expected<bool, std::string> {
    if (a.name.local_name != "d") return false;
    shape.geometry = QV_TRY(parse_path_data(a.value));
    return true;
  }));
  // A path without a d attribute is still added, with an empty geometry.
  b.add(std::move(shape));
  return {};
}

// The rectangle's outline; nothing for a rectangle that is not rendered (a
// width or height of 0).
std::expected<std::optional<SvgGeometry>, std::string> rect_geometry(const xml::XmlStartElement& e, SvgStyle& style) {
  double x = 0, y = 0, w = 0, h = 0;
  // Optional, so that a missing radius differs from an explicit 0: a missing one copies the other,
  // while rx="3" ry="0" keeps square corners.
  std::optional<double> rx, ry;
  QV_TRY(read_attributes(e, style, [&](const xml::XmlAttribute& a) -> std::expected<bool, std::string> {
    const std::string_view n = a.name.local_name;
    double* target = n == "x" ? &x : n == "y" ? &y : n == "width" ? &w : n == "height" ? &h : nullptr;
    if (target != nullptr) {
      *target = QV_TRY(number_attribute(a));
    } else if (n == "rx" || n == "ry") {
      (n == "rx" ? rx : ry) = QV_TRY(number_attribute(a));
    } else {
      return false;
    }
    return true;
  }));
  if (w < 0 || h < 0 || rx.value_or(0) < 0 || ry.value_or(0) < 0) return Failure("negative size on rect");
  // Comes after the sign check, so a negative size is a failure even when the other side is 0.
  if (w == 0 || h == 0) return std::optional<SvgGeometry>();
  double rxv = rx.value_or(ry.value_or(0)), ryv = ry.value_or(rx.value_or(0));
  // Radii are cut to half the side after the copying, so w = 10, h = 4 and only rx = 8 give radii
  // 5 and 2. Larger ones would make the edges in rounded_rect run backwards.
  rxv = std::min(rxv, w / 2);
  ryv = std::min(ryv, h / 2);
  SvgGeometry g;
  rounded_rect(g, x, y, w, h, rxv, ryv);
  return std::optional<SvgGeometry>(std::move(g));
}

Read read_rect(Builder& b, const xml::XmlStartElement& e) {
  SvgShape shape;
  auto geometry = QV_TRY(rect_geometry(e, shape.style));
  // A rectangle that is not rendered is no failure, but its attributes have been checked all the
  // same.
  if (!geometry) return {};
  shape.geometry = std::move(*geometry);
  b.add(std::move(shape));
  return {};
}

// Collects 6 bits per character and emits a byte as soon as 8 are there. "TWE=" carries the values
// 19, 22 and 4 and gives the bytes 77 and 97; the 2 bits left over are dropped.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (is_space(c)) continue;
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (c == '=') {
      ++padding;
      continue;
    }
    // Padding may only be followed by more padding or white space; a data character after '=' is a
    // failure.
    if (v < 0 || padding > 0) return Failure("invalid base64 data");
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The cast keeps the low 8 bits, so older bits still in the upper part of `buffer` do no
      // harm, and those shifted out of its 32 bits were emitted long before.
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  if (padding > 2) return Failure("invalid base64 data");
  return out;
}

Read read_image(Builder& b, const xml::XmlStartElement& e) {
  // Callers that pass an empty decoder get documents with images refused, before any attribute is
  // read.
  if (!b.decoder()) return b.fail("unsupported element image");
  SvgImage image;
  std::string_view href;
  std::string_view clip;
  for (const xml::XmlAttribute& a : e.attributes) {
    const std::string_view n = a.name.local_name;
    // Both the plain href and the older xlink form are taken, so this test has to precede the
    // refusal of namespaced attributes.
    if (n == "href" && (a.name.namespace_uri.empty() || a.name.namespace_uri == "http://www.w3.org/1999/xlink")) {
      href = a.value;
      continue;
    }
    if (!a.name.namespace_uri.empty()) return unsupported_attribute(a, "image");
    double* target = n == "x"        ? &image.x
                     : n == "y"      ? &image.y
                     : n == "width"  ? &image.width
                     : n == "height" ? &image.height
                                     : nullptr;
    if (target != nullptr) {
      *target = QV_TRY(number_attribute(a));
    } else if (n == "clip-path") {
      clip = trim(a.value);
    } else {
      return unsupported_attribute(a, "image");
    }
  }
  if (!clip.empty()) {
    if (!clip.starts_with("url(#") || !clip.ends_with(")")) return b.fail(fmt::format("unsupported clip-path \"{}\"", clip));
    // The checks above guarantee at least 6 characters, so the length cannot wrap. For "url(#a)",
    // 7 characters long, substr(5, 1) leaves the id "a".
    const SvgGeometry* geometry = b.clip_path(clip.substr(5, clip.size() - 6));
    if (geometry == nullptr) return b.fail(fmt::format("unknown clip path \"{}\"", clip));
    // A copy, so the image does not depend on the Builder's map, which ends with the read.
    image.clip = *geometry;
  }
  std::string_view mime;
  for (std::string_view type : {"image/png", "image/jpeg"}) {
    const std::string prefix = fmt::format("data:{};base64,", type);
    if (href.starts_with(prefix)) {
      mime = type;
      href.remove_prefix(prefix.size());
    }
  }
  if (mime.empty()) return b.fail("unsupported image reference");
  if (image.width < 0 || image.height < 0) return b.fail("negative size on image");
  const std::vector<std::uint8_t> bytes = QV_TRY(base64_decode(href));
  image.pixels = QV_TRY(b.decoder()(mime, bytes));
  // Tested after decoding, so damaged image data fails the document even when the image would not
  // be drawn.
  if (image.width == 0 || image.height == 0) return {};
  b.add(std::move(image));
  return {};
}

Read read_ellipse_like(Builder& b, const xml::XmlStartElement& e, bool circle) {
  SvgShape shape;
  double cx = 0, cy = 0, rx = 0, ry = 0;
  QV_TRY(read_attributes(e, shape.style, [&](const xml::XmlAttribute& a) -> std::expected<bool, std::string> {
    const std::string_view n = a.name.local_name;
    // A circle's r goes into rx and is copied to ry below. Because `circle` is part of each test,
    // rx on a circle or r on an ellipse ends up as an unsupported attribute.
    double* target = n == "cx"                ? &cx
                     : n == "cy"              ? &cy
                     : circle && n == "r"     ? &rx
                     : !circle && n == "rx"   ? &rx
                     : !circle && n == "ry"   ? &ry
                                              : nullptr;
    if (target == nullptr) return false;
    *target = QV_TRY(number_attribute(a));
    return true;
  }));
  if (circle) ry = rx;
  if (rx < 0 || ry < 0) return b.fail(fmt::format("negative radius on {}", e.name.local_name));
  if (rx == 0 || ry == 0) return {};
  ellipse(shape.geometry, cx, cy, rx, ry);
  b.add(std::move(shape));
  return {};
}

Read read_ellipse(Builder& b, const xml::XmlStartElement& e) { return read_ellipse_like(b, e, false); }
Read read_circle(Builder& b, const xml::XmlStartElement& e) { return read_ellipse_like(b, e, true); }

Read read_text(Builder& b, const xml::XmlStartElement& e) {
  SvgText text;
  bool preserve = false;
  for (const xml::XmlAttribute& a : e.attributes) {
    // Must come first: xml:space has a namespace, and the general check further down refuses every
    // namespaced attribute.
    if (a.name.namespace_uri == kXmlNamespace && a.name.local_name == "space") {
      const std::string_view v = trim(a.value);
      if (v != "preserve" && v != "default") return b.fail(fmt::format("unsupported xml:space \"{}\"", a.value));
      preserve = v == "preserve";
      continue;
    }
    if (QV_TRY(read_presentation(a, text.style))) continue;
    const std::string_view n = a.name.local_name;
    if (!a.name.namespace_uri.empty()) return unsupported_attribute(a, "text");
    if (n == "x" || n == "y") {
      (n == "x" ? text.x : text.y) = QV_TRY(number_attribute(a));
    } else if (n == "font-size") {
      text.font_size = QV_TRY(number_attribute(a));
      if (text.font_size < 0) return b.fail(fmt::format("negative font-size \"{}\"", a.value));
    } else if (n == "font-family") {
      text.families = parse_families(a.value);
    } else if (n == "text-anchor") {
      const std::string_view v = trim(a.value);
      if (v == "start") {
        text.anchor = SvgTextAnchor::Start;
      } else if (v == "middle") {
        text.anchor = SvgTextAnchor::Middle;
      } else if (v == "end") {
        text.anchor = SvgTextAnchor::End;
      } else {
        return b.fail(fmt::format("unsupported text-anchor \"{}\"", a.value));
      }
    } else {
      return unsupported_attribute(a, "text");
    }
  }
  b.open_text(std::move(text), preserve);
  return {};
}

// The drawable elements a document may hold directly under its root.
constexpr ElementRule kElements[] = {
    {"path", &read_path}, {"rect", &read_rect}, {"ellipse", &read_ellipse},
    {"circle", &read_circle}, {"text", &read_text}, {"image", &read_image},
};

Read Builder::read_root(const xml::XmlStartElement& e) {
  bool has_box = false;
  double box[4] = {0, 0, 0, 0};
  for (const xml::XmlAttribute& a : e.attributes) {
    const std::string_view n = a.name.local_name;
    if (!a.name.namespace_uri.empty()) return unsupported_attribute(a, "svg");
    if (n == "width" || n == "height") {
      const double v = QV_TRY(number_attribute(a));
      if (v <= 0) return fail(fmt::format("invalid size \"{}\"", a.value));
      (n == "width" ? document.width : document.height) = v;
    } else if (n == "viewBox") {
      std::string_view rest = a.value;
      // Takes exactly four numbers separated by spaces or commas. With fewer, the token is empty
      // and parse_number refuses it; with more, the leftover text is caught after the loop.
      for (double& v : box) {
        while (!rest.empty() && (is_space(rest.front()) || rest.front() == ',')) rest.remove_prefix(1);
        std::size_t end = 0;
        while (end < rest.size() && !is_space(rest[end]) && rest[end] != ',') ++end;
        const auto parsed = parse_number(rest.substr(0, end));
        if (!parsed) return fail(fmt::format("invalid viewBox \"{}\"", a.value));
        v = *parsed;
        rest.remove_prefix(end);
      }
      if (!trim(rest).empty() || box[2] <= 0 || box[3] <= 0) return fail(fmt::format("invalid viewBox \"{}\"", a.value));
      has_box = true;
    } else if (n != "version") {
      return unsupported_attribute(a, "svg");
    }
  }
  // Applied after the loop because width, height and viewBox may come in any order. A size still 0
  // was not given, since a written 0 is refused above, and is taken from the box.
  if (has_box) {
    if (document.width == 0) document.width = box[2];
    if (document.height == 0) document.height = box[3];
    // Scale, then shift of the box's origin to 0. Width 200, height 100 and viewBox "10 0 100 50"
    // give scales of 2 and a shift of -20, so x = 10 lands on 0. The box sizes were checked to be
    // positive, so the divisions are defined.
    document.view = {document.width / box[2], 0, 0, document.height / box[3], -box[0] * document.width / box[2],
                     -box[1] * document.height / box[3]};
  }
  if (document.width <= 0 || document.height <= 0) return fail("the document has no size");
  return {};
}

Read Builder::start(const xml::XmlStartElement& e) {
  if (++count_ > limits_.elements) return fail("too many elements");
  if (e.depth == 1) {
    if (e.name.namespace_uri != kSvgNamespace || e.name.local_name != "svg") {
      return fail(fmt::format("unsupported root element {}", e.name.local_name));
    }
    return read_root(e);
  }
  // While a text is open any child element is refused, so a text holds character data only.
  if (e.name.namespace_uri != kSvgNamespace || open_text_) {
    return fail(fmt::format("unsupported element {}", e.name.local_name));
  }
  // Has to precede the depth check below, because the content of defs lies at depths 3 and 4.
  if (in_defs_) return start_in_defs(e);
  if (e.depth == 2 && e.name.local_name == "defs" && e.attributes.empty()) {
    in_defs_ = true;
    return {};
  }
  if (e.depth != 2) return fail(fmt::format("unsupported element {}", e.name.local_name));
  for (const ElementRule& rule : kElements) {
    if (rule.name == e.name.local_name) return rule.read(*this, e);
  }
  return fail(fmt::format("unsupported element {}", e.name.local_name));
}

// Inside `defs`: clip paths made of rectangles, in user space.
Read Builder::start_in_defs(const xml::XmlStartElement& e) {
  if (e.depth == 3 && e.name.local_name == "clipPath") {
    for (const xml::XmlAttribute& a : e.attributes) {
      if (!a.name.namespace_uri.empty() || a.name.local_name != "id") return unsupported_attribute(a, "clipPath");
      open_clip_ = std::string(a.value);
    }
    if (!open_clip_) return fail("clipPath without id");
    // Creates the entry even if no rect follows, so a reference to an empty clip path is known and
    // gets an empty geometry.
    clips_[*open_clip_];
    return {};
  }
  if (e.depth == 4 && open_clip_ && e.name.local_name == "rect") {
    // The rectangle's presentation attributes must still be valid, but they have no effect on the
    // clip.
    SvgStyle ignored;
    auto geometry = QV_TRY(rect_geometry(e, ignored));
    if (geometry) {
      // Several rects are joined into one geometry, verbs and points each in reading order, so the
      // two lists still match.
      SvgGeometry& clip = clips_[*open_clip_];
      clip.verbs.insert(clip.verbs.end(), geometry->verbs.begin(), geometry->verbs.end());
      clip.points.insert(clip.points.end(), geometry->points.begin(), geometry->points.end());
    }
    return {};
  }
  return fail(fmt::format("unsupported element {}", e.name.local_name));
}

Result<void> Builder::start_element(const xml::XmlStartElement& e) {
  if (Read r = start(e); !r) {
    failure = std::move(r).error();
    // The empty Error only makes the reader stop; the message travels through `failure`.
    return std::unexpected(Error{});
  }
  return {};
}

Result<void> Builder::end_element(const xml::XmlEndElement& e) {
  if (in_defs_) {
    // The end of a rect at depth 4 changes nothing, so further rects go to the same clip. Depth 3
    // ends the clipPath and depth 2 ends defs itself.
    if (e.depth == 3) open_clip_.reset();
    if (e.depth == 2) in_defs_ = false;
    return {};
  }
  if (open_text_) {
    // Children of a text are refused, so this end tag is the text's own. Layout waits until here
    // because trimming and collapsing need the whole string.
    open_text_->text = layout_text(open_text_raw_, open_text_preserve_);
    add(std::move(*open_text_));
    open_text_.reset();
  }
  return {};
}

}  // namespace

std::expected<SvgDocument, std::string> read_svg_document(std::string_view text, const SvgReadLimits& limits,
                                                          const SvgImageDecoder& decode_image) {
  if (text.size() > limits.bytes) return Failure("document exceeds size limit");
  Builder builder(limits, decode_image);
  xml::XmlReaderOptions options;
  options.limits.input_bytes = limits.bytes;
  const xml::XmlResult result = xml::read_xml(text, options, builder);
  // Checked before `result`: when the Builder stops the read, the reader's result would carry only
  // the empty Error, not the message.
  if (builder.failure) return Failure(std::move(*builder.failure));
  if (!result) return Failure(xml::xml_failure_text(result.error()));
  return std::move(builder.document);
}

}  // namespace quorvanta::core::svgdraw
