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
  struct Pair;  // a key and its value, defined below
  using Dictionary = std::vector<Pair>;

  std::variant<bool, std::int64_t, double, Date, std::string, Data, Array, Dictionary> value;

  static PlistValue boolean(bool v);
  static PlistValue integer(std::int64_t v);
  static PlistValue real(double v);
  static PlistValue date(double seconds);
  static PlistValue string(std::string v);
  static PlistValue data(std::string bytes);
  static PlistValue array(Array items);
  static PlistValue array();
  static PlistValue dictionary(Dictionary pairs);
  static PlistValue dictionary();

  Kind kind() const { return static_cast<Kind>(value.index()); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&value);
  }

  bool operator==(const PlistValue& other) const;
};

// Defined here, after the class is complete, so that no container of pairs is
// instantiated while a pair is still an incomplete type.
struct PlistValue::Pair {
  std::string first;  // the key
  PlistValue second;
  bool operator==(const Pair&) const = default;
};

inline bool PlistValue::operator==(const PlistValue& other) const { return value == other.value; }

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
