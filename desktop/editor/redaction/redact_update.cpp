/*
 * Applies one message at a time to the redaction model. Messages the clean variant does not offer
 * are turned away first, then an open drag is ended unless the message belongs to the drag itself.
 * For changes the history records, a snapshot is taken before the message is dispatched by type
 * and committed afterwards. Undo and redo swap snapshots between two stacks. Scans are not run
 * here: handlers just set a request in the state.
 */
#include <cmath>

#include <fmt/format.h>

#include "desktop/editor/redaction/redact_message.h"

namespace quorvanta::desktop::editor::redact {
namespace {

template <class T>
bool is(const RedactMessage& m) {
  return std::holds_alternative<T>(m);
}

// What the clean-for-sharing variant does not offer: the editor's own style
// and colour, and the suggestion and scan controls.
bool plain_only(const RedactMessage& m) {
  // The index test depends on the order of alternatives in the RedactMessage variant, as does
  // records_history below. Inserting or moving an alternative shifts the numbers, so both
  // functions must be checked with it.
  return is<SetStyle>(m) || is<SetColor>(m) || is<EditHex>(m) || is<HexChanged>(m) || m.index() >= 19;
}

// The messages whose change the history records.
bool records_history(const RedactMessage& m) {
  const std::size_t i = m.index();
  return i <= 7 || (i >= 13 && i <= 15) || (i >= 18 && i <= 21);
}

// Moves one step between the stacks. With undo [A, B], redo empty and current C, undoing restores
// B and leaves undo [A] and redo [C]; redoing then brings C back. An empty source stack changes
// nothing, so the current snapshot is not pushed either.
void step_history(RedactState& state, std::vector<RedactSnapshot>& from, std::vector<RedactSnapshot>& to,
                  RedactSnapshot current) {
  if (from.empty()) return;
  RedactSnapshot entry = std::move(from.back());
  from.pop_back();
  to.push_back(std::move(current));
  redact_restore_snapshot(state, std::move(entry));
}

// In the clean variant the categories are switched off as well, so the switches agree with the
// empty list. The detected items stay, which lets a category be switched on again.
void clear_all(RedactState& state) {
  state.regions.clear();
  state.selected.reset();
  if (!state.clean) return;
  state.clean->enabled.fill(false);
  state.clean->region_categories.clear();
  for (auto& hidden : state.clean->hidden) hidden.clear();
}

}  // namespace

void redact_update(RedactState& state, const RedactMessage& message, std::uint32_t image_width,
                   std::uint32_t image_height) {
  if (state.clean && plain_only(message)) return;
  // Ending the drag before the snapshot keeps a half-finished drag from mixing with this message's
  // own change.
  if (!is<Press>(message) && !is<Drag>(message) && !is<Release>(message)) redact_finish_drag(state);
  // A zero side becomes 1, so the geometry code is not handed an empty image.
  const ImageSize image{std::max(image_width, 1u), std::max(image_height, 1u)};
  // Only the messages the history records need the copy.
  std::optional<RedactSnapshot> before;
  if (records_history(message)) before = redact_snapshot(state);
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, SetBrush>) {
          state.brush = m.brush;
        } else if constexpr (std::is_same_v<T, SetCategory>) {
          if (m.category < kCategoryCount) redact_clean_set_category(state, RedactCategory{m.category}, m.on);
        } else if constexpr (std::is_same_v<T, SetFaceStyle>) {
          redact_clean_set_face_style(state, m.style);
        } else if constexpr (std::is_same_v<T, SetStyle>) {
          state.style = m.style;
        } else if constexpr (std::is_same_v<T, SetColor>) {
          state.color = m.color;
          state.hex_text.reset();
        } else if constexpr (std::is_same_v<T, EditHex>) {
          // Starts the text field from the current colour: red 32, green 64 and blue 96 become
          // #204060.
          state.hex_text = fmt::format("#{:02X}{:02X}{:02X}", state.color.red, state.color.green, state.color.blue);
        } else if constexpr (std::is_same_v<T, HexChanged>) {
          // The text is kept even when it does not parse, so typing can go on; the colour stays at
          // the last value that did.
          state.hex_text = m.text;
          if (auto color = parse_hex_color(m.text)) state.color = *color;
        } else if constexpr (std::is_same_v<T, SetBrushSize>) {
          // std::clamp would let NaN through, hence the test before it.
          if (std::isfinite(m.size)) state.brush_size = std::clamp(m.size, kMinBrushSize, kMaxBrushSize);
        } else if constexpr (std::is_same_v<T, Press>) {
          // An index outside the list is folded to size(), one past the last region.
          const std::size_t index = m.index < state.regions.size() ? m.index : state.regions.size();
          redact_press(state, m.point, index, m.handle, image);
        } else if constexpr (std::is_same_v<T, Drag>) {
          redact_drag_to(state, m.point, image);
        } else if constexpr (std::is_same_v<T, Release>) {
          redact_finish_drag(state);
        } else if constexpr (std::is_same_v<T, DrawFromTo>) {
          redact_press(state, m.from, 0, HandleKind::None, image);
          redact_drag_to(state, m.to, image);
        } else if constexpr (std::is_same_v<T, ClickAt>) {
          redact_press(state, m.point, 0, HandleKind::None, image);
          redact_finish_drag(state);
        } else if constexpr (std::is_same_v<T, Select>) {
          // An index outside the list clears the selection instead of being stored.
          state.selected = m.index && *m.index < state.regions.size() ? m.index : std::nullopt;
        } else if constexpr (std::is_same_v<T, DeleteSelected>) {
          if (state.selected) redact_remove_region(state, *state.selected);
          state.selected.reset();
        } else if constexpr (std::is_same_v<T, Nudge>) {
          if (state.selected && *state.selected < state.regions.size()) {
            RedactRegion& region = state.regions[*state.selected];
            // Reuses the drag code with the Move handle, so arrow steps and pointer moves follow
            // the same rules for the image bounds.
            region = redact_drag_region(region, HandleKind::Move, image, m.dx, m.dy);
          }
        } else if constexpr (std::is_same_v<T, Undo>) {
          step_history(state, state.undo, state.redo, redact_snapshot(state));
        } else if constexpr (std::is_same_v<T, Redo>) {
          step_history(state, state.redo, state.undo, redact_snapshot(state));
        } else if constexpr (std::is_same_v<T, ClearAll>) {
          clear_all(state);
        } else if constexpr (std::is_same_v<T, AddSuggestion>) {
          redact_add_suggestion(state, m.id);
        } else if constexpr (std::is_same_v<T, AddSuggestionGroup>) {
          if (m.kind < kSuggestionKindCount) redact_add_suggestion_group(state, RedactSuggestionKind{m.kind});
        } else if constexpr (std::is_same_v<T, AddAllSuggestions>) {
          redact_add_all_suggestions(state);
        } else if constexpr (std::is_same_v<T, SetSuggestAllText>) {
          state.suggest_all_text = m.on;
          // Both text switches ask for a new text scan, even while one is running. The Scan
          // message below is ignored in that case.
          state.scan_request = kScanText;
        } else if constexpr (std::is_same_v<T, SetSuggestNames>) {
          state.hide_names = !m.on;
          state.scan_request = kScanText;
        } else if constexpr (std::is_same_v<T, Scan>) {
          if (!state.scanning) state.scan_request = m.kind;
        } else if constexpr (std::is_same_v<T, SetScanOnOpen>) {
          state.scan_on_open = m.on;
          state.scan_on_open_changed = true;
        }
      },
      message);
  if (before) redact_commit_history(state, std::move(*before));
}

}  // namespace quorvanta::desktop::editor::redact
