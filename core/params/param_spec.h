// Parameter declarations and values.
//
// Every operation of the catalog declares its parameters once as a fixed list
// of ParamSpec; a request carries its parameters as a ParamMap (key -> value,
// ordered bytewise by key). ParamSpec is a literal type built by the small
// constexpr factories below, so catalog rows can be static constexpr tables:
//
//   inline constexpr ParamSpec kFitParams[] = {
//       param_int("width", 16, 16384, 1080),
//       param_choice("fit", {"fill", "pad", "inside"}, "fill"),
//       param_color("color", kParamWhite),
//       param_text("suffix", "fitted"),
//   };
//
// Everything here is a plain value: immutable specs are shared by all threads,
// maps and values are owned by their user.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvanta::core {

// The thirteen parameter kinds; the number is shared by declarations and values.
enum class ParamKind : std::uint8_t {
  Int = 0,
  Float = 1,
  Bool = 2,
  Choice = 3,
  Color = 4,
  TimeRange = 5,
  Rect = 6,
  PageList = 7,
  Order = 8,
  Regions = 9,
  FileRef = 10,
  Text = 11,
  TimeList = 12,
};

inline constexpr std::size_t kParamKindCount = 13;

// "Int", "Float", ..., "TimeList".
std::string_view param_kind_name(ParamKind kind);

struct ParamColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  constexpr bool operator==(const ParamColor&) const = default;
};

inline constexpr ParamColor kParamWhite{255, 255, 255};
inline constexpr ParamColor kParamBlack{0, 0, 0};

// Start and end in seconds.
struct ParamTimeRange {
  double start = 0;
  double end = 0;
  bool operator==(const ParamTimeRange&) const = default;
};

struct ParamRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ParamRect&) const = default;
};

struct ParamPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ParamPoint&) const = default;
};

// A brush stroke: points in drawing order and the brush diameter.
struct RedactStroke {
  std::vector<ParamPoint> points;
  double width = 0;
  bool operator==(const RedactStroke&) const = default;
};

enum class RedactStyle : std::uint8_t { Solid = 0, Pixelate = 1, Blur = 2 };

// One element of a Regions value. `rect` is the area to hide, or the bounds of
// the stroke; `style` absent means the operation's mode decides; `time_range`
// is used by video redaction only.
struct RedactRegion {
  ParamRect rect;
  std::optional<RedactStroke> stroke;
  std::optional<RedactStyle> style;
  std::optional<ParamTimeRange> time_range;
  bool operator==(const RedactRegion&) const = default;
};

// The allowed texts of a Choice declaration, kept inline so that a spec stays
// a literal type without separate static arrays.
class ChoiceList {
 public:
  static constexpr std::size_t kCapacity = 16;

  constexpr ChoiceList() = default;
  constexpr ChoiceList(std::initializer_list<std::string_view> items) {
    if (items.size() > kCapacity) {
      too_many_choices();  // not constexpr: a compile error in constant evaluation
    }
    for (std::string_view item : items) {
      items_[size_++] = item;
    }
  }

  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const std::string_view* begin() const { return items_.data(); }
  constexpr const std::string_view* end() const { return items_.data() + size_; }
  constexpr std::string_view operator[](std::size_t i) const { return items_[i]; }

  // Exact bytes, case-sensitive.
  constexpr bool contains(std::string_view text) const {
    for (std::string_view item : *this) {
      if (item == text) return true;
    }
    return false;
  }

 private:
  static void too_many_choices();

  std::array<std::string_view, kCapacity> items_{};
  std::size_t size_ = 0;
};

struct IntBounds {
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::optional<std::int64_t> default_value;
};

struct FloatBounds {
  double min = 0;
  double max = 0;
  std::optional<double> default_value;
};

// A parameter's declaration: its key, its kind and the payload of that kind.
// Only the members of `kind` are meaningful; build specs with the factories.
struct ParamSpec {
  std::string_view key;
  ParamKind kind = ParamKind::Text;
  IntBounds int_bounds;                            // Int
  FloatBounds float_bounds;                        // Float
  bool bool_default = false;                       // Bool
  ChoiceList choices;                              // Choice
  std::optional<std::string_view> choice_default;  // Choice
  ParamColor color_default;                        // Color (always present)
  std::string_view text_default;                   // Text (possibly empty)
};

// A spec of `kind` with an empty payload; the kinds without a declaration
// payload (and without a default) use it directly.
constexpr ParamSpec param_of_kind(std::string_view key, ParamKind kind) {
  ParamSpec spec;
  spec.key = key;
  spec.kind = kind;
  return spec;
}

constexpr ParamSpec param_int(std::string_view key, std::int64_t min, std::int64_t max,
                              std::optional<std::int64_t> default_value) {
  ParamSpec spec = param_of_kind(key, ParamKind::Int);
  spec.int_bounds = {min, max, default_value};
  return spec;
}

constexpr ParamSpec param_float(std::string_view key, double min, double max,
                                std::optional<double> default_value) {
  ParamSpec spec = param_of_kind(key, ParamKind::Float);
  spec.float_bounds = {min, max, default_value};
  return spec;
}

constexpr ParamSpec param_bool(std::string_view key, bool default_value) {
  ParamSpec spec = param_of_kind(key, ParamKind::Bool);
  spec.bool_default = default_value;
  return spec;
}

constexpr ParamSpec param_choice(std::string_view key, ChoiceList choices,
                                 std::optional<std::string_view> default_value) {
  ParamSpec spec = param_of_kind(key, ParamKind::Choice);
  spec.choices = choices;
  spec.choice_default = default_value;
  return spec;
}

constexpr ParamSpec param_color(std::string_view key, ParamColor default_value) {
  ParamSpec spec = param_of_kind(key, ParamKind::Color);
  spec.color_default = default_value;
  return spec;
}

constexpr ParamSpec param_text(std::string_view key, std::string_view default_value) {
  ParamSpec spec = param_of_kind(key, ParamKind::Text);
  spec.text_default = default_value;
  return spec;
}

constexpr ParamSpec param_time_range(std::string_view key) {
  return param_of_kind(key, ParamKind::TimeRange);
}
constexpr ParamSpec param_rect(std::string_view key) { return param_of_kind(key, ParamKind::Rect); }
constexpr ParamSpec param_page_list(std::string_view key) {
  return param_of_kind(key, ParamKind::PageList);
}
constexpr ParamSpec param_order(std::string_view key) {
  return param_of_kind(key, ParamKind::Order);
}
constexpr ParamSpec param_regions(std::string_view key) {
  return param_of_kind(key, ParamKind::Regions);
}
constexpr ParamSpec param_file_ref(std::string_view key) {
  return param_of_kind(key, ParamKind::FileRef);
}
constexpr ParamSpec param_time_list(std::string_view key) {
  return param_of_kind(key, ParamKind::TimeList);
}

// A parameter value: a kind and its payload. Choice and Text both carry text
// but stay distinct kinds, as a value must match its declaration's kind.
class ParamValue {
 public:
  static ParamValue of_int(std::int64_t value);
  static ParamValue of_float(double value);
  static ParamValue of_bool(bool value);
  static ParamValue of_choice(std::string text);
  static ParamValue of_color(ParamColor color);
  static ParamValue of_time_range(ParamTimeRange range);
  static ParamValue of_rect(ParamRect rect);
  static ParamValue of_page_list(std::vector<std::uint32_t> pages);
  static ParamValue of_order(std::vector<std::uint64_t> order);
  static ParamValue of_regions(std::vector<RedactRegion> regions);
  static ParamValue of_file_ref(std::filesystem::path path);
  static ParamValue of_text(std::string text);
  static ParamValue of_time_list(std::vector<double> times);

  ParamKind kind() const { return kind_; }

  // Each accessor answers only for its own kind (null or empty otherwise).
  std::optional<std::int64_t> as_int() const;
  std::optional<double> as_float() const;
  std::optional<bool> as_bool() const;
  const std::string* as_choice() const;
  const std::string* as_text() const;
  // The text of a Choice or a Text value.
  const std::string* as_any_text() const;
  std::optional<ParamColor> as_color() const;
  std::optional<ParamTimeRange> as_time_range() const;
  std::optional<ParamRect> as_rect() const;
  const std::vector<std::uint32_t>* as_page_list() const;
  const std::vector<std::uint64_t>* as_order() const;
  const std::vector<RedactRegion>* as_regions() const;
  const std::filesystem::path* as_file_ref() const;
  const std::vector<double>* as_time_list() const;

  bool operator==(const ParamValue&) const = default;

 private:
  using Payload =
      std::variant<std::int64_t, double, bool, std::string, ParamColor, ParamTimeRange, ParamRect,
                   std::vector<std::uint32_t>, std::vector<std::uint64_t>,
                   std::vector<RedactRegion>, std::filesystem::path, std::vector<double>>;

  ParamValue(ParamKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  template <class T>
  const T* payload_if(ParamKind kind) const {
    return kind_ == kind ? std::get_if<T>(&payload_) : nullptr;
  }

  ParamKind kind_;
  Payload payload_;
};

// The parameters of one request, ordered bytewise by key; it owns its values.
using ParamMap = std::map<std::string, ParamValue, std::less<>>;

// The value under `key`, or null.
const ParamValue* params_lookup(const ParamMap& params, std::string_view key);

}  // namespace quorvanta::core
