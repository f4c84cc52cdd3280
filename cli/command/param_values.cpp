/*
 * Turns KEY=VALUE texts into a typed parameter map for one operation. Each text is split into key
 * and value, the key is looked up among the operation's declarations, and the value is read as the
 * declared kind demands. The readers answer a bare description of the problem; parse_param_value
 * puts the key in front and makes it a usage failure. The finished map then goes once through
 * validate_cli_params. The first problem ends the work, so a partly filled map is never answered.
 */
#include "cli/command/param_values.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cli/command/number_text.h"
#include "cli/command/param_json.h"
#include "core/params/validate_params.h"

namespace quorvanta::cli {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Both characters must have passed is_hex: anything else falls through to the last branch and
// yields a wrong number, not a refusal. "7f" gives 7 * 16 + 15 = 127.
std::uint8_t hex_pair(std::string_view two) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  return static_cast<std::uint8_t>(digit(two[0]) * 16 + digit(two[1]));
}

// Digits only: a sign, a space or an empty piece is refused, while leading zeros pass, so "007" is
// 7.
std::optional<std::uint8_t> decimal_byte(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the value is at most 255 * 10 + 9 = 2559 when refused and a long
    // run of digits cannot wrap round to a small number. "256" fails on its third digit.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// The pointer leads into operation.params and is good only as long as the operation is; null when
// no declaration has the key.
const core::ParamSpec* find_spec(const core::OperationRecord& operation, std::string_view key) {
  for (const core::ParamSpec& spec : operation.params) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

}  // namespace

std::expected<core::ParamColor, std::string> parse_color_value(std::string_view text) {
  // The stripped form serves the hex test alone. The decimal reading below starts again from the
  // whole text, so "#1,2,3" is refused at its first piece, "#1".
  const std::string_view hex = text.starts_with('#') ? text.substr(1) : text;
  if (hex.size() == 6 && std::all_of(hex.begin(), hex.end(), is_hex)) {
    return core::ParamColor{hex_pair(hex.substr(0, 2)), hex_pair(hex.substr(2, 2)), hex_pair(hex.substr(4, 2))};
  }
  std::uint8_t parts[3] = {};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the piece runs to the end of the text. A trailing comma, as in
    // "1,2,3,", leaves an empty last piece, which decimal_byte refuses.
    const std::string_view piece = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const auto byte = decimal_byte(piece);
    // The count is tested before the store below, which keeps a fourth piece from being written
    // past the end of parts.
    if (!byte || count == 3) return std::unexpected(std::string(kColorProblem));
    parts[count++] = *byte;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != 3) return std::unexpected(std::string(kColorProblem));
  return core::ParamColor{parts[0], parts[1], parts[2]};
}

std::expected<core::ParamValue, std::string> read_param_text(const core::ParamSpec& spec, std::string_view text) {
  using core::ParamKind;
  using core::ParamValue;
  switch (spec.kind) {
    case ParamKind::Int: {
      const auto number = read_int64_text(text);
      if (!number) return std::unexpected(std::string("expected an integer"));
      return ParamValue::of_int(*number);
    }
    case ParamKind::Float: {
      const auto number = read_float_text(text);
      if (!number) return std::unexpected(std::string("expected a number"));
      // NaN slips through every range comparison and infinity is never a
      // usable setting: refuse both here, by name.
      if (!std::isfinite(*number)) return std::unexpected(std::string("expected a finite number"));
      return ParamValue::of_float(*number);
    }
    case ParamKind::Bool:
      if (text == "true") return ParamValue::of_bool(true);
      if (text == "false") return ParamValue::of_bool(false);
      return std::unexpected(std::string("expected true or false"));
    case ParamKind::Choice:
      // Any text is taken here, even an empty one; it is not compared with the declared choices at
      // this point.
      return ParamValue::of_choice(std::string(text));
    case ParamKind::Color: {
      auto color = parse_color_value(text);
      if (!color) return std::unexpected(color.error());
      return ParamValue::of_color(*color);
    }
    case ParamKind::FileRef:
      // An empty path would name the working folder: never what was meant.
      if (text.empty()) return std::unexpected(std::string("expected a path, not an empty value"));
      {
        // Relative to the working folder, as the command line's inputs are.
        std::error_code ec;
        // This makes the path absolute without asking whether the file exists. If the working
        // folder cannot be determined, ec is set and the path is kept as typed.
        std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(std::string(text)), ec);
        return ParamValue::of_file_ref(ec ? std::filesystem::path(std::string(text)) : std::move(path));
      }
    case ParamKind::Text:
      return ParamValue::of_text(std::string(text));
    case ParamKind::TimeRange:
    case ParamKind::Rect:
    case ParamKind::PageList:
    case ParamKind::Order:
    case ParamKind::Regions:
    case ParamKind::TimeList:
      return read_structured_param(spec.kind, text);
  }
  return std::unexpected(std::string("unsupported parameter kind"));
}

CliResult<core::ParamMap> parse_param_value(const core::OperationRecord& operation,
                                            std::span<const std::string> texts) {
  core::ParamMap params;
  for (const std::string& text : texts) {
    // The split is at the first '=', so a value may hold more of them: "a=b=c" is key "a" with
    // value "b=c". "a=" gives an empty value, which the reader of the kind accepts or refuses.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return std::unexpected(CliFailure::usage("--param requires KEY=VALUE"));
    const std::string key = text.substr(0, equals);
    // The view is taken from the text itself; a view of std::string::substr would point into a
    // temporary that is gone after this line.
    const std::string_view value = std::string_view(text).substr(equals + 1);
    const core::ParamSpec* spec = find_spec(operation, key);
    if (spec == nullptr) {
      return std::unexpected(
          CliFailure::usage(fmt::format("{}: unknown parameter '{}'", operation.id, key)));
    }
    auto read = read_param_text(*spec, value);
    if (!read) {
      return std::unexpected(CliFailure::usage(fmt::format("parameter '{}': {}", key, read.error())));
    }
    // emplace leaves an existing entry alone and answers false, so a repeated key is refused
    // instead of one value silently winning. The value has been read by then, so a malformed
    // repeat is reported for its value first.
    if (!params.emplace(key, std::move(*read)).second) {
      return std::unexpected(CliFailure::usage(fmt::format("duplicate parameter '{}'", key)));
    }
  }
  return validate_cli_params(operation, params);
}

CliResult<core::ParamMap> validate_cli_params(const core::OperationRecord& operation,
                                              const core::ParamMap& params) {
  auto checked = core::validate_tool_params(operation.id, operation.params, params);
  if (!checked) return std::unexpected(cli_failure_from_error(checked.error(), CliFailureKind::Usage));
  return params;
}

}  // namespace quorvanta::cli
