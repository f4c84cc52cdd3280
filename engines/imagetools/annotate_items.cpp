/*
 * Turns the JSON text of the `annotations` parameter into typed annotation values and estimates
 * the memory for drawing them. parse_all checks the array as a whole and passes each element to
 * parse_annotation_item, which checks the type name and lets read_item fetch the fields through an
 * ItemReader. The first problem ends the parse with an error that names the key path. A character
 * count is carried by reference through the items, so that the limit on all text together can be
 * enforced and the estimate can use the total. Both the parse and the estimate start again from
 * the JSON text, so they accept and refuse the same input.
 */
#include "engines/imagetools/annotate_items.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/error/utf8.h"
#include "core/svgdraw/svg_number.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

using core::JsonValue;
using core::svgdraw::svg_number;

// The keys each type accepts, optional ones such as `fill` included. `type` is absent because
// annotation_check_keys skips it.
constexpr std::string_view kLineKeys[] = {"from", "to", "color", "width"};
constexpr std::string_view kRectangleKeys[] = {"rect", "radius", "color", "width", "fill"};
constexpr std::string_view kEllipseKeys[] = {"rect", "color", "width", "fill"};
constexpr std::string_view kHighlightKeys[] = {"rect", "color"};
constexpr std::string_view kTextKeys[] = {"text", "at", "color", "size", "background"};
constexpr std::string_view kNumberKeys[] = {"number", "at", "color", "size"};
constexpr std::string_view kMagnifierKeys[] = {"source", "at", "radius", "magnification", "color", "width"};

// What the field readers share: the photo size, the item's key path and the
// error's path.
struct ItemReader {
  // The object and the path are references, so a reader must not outlive the JSON tree and the
  // path it was made from.
  const JsonValue& object;
  std::string base;  // "annotations[i]"
  double width = 0;
  double height = 0;
  const std::filesystem::path& path;

  // Builds the path shown in errors, such as "annotations[3].rect".
  std::string key(std::string_view field) const { return fmt::format("{}.{}", base, field); }

  core::Error annotation_field_error(std::string_view key_path, std::string_view message) const {
    return imagetools_param_error(path, key_path, message);
  }

  // The last member of that name (a repeated key overrides earlier ones).
  const JsonValue* find(std::string_view field) const {
    const JsonValue* found = nullptr;
    for (const core::JsonMember& member : object.members) {
      if (member.key == field) found = &member.value;
    }
    return found;
  }

  // Only absence is an error here; a member of the wrong type is returned, and the caller has to
  // check its type before using it.
  core::Result<const JsonValue*> annotation_required_field(std::string_view field) const {
    const JsonValue* value = find(field);
    if (value == nullptr) return std::unexpected(annotation_field_error(key(field), "required"));
    return value;
  }

  // Both bounds are inclusive. A null pointer, a non-number, a non-finite value and one out of
  // range all give the same error, so callers may pass a lookup result unchecked.
  core::Result<double> annotation_number_in_range(const JsonValue* value, std::string_view key_path, double min,
                                                  double max) const {
    double number = 0;
    bool ok = value != nullptr && value->is_number();
    if (ok) {
      // The type tag decides which member holds the number; all three kinds are compared as
      // double.
      number = value->type == JsonValue::Type::Integer    ? static_cast<double>(value->integer)
               : value->type == JsonValue::Type::Unsigned ? static_cast<double>(value->unsigned_integer)
                                                          : value->number;
      ok = std::isfinite(number) && number >= min && number <= max;
    }
    if (!ok) {
      return std::unexpected(annotation_field_error(
          key_path, fmt::format("expected a finite number in {}..={}", svg_number(min), svg_number(max))));
    }
    return number;
  }

  core::Result<double> annotation_number_field(std::string_view field, double min, double max) const {
    const JsonValue* value = QV_TRY(annotation_required_field(field));
    return annotation_number_in_range(value, key(field), min, max);
  }

  // A point may lie up to one image size outside the picture on each side: for a width of 800, x
  // runs from -800 to 1600.
  core::Result<AnnotationPoint> annotation_point_field(std::string_view field) const {
    const JsonValue* value = QV_TRY(annotation_required_field(field));
    // The shape is checked before the ranges, so a malformed array is reported under the field
    // itself and a number out of range under its element, such as "at[1]".
    if (value->type != JsonValue::Type::Array || value->items.size() != 2 || !value->items[0].is_number() ||
        !value->items[1].is_number()) {
      return std::unexpected(annotation_field_error(key(field), "expected [x, y]"));
    }
    AnnotationPoint point;
    point.x = QV_TRY(annotation_number_in_range(&value->items[0], key(field) + "[0]", -width, 2 * width));
    point.y = QV_TRY(annotation_number_in_range(&value->items[1], key(field) + "[1]", -height, 2 * height));
    return point;
  }

  // With `inside` the rectangle must lie within the image. Without it, the rectangle may reach one
  // image size beyond each edge: for a width of 1000 it must stay between -1000 and 2000.
  core::Result<AnnotationRect> annotation_rect_field(std::string_view field, bool inside) const {
    const JsonValue* value = QV_TRY(annotation_required_field(field));
    const std::string k = key(field);
    if (value->type != JsonValue::Type::Object) {
      return std::unexpected(annotation_field_error(k, "expected rectangle object"));
    }
    // A misspelt key is refused here by name, before the lookups below could report the intended
    // one as missing.
    for (const core::JsonMember& member : value->members) {
      if (member.key != "x" && member.key != "y" && member.key != "width" && member.key != "height") {
        return std::unexpected(annotation_field_error(fmt::format("{}.{}", k, member.key), "unknown field"));
      }
    }
    // As in find, the last member of a repeated name wins.
    const auto member = [&](std::string_view name) -> const JsonValue* {
      const JsonValue* found = nullptr;
      for (const core::JsonMember& m : value->members) {
        if (m.key == name) found = &m.value;
      }
      return found;
    };
    // Three image sizes is the longest extent that fits between -side and 2 * side. The same bound
    // is passed to `coordinate`, which then narrows it.
    const double wx = inside ? width : 3 * width;
    const double hx = inside ? height : 3 * height;
    const auto coordinate = [&](std::string_view name, double side, double extent) -> core::Result<double> {
      const std::string mk = fmt::format("{}.{}", k, name);
      const JsonValue* v = member(name);
      if (v == nullptr) return std::unexpected(annotation_field_error(mk, "required"));
      const double c = QV_TRY(annotation_number_in_range(v, mk, inside ? 0.0 : -side, extent));
      // The range check above admits values up to three sides, so the real limit of two sides is
      // applied here: with a side of 1000, 2500 passes the first check and fails this one.
      if (!inside && c > 2 * side) {
        return std::unexpected(annotation_field_error(mk, "coordinate exceeds twice the image size"));
      }
      return c;
    };
    const auto size = [&](std::string_view name, double extent) -> core::Result<double> {
      const std::string mk = fmt::format("{}.{}", k, name);
      const JsonValue* v = member(name);
      if (v == nullptr) return std::unexpected(annotation_field_error(mk, "required"));
      const double s = QV_TRY(annotation_number_in_range(v, mk, 0.0, extent));
      // The range includes 0 so that an empty extent gets this more exact message.
      if (s == 0) return std::unexpected(annotation_field_error(mk, "must be positive"));
      return s;
    };
    AnnotationRect rect;
    rect.x = QV_TRY(coordinate("x", width, wx));
    rect.y = QV_TRY(coordinate("y", height, hx));
    rect.width = QV_TRY(size("width", wx));
    rect.height = QV_TRY(size("height", hx));
    // A tiny extent can vanish in rounding: 1000 + 1e-14 is still 1000 as a double. Such a
    // rectangle would have a positive width but equal edges.
    if (!(rect.x + rect.width > rect.x)) {
      return std::unexpected(annotation_field_error(k + ".width", "rectangle has no representable horizontal extent"));
    }
    if (!(rect.y + rect.height > rect.y)) {
      return std::unexpected(annotation_field_error(k + ".height", "rectangle has no representable vertical extent"));
    }
    // Position and size can each be in range while their sum is not: for a width of 1000, x = 1500
    // with width 600 ends at 2100 and is refused.
    if (rect.x + rect.width > (inside ? width : 2 * width)) {
      return std::unexpected(annotation_field_error(k + ".width", "right edge exceeds coordinate bounds"));
    }
    if (rect.y + rect.height > (inside ? height : 2 * height)) {
      return std::unexpected(annotation_field_error(k + ".height", "bottom edge exceeds coordinate bounds"));
    }
    return rect;
  }

  // Reads six or eight hex digits in either case. `translucent` only picks the alpha used when
  // there are six: 0x66, which is 40 percent, instead of opaque. `value` is dereferenced at once,
  // so it must not be null.
  core::Result<AnnotationColor> color_value(const JsonValue* value, std::string_view field, bool translucent) const {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const auto fail = [&] {
      return std::unexpected(annotation_field_error(key(field), "expected #RRGGBB or #RRGGBBAA"));
    };
    if (value->type != JsonValue::Type::String) return fail();
    const std::string& s = value->text;
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return fail();
    std::uint8_t channels[4] = {0, 0, 0, static_cast<std::uint8_t>(translucent ? 0x66 : 0xFF)};
    // i is 1, 3, 5 and, with alpha, 7, so i / 2 gives channels 0 to 3. "#FF8000" yields 255, 128,
    // 0 and leaves the preset alpha alone.
    for (std::size_t i = 1; i < s.size(); i += 2) {
      const int high = digit(s[i]), low = digit(s[i + 1]);
      if (high < 0 || low < 0) return fail();
      channels[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return AnnotationColor{channels[0], channels[1], channels[2], channels[3]};
  }

  core::Result<AnnotationColor> annotation_color_field(std::string_view field, bool translucent) const {
    const JsonValue* value = QV_TRY(annotation_required_field(field));
    return color_value(value, field, translucent);
  }

  // An absent field gives an empty optional, but a present one must be a valid colour; a malformed
  // value is an error and not treated as absent.
  core::Result<std::optional<AnnotationColor>> annotation_optional_color(std::string_view field) const {
    const JsonValue* value = find(field);
    if (value == nullptr) return std::optional<AnnotationColor>();
    return std::optional<AnnotationColor>(QV_TRY(color_value(value, field, false)));
  }

  template <std::size_t N>
  core::Result<void> annotation_check_keys(const std::string_view (&allowed)[N]) const {
    // Members are checked in the order they are stored, and the first unknown one is reported.
    for (const core::JsonMember& member : object.members) {
      if (member.key == "type") continue;
      if (std::find(std::begin(allowed), std::end(allowed), member.key) == std::end(allowed)) {
        return std::unexpected(annotation_field_error(key(member.key), "unknown field"));
      }
    }
    return {};
  }
};

// Counts UTF-8 sequences rather than bytes, so a two-byte "é" is one character.
std::size_t character_count(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    // Where no sequence length is given, one byte counts as a character, which keeps the loop
    // moving.
    i += length == 0 ? 1 : length;
    ++n;
  }
  return n;
}

// Turns "\r\n" and a lone "\r" into "\n": "a\r\nb\rc" becomes "a\nb\nc". The result is never
// longer than the input, so the reservation is enough.
std::string normalise_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// `type` must already be one of the names known to parse_annotation_item, because whatever matches
// no branch is read as a magnifier. Each branch checks the keys first, so an unknown field is
// reported ahead of a missing or bad one.
core::Result<Annotation> read_item(const ItemReader& r, std::string_view type, std::size_t& characters) {
  if (type == "line" || type == "arrow") {
    QV_TRY(r.annotation_check_keys(kLineKeys));
    LineAnnotation line;
    line.from = QV_TRY(r.annotation_point_field("from"));
    line.to = QV_TRY(r.annotation_point_field("to"));
    line.color = QV_TRY(r.annotation_color_field("color", false));
    line.width = QV_TRY(r.annotation_number_field("width", 1, 200));
    line.arrow = type == "arrow";
    return line;
  }
  if (type == "rectangle" || type == "ellipse") {
    const bool ellipse = type == "ellipse";
    if (ellipse) {
      QV_TRY(r.annotation_check_keys(kEllipseKeys));
    } else {
      QV_TRY(r.annotation_check_keys(kRectangleKeys));
    }
    ShapeAnnotation shape;
    shape.ellipse = ellipse;
    shape.rect = QV_TRY(r.annotation_rect_field("rect", false));
    // The corner radius is optional and keeps its default when absent. An ellipse never gets here
    // with one, since its key list refuses `radius`.
    if (!ellipse && r.find("radius") != nullptr) {
      shape.radius = QV_TRY(r.annotation_number_field("radius", 0, 2 * std::max(r.width, r.height)));
    }
    shape.color = QV_TRY(r.annotation_color_field("color", false));
    shape.width = QV_TRY(r.annotation_number_field("width", 1, 200));
    shape.fill = QV_TRY(r.annotation_optional_color("fill"));
    return shape;
  }
  if (type == "highlight") {
    QV_TRY(r.annotation_check_keys(kHighlightKeys));
    HighlightAnnotation highlight;
    highlight.rect = QV_TRY(r.annotation_rect_field("rect", false));
    // Without alpha digits a highlight is see-through, unlike the other colours, which default to
    // opaque.
    highlight.color = QV_TRY(r.annotation_color_field("color", true));
    return highlight;
  }
  if (type == "text") {
    QV_TRY(r.annotation_check_keys(kTextKeys));
    TextAnnotation text;
    const JsonValue* value = QV_TRY(r.annotation_required_field("text"));
    if (value->type != JsonValue::Type::String) {
      return std::unexpected(r.annotation_field_error(r.key("text"), "expected string"));
    }
    // Counted before line breaks are normalised, so "\r\n" uses up two characters of the limit.
    const std::size_t n = character_count(value->text);
    // Added before the check, so the item that takes the total over the limit is the one reported.
    characters += n;
    if (n < 1 || n > kMaxTextCharacters || characters > kMaxTotalTextCharacters) {
      return std::unexpected(r.annotation_field_error(
          r.key("text"), "expected 1–1,000 characters per item and at most 20,000 in total"));
    }
    if (!is_xml_text(value->text)) {
      return std::unexpected(r.annotation_field_error(r.key("text"), "character is not valid XML text"));
    }
    text.at = QV_TRY(r.annotation_point_field("at"));
    text.text = normalise_line_breaks(value->text);
    text.color = QV_TRY(r.annotation_color_field("color", false));
    text.size = QV_TRY(r.annotation_number_field("size", 6, 512));
    text.background = QV_TRY(r.annotation_optional_color("background"));
    return text;
  }
  if (type == "number") {
    QV_TRY(r.annotation_check_keys(kNumberKeys));
    NumberAnnotation number;
    const JsonValue* value = QV_TRY(r.annotation_required_field("number"));
    // Only the signed integer type is accepted, so the cast below works on a value in 1..9999.
    if (value->type != JsonValue::Type::Integer || value->integer < 1 || value->integer > 9999) {
      return std::unexpected(r.annotation_field_error(r.key("number"), "expected integer 1–9,999"));
    }
    number.number = static_cast<std::uint32_t>(value->integer);
    number.at = QV_TRY(r.annotation_point_field("at"));
    number.color = QV_TRY(r.annotation_color_field("color", false));
    number.size = QV_TRY(r.annotation_number_field("size", 12, 512));
    return number;
  }
  // What remains is the magnifier.
  QV_TRY(r.annotation_check_keys(kMagnifierKeys));
  MagnifierAnnotation magnifier;
  // The one rectangle that must lie inside the image; the lens position `at` may still be outside
  // it.
  magnifier.source = QV_TRY(r.annotation_rect_field("source", true));
  magnifier.at = QV_TRY(r.annotation_point_field("at"));
  magnifier.radius = QV_TRY(r.annotation_number_field("radius", 8, 2000));
  magnifier.magnification = QV_TRY(r.annotation_number_field("magnification", 1, 8));
  magnifier.color = QV_TRY(r.annotation_color_field("color", false));
  magnifier.width = QV_TRY(r.annotation_number_field("width", 1, 200));
  return magnifier;
}

// The items with the number of characters in all their texts, which the estimate charges for.
struct ParsedAnnotations {
  std::vector<Annotation> items;
  std::size_t characters = 0;
};

core::Result<ParsedAnnotations> parse_all(const core::ParamMap& params, std::uint32_t width, std::uint32_t height,
                                          const std::filesystem::path& path) {
  // Errors about the parameter as a whole are filed under the first element's path.
  constexpr std::string_view kWhole = "annotations[0]";
  const core::ParamValue* param = core::params_lookup(params, "annotations");
  const std::string* text = param != nullptr ? param->as_text() : nullptr;
  // The catalog fills an absent `annotations` with its empty default.
  if (text == nullptr || text->empty()) {
    return std::unexpected(imagetools_param_error(path, kWhole, "required JSON array"));
  }
  // Checked before parsing, so an oversized text never reaches the JSON reader.
  if (text->size() > kAnnotationJsonLimit) {
    return std::unexpected(imagetools_param_error(path, kWhole, "JSON exceeds size limit"));
  }
  auto tree = core::read_json_tree(*text);
  if (!tree) {
    return std::unexpected(imagetools_param_error(path, kWhole, "invalid JSON: " + tree.error().text()));
  }
  if (tree->type != JsonValue::Type::Array) {
    return std::unexpected(imagetools_param_error(path, kWhole, "expected JSON array"));
  }
  const std::size_t count = tree->items.size();
  if (count == 0 || count > kMaxAnnotations) {
    // Names the first index that breaks the rule: 0 for an empty array, and the limit itself for a
    // longer one, so 350 items with a limit of 200 give "annotations[200]".
    return std::unexpected(imagetools_param_error(path, fmt::format("annotations[{}]", std::min(count, kMaxAnnotations)),
                                                  "expected 1–200 annotations"));
  }
  ParsedAnnotations parsed;
  parsed.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    parsed.items.push_back(QV_TRY(parse_annotation_item(tree->items[i], i, width, height, parsed.characters, path)));
  }
  return parsed;
}

}  // namespace

// `characters` is a running total: pass the same variable for all items of one array, starting at
// 0. A text item adds to it even when it is then refused for its length.
core::Result<Annotation> parse_annotation_item(const core::JsonValue& value, std::size_t index, std::uint32_t width,
                                               std::uint32_t height, std::size_t& characters,
                                               const std::filesystem::path& path) {
  // Built before the value is known to be an object, because the error below already needs its
  // path. Field lookups come only after that check.
  const ItemReader r{value, fmt::format("annotations[{}]", index), static_cast<double>(width),
                     static_cast<double>(height), path};
  if (value.type != JsonValue::Type::Object) {
    return std::unexpected(r.annotation_field_error(r.base, "expected object"));
  }
  const JsonValue* type = QV_TRY(r.annotation_required_field("type"));
  if (type->type != JsonValue::Type::String) {
    return std::unexpected(r.annotation_field_error(r.key("type"), "expected type name"));
  }
  // Must match the branches of read_item; a name added only here would be parsed as a magnifier.
  constexpr std::string_view kTypes[] = {"line", "arrow", "rectangle", "ellipse",
                                         "highlight", "text", "number", "magnifier"};
  if (std::find(std::begin(kTypes), std::end(kTypes), type->text) == std::end(kTypes)) {
    return std::unexpected(r.annotation_field_error(r.key("type"), "unknown annotation type"));
  }
  return read_item(r, type->text, characters);
}

core::Result<std::vector<Annotation>> parse_annotations(const core::ParamMap& params, std::uint32_t width,
                                                        std::uint32_t height, const std::filesystem::path& path) {
  ParsedAnnotations parsed = QV_TRY(parse_all(params, width, height, path));
  return std::move(parsed.items);
}

// Runs the full parse, so invalid annotations fail here with the same errors as in
// parse_annotations.
core::Result<AnnotateEstimate> annotate_estimate_working_set(std::uint32_t width, std::uint32_t height,
                                                             core::PixelLayout layout, const core::ParamMap& params,
                                                             const std::filesystem::path& path) {
  const ParsedAnnotations parsed = QV_TRY(parse_all(params, width, height, path));
  const std::uint64_t w = width, h = height;
  std::uint64_t magnifier = 0;
  for (const Annotation& item : parsed.items) {
    const auto* m = std::get_if<MagnifierAnnotation>(&item);
    if (m == nullptr) continue;
    // The extra pixel covers a source that starts between pixels: a width of 10.2 from 0.9 to 11.1
    // touches 12 columns, which is ceil(10.2) + 1. The image size caps it.
    const std::uint64_t cw = std::min<std::uint64_t>(w, static_cast<std::uint64_t>(std::ceil(m->source.width)) + 1);
    const std::uint64_t ch = std::min<std::uint64_t>(h, static_cast<std::uint64_t>(std::ceil(m->source.height)) + 1);
    // The lens diameter in whole pixels. The magnification itself does not enter the estimate.
    const auto d = static_cast<std::uint64_t>(std::ceil(2 * m->radius));
    // For a 100x100 source and d = 200 this is 40,000 + 160,000 + 320,000 + 3,200 = 523,200 bytes.
    const std::uint64_t need = sat_add(sat_add(sat_mul(sat_mul(cw, ch), 4), sat_mul(sat_mul(d, d), 4)),
                                       sat_add(sat_mul(sat_mul(cw, d), 16), sat_mul(std::max(cw, ch), 32)));
    // Only the most expensive magnifier counts, so the figure relies on their buffers not being
    // held together.
    magnifier = std::max(magnifier, need);
  }
  const std::uint64_t pixels = sat_mul(w, h);
  const std::uint64_t b = std::uint64_t{core::layout_channels(layout)} * core::layout_sample_bytes(layout);
  // Each text character is charged 16 KiB, so 1,000 characters add about 16 MB.
  std::uint64_t total = sat_add(magnifier, sat_mul(16384, parsed.characters));
  // A fixed 48 MiB, whatever the image size.
  total = sat_add(total, 50331648);
  // Per pixel, 16 bytes plus the size of a pixel in the given layout: 20 bytes for four 8-bit
  // channels.
  total = sat_add(total, sat_add(sat_mul(pixels, 16), sat_mul(pixels, b)));
  return AnnotateEstimate{width, height, total};
}

}  // namespace quorvanta::engines::imagetools
