/*
 * Holds one input's metadata rows with the user's edits and removals, and turns them into save
 * parameters. A load builds the rows, a message changes at most one row or the remove-all switch,
 * and the affected rows are checked again at once. Row errors link the two halves: validation
 * writes them and the save check reads them without validating anew, so code that changes a row
 * must also validate it. PDF dates are normalised once for the check and again for the parameters,
 * while the row keeps the typed text.
 */
#include "desktop/editor/metadata/metadata.h"

#include <fmt/format.h>

#include <array>

#include "core/catalog/operation_catalog.h"
#include "core/error/utf8.h"
#include "core/json/json_text.h"
#include "core/params/metadata_edits.h"
#include "core/params/metadata_fields.h"
#include "core/params/validate_params.h"
#include "desktop/editor/editor_input_change.h"

namespace quorvanta::desktop::editor {
namespace {

constexpr std::string_view kImageTool = "tool.image.edit_metadata";
constexpr std::string_view kPdfTool = "tool.pdf.edit_metadata";

// Reads the characters from `begin` up to but not including `end`; the caller guarantees that
// `end` lies inside the text. On false, `out` holds only the digits read so far.
bool digits(std::string_view t, std::size_t begin, std::size_t end, unsigned& out) {
  out = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(t[i] - '0');
  }
  return true;
}

bool leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// YYYY-MM-DDTHH:MM:SS±HH:MM naming a real day and time.
bool full_date_time(std::string_view t) {
  // The length comes first because every fixed index below relies on it.
  if (t.size() != 25) return false;
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[22] != ':') return false;
  if (t[19] != '+' && t[19] != '-') return false;
  unsigned year, month, day, hour, minute, second, off_h, off_m;
  if (!digits(t, 0, 4, year) || !digits(t, 5, 7, month) || !digits(t, 8, 10, day) || !digits(t, 11, 13, hour) ||
      !digits(t, 14, 16, minute) || !digits(t, 17, 19, second) || !digits(t, 20, 22, off_h) ||
      !digits(t, 23, 25, off_m)) {
    return false;
  }
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be in range before it indexes the table: month 0 would wrap around in `month -
  // 1`.
  if (year < 1 || month < 1 || month > 12) return false;
  // 2024-02-29 and 2000-02-29 pass; 1900-02-29 fails, since 1900 divides by 100 but not by 400.
  const unsigned length = month == 2 && leap(year) ? 29 : kDays[month - 1];
  return day >= 1 && day <= length && hour <= 23 && minute <= 59 && second <= 59 && off_h <= 23 && off_m <= 59;
}

std::string json_object(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    core::append_json_string(out, core::utf8_lossy(members[i].first));
    out += ':';
    core::append_json_string(out, core::utf8_lossy(members[i].second));
  }
  return out + "}";
}

std::string json_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    core::append_json_string(out, core::utf8_lossy(items[i]));
  }
  return out + "]";
}

bool any_touched(const MetadataState& editor) {
  for (const MetadataFieldState& row : editor.fields) {
    if (row.touched()) return true;
  }
  return false;
}

bool any_error(const MetadataState& editor) {
  for (const MetadataFieldState& row : editor.fields) {
    if (row.error) return true;
  }
  return false;
}

// Builds the row from its read value the way a load does, so the edit, the buffer, the removal and
// the error all go together.
MetadataFieldState rebuilt(const MetadataFieldState& row) {
  return metadata_field_from_entry(core::MetadataField{row.key, row.engine_label, row.read_value, row.editable});
}

// The error of one changed row, or none.
std::optional<std::string> row_error(const core::OperationRecord& record, const MetadataFieldState& row) {
  core::ParamMap params;
  // The object holds just this row, so a failure here can't come from another row's text.
  params.emplace("set", core::ParamValue::of_text(json_object({{row.key, row.edited}})));
  auto validated = core::validate_tool_params(record.id, record.params, std::move(params));
  if (!validated) return validated.error().detail;
  if (record.id == kImageTool) {
    auto edits = core::validate_metadata_edits(*validated, core::kImageMetadataFields, {});
    if (!edits) return edits.error().detail;
  }
  // An emptied date passes: normalising it gives an empty string, which is a value and not a
  // refusal.
  if (record.id == kPdfTool && metadata_is_date_key(row.key) && !metadata_normalize_date(row.edited)) {
    return std::string(kMetadataDateError);
  }
  return std::nullopt;
}

void validate_row(const core::OperationRecord& record, const MetadataState& editor, MetadataFieldState& row) {
  // Clearing first means that a removed or unchanged row, or any row under remove-all, ends
  // without an error. Typing the read text back therefore clears the error too.
  row.error.reset();
  if (editor.remove_all || !row.changed()) return;
  row.error = row_error(record, row);
}

}  // namespace

MetadataState metadata_state_new(std::string operation_id) {
  MetadataState state;
  state.operation_id = std::move(operation_id);
  return state;
}

bool metadata_is_metadata_tool(std::string_view id) {
  return id == kImageTool || id == kPdfTool || id == "tool.audio.edit_metadata" || id == "tool.video.edit_metadata";
}

MetadataFieldState metadata_field_from_entry(const core::MetadataField& entry) {
  MetadataFieldState row;
  row.key = entry.key;
  row.engine_label = entry.label;
  row.read_value = entry.value;
  row.editable = entry.editable;
  // An absent value and an empty one both start as empty text; `read_value` keeps the difference,
  // which the focus order needs for read-only rows.
  row.edited = entry.value.value_or(std::string());
  row.content = ui::TextEditorContent::with_text(row.edited);
  return row;
}

void metadata_apply_load(MetadataState& editor, const MetadataLoad& load) {
  editor.loaded = load.intake;
  editor.fields.clear();
  for (const core::MetadataField& entry : load.entries) editor.fields.push_back(metadata_field_from_entry(entry));
  editor.notes = load.notes;
  editor.other_tag_count = load.other_tag_count;
  // Messages and saves are refused while `reading` or `read_error` is set, so these two lines open
  // the editor for edits.
  editor.reading = false;
  editor.read_error.reset();
  metadata_validate_fields(editor);
}

void metadata_apply_message(MetadataState& editor, const MetadataMessage& message) {
  if (editor.reading || editor.read_error) return;
  // A row the message may change: in range, and not while everything goes.
  auto row_at = [&](std::size_t i) -> MetadataFieldState* {
    // The index comes from the message, so one past the rows is ignored. Edits made before
    // remove-all was switched on stay in the rows and count again when it is switched off.
    if (editor.remove_all || i >= editor.fields.size()) return nullptr;
    return &editor.fields[i];
  };
  // A row's error depends on that row alone: a change to one row checks
  // that row again; only "Remove all metadata" touches every row.
  const core::OperationRecord* record = core::find_operation(editor.operation_id);
  auto validate = [&](MetadataFieldState& row) {
    if (record != nullptr) validate_row(*record, editor, row);
  };
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, metadata_msg::FieldEdited>) {
          if (MetadataFieldState* row = row_at(m.row); row && row->editable && !row->removed) {
            row->edited = m.text;
            // The buffer is replaced along with `edited` to keep both texts equal; the two
            // positions are the length in bytes, 3 for "abc".
            row->content = ui::TextEditorContent{m.text, static_cast<int>(m.text.size()),
                                                 static_cast<int>(m.text.size())};
            validate(*row);
          }
        } else if constexpr (std::is_same_v<T, metadata_msg::FieldAction>) {
          if (MetadataFieldState* row = row_at(m.row); row && row->editable && !row->removed) {
            row->content.perform(m.action);
            // Other actions still reach the buffer, but they leave the text and its error alone.
            if (m.action.is_edit()) {
              row->edited = row->content.text;
              validate(*row);
            }
          }
        } else if constexpr (std::is_same_v<T, metadata_msg::RemoveField>) {
          // There is no `editable` test here, so a read-only row can be removed as well.
          // Validating it then only clears its error.
          if (MetadataFieldState* row = row_at(m.row)) {
            row->removed = true;
            validate(*row);
          }
        } else if constexpr (std::is_same_v<T, metadata_msg::KeepField>) {
          // Taking back a removal also drops any edit made before it: the row returns to the read
          // text, not to the typed one.
          if (MetadataFieldState* row = row_at(m.row)) {
            *row = rebuilt(*row);
            validate(*row);
          }
        } else if constexpr (std::is_same_v<T, metadata_msg::RemoveAll>) {
          // The switch must be set before validating, because each row's check reads it: on clears
          // all errors, off brings back those of the changed rows.
          editor.remove_all = m.on;
          metadata_validate_fields(editor);
        }
      },
      message.value);
}

void metadata_reset_edits(MetadataState& editor) {
  editor.remove_all = false;
  for (MetadataFieldState& row : editor.fields) row = rebuilt(row);
  metadata_validate_fields(editor);
}

void metadata_validate_fields(MetadataState& editor) {
  const core::OperationRecord* record = core::find_operation(editor.operation_id);
  // With an unknown operation there are no rules to check against, and the rows keep the errors
  // they have.
  if (record == nullptr) return;
  for (MetadataFieldState& row : editor.fields) validate_row(*record, editor, row);
}

std::optional<std::string> metadata_normalize_date(std::string_view t) {
  // Must come before the `back()` call below, which needs at least one character.
  if (t.empty()) return std::string();
  std::string normal;
  if (t.size() == 10) {
    normal = std::string(t) + "T00:00:00+00:00";
  } else if (t.size() == 16 && t[10] == ' ') {
    // "2024-05-01 14:30" becomes "2024-05-01T14:30:00+00:00"; a bare "2024-05-01" gets midnight in
    // the branch above.
    normal = fmt::format("{}T{}:00+00:00", t.substr(0, 10), t.substr(11, 5));
  } else if (t.back() == 'Z') {
    normal = std::string(t.substr(0, t.size() - 1)) + "+00:00";
  } else {
    normal = std::string(t);
  }
  // Each branch only rewrites the text and this check judges it, so "2024/05/01" gets its midnight
  // suffix and is refused here. A given offset is kept, not converted.
  if (!full_date_time(normal)) return std::nullopt;
  return normal;
}

bool metadata_is_date_key(std::string_view key) {
  return key == "date" || key == "date_taken" || key == "creation_date" || key == "modification_date";
}

bool metadata_can_save(const MetadataState& editor) {
  if (editor.reading || editor.read_error) return false;
  // Remove-all is enough by itself, even with no row touched. Otherwise one faulty row blocks the
  // whole save, including the valid edits in other rows.
  return editor.remove_all || (any_touched(editor) && !any_error(editor));
}

std::optional<MetadataSaveRequest> metadata_save_request(const EditorState& state) {
  // The loaded input is tested here because `metadata_can_save` doesn't look at it, and it is
  // dereferenced below.
  if (!state.metadata || !metadata_can_save(*state.metadata) || !state.metadata->loaded) return std::nullopt;
  const MetadataState& editor = *state.metadata;
  return MetadataSaveRequest{*editor.loaded, editor.operation_id, state.plan, metadata_save_params(editor)};
}

core::ParamMap metadata_save_params(const MetadataState& editor) {
  core::ParamMap params;
  // Remove-all travels alone; edits and removals still held by the rows are left out.
  if (editor.remove_all) {
    params.emplace("remove_all", core::ParamValue::of_bool(true));
    return params;
  }
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> remove;
  for (const MetadataFieldState& row : editor.fields) {
    // A row lands in one list at most, and an untouched row in neither. A row whose text was
    // emptied counts as changed: it is sent in `set` with an empty value, not in `remove`.
    if (row.removed) {
      remove.push_back(row.key);
    } else if (row.changed()) {
      std::string value = row.edited;
      if (editor.operation_id == kPdfTool && metadata_is_date_key(row.key)) {
        if (auto normal = metadata_normalize_date(value)) value = std::move(*normal);
      }
      set.emplace_back(row.key, std::move(value));
    }
  }
  // Sorting by key makes the `set` text independent of the row order; `remove` keeps the row
  // order.
  std::sort(set.begin(), set.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // An empty list adds no parameter, so a save without changes would give an empty map.
  if (!set.empty()) params.emplace("set", core::ParamValue::of_text(json_object(set)));
  if (!remove.empty()) params.emplace("remove", core::ParamValue::of_text(json_array(remove)));
  return params;
}

bool metadata_next_input(EditorState& state) {
  if (!state.metadata) return false;
  // The cancel flag and the operation id live in the sub-state that is replaced below, so the flag
  // is raised and the id copied first.
  core::request_cancel(state.metadata->read_cancel);
  const std::string operation = state.metadata->operation_id;
  const bool more = editor_reset_tool_states(state);
  // The fresh sub-state is installed even when no input is left; only the return value tells the
  // caller.
  state.metadata = metadata_state_new(operation);
  state.output_name_label = std::string(kLoadingOutputName);
  return more;
}

std::string metadata_window_title(const EditorState& state) {
  std::string title = "Metadata · " + state.source_name;
  // `current_index` counts from zero: index 1 of three inputs gives " (2 of 3)".
  if (state.inputs.size() > 1) title += fmt::format(" ({} of {})", state.current_index + 1, state.inputs.size());
  return title;
}

}  // namespace quorvanta::desktop::editor
