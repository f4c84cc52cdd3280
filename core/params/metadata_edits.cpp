/*
 * Turns the set, remove and remove_all parameters into one checked MetadataEdits, or into an error
 * that lists the supported names. validate_metadata_edits reads the two JSON texts and hands them
 * to check_metadata_edits, which callers holding parsed edits can enter directly. Set fields are
 * processed before removed ones, because the removal loop looks for conflicts in the finished set
 * map. The first failure ends the check and no partial result is returned.
 */
#include "core/params/metadata_edits.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/params/metadata_fields.h"
#include "core/params/text_checks.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kMaxValueCharacters = 4096;

// Touches A to Z only, so the result depends on no locale and multi-byte UTF-8 sequences stay
// intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Compares exactly, so callers lower the name first.
bool is_supported(std::span<const std::string_view> supported, std::string_view name) {
  return std::find(supported.begin(), supported.end(), name) != supported.end();
}

// Recognizes the image tool by content: length, names and order must equal kImageMetadataFields. A
// reordered or shortened copy would lose the rule that camera and location can only be removed.
bool is_image_list(std::span<const std::string_view> supported) {
  return std::equal(supported.begin(), supported.end(), kImageMetadataFields.begin(),
                    kImageMetadataFields.end());
}

// Tab and line feed are allowed in the free-text fields only.
bool value_controls_allowed(std::string_view field, const std::u32string& value) {
  const bool free_text = field == "description" || field == "comment";
  return std::all_of(value.begin(), value.end(), [&](char32_t c) {
    return !is_control_scalar(c) || (free_text && (c == U'\t' || c == U'\n'));
  });
}

// A text parameter read as JSON by `read`; the message of a failure leads
// with the key.
template <class Read>
auto read_json_param(const ParamMap& params, std::string_view key, Read read,
                     std::span<const std::string_view> supported, const std::filesystem::path& path)
    -> Result<typename decltype(read(std::string_view{}))::value_type> {
  const ParamValue* value = params_lookup(params, key);
  const std::string* text = value ? value->as_text() : nullptr;
  if (text == nullptr) {
    // No default is put in here: a lookup that finds nothing fails just like a value that gives no
    // text.
    return std::unexpected(
        metadata_param_error(path, fmt::format("{}: expected JSON text", key), supported));
  }
  auto parsed = read(*text);
  if (!parsed) {
    return std::unexpected(
        metadata_param_error(path, fmt::format("{}: {}", key, parsed.error().text()), supported));
  }
  return std::move(*parsed);
}

}  // namespace

Error metadata_param_error(const std::filesystem::path& path, std::string_view message,
                           std::span<const std::string_view> supported) {
  return error_new(ErrorKind::InvalidOptions, kValidateMetadataOperation, path,
                   fmt::format("{}. Supported names: {}", message, fmt::join(supported, ", ")));
}

Result<MetadataEdits> validate_metadata_edits(const ParamMap& params,
                                              std::span<const std::string_view> supported,
                                              const std::filesystem::path& path) {
  const MetadataMembers set =
      QV_TRY(read_json_param(params, "set", read_metadata_set_json, supported, path));
  const std::vector<std::string> remove =
      QV_TRY(read_json_param(params, "remove", read_metadata_remove_json, supported, path));
  const ParamValue* remove_all = params_lookup(params, "remove_all");
  // Unlike the two JSON texts, this parameter may be absent or give no bool; either counts as
  // false.
  const bool remove_everything = remove_all && remove_all->as_bool().value_or(false);
  return check_metadata_edits(set, remove, remove_everything, supported, path);
}

Result<MetadataEdits> check_metadata_edits(const MetadataMembers& set,
                                           const std::vector<std::string>& remove, bool remove_all,
                                           std::span<const std::string_view> supported,
                                           const std::filesystem::path& path) {
  const auto fail = [&](std::string message) {
    return std::unexpected(metadata_param_error(path, message, supported));
  };
  // Counts entries as written, before names are looked at: 20 set and 13 removed make 33 and fail.
  // The set reader has its own limit of 32, but only this test bounds remove and the sum.
  if (set.size() + remove.size() > kMaxMetadataFields) {
    return fail("At most 32 metadata fields are allowed");
  }
  // All three being empty or false is no error and gives empty edits.
  if (remove_all && (!set.empty() || !remove.empty())) {
    return fail("remove_all cannot be combined with set or remove");
  }
  MetadataEdits edits;
  edits.remove_all = remove_all;
  const bool image_fields = is_image_list(supported);
  for (const auto& [raw_name, value] : set) {
    std::string name = ascii_lower(raw_name);
    if (!is_supported(supported, name)) return fail(fmt::format("Unknown field {}", name));
    if (image_fields && (name == "camera" || name == "location")) {
      return fail(fmt::format("{} can only be removed", name));
    }
    // JSON texts are valid UTF-8, so decoding only fails on foreign input.
    const std::u32string scalars = utf8_scalars(value).value_or(U"\x01");
    // The limit counts Unicode scalars, not bytes: 4096 two-byte letters take 8192 bytes and still
    // pass. A text that failed to decode has become the single scalar U+0001, which passes here
    // and is left to the control character check. An empty value is accepted.
    if (scalars.size() > kMaxValueCharacters) {
      return fail("Each value must contain at most 4096 characters");
    }
    if (!value_controls_allowed(name, scalars)) {
      return fail("Control characters are allowed only as tab/newline in description or comment");
    }
    // Runs on the lowered name, so "Title" and "title" clash. It must come before emplace, which
    // would keep the first value and silently drop the second.
    if (edits.set.contains(name)) return fail(fmt::format("Duplicate field {}", name));
    edits.set.emplace(std::move(name), value);
  }
  for (const std::string& raw_name : remove) {
    std::string name = ascii_lower(raw_name);
    if (!is_supported(supported, name)) return fail(fmt::format("Unknown field {}", name));
    // Tested before the duplicate check, so a field that is set and also removed twice is reported
    // as this conflict.
    if (edits.set.contains(name)) {
      return fail(fmt::format("Field {} is both set and removed", name));
    }
    if (edits.remove.contains(name)) return fail(fmt::format("Duplicate field {}", name));
    edits.remove.insert(std::move(name));
  }
  return edits;
}

}  // namespace quorvanta::core
