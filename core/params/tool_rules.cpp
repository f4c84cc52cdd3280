/*
 * Applies the rules that tie a parameter to a particular tool or to another parameter. The
 * exclusive-pair check looks only at which keys are present, so it must see the map before
 * defaults are added. The other entry point reads values: the operation id selects the quality or
 * palette check, and the suffix check then follows for whichever tool declares a text suffix.
 * These value checks succeed when their key is absent or holds another kind, leaving kind errors
 * to the per-value validation.
 */
#include "core/params/tool_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/params/param_error.h"
#include "core/params/text_checks.h"

namespace quorvanta::core {

namespace {

struct ExclusivePair {
  std::string_view operation_id;
  std::string_view first;
  std::string_view second;
};

// The element count is written out, so another row needs a higher number. The first key of a pair
// is the one its error is reported under.
constexpr std::array<ExclusivePair, 3> kExclusivePairs = {{
    {"tool.image.compress", "target_bytes", "reduction_percent"},
    {"tool.audio.compress", "target_bytes", "reduction_percent"},
    {"tool.video.compress", "target_bytes", "reduction_percent"},
}};

// Counted in Unicode scalar values, not bytes: 48 three-byte characters (144 bytes) are still
// accepted.
constexpr std::size_t kMaxSuffixCharacters = 48;
constexpr std::size_t kMaxPaletteColors = 10;

Result<void> check_fit_quality(const ParamMap& params) {
  const ParamValue* floor = params_lookup(params, "quality_min");
  const ParamValue* quality = params_lookup(params, "quality");
  // Equal values pass: a floor of 80 with quality 80 is accepted, 81 with 80 is not. If either key
  // is missing there is nothing to compare.
  if (floor && quality && floor->as_int() && quality->as_int() &&
      *floor->as_int() > *quality->as_int()) {
    return std::unexpected(param_error("quality_min", "must not exceed quality"));
  }
  return {};
}

bool is_hex_color(std::string_view code) {
  // Six digits in either case: "#1a2B3c" passes, "#fff" does not. The cast to unsigned char is
  // required because isxdigit is undefined for negative values, which a plain char may hold for
  // non-ASCII bytes.
  return code.size() == 7 && code[0] == '#' &&
         std::all_of(code.begin() + 1, code.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

Result<void> check_palette_colors(const ParamMap& params) {
  const ParamValue* value = params_lookup(params, "colors");
  const std::string* text = value ? value->as_text() : nullptr;
  // An empty text counts as no colours given and passes. A text of spaces only is not empty and
  // fails below at its first piece.
  if (text == nullptr || text->empty()) return {};
  std::string_view rest = *text;
  for (std::size_t index = 0;; ++index) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    // An eleventh entry has index 10 and is refused whatever it holds. A trailing comma fails as
    // well: "#112233," leaves an empty second piece.
    if (index >= kMaxPaletteColors || !is_hex_color(trim_white_space(piece))) {
      return std::unexpected(param_error(
          "colors",
          fmt::format("invalid entry {}; use 1 to 10 #RRGGBB codes", debug_quote(piece))));
    }
    // Without a comma, substr(0, npos) has already taken the whole rest, so this was the last
    // piece.
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

// A name part may not begin or end with "." or a space.
bool is_dot_or_space(char c) { return c == '.' || c == ' '; }

bool declares_text_suffix(std::span<const ParamSpec> specs) {
  return std::any_of(specs.begin(), specs.end(), [](const ParamSpec& spec) {
    return spec.key == "suffix" && spec.kind == ParamKind::Text;
  });
}

Result<void> check_suffix(std::span<const ParamSpec> specs, const ParamMap& params) {
  // The declaration decides, not the map.
  if (!declares_text_suffix(specs)) return {};
  const ParamValue* value = params_lookup(params, "suffix");
  const std::string* text = value ? value->as_text() : nullptr;
  if (text != nullptr && !suffix_is_valid(*text)) {
    return std::unexpected(
        param_error("suffix",
                    "use 1–48 characters, without slashes, controls, or leading/trailing spaces "
                    "or dots"));
  }
  return {};
}

}  // namespace

bool suffix_is_valid(std::string_view suffix) {
  const std::optional<std::u32string> scalars = utf8_scalars(suffix);
  if (!scalars || scalars->empty() || scalars->size() > kMaxSuffixCharacters) return false;
  const bool bad_character = std::any_of(scalars->begin(), scalars->end(), [](char32_t c) {
    return is_control_scalar(c) || c == U'/' || c == U'\\';
  });
  // front() and back() need the non-empty test above. Comparing single bytes is enough, since
  // UTF-8 uses no byte below 0x80 inside a longer character: "a.b" passes, ".a" and "a " fail.
  return !bad_character && !is_dot_or_space(suffix.front()) && !is_dot_or_space(suffix.back());
}

Result<void> check_exclusive_params(std::string_view operation_id, const ParamMap& params) {
  for (const ExclusivePair& pair : kExclusivePairs) {
    // Presence alone counts; the values are not read.
    if (pair.operation_id == operation_id && params.contains(pair.first) &&
        params.contains(pair.second)) {
      return std::unexpected(param_error(
          pair.first, fmt::format("Use either {} or {}, not both", pair.first, pair.second)));
    }
  }
  return {};
}

Result<void> check_tool_rules(std::string_view operation_id, std::span<const ParamSpec> specs,
                              const ParamMap& params) {
  if (operation_id == "tool.image.fit") QV_TRY(check_fit_quality(params));
  if (operation_id == "tool.image.palette") QV_TRY(check_palette_colors(params));
  return check_suffix(specs, params);
}

}  // namespace quorvanta::core
