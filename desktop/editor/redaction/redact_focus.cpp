/*
 * Builds the ordered list of focusable controls from the editor state and answers key input from
 * it. Each record pairs a widget id with the message Enter sends, if any. The Tab step and the
 * Enter lookup both rebuild the list and find the focus in it by id, so between calls only the id
 * in the state is kept. A control that the current state leaves out therefore can't be reached or
 * triggered through an old record. Shortcut keys bypass the list and map straight to messages.
 */
#include "desktop/editor/redaction/redact_focus.h"

#include <fmt/format.h>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/redaction/redact_message.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using Named = ui::Key::Named;

// Collects records in the order they are added, which is the Tab order. An id added without an
// action gets a null pointer, and redact_focused_action then returns nothing for it.
class Targets {
 public:
  void add(std::string id) { list_.push_back(FocusRecord{std::move(id), nullptr}); }
  void add(std::string id, Message action) {
    list_.push_back(FocusRecord{std::move(id), std::make_shared<const Message>(std::move(action))});
  }
  // Wraps the message in msg::Redact, the editor message that carries the redaction ones, so the
  // lists below can name those directly.
  void add(std::string id, RedactMessage action) { add(std::move(id), Message(msg::Redact{std::move(action)})); }
  std::vector<FocusRecord> take() { return std::move(list_); }

 private:
  std::vector<FocusRecord> list_;
};

// Stands in a default model when no redaction state exists, so callers can read fields without a
// null test. Otherwise the reference points into the state and lives no longer than it.
const RedactState& model_of(const EditorState& state) {
  static const RedactState kNone;
  return state.redact ? state.redact->model : kNone;
}

void add_view_targets(Targets& t) {
  // The two factors are reciprocal: 0.8 × 1.25 = 1, so one step in undoes one step out. The + and
  // - shortcuts send the same pair.
  t.add("zoom-out", msg::ZoomBy{0.8});
  t.add("fit", msg::ResetView{});
  t.add("zoom-in", msg::ZoomBy{1.25});
}

void add_tool_targets(Targets& t, const RedactState& m) {
  t.add("rectangle", SetBrush{false});
  t.add("brush", SetBrush{true});
  if (m.brush) t.add("brush-size");
}

std::vector<FocusRecord> plain_targets(const EditorState& s) {
  const RedactState& m = model_of(s);
  Targets t;
  t.add("redact-canvas");
  const bool editing = s.preview && !s.saving;
  if (editing) {
    t.add("rectangle", SetBrush{false});
    t.add("brush", SetBrush{true});
    t.add("solid", SetStyle{RedactStyle::Solid});
    t.add("pixelate", SetStyle{RedactStyle::Pixelate});
    t.add("blur", SetStyle{RedactStyle::Blur});
    // The model alone can't decide this, as model_of also returns a default one; the colors are
    // listed only when a real redaction state exists.
    if (s.redact && m.style == RedactStyle::Solid) {
      t.add("black", SetColor{core::kParamBlack});
      t.add("white", SetColor{core::kParamWhite});
      t.add("custom", EditHex{});
      // The id contains widget_serial, so once the serial changes a stored focus on this field no
      // longer matches any record.
      if (m.hex_text) t.add(fmt::format("crop-{}-width", s.widget_serial));
    }
    if (m.brush) t.add("brush-size");
    if (!m.regions.empty()) t.add("clear", ClearAll{});
    if (!m.scanning) {
      t.add("scan-faces", Scan{kScanFacesAndCodes});
      t.add("scan-text", Scan{kScanText});
    }
    // The message carries the value to set, worked out now, not a request to flip. An unset option
    // counts as on, so the first Enter sends false.
    t.add("scan-on-open", SetScanOnOpen{!m.scan_on_open.value_or(true)});
    const auto groups = redact_suggestion_groups(m);
    for (const SuggestionGroup& g : groups) {
      t.add(fmt::format("suggest-{}", suggestion_kind_name(g.kind)),
            AddSuggestionGroup{static_cast<std::uint8_t>(g.kind)});
    }
    if (!groups.empty()) t.add("suggest-all", AddAllSuggestions{});
    // The flag is stored inverted: with hide_names true, names are off and Enter sends on = true.
    t.add("names", SetSuggestNames{m.hide_names});
    t.add("all-text", SetSuggestAllText{!m.suggest_all_text});
    t.add("reset", msg::Reset{});
    if (s.redact && redact_can_save(m)) t.add("save", msg::Save{});
    add_view_targets(t);
  }
  // Stands outside the editing block so that an input without a preview can still be skipped.
  if (s.inputs.size() >= 2 && !s.saving) {
    t.add("skip", msg::NextInput{});
  } else if (!s.preview && s.status_text) {
    t.add("close", msg::Close{});
  }
  return t.take();
}

// Dereferences model.clean, so the caller must have checked that it is set, as
// redact_focus_targets does.
std::vector<FocusRecord> clean_targets(const EditorState& s) {
  const RedactState& m = model_of(s);
  const RedactCleanSet& clean = *m.clean;
  Targets t;
  t.add("redact-canvas");
  if (!s.preview || s.saving || s.save_all_remaining || m.scanning) return t.take();
  // Marks each category once however many items it has, so the toggles follow category order, not
  // item order.
  std::array<bool, kCategoryCount> found{};
  for (const RedactCleanItem& item : clean.items) found[static_cast<std::uint8_t>(item.category)] = true;
  for (std::uint8_t c = 0; c < kCategoryCount; ++c) {
    if (found[c]) t.add(fmt::format("clean-{}", category_name(RedactCategory{c})), SetCategory{c, !clean.enabled[c]});
  }
  if (found[static_cast<std::uint8_t>(RedactCategory::Faces)]) {
    t.add("blur", SetFaceStyle{RedactStyle::Blur});
    t.add("pixelate", SetFaceStyle{RedactStyle::Pixelate});
    t.add("solid", SetFaceStyle{RedactStyle::Solid});
  }
  add_tool_targets(t, m);
  if (!m.regions.empty()) t.add("clear", ClearAll{});
  for (std::string_view word : {"source", "jpg", "png", "webp", "tiff"}) {
    t.add(fmt::format("format-{}", word), msg::OutputFormatChosen{word});
  }
  t.add("reset", msg::Reset{});
  if (redact_can_save(m)) {
    t.add("save", msg::Save{});
    // Counts the current input too: 5 inputs at index 2 leave 3. The comparison keeps the unsigned
    // subtraction from wrapping, and on the last input 1 is left, so clean-all is not listed.
    const std::size_t left = s.inputs.size() > s.current_index ? s.inputs.size() - s.current_index : 0;
    if (left > 1) t.add("clean-all", msg::SaveAllRemaining{});
  }
  if (s.inputs.size() >= 2) t.add("skip", msg::NextInput{});
  add_view_targets(t);
  return t.take();
}

bool command(std::uint32_t modifiers) { return (modifiers & (ui::kCtrl | ui::kLogo)) != 0; }

}  // namespace

std::vector<FocusRecord> redact_focus_targets(const EditorState& state) {
  if (state.redact && state.redact->model.clean) return clean_targets(state);
  return plain_targets(state);
}

EditorTask redact_focus_step(EditorState& state, bool backwards) {
  const std::vector<FocusRecord> targets = redact_focus_targets(state);
  const std::size_t n = targets.size();
  const auto at = state.focused_id ? editor_find_record(targets, *state.focused_id) : std::nullopt;
  // Both lists begin with the canvas, so n is at least 1; an empty list would wrap n - 1 and make
  // the modulo below divide by zero.
  std::size_t next = backwards ? n - 1 : 0;
  // Adding n before subtracting keeps the unsigned index from wrapping: with 5 targets, stepping
  // back from 0 gives (0 + 4) % 5 = 4.
  if (at) next = backwards ? (*at + n - 1) % n : (*at + 1) % n;
  state.focused_id = targets[next].id;
  return EditorTask::focus_widget(targets[next].id);
}

std::optional<Message> redact_focused_action(const EditorState& state) {
  if (!state.focused_id) return std::nullopt;
  const std::vector<FocusRecord> targets = redact_focus_targets(state);
  const auto at = editor_find_record(targets, *state.focused_id);
  if (!at || !targets[*at].action) return std::nullopt;
  return *targets[*at].action;
}

std::optional<Message> redact_key_shortcut(const ui::Key& key, std::uint32_t modifiers, const RedactState& model) {
  const bool shift = (modifiers & ui::kShift) != 0;
  const auto redact = [](RedactMessage m) { return Message(msg::Redact{std::move(m)}); };
  if (key.named == Named::None) {
    const std::string_view c = key.text;
    // This branch returns for unmatched keys as well, so Ctrl+B never falls through to the plain
    // brush shortcut.
    if (command(modifiers)) {
      if (c == "+" || c == "=") return Message(msg::ZoomBy{1.25});
      if (c == "-") return Message(msg::ZoomBy{0.8});
      if (c == "0") return Message(msg::ResetView{});
      // With Shift held the key may arrive as its capital.
      if (c == "z" || c == "Z") return shift ? redact(Redo{}) : redact(Undo{});
      return std::nullopt;
    }
    if ((modifiers & ui::kAlt) != 0) return std::nullopt;
    if (c == "r") return redact(SetBrush{false});
    if (c == "b") return redact(SetBrush{true});
    return std::nullopt;
  }
  const double step = shift ? 10 : 1;
  switch (key.named) {
    case Named::Enter: return Message(msg::Save{});
    case Named::ArrowLeft: return redact(Nudge{-step, 0});
    case Named::ArrowRight: return redact(Nudge{step, 0});
    case Named::ArrowUp: return redact(Nudge{0, -step});
    case Named::ArrowDown: return redact(Nudge{0, step});
    case Named::Backspace:
    case Named::Delete: return redact(DeleteSelected{});
    case Named::Escape:
      if (model.selected) return redact(Select{std::nullopt});
      return Message(msg::Close{});
    default: return std::nullopt;
  }
}

}  // namespace quorvanta::desktop::editor::redact
