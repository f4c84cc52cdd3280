/*
 * Lists the controls Tab can reach in the current state and maps key presses to messages with the
 * help of that list. The chain is not stored: Tab and Enter both build it afresh, so `focused_id`
 * is all that is remembered between presses. Tab writes `focused_id` and sends nothing; the other
 * keys leave the state alone and return a message or none. The key map is a run of early returns,
 * so the order of its tests decides which meaning a key has.
 */
#include "desktop/editor/backdrop/backdrop_keys.h"

#include "desktop/editor/backdrop/backdrop.h"
#include "desktop/editor/editor_update.h"

namespace quorvanta::desktop::editor {
namespace {

namespace bm = backdrop_msg;
using Named = ui::Key::Named;

Message backdrop(BackdropMessage m) { return msg::Backdrop{std::move(m)}; }

// At either end of the list the entry stays in the chain but loses its action, so the Tab order
// does not shift. With 3 inputs and index 2, "previous" sends -1 and "next" does nothing on Enter.
void input_entries(const EditorState& s, std::vector<FocusRecord>& out) {
  if (s.saving || s.inputs.size() < 2) return;
  const bool back = s.current_index > 0, forward = s.current_index + 1 < s.inputs.size();
  out.push_back(editor_focus_record("previous", back ? std::optional(backdrop(bm::StepInput{-1})) : std::nullopt));
  out.push_back(editor_focus_record("next", forward ? std::optional(backdrop(bm::StepInput{1})) : std::nullopt));
}

}  // namespace

std::vector<FocusRecord> backdrop_focus_targets(const EditorState& s) {
  std::vector<FocusRecord> out;
  out.push_back(editor_focus_record(std::string(kBackdropCanvasId), Message(msg::FocusCanvas{})));
  if (!s.backdrop) return out;
  const BackdropState& b = *s.backdrop;
  // An open colour editor replaces the whole chain, canvas included, so Tab goes back and forth
  // between the field and "color-done".
  if (b.color_text) {
    return {editor_focus_record(std::string(kBackdropColorFieldId), std::nullopt),
            editor_focus_record("color-done", backdrop(bm::CloseColorEditor{}))};
  }
  if (!s.preview || s.saving) {
    input_entries(s, out);
    return out;
  }
  out.push_back(editor_focus_record("Solid", backdrop(bm::SetMode{"plain"})));
  out.push_back(editor_focus_record("Gradient", backdrop(bm::SetMode{"gradient"})));
  out.push_back(editor_focus_record("Image", backdrop(bm::SetMode{"image"})));
  if (b.mode == "gradient") {
    for (std::size_t i = 0; i < kBackdropPresets.size(); ++i) {
      out.push_back(editor_focus_record(std::string(kBackdropPresets[i].name), backdrop(bm::ApplyPreset{i})));
    }
    out.push_back(editor_focus_record("start-color", backdrop(bm::EditColor{false})));
    out.push_back(editor_focus_record("end-color", backdrop(bm::EditColor{true})));
    // Sliders have no Enter action; being in the chain lets them take the focus, and the arrow
    // keys then change them.
    out.push_back(editor_focus_record("gradient_angle", std::nullopt));
  } else if (b.mode == "plain") {
    for (const BackdropSwatch& swatch : kBackdropSwatches) {
      out.push_back(editor_focus_record(std::string(swatch.name), backdrop(bm::PickColor{false, swatch.color})));
    }
    out.push_back(editor_focus_record("custom", backdrop(bm::EditColor{false})));
  } else {
    out.push_back(editor_focus_record("choose", b.choosing ? std::nullopt : std::optional(backdrop(bm::ChooseImage{}))));
    out.push_back(editor_focus_record("blur", std::nullopt));
  }
  if (b.mode == "plain") {
    for (const BackdropRgb& color : backdrop_photo_colors(s)) {
      out.push_back(editor_focus_record("From photo " + backdrop_hex(color), backdrop(bm::UsePhotoColor{color})));
    }
  } else if (b.mode == "gradient") {
    const auto gradients = backdrop_photo_gradients(s);
    for (std::size_t i = 0; i < gradients.size(); ++i) {
      out.push_back(editor_focus_record("From photo gradient " + std::to_string(i + 1),
                          backdrop(bm::UsePhotoGradient{gradients[i].first, gradients[i].second})));
    }
  }
  for (const char* slider : {"spacing", "corners", "shadow"}) out.push_back(editor_focus_record(slider, std::nullopt));
  for (std::size_t i = 0; i < kBackdropAspects.size(); ++i) {
    out.push_back(editor_focus_record(std::string(kBackdropAspects[i].label), backdrop(bm::SetCanvasAspect{i})));
  }
  for (const std::string_view word : kBackdropFormats) {
    out.push_back(editor_focus_record("format-" + std::string(word), Message(msg::OutputFormatChosen{word})));
  }
  out.push_back(editor_focus_record("reset", Message(msg::Reset{})));
  // In image mode "save" is reachable only with a path chosen and no image error; the other two
  // modes list it regardless.
  if (b.mode != "image" || (b.image_path && !b.image_error)) out.push_back(editor_focus_record("save", Message(msg::Save{})));
  out.push_back(editor_focus_record("zoom-out", Message(msg::ZoomBy{0.8})));
  out.push_back(editor_focus_record("fit", Message(msg::ResetView{})));
  out.push_back(editor_focus_record("zoom-in", Message(msg::ZoomBy{1.25})));
  input_entries(s, out);
  return out;
}

std::optional<Message> backdrop_focus_action(const EditorState& s, std::string_view id) {
  for (const FocusRecord& record : backdrop_focus_targets(s)) {
    // The chain comes from the present state, so an id whose control has since gone gives no
    // message.
    if (record.id == id) return record.action ? std::optional<Message>(*record.action) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<Message> backdrop_key_message(EditorState& s, const ui::Key& key, std::uint32_t modifiers,
                                            bool text_focused) {
  const bool shift = (modifiers & ui::kShift) != 0;
  const bool ctrl = (modifiers & ui::kCtrl) != 0;
  // Tested ahead of `saving`, so Escape still answers during a save, when the keys below are
  // ignored.
  if (key.named == Named::Escape) {
    if (s.backdrop && s.backdrop->color_text) return backdrop(bm::CloseColorEditor{});
    return Message(msg::Close{});
  }
  if (s.saving) return std::nullopt;
  if (key.named == Named::Tab) {
    const std::vector<FocusRecord> chain = backdrop_focus_targets(s);
    const std::optional<std::string> current =
        text_focused ? std::optional<std::string>(std::string(kBackdropColorFieldId)) : s.focused_id;
    const auto at = current ? editor_find_record(chain, *current) : std::nullopt;
    const std::size_t n = chain.size();
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 5
    // entries, Shift+Tab from 0 gives (0 + 5 - 1) % 5 = 4, and Tab from 4 gives 0. With no focus,
    // or one no longer in the chain, Tab starts at the first entry and Shift+Tab at the last. The
    // chain holds at least the canvas or the colour field, so n is never 0.
    const std::size_t next = at ? (shift ? (*at + n - 1) % n : (*at + 1) % n) : (shift ? n - 1 : 0);
    s.focused_id = chain[next].id;
    return std::nullopt;
  }
  // Tested before `text_focused`, so undo and redo also answer from the colour field. Both letter
  // cases are accepted because Shift can deliver a capital.
  if (ctrl && key.named == Named::None && (key.text == "z" || key.text == "Z")) {
    return backdrop(shift ? BackdropMessage{bm::Redo{}} : BackdropMessage{bm::Undo{}});
  }
  // Past this point the colour field keeps its keys, so arrows pressed there do not step between
  // inputs.
  if (text_focused) {
    if (key.named == Named::Enter) return backdrop(bm::CloseColorEditor{});
    return std::nullopt;
  }
  if (key.named == Named::Enter) return s.focused_id ? backdrop_focus_action(s, *s.focused_id) : std::nullopt;
  const bool arrow = key.named == Named::ArrowLeft || key.named == Named::ArrowRight ||
                     key.named == Named::ArrowUp || key.named == Named::ArrowDown;
  if (arrow && s.backdrop && s.focused_id) {
    if (const auto slider = backdrop_slider_value(*s.backdrop, *s.focused_id)) {
      // Shift makes the step 10, and Left or Down makes it negative: a slider at 40 with
      // Shift+Left sends 30.
      const double step = (shift ? 10 : 1) * ((key.named == Named::ArrowLeft || key.named == Named::ArrowDown) ? -1 : 1);
      return backdrop(bm::SetSlider{slider->first, slider->second + step});
    }
  }
  if (ctrl && key.named == Named::None && key.text.size() == 1) {
    switch (key.text[0]) {
      case '0': return Message(msg::ResetView{});
      case '-': return Message(msg::ZoomBy{0.8});
      case '+':
      case '=': return Message(msg::ZoomBy{1.25});
      default: return std::nullopt;
    }
  }
  // Reached only when no focused slider has taken the arrow.
  if (!ctrl && key.named == Named::ArrowLeft) return backdrop(bm::StepInput{-1});
  if (!ctrl && key.named == Named::ArrowRight) return backdrop(bm::StepInput{1});
  return std::nullopt;
}

}  // namespace quorvanta::desktop::editor
