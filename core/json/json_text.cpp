/*
 * Writes JSON strings and floats as text. A float is first printed in scientific form, then split
 * into its digits and a decimal exponent, from which one of five layouts is chosen.
 */
#include "core/json/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace quorvanta::core {

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would compare below
    // 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0a: out += "\\n"; break;
      case 0x0c: out += "\\f"; break;
      case 0x0d: out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += fmt::format("\\u00{:02x}", byte);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}


std::string json_float_text(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest digits that read back to the same value, in scientific
  // form: d[.ddd]e[+-]XX.
  char buffer[64];
  const auto [end, failure] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)failure;  // 64 bytes always hold a double
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  std::size_t pos = 0;
  if (scientific[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (scientific[i] != '.') digits.push_back(scientific[i]);
  }
  const long exponent = std::strtol(std::string(scientific.substr(e + 1)).c_str(), nullptr, 10);
  const auto length = static_cast<long>(digits.size());
  const long e10 = exponent - (length - 1);  // value = digits * 10^e10
  // kk is the number of digits before the decimal point: 115.2 gives digits "1152", exponent 2,
  // e10 = -1 and kk = 3, hence "115" and "2".
  const long kk = length + e10;              // 10^(kk-1) <= |value| < 10^kk
  // Whole numbers: 1e15 has kk = 16 and is padded with 15 zeros; 1e16 has kk = 17 and keeps its
  // exponent.
  if (e10 >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(e10), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += fmt::format("{}e{}", digits, kk - 1);
  } else {
    out += fmt::format("{}.{}e{}", digits.substr(0, 1), digits.substr(1), kk - 1);
  }
  return out;
}

}  // namespace quorvanta::core
