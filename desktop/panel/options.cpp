/*
 * Turns an operation's parameters into editable texts and back into typed values. A choice starts
 * in chosen_operation_new, which fills in the default texts; edits go through
 * chosen_operation_set_value, which also keeps the exclusive groups consistent;
 * validate_option_input then reads the texts without changing them. It checks each visible value
 * alone, so that an error lands under its own key, and checks the set together only when none
 * failed. The state lives in the caller's ChosenOperation, and the operation record it points to
 * must outlive it.
 */
#include "desktop/panel/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/params/validate_params.h"
#include "desktop/panel/editor_kind.h"

namespace quorvanta::desktop::panel {
namespace {

using core::ParamKind;
using core::ParamValue;

constexpr std::string_view kExclusiveKey = "exclusive_group";

struct GroupRow {
  std::string_view operation;
  std::string_view members[2];
};
// Operations whose listed members exclude each other. The names have to equal the catalog's
// parameter keys, because they are compared as plain text.
constexpr GroupRow kExclusiveGroups[] = {
    {"tool.image.compress", {"target_bytes", "reduction_percent"}},
    {"tool.audio.compress", {"target_bytes", "reduction_percent"}},
    {"tool.video.compress", {"target_bytes", "reduction_percent"}},
};

// The inverse of parse_entry for the kinds the form can edit: a default written here has to parse
// back to a valid value. Other kinds give an empty text.
std::string value_text(const ParamValue& value) {
  switch (value.kind()) {
    case ParamKind::Int: return fmt::format("{}", *value.as_int());
    case ParamKind::Float: return fmt::format("{}", *value.as_float());
    case ParamKind::Bool: return *value.as_bool() ? "true" : "false";
    case ParamKind::Choice:
    case ParamKind::Text: return *value.as_any_text();
    case ParamKind::Color: return color_text(*value.as_color());
    default: return {};
  }
}

std::string_view trim(std::string_view text) {
  // isspace is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> parse_whole(std::string_view text) {
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, so "12px" is an error and not 12. A number too
  // large for 64 bits is refused through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Finite decimals only: "inf" and "nan" are refused as the command line
// refuses them.
std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes six hex digits with or without the leading '#'; short forms such as "#FFF" are refused by
// the length check.
std::optional<core::ParamColor> parse_color(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit of a pair is the high half: "FA" gives 15 * 16 + 10 = 250.
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return core::ParamColor{bytes[0], bytes[1], bytes[2]};
}

// Decides what an empty text means in parse_entry: without a default the option may be left out.
// Kinds other than these three count as having one.
bool has_default(const core::ParamSpec& spec) {
  switch (spec.kind) {
    case ParamKind::Int: return spec.int_bounds.default_value.has_value();
    case ParamKind::Float: return spec.float_bounds.default_value.has_value();
    case ParamKind::Choice: return spec.choice_default.has_value();
    default: return true;
  }
}

// The input order (kind 8) always comes from the selection, which the
// panel lets the user reorder; other kinds the form cannot show need an
// editor.
bool needs_editor_kind(ParamKind kind, std::uint8_t code) {
  const auto k = static_cast<int>(kind);
  // The two lists differ only in kind 10, which is accepted under code 1 and needs an editor under
  // the other codes.
  if (code == 1) return k == 5 || k == 6 || k == 7 || k == 9 || k == 12;
  return (k >= 5 && k <= 7) || k == 9 || k == 10 || k == 12;
}

ExclusiveGroup* group_of(ChosenOperation& chosen, std::string_view key) {
  for (ExclusiveGroup& g : chosen.exclusive_groups) {
    if (std::find(g.members.begin(), g.members.end(), key) != g.members.end()) return &g;
  }
  return nullptr;
}

// Makes one member active and empties the texts of the others, so that a value typed earlier does
// not come back when the user switches again. The member's own text stays as it is.
void activate(ChosenOperation& chosen, ExclusiveGroup& group, std::string_view member) {
  group.active = std::string(member);
  for (OptionEntry& entry : chosen.entries) {
    const bool other = entry.spec.key != member &&
                       std::find(group.members.begin(), group.members.end(), entry.spec.key) != group.members.end();
    if (other) entry.text.clear();
  }
}

// The typed value of one entry's text, none when it is left out, or an error.
std::expected<std::optional<ParamValue>, std::string> parse_entry(const OptionEntry& entry) {
  const core::ParamSpec& spec = entry.spec;
  // Free text keeps its surrounding spaces, since they may be part of the value; the other kinds
  // are trimmed.
  const std::string_view text = spec.kind == ParamKind::Text ? std::string_view(entry.text) : trim(entry.text);
  using Out = std::expected<std::optional<ParamValue>, std::string>;
  switch (spec.kind) {
    case ParamKind::Int: {
      if (text.empty()) {
        if (!has_default(spec)) return Out(std::nullopt);
        // An option with a default cannot be emptied to mean "use the default"; the user has to
        // enter a number.
        return std::unexpected(std::string(kWholeNumberError));
      }
      const auto value = parse_whole(text);
      if (!value) return std::unexpected(std::string(kWholeNumberError));
      return Out(ParamValue::of_int(*value));
    }
    case ParamKind::Float: {
      // An empty text with a default goes on to parse_decimal, which refuses it, so the outcome
      // matches that of whole numbers.
      if (text.empty() && !has_default(spec)) return Out(std::nullopt);
      const auto value = parse_decimal(text);
      if (!value) return std::unexpected(std::string(kNumberError));
      return Out(ParamValue::of_float(*value));
    }
    case ParamKind::Bool:
      if (text == "true" || text == "false") return Out(ParamValue::of_bool(text == "true"));
      return std::unexpected(std::string(kBoolError));
    case ParamKind::Choice:
      if (text.empty() && !has_default(spec)) return Out(std::nullopt);
      // The choice is not compared with the allowed values here; validate_option_input leaves that
      // to the catalog check.
      return Out(ParamValue::of_choice(std::string(text)));
    case ParamKind::Color: {
      const auto color = parse_color(text);
      if (!color) return std::unexpected(std::string(kColorError));
      return Out(ParamValue::of_color(*color));
    }
    case ParamKind::Text: return Out(ParamValue::of_text(std::string(text)));
    default: return std::unexpected(std::string(kEditorOptionError));
  }
}

}  // namespace

std::string color_text(core::ParamColor color) {
  // Each part is padded to two digits, so 255, 0, 10 becomes "#FF000A" and parse_color can read it
  // back.
  return fmt::format("#{:02X}{:02X}{:02X}", color.red, color.green, color.blue);
}

ChosenOperation chosen_operation_new(const core::OperationRecord& record) {
  ChosenOperation chosen;
  chosen.operation = &record;
  // The defaults come from validating an empty map. If that fails, the entries are still created,
  // with empty texts.
  const auto defaults = core::validate_tool_params(record.id, record.params, {});
  for (const core::ParamSpec& spec : record.params) {
    std::string text;
    if (defaults) {
      if (const ParamValue* value = core::params_lookup(*defaults, spec.key)) text = value_text(*value);
    }
    chosen.entries.push_back(OptionEntry{std::move(text), spec});
  }
  for (const GroupRow& row : kExclusiveGroups) {
    if (row.operation != record.id) continue;
    ExclusiveGroup group;
    for (std::string_view m : row.members) group.members.emplace_back(m);
    const bool has_reduction =
        std::find(group.members.begin(), group.members.end(), "reduction_percent") != group.members.end();
    // The percentage starts active although target_bytes is listed first; the first member is only
    // the fallback for a group without it.
    group.active = has_reduction ? "reduction_percent" : group.members.front();
    chosen.exclusive_groups.push_back(std::move(group));
  }
  return chosen;
}

void chosen_operation_set_value(ChosenOperation& chosen, std::string_view key, std::string text) {
  // This key names no entry: the text is the member to activate. A text that is in no group
  // changes nothing.
  if (key == kExclusiveKey) {
    for (ExclusiveGroup& group : chosen.exclusive_groups) {
      if (std::find(group.members.begin(), group.members.end(), text) != group.members.end()) {
        activate(chosen, group, text);
      }
    }
    return;
  }
  const auto entry = std::find_if(chosen.entries.begin(), chosen.entries.end(),
                                  [&](const OptionEntry& e) { return e.spec.key == key; });
  if (entry == chosen.entries.end()) return;
  // Typing into target_bytes makes it active and empties reduction_percent. The typed text is
  // stored afterwards, even when it is empty.
  if (ExclusiveGroup* group = group_of(chosen, key)) activate(chosen, *group, key);
  entry->text = std::move(text);
}

bool option_hidden(const ChosenOperation& chosen, std::string_view key) {
  for (const ExclusiveGroup& g : chosen.exclusive_groups) {
    if (std::find(g.members.begin(), g.members.end(), key) != g.members.end() && g.active != key) return true;
  }
  return false;
}

OptionValidation validate_option_input(const ChosenOperation& chosen) {
  OptionValidation out;
  const core::OperationRecord& record = *chosen.operation;
  const std::uint8_t code = tool_editor_kind(record);
  // Set from the record alone, so it can be true even when no option has an error.
  out.needs_editor = record.editor.has_value() && code != 1;
  for (const OptionEntry& entry : chosen.entries) {
    const core::ParamSpec& spec = entry.spec;
    const std::string key(spec.key);
    // Inactive group members are skipped entirely: they add neither a value nor an error.
    if (option_hidden(chosen, spec.key)) continue;
    if (needs_editor_kind(spec.kind, code)) {
      out.needs_editor = true;
      out.errors[key] = std::string(kEditorOptionError);
      continue;
    }
    std::optional<ParamValue> value;
    // The order comes from the selection and not from a text, so it is neither parsed nor reported
    // here.
    if (spec.kind == ParamKind::Order) continue;
    if (code == 1 && spec.kind == ParamKind::FileRef) {
      const ParamValue* picked = core::params_lookup(chosen.picked, spec.key);
      // A file that has not been picked is left out of the map without an error of its own.
      if (picked == nullptr) continue;
      value = *picked;
    } else {
      auto parsed = parse_entry(entry);
      if (!parsed) {
        out.errors[key] = std::move(parsed.error());
        continue;
      }
      // Parsing succeeded but the option was left empty, so nothing is added for it.
      if (!*parsed) continue;
      value = std::move(**parsed);
    }
    core::ParamMap single;
    // Checked in a map of its own, so that a failure can be put down to this option and shown
    // beside it.
    single.emplace(key, *value);
    if (auto checked = core::validate_tool_params(record.id, record.params, std::move(single)); !checked) {
      out.errors[key] = core::error_text(checked.error());
      continue;
    }
    out.params.insert_or_assign(key, std::move(*value));
  }
  if (out.errors.empty()) {
    if (auto checked = core::validate_tool_params(record.id, record.params, out.params)) {
      // The checked map replaces the collected one. After any error, params holds only the entries
      // that passed alone, so callers have to look at errors before using it.
      out.params = std::move(*checked);
    } else {
      out.errors[std::string(kFormErrorKey)] = core::error_text(checked.error());
    }
  }
  return out;
}

bool panel_operation_has_order(const PanelState& state) {
  if (!state.chosen) return false;
  // Both the key and the kind have to match; a parameter called "order" of another kind does not
  // count.
  const core::ParamSpec* order = state.chosen->operation->param("order");
  return order != nullptr && order->kind == ParamKind::Order;
}

}  // namespace quorvanta::desktop::panel
