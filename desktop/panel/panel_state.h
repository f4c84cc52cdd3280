// The main window's state: the selection (input registry keys), the
// operations offered for it in three groups, the chosen operation with its
// option texts, where outputs go, the keyboard focus, and which jobs the user
// removed or expanded. Changed only by the panel's update, on the interface
// thread; views read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/operation_record.h"
#include "core/job/limits.h"
#include "core/params/param_spec.h"
#include "core/ranking/offer.h"
#include "desktop/inputs/transparency_probe.h"
#include "desktop/jobs/small_tasks.h"
#include "desktop/panel/panel_message.h"

namespace quorvanta::desktop::panel {

// One offered operation of a group: its catalog row, a conversion's target
// format, and why it is not available (none when it is).
struct OfferedEntry {
  const core::OperationRecord* record = nullptr;
  std::optional<std::string_view> target_format;
  std::optional<core::UnavailableReason> unavailable;
};

struct OfferedGroup {
  std::vector<OfferedEntry> available;
  std::vector<OfferedEntry> unavailable;
  std::string title;
  std::optional<std::string> empty_message;
  bool expanded = false;
};

struct OptionEntry {
  std::string text;
  core::ParamSpec spec;
};

struct ExclusiveGroup {
  std::vector<std::string> members;
  std::string active;
};

struct ChosenOperation {
  std::vector<OptionEntry> entries;
  std::vector<ExclusiveGroup> exclusive_groups;
  const core::OperationRecord* operation = nullptr;
  core::ParamMap picked;
};

struct PanelState {
  std::string recipe_search;
  std::optional<std::string> selected_recipe;
  std::vector<InputId> inputs;
  std::vector<OfferedGroup> groups;  // Convert, Tools, Actions
  std::vector<std::string> notes;
  std::vector<Path> pending_paths;
  std::optional<ChosenOperation> chosen;
  std::optional<Path> output_folder;
  core::IntakeLimits limits;
  std::uint8_t collision_style = 0;
  std::optional<std::string> focused_control;
  std::map<InputId, inputs::TransparencyProbe> inspection;
  std::map<InputId, jobs::FolderContents> folder_contents;  // the folders among the inputs
  std::set<std::string> custom_options;
  std::set<JobId> hidden_jobs;
  std::set<JobId> expanded_notes;
  std::uint64_t generation = 0;
  std::size_t tab = 0;  // 0 Convert, 1 Tools, 2 Actions, 3 Recipes
  bool drop_hover = false;
  bool inspecting = false;
  // A shown file was read again while an inspection ran: the selection is
  // inspected again once that inspection's answer is in.
  bool reinspect = false;
  bool dialog_open = false;
};

inline constexpr std::string_view kEditorMissingNote = "Editor not available yet";
inline constexpr std::string_view kGroupTitles[] = {"Convert", "Tools", "Actions"};

// A state as at start-up: the groups of an empty selection.
PanelState panel_state_new();

// A job id as control ids write it: "JobId(7)".
std::string job_debug(JobId job);

// The output settings the panel plans and opens editors with.
OutputSettings panel_output_settings(const PanelState& state);

// The offered entry of `operation` among the available entries of the three
// groups, or null.
const OfferedEntry* panel_available_entry(const PanelState& state, std::string_view operation);

}  // namespace quorvanta::desktop::panel
