// PlistValue: one value of a property list and everything below it.
//
// Eight kinds in a fixed order (Bool, Integer, Real, Date, String, Data,
// Array, Dictionary). Dates are kept as the stored seconds relative to the
// format's reference date. Dictionaries keep their pairs in the order read or
// inserted and may repeat a key; keys compare as bytes. Plain values: copy,
// compare and move them between threads freely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvanta::core {

struct PlistValue {
  enum class Kind : std::uint8_t { Bool, Integer, Real, Date, String, Data, Array, Dictionary };

  struct Date {
    double seconds = 0;
    bool operator==(const Date&) const = default;
  };
  struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
  };
  using Array = std::vector<PlistValue>;
  using Pair = std::pair<std::string, PlistValue>;
  using Dictionary = std::vector<Pair>;

  std::variant<bool, std::int64_t, double, Date, std::string, Data, Array, Dictionary> value;

  static PlistValue boolean(bool v) { return PlistValue{v}; }
  static PlistValue integer(std::int64_t v) { return PlistValue{v}; }
  static PlistValue real(double v) { return PlistValue{v}; }
  static PlistValue date(double seconds) { return PlistValue{Date{seconds}}; }
  static PlistValue string(std::string v) { return PlistValue{std::move(v)}; }
  static PlistValue data(std::string bytes) { return PlistValue{Data{std::move(bytes)}}; }
  static PlistValue array(Array items = {}) { return PlistValue{std::move(items)}; }
  static PlistValue dictionary(Dictionary pairs = {}) { return PlistValue{std::move(pairs)}; }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&value);
  }

  bool operator==(const PlistValue&) const = default;
};

// The debug form: the kind's name and the content in parentheses, e.g.
// Integer(7), Real(1.0), String("a\"b"), Data([65, 66]),
// Dictionary([("k", Bool(true))]).
std::string plist_debug_form(const PlistValue& value);
void plist_append_debug_form(std::string& out, const PlistValue& value);

// The text of a Real or Date in the debug form: shortest round trip, at least
// one fractional digit without an exponent, exponent form at or above 1e16
// and below 1e-4; inf, -inf, NaN.
std::string plist_real_text(double value);

// Sets `key` of a Dictionary: the first pair with that key gets the new value
// in its place, else the pair is appended. Any other kind stays unchanged.
void plist_dict_set(PlistValue& dictionary, std::string_view key, PlistValue value);

// The value of the first pair with `key`, if `dictionary` is a Dictionary.
const PlistValue* plist_dict_get(const PlistValue& dictionary, std::string_view key);

}  // namespace quorvanta::core
