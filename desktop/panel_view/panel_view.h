// The main window's view: a header with Settings, the drop area and the
// selected files on the left, the offered operations, the chosen operation's
// options and output choices, the notes, the action bar and the job list on
// the right. A pure function of what it reads; it also answers the keyboard
// focus order of its enabled controls, which the panel's update uses for
// Tab, Enter and Space. Interface thread; the input registry is only
// try-locked, never waited for.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine_registry.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/jobs/job_list.h"
#include "desktop/jobs/submission.h"
#include "desktop/look/palette.h"
#include "desktop/panel/panel_state.h"
#include "desktop/panel_view/panel_element.h"

namespace quorvanta::desktop::panel {

inline constexpr std::string_view kShuttingDownLine = "Canceling jobs and waiting for workers to finish…";

// Everything the view reads besides the panel's own state.
struct PanelViewInput {
  const PanelState* state = nullptr;
  const inputs::InputRegistry* registry = nullptr;
  const core::EngineRegistry* engines = nullptr;
  const jobs::JobList* job_list = nullptr;
  const std::map<JobId, jobs::RetryPlan>* retry_plans = nullptr;
  const std::vector<std::string>* recipe_stars = nullptr;
  look::Theme theme;
  bool submitting = false;
  bool shutting_down = false;
  bool gestures_available = false;
  bool tap_mode = false;                 // the wheels open on a tap, not a held key
  std::optional<std::uint8_t> convert_key;  // 0 Shift, 1 Command, 2 Control: the first slot on Convert
  std::uint8_t key_naming_style = 2;
  int window_width = 1060;  // the main window's width, for rows that wrap
};

struct PanelView {
  Element element;
  std::vector<FocusTarget> focus;
};

PanelView panel_view(const PanelViewInput& input);

struct InputSummary {
  std::string name;
  std::string badge;
  std::string summary;
  bool folder = false;  // drawn with the folder glyph
  // The parts of `summary` in their order, each with its rank: the lower,
  // the sooner it is left out of a row too narrow for all of them.
  std::vector<std::pair<std::string, int>> parts{};
};

// The summary as it fits `width` in Inter 12 px: whole parts are left out,
// the lowest rank first, so a number is never cut; the first part (the
// file's size) is always kept.
std::string panel_fitted_summary(const InputSummary& summary, double width);

InputSummary panel_selection_summary(const PanelViewInput& input, InputId id);

// The inputs that cannot join the most common conversion target, and that
// target; none when nothing is flagged or the registry is busy.
struct FlaggedInputs {
  std::vector<InputId> inputs;
  std::optional<std::string> target;
};
std::optional<FlaggedInputs> panel_outlier_inputs(const PanelViewInput& input);

std::string panel_drop_tip(bool tap_mode, std::optional<std::uint8_t> convert_key, std::uint8_t naming_style,
                           bool gestures_available);

// The recipes tab's last line for the catalog's checked date "YYYY-MM-DD".
std::string recipes_checked_note(std::string_view date);

// The handler each yes/no toggle of the options form is built with.
Message option_toggle_message(std::string key, bool on);

}  // namespace quorvanta::desktop::panel
