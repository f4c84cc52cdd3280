// The metadata editor's model: the rows read from one input, the edits and
// removals the user makes, their validation with the operation's own
// parameter rules (PDF dates normalised), the parameters a save sends, and
// the move to the next input. Pure functions on the editor state;
// interface thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/params/param_spec.h"
#include "desktop/editor/editor_state.h"
#include "desktop/editor/metadata/metadata_message.h"

namespace quorvanta::desktop::editor {

inline constexpr std::string_view kMetadataDateError = "Use YYYY-MM-DD, optionally with a time.";

// The sub-state of a fresh editor for one of the four metadata operations:
// reading, nothing loaded.
MetadataState metadata_state_new(std::string operation_id);

bool metadata_is_metadata_tool(std::string_view operation_id);

MetadataFieldState metadata_field_from_entry(const core::MetadataField& entry);

// Installs a good read: the rows, notes and count; reading ends.
void metadata_apply_load(MetadataState& editor, const MetadataLoad& load);

// FieldEdited, FieldAction, RemoveField, KeepField and RemoveAll; nothing
// while reading or after a failed read. Validation runs after each.
void metadata_apply_message(MetadataState& editor, const MetadataMessage& message);

// Every row back to its read state, "Remove all metadata" off.
void metadata_reset_edits(MetadataState& editor);

// Recomputes every row's error.
void metadata_validate_fields(MetadataState& editor);

// YYYY-MM-DD[ HH:MM] or a full date and time with an offset (a trailing Z
// reads as +00:00) in the form YYYY-MM-DDTHH:MM:SS±HH:MM; empty stays
// empty. None when it names no real instant.
std::optional<std::string> metadata_normalize_date(std::string_view text);

bool metadata_is_date_key(std::string_view key);

// What a save hands to its task.
struct MetadataSaveRequest {
  core::IntakeRecord input;
  std::string operation_id;
  EditorPlanContext plan;
  core::ParamMap params;
};

// Whether the editor holds a savable change (everything a save request
// needs except the loaded input).
bool metadata_can_save(const MetadataState& editor);
std::optional<MetadataSaveRequest> metadata_save_request(const EditorState& state);
core::ParamMap metadata_save_params(const MetadataState& editor);

// Moves to the next input with a fresh sub-state (the old read abandoned);
// false when none is left.
bool metadata_next_input(EditorState& state);

// "Metadata · {name}", with " (i of n)" for several inputs.
std::string metadata_window_title(const EditorState& state);

}  // namespace quorvanta::desktop::editor
