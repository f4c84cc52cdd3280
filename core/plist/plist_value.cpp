#include "core/plist/plist_value.h"

#include <charconv>
#include <cmath>

#include "core/error/debug_text.h"

namespace quorvanta::core {

namespace {

template <class List, class Each>
void append_list(std::string& out, const List& list, Each&& each) {
  out += '[';
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += ", ";
    first = false;
    each(item);
  }
  out += ']';
}

}  // namespace

PlistValue PlistValue::boolean(bool v) { return PlistValue{v}; }
PlistValue PlistValue::integer(std::int64_t v) { return PlistValue{v}; }
PlistValue PlistValue::real(double v) { return PlistValue{v}; }
PlistValue PlistValue::date(double seconds) { return PlistValue{Date{seconds}}; }
PlistValue PlistValue::string(std::string v) { return PlistValue{std::move(v)}; }
PlistValue PlistValue::data(std::string bytes) { return PlistValue{Data{std::move(bytes)}}; }
PlistValue PlistValue::array(Array items) { return PlistValue{std::move(items)}; }
PlistValue PlistValue::array() { return PlistValue{Array{}}; }
PlistValue PlistValue::dictionary(Dictionary pairs) { return PlistValue{std::move(pairs)}; }
PlistValue PlistValue::dictionary() { return PlistValue{Dictionary{}}; }

std::string plist_real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const double magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  int exponent = 0;
  std::string_view digits = text.substr(e + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
  return std::string(text.substr(0, e)) + "e" + std::to_string(exponent);
}

void plist_append_debug_form(std::string& out, const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::Bool:
      out += *value.get<bool>() ? "Bool(true)" : "Bool(false)";
      return;
    case PlistValue::Kind::Integer:
      out += "Integer(" + std::to_string(*value.get<std::int64_t>()) + ")";
      return;
    case PlistValue::Kind::Real:
      out += "Real(" + plist_real_text(*value.get<double>()) + ")";
      return;
    case PlistValue::Kind::Date:
      out += "Date(" + plist_real_text(value.get<PlistValue::Date>()->seconds) + ")";
      return;
    case PlistValue::Kind::String:
      out += "String(" + debug_quote(*value.get<std::string>()) + ")";
      return;
    case PlistValue::Kind::Data:
      out += "Data(";
      append_list(out, value.get<PlistValue::Data>()->bytes,
                  [&](char c) { out += std::to_string(static_cast<unsigned char>(c)); });
      out += ')';
      return;
    case PlistValue::Kind::Array:
      out += "Array(";
      append_list(out, *value.get<PlistValue::Array>(),
                  [&](const PlistValue& item) { plist_append_debug_form(out, item); });
      out += ')';
      return;
    case PlistValue::Kind::Dictionary:
      out += "Dictionary(";
      append_list(out, *value.get<PlistValue::Dictionary>(), [&](const PlistValue::Pair& pair) {
        out += '(';
        out += debug_quote(pair.first);
        out += ", ";
        plist_append_debug_form(out, pair.second);
        out += ')';
      });
      out += ')';
      return;
  }
}

std::string plist_debug_form(const PlistValue& value) {
  std::string out;
  plist_append_debug_form(out, value);
  return out;
}

void plist_dict_set(PlistValue& dictionary, std::string_view key, PlistValue value) {
  auto* pairs = dictionary.get<PlistValue::Dictionary>();
  if (pairs == nullptr) return;
  for (auto& pair : *pairs) {
    if (pair.first == key) {
      pair.second = std::move(value);
      return;
    }
  }
  pairs->emplace_back(std::string(key), std::move(value));
}

const PlistValue* plist_dict_get(const PlistValue& dictionary, std::string_view key) {
  const auto* pairs = dictionary.get<PlistValue::Dictionary>();
  if (pairs == nullptr) return nullptr;
  for (const auto& pair : *pairs) {
    if (pair.first == key) return &pair.second;
  }
  return nullptr;
}

}  // namespace quorvanta::core
