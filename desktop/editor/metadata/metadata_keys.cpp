/*
 * Rebuilds the focus order from the editor state whenever it is needed and works the keyboard over
 * it. A key goes out with the focus query, returns as `KeyWithFocus`, and then either moves the
 * focus or sends a control's message. The order is never stored, so it may have changed between
 * query and answer; `focused_id` carries the position across as a plain id, which is looked up
 * again each time.
 */
#include "desktop/editor/metadata/metadata_keys.h"

#include <fmt/format.h>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/metadata/metadata.h"
#include "desktop/ui/operations.h"

namespace quorvanta::desktop::editor {
namespace {

using Named = ui::Key::Named;

std::shared_ptr<const Message> action(Message m) { return std::make_shared<const Message>(std::move(m)); }

Message metadata(MetadataMessageVariant m) { return msg::Metadata{MetadataMessage{std::move(m)}}; }

bool any_touched(const MetadataState& editor) {
  for (const MetadataFieldState& row : editor.fields) {
    if (row.touched()) return true;
  }
  return false;
}

// The row block that holds a control, for the scroll into view.
std::optional<std::string> scroll_target(const EditorState& state, std::string_view plain) {
  // The field and the remove button of row 3 both lead to "row-3", so either one brings the whole
  // row into view.
  for (std::string_view prefix : {std::string_view("metadata-field-"), std::string_view("metadata-remove-")}) {
    if (plain.starts_with(prefix)) {
      return metadata_widget_id(state, fmt::format("row-{}", plain.substr(prefix.size())));
    }
  }
  if (plain == "metadata-all") return metadata_widget_id(state, "metadata-all");
  return std::nullopt;
}

}  // namespace

std::string metadata_widget_id(const EditorState& state, std::string_view plain_id) {
  // With serial 7, "metadata-all" becomes "metadata-7-metadata-all": the plain ids bring a prefix
  // of their own.
  return fmt::format("metadata-{}-{}", state.widget_serial, plain_id);
}

std::vector<FocusRecord> metadata_focus_records(const EditorState& state) {
  std::vector<FocusRecord> records;
  if (!state.metadata) return records;
  const MetadataState& editor = *state.metadata;
  // A failed read is tested first, so its close button stays reachable by keyboard.
  if (editor.read_error) {
    records.push_back({"close", action(msg::Close{})});
    return records;
  }
  if (editor.reading || state.saving) return records;
  for (std::size_t n = 0; n < editor.fields.size(); ++n) {
    const MetadataFieldState& row = editor.fields[n];
    // The null action marks a text field: Enter and Space send nothing for it. `n` counts all
    // rows, including skipped ones, so it matches the row index the messages use.
    if (row.editable && !row.removed) records.push_back({fmt::format("metadata-field-{}", n), nullptr});
    // A read-only row with a value can still be removed; one without a value gets no button.
    if (row.editable || row.read_value) {
      records.push_back({fmt::format("metadata-remove-{}", n),
                         row.removed ? action(metadata(metadata_msg::KeepField{n}))
                                     : action(metadata(metadata_msg::RemoveField{n}))});
    }
  }
  records.push_back({"metadata-all", action(metadata(metadata_msg::RemoveAll{!editor.remove_all}))});
  // Reset and save join the order only while they can act, so its length changes as the user
  // edits.
  if (editor.remove_all || any_touched(editor)) records.push_back({"metadata-reset", action(msg::Reset{})});
  if (metadata_can_save(editor)) records.push_back({"metadata-save", action(msg::Save{})});
  return records;
}

std::vector<std::string> metadata_text_field_ids(const std::vector<FocusRecord>& records, const EditorState& state) {
  std::vector<std::string> ids;
  for (const FocusRecord& record : records) {
    if (!record.action) ids.push_back(metadata_widget_id(state, record.id));
  }
  return ids;
}

EditorTask metadata_focus_query(const EditorState& state, ui::WindowId window, const ui::Key& key,
                                std::uint32_t modifiers) {
  // Every control is asked about, not only the text fields: a button that
  // holds the toolkit's focus presses itself on Enter and Space.
  std::vector<std::string> ids;
  for (const FocusRecord& record : metadata_focus_records(state)) ids.push_back(metadata_widget_id(state, record.id));
  // The key and modifiers are captured by value because the answer is built after this function
  // has returned.
  auto operation = std::make_shared<ui::FocusedCandidateOperation<Message>>(
      std::move(ids), [key, modifiers](std::optional<std::string> field) -> Message {
        return msg::KeyWithFocus{std::move(field), key, modifiers};
      });
  return EditorTask::operate(std::move(operation), window);
}

EditorTask metadata_key_navigation(EditorState& state, ui::WindowId window, const msg::KeyWithFocus& key) {
  const std::vector<FocusRecord> records = metadata_focus_records(state);
  std::optional<std::size_t> answered;
  if (key.field) {
    // The toolkit's answer overrides the remembered focus; if it matches no current record, the
    // remembered one stays.
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (metadata_widget_id(state, records[i].id) == *key.field) answered = i;
    }
    if (answered) state.focused_id = records[*answered].id;
  }
  const Named named = key.key.named;
  // Space can arrive as a named key or as plain text, and both count.
  const bool space = named == Named::Space || (named == Named::None && key.key.text == " ");
  if (named == Named::Enter || space) {
    if (!state.focused_id) return EditorTask::none();
    const auto i = editor_find_record(records, *state.focused_id);
    if (!i || !records[*i].action) return EditorTask::none();
    // A button with the toolkit's focus has pressed itself already.
    if (answered == i && records[*i].id != "metadata-all") return EditorTask::none();
    return EditorTask::dispatch(*records[*i].action);
  }
  // The empty order must leave here, since the wrap below divides by its size.
  if (named != Named::Tab || records.empty()) return EditorTask::none();
  const bool back = (key.modifiers & ui::kShift) != 0;
  const std::size_t n = records.size();
  const auto k = state.focused_id ? editor_find_record(records, *state.focused_id) : std::nullopt;
  // Adding `n` before subtracting keeps the unsigned index from wrapping: with five records, back
  // from 0 gives 4, and forward from 4 gives 0. With no remembered control, or one that has left
  // the order, Tab starts at the first and Shift+Tab at the last.
  const std::size_t target = k ? (back ? (*k + n - 1) % n : (*k + 1) % n) : (back ? n - 1 : 0);
  state.focused_id = records[target].id;
  EditorTask task;
  if (auto row = scroll_target(state, records[target].id)) {
    task.append(EditorTask::operate(
        std::make_shared<ui::RevealOperation<Message>>(metadata_widget_id(state, "scroll"), std::move(*row)), window));
  }
  task.append(EditorTask::focus_widget(metadata_widget_id(state, records[target].id)));
  return task;
}

}  // namespace quorvanta::desktop::editor
