/*
 * Builds an ordered list of focusable controls from the editor state and turns one key press into
 * either a new focused_id or a message to send. The list is rebuilt on each use, so its entries
 * and the messages they carry match the state at that moment. A control is tied to its record by
 * id text alone. Key handling runs from the most specific to the most general: Tab, then a text
 * field with the keyboard, then Enter, the magnifier slider, the zoom keys, Escape, and finally
 * annotate_key_message.
 */
#include "desktop/editor/annotate/annotate_focus.h"

#include <fmt/format.h>

#include <memory>

#include "desktop/editor/annotate/annotate.h"
#include "desktop/editor/annotate/annotate_view.h"
#include "desktop/editor/editor_update.h"

namespace quorvanta::desktop::editor {
namespace {

namespace am = annotate_msg;
using Named = ui::Key::Named;

// A record holds its message by pointer, so a null action can mean "takes focus, but Enter sends
// nothing".
std::shared_ptr<const Message> action(Message m) { return std::make_shared<const Message>(std::move(m)); }
std::shared_ptr<const Message> annotate_action(AnnotateMessageVariant m) {
  return action(msg::Annotate{AnnotateMessage{std::move(m)}});
}

// A label's position is the preset number it sends: "size-Medium" is at index 1 and carries
// SetTextSize{1}. Reordering labels changes what they do.
template <class Make>
void preset_row(std::vector<FocusRecord>& order, std::string_view prefix, std::array<std::string_view, 3> labels,
                Make make) {
  for (std::uint64_t i = 0; i < labels.size(); ++i) {
    order.push_back({fmt::format("{}-{}", prefix, labels[i]), annotate_action(make(i))});
  }
}

// The index is checked before the item is read, so an edit that points past the end of the items
// counts as no text edit.
bool text_editing(const AnnotateState& a) {
  return a.text_edit && a.text_edit->item < a.items.size() &&
         std::holds_alternative<geometry::Text>(a.items[a.text_edit->item].geometry);
}

}  // namespace

std::vector<FocusRecord> annotate_focus_targets(const EditorState& state) {
  std::vector<FocusRecord> order;
  // The canvas comes first in every state, so the list is never empty; the Tab arithmetic divides
  // by its size and relies on that.
  order.push_back({"annotate-canvas", nullptr});
  if (state.saving) return order;
  if (state.preview && state.annotate) {
    const AnnotateState& a = *state.annotate;
    const AnnotationKind kind = annotate_inspector_kind(a);
    for (std::size_t i = 0; i < kAnnotateTools.size(); ++i) {
      // The cast ties the order of kAnnotateTools to the values of AnnotationKind: the entry at
      // index 1 selects Arrow, whatever its name says.
      order.push_back({std::string(kAnnotateTools[i].name), annotate_action(am::SelectTool{static_cast<AnnotationKind>(i)})});
    }
    for (std::size_t i = 0; i < kAnnotateSwatches.size(); ++i) {
      order.push_back({fmt::format("color-{}", i), annotate_action(am::SetColor{kAnnotateSwatches[i].color})});
    }
    order.push_back({"custom", annotate_action(am::EditHex{})});
    if (a.hex_field) order.push_back({"annotate-color", nullptr});
    if (annotate_shows_width(kind)) {
      preset_row(order, "width", {"Thin", "Medium", "Thick"}, [](std::uint64_t i) { return am::SetWidth{i}; });
    }
    if (annotate_shows_fill(kind)) {
      preset_row(order, "fill", {"None", "Solid", "25%"}, [](std::uint64_t i) { return am::SetFill{i}; });
    }
    if (kind == AnnotationKind::Magnifier) order.push_back({"magnifier-zoom", nullptr});
    if (annotate_shows_text(kind)) {
      preset_row(order, "size", {"Small", "Medium", "Large"}, [](std::uint64_t i) { return am::SetTextSize{i}; });
    }
    if (kind == AnnotationKind::Text) {
      // Carries the opposite of the current setting, so pressing Enter again on a freshly built
      // list switches it back.
      order.push_back({"background", annotate_action(am::SetTextBackground{!annotate_style_source(a).text_background})});
    }
    if (text_editing(a)) order.push_back({"annotate-text", nullptr});
    if (!a.items.empty()) order.push_back({"clear", annotate_action(am::ClearAll{})});
    // 0.8 and 1.25 are reciprocals, so the factors of one step out and one step in multiply to 1.
    order.push_back({"zoom-out", action(msg::ZoomBy{0.8})});
    order.push_back({"fit", action(msg::ResetView{})});
    order.push_back({"zoom-in", action(msg::ZoomBy{1.25})});
    order.push_back({"reset", action(msg::Reset{})});
    if (annotate_ready_to_save(a)) order.push_back({"save", action(msg::Save{})});
  }
  if (state.inputs.size() > 1) {
    order.push_back({"skip", action(msg::NextInput{})});
  } else {
    order.push_back({"close", action(msg::Close{})});
  }
  return order;
}

std::optional<Message> annotate_key_press(EditorState& state, const ui::Key& key, std::uint32_t modifiers,
                                          const std::optional<std::string>& field) {
  const bool ctrl = (modifiers & ui::kCtrl) != 0;
  if (key.named == Named::Tab) {
    const std::vector<FocusRecord> order = annotate_focus_targets(state);
    // A text field that really holds the keyboard wins over the remembered id, so Tab continues
    // from where the user is typing.
    const std::optional<std::string>& current = field ? field : state.focused_id;
    const std::optional<std::size_t> at = current ? editor_find_record(order, *current) : std::nullopt;
    const bool back = (modifiers & ui::kShift) != 0;
    std::size_t next = 0;
    if (!at) {
      next = back ? order.size() - 1 : 0;
    } else {
      // The size is added before 1 is taken off, so the unsigned index cannot wrap: with 5
      // records, Shift+Tab from 0 gives (0 + 5 - 1) % 5 = 4.
      next = back ? (*at + order.size() - 1) % order.size() : (*at + 1) % order.size();
    }
    state.focused_id = order[next].id;
    return std::nullopt;
  }
  // Comes after Tab, so focus keys are still answered during a save while all other keys are
  // dropped.
  if (state.saving) return std::nullopt;
  if (field) {
    if (key.named == Named::Escape) return Message(msg::Annotate{AnnotateMessage{am::Cancel{}}});
    if (*field == "annotate-text" && key.named == Named::Enter && ctrl) {
      return Message(msg::Annotate{AnnotateMessage{am::FinishText{}}});
    }
    // Keys typed into a field stop here; otherwise a character or an arrow would also act as an
    // editor shortcut.
    return std::nullopt;
  }
  if (key.named == Named::Enter) {
    if (!state.focused_id) return std::nullopt;
    const std::vector<FocusRecord> order = annotate_focus_targets(state);
    const std::optional<std::size_t> at = editor_find_record(order, *state.focused_id);
    // The remembered id may name a control that has left the list, such as "clear" once there are
    // no items; Enter then does nothing.
    if (!at || !order[*at].action) return std::nullopt;
    // A focused button holds the keyboard focus too (the host puts it there)
    // and answers Enter with this same message itself; sending it again
    // would zoom twice. The check box leaves Enter to us, and so does Close
    // while the picture is shown, as it has no button then.
    const std::string& id = order[*at].id;
    // Close has a button only when a status text stands in place of the picture; with neither of
    // them, Enter is answered here too.
    const bool close_button = !state.preview && state.status_text;
    if (id != "background" && !(id == "close" && !close_button)) return std::nullopt;
    return *order[*at].action;
  }
  if (state.focused_id == "magnifier-zoom" && key.named != Named::None && state.annotate) {
    const double value = annotate_style_source(*state.annotate).magnification;
    if (key.named == Named::ArrowDown || key.named == Named::ArrowLeft) {
      return Message(msg::Annotate{AnnotateMessage{am::SetMagnification{value - 0.1}}});
    }
    if (key.named == Named::ArrowUp || key.named == Named::ArrowRight) {
      return Message(msg::Annotate{AnnotateMessage{am::SetMagnification{value + 0.1}}});
    }
  }
  if (ctrl && key.named == Named::None) {
    // The same factors as the zoom controls in the focus list. "=" counts as plus because many
    // keyboards put both on one key, with plus needing Shift.
    if (key.text == "-") return Message(msg::ZoomBy{0.8});
    if (key.text == "+" || key.text == "=") return Message(msg::ZoomBy{1.25});
    if (key.text == "0") return Message(msg::ResetView{});
  }
  // Escape steps back first (a drag, a text edit, the selection, the tool);
  // with nothing left to step back from it closes the editor.
  if (key.named == Named::Escape && state.annotate) {
    const AnnotateState& a = *state.annotate;
    if (!a.drag && !a.text_edit && !a.selection && a.tool == AnnotationKind::Select) return Message(msg::Close{});
  }
  if (auto translated = annotate_key_message(key, modifiers)) return Message(msg::Annotate{std::move(*translated)});
  return std::nullopt;
}

}  // namespace quorvanta::desktop::editor
