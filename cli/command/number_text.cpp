#include "cli/command/number_text.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace quorvanta::cli {

namespace {

std::string_view without_plus(std::string_view text, bool& had_plus) {
  had_plus = !text.empty() && text.front() == '+';
  return had_plus ? text.substr(1) : text;
}

}  // namespace

std::optional<std::int64_t> read_int64_text(std::string_view text) {
  bool plus = false;
  const std::string_view rest = without_plus(text, plus);
  if (rest.empty() || (plus && rest.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (failure != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

std::optional<double> read_float_text(std::string_view text) {
  bool plus = false;
  const std::string_view rest = without_plus(text, plus);
  if (rest.empty() || (plus && rest.front() == '-')) return std::nullopt;
  double value = 0;
  const auto [end, failure] =
      std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  // Out of range means a finite text too large (or small) for a double; read
  // it as the infinity or zero it rounds to, as the usual readers do.
  if (end != rest.data() + rest.size()) return std::nullopt;
  if (failure == std::errc::result_out_of_range) {
    return std::optional<double>(std::strtod(std::string(rest).c_str(), nullptr));
  }
  if (failure != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace quorvanta::cli
