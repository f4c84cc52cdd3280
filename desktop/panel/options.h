// The chosen operation's options: one text per parameter with the catalog's
// defaults, the exclusive groups of the compress tools, and the check that
// turns the texts into a typed parameter map with an error per option.
// Pure functions over values; interface thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "desktop/panel/panel_state.h"

namespace quorvanta::desktop::panel {

inline constexpr std::string_view kFormErrorKey = "form";
inline constexpr std::string_view kWholeNumberError = "Enter a whole number in the displayed range";
inline constexpr std::string_view kNumberError = "Enter a finite number in the displayed range";
inline constexpr std::string_view kBoolError = "Choose true or false";
inline constexpr std::string_view kColorError = "Enter an RGB hex color, e.g. #FFFFFF";
inline constexpr std::string_view kEditorOptionError = "Editor not yet available";

struct OptionValidation {
  core::ParamMap params;
  std::map<std::string, std::string, std::less<>> errors;  // "form": the whole set
  bool needs_editor = false;
};

ChosenOperation chosen_operation_new(const core::OperationRecord& record);

// Sets one option's text; the key "exclusive_group" makes the member named
// by `text` active instead. Typing into a group member makes it active.
void chosen_operation_set_value(ChosenOperation& chosen, std::string_view key, std::string text);

OptionValidation validate_option_input(const ChosenOperation& chosen);

// Whether the entry under `key` is a member of a group that is not active.
bool option_hidden(const ChosenOperation& chosen, std::string_view key);

// "#RRGGBB" of a colour.
std::string color_text(core::ParamColor color);

// An operation is chosen and it takes the inputs in the order listed.
bool panel_operation_has_order(const PanelState& state);

}  // namespace quorvanta::desktop::panel
