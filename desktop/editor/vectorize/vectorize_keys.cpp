/*
 * Turns keys into the messages the controls would send, working from one ordered list of focus
 * targets. The list is rebuilt from the state on each use, so Tab, Enter and Space follow the
 * controls present at that moment, such as the divider in Split mode or the rows of the open
 * advanced section. Tab is the one key that changes the state: it moves focused_id and returns
 * nothing, and the scroll offset is then worked out from the new focus.
 */
#include "desktop/editor/vectorize/vectorize_keys.h"

#include "desktop/editor/vectorize/vectorize.h"

namespace quorvanta::desktop::editor::vectorize {
namespace {

using Named = ui::Key::Named;

std::shared_ptr<const Message> action(Message m) { return std::make_shared<const Message>(std::move(m)); }
Message vec(VectorizeMessage m) { return msg::Vectorize{std::move(m)}; }

// The view joins key and word in the same way; focus works by comparing these strings, so both
// must change together.
std::string option_id(std::string_view key, std::string_view word) {
  return std::string(key) + "-" + std::string(word);
}

void add_options(std::vector<FocusRecord>& out, std::string_view key) {
  for (const OptionWord& w : vectorize_option_words(key)) {
    out.push_back({option_id(key, w.word), action(vec(SetOption{std::string(key), std::string(w.word)}))});
  }
}

// A parameter may be stored as an integer or a float. One that is missing or of another type reads
// as 0, so an arrow key then steps from 0.
double param_value(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (!value) return 0;
  if (const auto n = value->as_int()) return static_cast<double>(*n);
  if (const auto f = value->as_float()) return *f;
  return 0;
}

}  // namespace

// The order here is the Tab order, and the ids must equal those the view gives its elements. A
// null action marks a control that Enter and Space do not press.
std::vector<FocusRecord> vectorize_focus_targets(const EditorState& state) {
  std::vector<FocusRecord> out;
  if (state.inputs.size() >= 2 && !state.saving) out.push_back({"skip", action(msg::NextInput{})});
  if (!state.saving && state.vectorize && state.vectorize->source) {
    const VectorizeState& v = *state.vectorize;
    for (std::string_view word : kPresetWords) {
      out.push_back({"preset-" + std::string(word), action(vec(SelectPreset{std::string(word)}))});
    }
    out.push_back({"before", action(vec(SetCompareMode{CompareMode::Before}))});
    out.push_back({"split", action(vec(SetCompareMode{CompareMode::Split}))});
    out.push_back({"after", action(vec(SetCompareMode{CompareMode::After}))});
    out.push_back({"zoom-out", action(msg::ZoomBy{0.8})});
    out.push_back({"fit", action(msg::ResetView{})});
    out.push_back({"zoom-in", action(msg::ZoomBy{1.25})});
    out.push_back({std::string(kCanvasId), nullptr});
    if (v.compare_mode == CompareMode::Split) out.push_back({std::string(kDividerId), nullptr});
    add_options(out, "color_mode");
    for (std::string_view key : {"color_precision", "layer_difference", "filter_speckle"}) out.push_back({std::string(key), nullptr});
    add_options(out, "mode");
    out.push_back({"corner_threshold", nullptr});
    out.push_back({"advanced", action(vec(ToggleAdvanced{}))});
    if (v.advanced_open) {
      for (std::string_view key : {"length_threshold", "splice_threshold", "path_precision"}) out.push_back({std::string(key), nullptr});
      add_options(out, "hierarchical");
    }
    out.push_back({"reset", action(msg::Reset{})});
    out.push_back({"save", action(msg::Save{})});
  }
  if (state.status_text) out.push_back({"close", action(msg::Close{})});
  // Keeps the list from being empty, which the Tab step relies on when it divides by the count.
  if (out.empty()) out.push_back({std::string(kCanvasId), nullptr});
  return out;
}

std::optional<Message> vectorize_key_action(EditorState& state, const ui::Key& key, std::uint32_t modifiers) {
  const bool shift = (modifiers & ui::kShift) != 0;
  if ((modifiers & ui::kCtrl) != 0 && key.named == Named::None) {
    // Where + is the shifted =, accepting both lets Ctrl zoom in without Shift.
    if (key.text == "+" || key.text == "=") return Message(msg::ZoomBy{1.25});
    if (key.text == "-") return Message(msg::ZoomBy{0.8});
    if (key.text == "0") return Message(msg::ResetView{});
    return std::nullopt;
  }
  switch (key.named) {
    case Named::Escape: return Message(msg::Close{});
    case Named::Enter:
    case Named::Space: {
      if (state.focused_id) {
        const auto targets = vectorize_focus_targets(state);
        for (const FocusRecord& t : targets) {
          if (t.id == *state.focused_id && t.action) return *t.action;
        }
      }
      if (key.named == Named::Enter) return Message(msg::Save{});
      return std::nullopt;
    }
    case Named::Tab: {
      const auto targets = vectorize_focus_targets(state);
      const std::size_t n = targets.size();
      // Stays empty when nothing is focused or the focused control has left the list; Tab then
      // starts at the first target and Shift+Tab at the last.
      std::optional<std::size_t> at;
      for (std::size_t i = 0; state.focused_id && i < n; ++i) {
        if (targets[i].id == *state.focused_id) at = i;
      }
      // Adding n before subtracting keeps the unsigned index from wrapping below zero. With 5
      // targets, Shift+Tab at 0 gives (0 + 5 - 1) % 5 = 4, and Tab at 4 gives 5 % 5 = 0.
      const std::size_t next = at ? (shift ? (*at + n - 1) % n : (*at + 1) % n) : (shift ? n - 1 : 0);
      state.focused_id = targets[next].id;
      return std::nullopt;
    }
    case Named::ArrowLeft:
    case Named::ArrowRight:
    case Named::ArrowUp:
    case Named::ArrowDown: break;
    default: return std::nullopt;
  }
  if (state.saving || !state.vectorize || !state.vectorize->source || !state.focused_id) return std::nullopt;
  const VectorizeState& v = *state.vectorize;
  const bool forward = key.named == Named::ArrowRight || key.named == Named::ArrowUp;
  const double t = (forward ? 1.0 : -1.0) * (shift ? 10.0 : 1.0);
  const std::string& focused = *state.focused_id;
  // One press moves the divider by a hundredth of the width, with Shift by a tenth: 0.5 becomes
  // 0.6 on Shift+Right.
  if (focused == kDividerId) return vec(SetDivider{static_cast<float>(v.divider + t / 100)});
  if (const VectorizeParamSpec* spec = vectorize_numeric_spec(focused)) {
    // Shift+Left with a step of 1 asks for the value minus 10. The sum is not held to the slider's
    // range here.
    return vec(SetParam{focused, param_value(v.params, focused) + t * spec->step});
  }
  if (focused == kCanvasId) {
    const auto [cw, ch] = state.viewport_size;
    ViewTransform view = vectorize_view_of(state, cw, ch);
    const bool horizontal = key.named == Named::ArrowLeft || key.named == Named::ArrowRight;
    (horizontal ? view.offset_x : view.offset_y) += t;
    return Message(msg::ViewChanged{view, state.viewport_size});
  }
  return std::nullopt;
}

// The numbers are fixed pixel positions of the inspector's rows; the sliders from corner_threshold
// on lie 58 apart (264, 322, 380, 438). A change to the rows' order or height in the view calls
// for new numbers here.
std::optional<double> vectorize_field_offset(const EditorState& state) {
  if (!state.focused_id) return std::nullopt;
  const std::string& id = *state.focused_id;
  if (id.starts_with("color_mode-")) return 0;
  if (id == "color_precision") return 90;
  if (id == "layer_difference") return 148;
  if (id == "filter_speckle") return 206;
  if (id.starts_with("mode-")) return 256;
  if (id == "corner_threshold") return 264;
  if (id == "length_threshold") return 322;
  if (id == "splice_threshold") return 380;
  if (id == "path_precision") return 438;
  if (id == "advanced" || id.starts_with("hierarchical-")) return kScrollToEnd;
  return std::nullopt;
}

EditorTask vectorize_field_scroll_offset(const EditorState& state) {
  const auto offset = vectorize_field_offset(state);
  if (!offset) return EditorTask::none();
  return EditorTask::scroll_to(std::string(kInspectorId), 0, *offset);
}

}  // namespace quorvanta::desktop::editor::vectorize
