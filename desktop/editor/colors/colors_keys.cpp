/*
 * Turns key presses into messages for the colours editor. The focus chain is not stored: it is
 * built from the state again on each Tab, Enter or Space, so it fits what is usable at that
 * moment. Between presses only `focused_id` is kept; Tab writes it here, and the view compares it
 * with its control ids to draw the focus. The ids pushed here must therefore stay equal to those
 * the view gives its controls.
 */
#include "desktop/editor/colors/colors_keys.h"

#include <fmt/format.h>

#include "desktop/editor/colors/colors.h"
#include "desktop/editor/editor_update.h"

namespace quorvanta::desktop::editor {
namespace {

namespace cm = colors_msg;
using Named = ui::Key::Named;

Message colors(ColorsMessage m) { return msg::Colors{std::move(m)}; }

}  // namespace

std::vector<FocusRecord> colors_focus_chain(const EditorState& state) {
  std::vector<FocusRecord> chain;
  chain.push_back(editor_focus_record(std::string(kColorsCanvasId), Message(msg::FocusCanvas{})));
  const bool usable = state.preview.has_value() && !state.saving;
  if (usable) {
    for (const std::uint8_t n : {4, 6, 8, 10}) chain.push_back(editor_focus_record(fmt::format("count-{}", n), colors(cm::SetCount{n})));
    const std::vector<PaletteColor> shown = colors_current(state);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      chain.push_back(editor_focus_record(fmt::format("color-{}", i), colors(cm::CopyColor{i})));
    }
    const bool any = !shown.empty();
    if (any) chain.push_back(editor_focus_record("copy-all", colors(cm::CopyAll{})));
    if (state.colors) {
      // Enter brings no checkbox value with it, so the record carries the opposite of the present
      // setting.
      chain.push_back(editor_focus_record("include-photo", colors(cm::SetIncludePhoto{!state.colors->include_photo})));
    }
    chain.push_back(editor_focus_record("png", colors(cm::SetFormat{"png"})));
    chain.push_back(editor_focus_record("svg", colors(cm::SetFormat{"svg"})));
    chain.push_back(editor_focus_record("reset", Message(msg::Reset{})));
    const bool several = state.inputs.size() >= 2;
    if (any) {
      // With one input "save" is the plain save; from two on it saves every card and the plain
      // save moves to "save-one".
      chain.push_back(editor_focus_record("save", several ? colors(cm::SaveAll{}) : Message(msg::Save{})));
      if (several) chain.push_back(editor_focus_record("save-one", Message(msg::Save{})));
    }
    chain.push_back(editor_focus_record("zoom-out", Message(msg::ZoomBy{0.8})));
    chain.push_back(editor_focus_record("fit", Message(msg::ResetView{})));
    chain.push_back(editor_focus_record("zoom-in", Message(msg::ZoomBy{1.25})));
  }
  if (!state.saving && state.current_index > 0) chain.push_back(editor_focus_record("previous", colors(cm::StepInput{-1})));
  if (!state.saving && state.current_index + 1 < state.inputs.size()) {
    chain.push_back(editor_focus_record("next", colors(cm::StepInput{1})));
  }
  return chain;
}

std::optional<Message> colors_key(EditorState& state, const ui::Key& key, std::uint32_t modifiers) {
  const bool shift = (modifiers & ui::kShift) != 0;
  const bool command = (modifiers & ui::kCtrl) != 0;
  // Tested before the saving check, so Escape still asks to close during a save while the other
  // keys do nothing.
  if (key.named == Named::Escape) return Message(msg::Close{});
  if (state.saving) return std::nullopt;
  switch (key.named) {
    case Named::Tab: {
      const std::vector<FocusRecord> chain = colors_focus_chain(state);
      const std::size_t n = chain.size();
      std::optional<std::size_t> at;
      for (std::size_t i = 0; state.focused_id && i < n; ++i) {
        if (chain[i].id == *state.focused_id) at = i;
      }
      // Adding n before subtracting keeps the unsigned index from wrapping: with 5 records,
      // Shift+Tab on 0 gives (0 + 4) % 5 = 4. An id that has left the chain counts as no focus.
      // The canvas is in every chain, so n is at least 1.
      const std::size_t next = at ? (shift ? (*at + n - 1) % n : (*at + 1) % n) : (shift ? n - 1 : 0);
      state.focused_id = chain[next].id;
      return std::nullopt;
    }
    case Named::Enter:
    case Named::Space: {
      if (!state.focused_id) return std::nullopt;
      // A focused control that has since dropped out of the chain finds no record, and the key
      // does nothing.
      for (const FocusRecord& record : colors_focus_chain(state)) {
        if (record.id == *state.focused_id && record.action) return *record.action;
      }
      return std::nullopt;
    }
    case Named::ArrowLeft:
      if (command) return std::nullopt;
      return colors(cm::StepInput{-1});
    case Named::ArrowRight:
      if (command) return std::nullopt;
      return colors(cm::StepInput{1});
    // Only keys without a name go on to the Ctrl shortcuts below, which compare the typed text.
    case Named::None: break;
    default: return std::nullopt;
  }
  if (!command) return std::nullopt;
  if (key.text == "0") return Message(msg::ResetView{});
  if (key.text == "-") return Message(msg::ZoomBy{0.8});
  if (key.text == "+" || key.text == "=") return Message(msg::ZoomBy{1.25});
  return std::nullopt;
}

}  // namespace quorvanta::desktop::editor
