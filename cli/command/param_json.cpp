/*
 * Reads the JSON text of a structured parameter into the value type its kind calls for. The text
 * is first parsed into a tree, then the reader for the kind descends through it, and the first
 * error travels back up unchanged until the entry function turns it into text. Field lookups hold
 * pointers into the tree, which must therefore outlive them. The readers check shape, types and
 * integer limits; whether the numbers make sense together, such as an end before a start, is not
 * judged here.
 */
#include "cli/command/param_json.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/json/json_tree.h"
#include "core/json/strict_object.h"

namespace quorvanta::cli {

namespace {

using core::JsonReadError;
using core::JsonValue;

template <class T>
using Read = std::expected<T, JsonReadError>;

// Accepts whole numbers as well as fractions, so 5 and 5.0 read alike. Whole numbers beyond 2^53
// may be rounded: 9007199254740993 becomes 9007199254740992.
Read<double> read_number(const JsonValue& value) {
  switch (value.type) {
    case JsonValue::Type::Integer: return static_cast<double>(value.integer);
    case JsonValue::Type::Unsigned: return static_cast<double>(value.unsigned_integer);
    case JsonValue::Type::Float: return value.number;
    default: return std::unexpected(core::json_type_error(value, "f64"));
  }
}

// Tells two failures apart. With the u32 limit, 4294967296 has the right type but is too large and
// gives "invalid value", while -1 or 3.5 gives a type error.
Read<std::uint64_t> read_unsigned(const JsonValue& value, std::uint64_t max, std::string_view expected) {
  if (value.type == JsonValue::Type::Unsigned) {
    if (value.unsigned_integer <= max) return value.unsigned_integer;
  } else if (value.type == JsonValue::Type::Integer && value.integer >= 0) {
    // The sign has been tested before this cast. Without that test, -1 would turn into
    // 18446744073709551615 and pass a u64 limit.
    if (static_cast<std::uint64_t>(value.integer) <= max) return static_cast<std::uint64_t>(value.integer);
  } else {
    return std::unexpected(core::json_type_error(value, expected));
  }
  return std::unexpected(JsonReadError{
      "invalid value: " + value.describe() + ", expected " + std::string(expected), value.position});
}

// A record written as an object of exactly its fields, or as an array of
// them in field order. `fields` lists every field; the first `required` are
// required.
class RecordFields {
 public:
  // Brings both written forms to one list of pointers in field order, so readers can fetch by
  // index without knowing which form was used. The pointers refer to nodes inside value and are
  // valid only as long as it is.
  static Read<RecordFields> open(const JsonValue& value, std::initializer_list<std::string_view> fields,
                                 std::size_t required, std::string_view name) {
    RecordFields record;
    if (value.type == JsonValue::Type::Array) {
      // The array form has to hold optional fields too, since position alone tells which field an
      // element is.
      if (value.items.size() != fields.size()) {
        return std::unexpected(JsonReadError{
            "invalid length " + std::to_string(value.items.size()) + ", expected " + std::string(name) +
                " with " + std::to_string(fields.size()) + " elements",
            value.position});
      }
      std::size_t i = 0;
      for (std::string_view field : fields) {
        record.values_.push_back(&value.items[i]);
        record.names_.push_back(field);
        ++i;
      }
      return record;
    }
    auto object = core::StrictObject::open(value, fields, name);
    if (!object) return std::unexpected(object.error());
    std::size_t i = 0;
    for (std::string_view field : fields) {
      const JsonValue* found = object->find(field);
      if (found == nullptr && i < required) return std::unexpected(object->require(field).error());
      // An absent optional field is stored as a null pointer to keep later indexes in place: a
      // region with just rect and style has null at 1 and 2, and style at 3.
      record.values_.push_back(found);
      record.names_.push_back(field);
      ++i;
    }
    return record;
  }

  // The index is not checked and must be below the number of fields given to open. A null pointer
  // comes back only for an optional field missing from an object; a JSON null comes back as a node
  // of type Null.
  const JsonValue* get(std::size_t index) const { return values_[index]; }

 private:
  std::vector<const JsonValue*> values_;
  std::vector<std::string_view> names_;
};

// Both fields are required, so the pointers can be followed without a null test. [1.5, 4] and an
// object with start 1.5 and end 4 give the same range.
Read<core::ParamTimeRange> read_time(const JsonValue& value) {
  auto fields = RecordFields::open(value, {"start", "end"}, 2, "struct Time");
  if (!fields) return std::unexpected(fields.error());
  core::ParamTimeRange range;
  auto start = read_number(*fields->get(0));
  if (!start) return std::unexpected(start.error());
  auto end = read_number(*fields->get(1));
  if (!end) return std::unexpected(end.error());
  range.start = *start;
  range.end = *end;
  return range;
}

// The field order in this list fixes the meaning of the array form and also the order in which the
// numbers fill the rectangle, so the two must change together.
Read<core::ParamRect> read_area(const JsonValue& value) {
  auto fields = RecordFields::open(value, {"x", "y", "width", "height"}, 4, "struct Area");
  if (!fields) return std::unexpected(fields.error());
  double numbers[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    auto number = read_number(*fields->get(i));
    if (!number) return std::unexpected(number.error());
    numbers[i] = *number;
  }
  return core::ParamRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// A point has no object form: it is an array of exactly two numbers, x first.
Read<core::ParamPoint> read_point(const JsonValue& value) {
  if (value.type != JsonValue::Type::Array) return std::unexpected(core::json_type_error(value, "a tuple of size 2"));
  if (value.items.size() != 2) {
    return std::unexpected(JsonReadError{
        "invalid length " + std::to_string(value.items.size()) + ", expected a tuple of size 2", value.position});
  }
  auto x = read_number(value.items[0]);
  if (!x) return std::unexpected(x.error());
  auto y = read_number(value.items[1]);
  if (!y) return std::unexpected(y.error());
  return core::ParamPoint{*x, *y};
}

// Points are read before the width, so their errors are reported first. [[[0,0],[10,5]],3] gives
// two points and width 3; an empty point list is accepted here.
Read<core::RedactStroke> read_brush(const JsonValue& value) {
  auto fields = RecordFields::open(value, {"points", "width"}, 2, "struct Brush");
  if (!fields) return std::unexpected(fields.error());
  const JsonValue& points = *fields->get(0);
  if (points.type != JsonValue::Type::Array) return std::unexpected(core::json_type_error(points, "a sequence"));
  core::RedactStroke stroke;
  for (const JsonValue& item : points.items) {
    auto point = read_point(item);
    if (!point) return std::unexpected(point.error());
    stroke.points.push_back(*point);
  }
  auto width = read_number(*fields->get(1));
  if (!width) return std::unexpected(width.error());
  stroke.width = *width;
  return stroke;
}

// Names must match exactly, including case: "Blur" is refused with the list of accepted names, and
// a value that is not a string gets a type error instead.
Read<core::RedactStyle> read_style(const JsonValue& value) {
  if (value.type != JsonValue::Type::String) return std::unexpected(core::json_type_error(value, "enum Style"));
  if (value.text == "solid") return core::RedactStyle::Solid;
  if (value.text == "pixelate") return core::RedactStyle::Pixelate;
  if (value.text == "blur") return core::RedactStyle::Blur;
  return std::unexpected(core::json_variant_error(value, {"solid", "pixelate", "blur"}));
}

// Only rect is required; the other fields keep the defaults of a new region when absent.
// [[0,0,10,10],null,null,"blur"] gives a blurred rectangle without time or stroke.
Read<core::RedactRegion> read_region(const JsonValue& value) {
  auto fields = RecordFields::open(value, {"rect", "time", "stroke", "style"}, 1, "struct Rectangle");
  if (!fields) return std::unexpected(fields.error());
  core::RedactRegion region;
  auto rect = read_area(*fields->get(0));
  if (!rect) return std::unexpected(rect.error());
  region.rect = *rect;
  // In the array form a null element stands for an absent optional field.
  auto present = [&](std::size_t i) {
    // Both tests are needed: the object form gives a null pointer for a missing field, the array
    // form a node of type Null. A null written in an object counts as absent as well.
    const JsonValue* v = fields->get(i);
    return v != nullptr && v->type != JsonValue::Type::Null;
  };
  if (present(1)) {
    auto time = read_time(*fields->get(1));
    if (!time) return std::unexpected(time.error());
    region.time_range = *time;
  }
  if (present(2)) {
    auto stroke = read_brush(*fields->get(2));
    if (!stroke) return std::unexpected(stroke.error());
    region.stroke = std::move(*stroke);
  }
  if (present(3)) {
    auto style = read_style(*fields->get(3));
    if (!style) return std::unexpected(style.error());
    region.style = *style;
  }
  return region;
}

// Applies read_item to the elements in order and keeps that order. The first bad element fails the
// whole list, and an empty array gives an empty list without an error.
template <class T, class ReadItem>
Read<std::vector<T>> read_sequence(const JsonValue& value, ReadItem read_item) {
  if (value.type != JsonValue::Type::Array) return std::unexpected(core::json_type_error(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.items.size());
  for (const JsonValue& item : value.items) {
    auto read = read_item(item);
    if (!read) return std::unexpected(read.error());
    items.push_back(std::move(*read));
  }
  return items;
}

// Each case names the reader and the value constructor that belong to one kind, so a new
// structured kind needs its own case here.
Read<core::ParamValue> read_kind(core::ParamKind kind, const JsonValue& value) {
  using core::ParamValue;
  switch (kind) {
    case core::ParamKind::TimeRange: {
      auto time = read_time(value);
      if (!time) return std::unexpected(time.error());
      return ParamValue::of_time_range(*time);
    }
    case core::ParamKind::Rect: {
      auto rect = read_area(value);
      if (!rect) return std::unexpected(rect.error());
      return ParamValue::of_rect(*rect);
    }
    case core::ParamKind::PageList: {
      // The limit passed to the reader makes the narrowing cast exact: 4294967295 passes and
      // 4294967296 is refused before the cast. Zero and repeated pages pass through as written.
      auto pages = read_sequence<std::uint32_t>(value, [](const JsonValue& item) -> Read<std::uint32_t> {
        auto page = read_unsigned(item, std::numeric_limits<std::uint32_t>::max(), "u32");
        if (!page) return std::unexpected(page.error());
        return static_cast<std::uint32_t>(*page);
      });
      if (!pages) return std::unexpected(pages.error());
      return ParamValue::of_page_list(std::move(*pages));
    }
    case core::ParamKind::Order: {
      // The full 64-bit range is accepted and no cast is needed. Repeats and gaps in the order are
      // not looked for at this point.
      auto order = read_sequence<std::uint64_t>(value, [](const JsonValue& item) {
        return read_unsigned(item, std::numeric_limits<std::uint64_t>::max(), "u64");
      });
      if (!order) return std::unexpected(order.error());
      return ParamValue::of_order(std::move(*order));
    }
    case core::ParamKind::Regions: {
      auto regions = read_sequence<core::RedactRegion>(value, read_region);
      if (!regions) return std::unexpected(regions.error());
      return ParamValue::of_regions(std::move(*regions));
    }
    case core::ParamKind::TimeList: {
      auto times = read_sequence<double>(value, read_number);
      if (!times) return std::unexpected(times.error());
      return ParamValue::of_time_list(std::move(*times));
    }
    // Kinds without a case above end here whatever the text holds. The position stays at its
    // default, because the mismatch lies in the kind asked for and not at a place in the text.
    default:
      return std::unexpected(JsonReadError{"not a structured parameter kind", {}});
  }
}

}  // namespace

// Syntax errors are reported before any error of shape, since the tree is built in full first. The
// tree lives until this function returns, which covers the pointers the field lookups hold; the
// numbers in the result are copies.
std::expected<core::ParamValue, std::string> read_structured_param(core::ParamKind kind, std::string_view text) {
  auto tree = core::read_json_tree(text);
  if (!tree) return std::unexpected(tree.error().text());
  auto value = read_kind(kind, *tree);
  if (!value) return std::unexpected(value.error().text());
  return std::move(*value);
}

}  // namespace quorvanta::cli
