/*
 * Holds the rules of the annotation editor: messages change the item list, the selection, the tool
 * and the style, and finished actions become undo steps. annotate_offer takes the window's
 * messages and passes annotation messages to apply, which runs annotate_update, refreshes the
 * canvas cell, starts a preview if one is due and moves the focus. Drags and text edits span
 * several messages, so each keeps the snapshot from its start and becomes one undo step when it
 * ends. `revision` grows with changes to the drawing and ties a rendered preview to the drawing it
 * was made from.
 */
#include "desktop/editor/annotate/annotate.h"

#include <algorithm>
#include <cmath>

#include "core/error/utf8.h"
#include "desktop/background/background_task.h"
#include "desktop/editor/annotate/annotate_canvas.h"
#include "desktop/editor/annotate/annotate_focus.h"
#include "desktop/editor/editor_update.h"
#include "desktop/jobs/inspect_tasks.h"
#include "engines/imagetools/annotate_items.h"

namespace quorvanta::desktop::editor {
namespace {

namespace am = annotate_msg;
using Named = ui::Key::Named;

// The far edges count as inside, so x may equal width. std::fmin and std::fmax ignore a NaN
// operand, so a NaN coordinate ends at the far edge and does not reach the geometry.
AnnotationPoint clamp_point(AnnotationPoint p, std::uint32_t width, std::uint32_t height) {
  return {std::fmax(0.0, std::fmin(p.x, static_cast<double>(width))),
          std::fmax(0.0, std::fmin(p.y, static_cast<double>(height)))};
}

// `value` bounded by lo and hi; hi wins when the bounds cross.
double bound(double value, double lo, double hi) { return std::min(std::max(value, lo), hi); }

// Makes a rectangle with no negative sides whichever way the drag went: from (50, 40) to (20, 60)
// gives x 20, y 40, width 30, height 20.
AnnotationRect spanned(AnnotationPoint a, AnnotationPoint b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

bool is_text_item(const AnnotateState& state, std::size_t index) {
  return index < state.items.size() && std::holds_alternative<geometry::Text>(state.items[index].geometry);
}

geometry::Text* text_of(AnnotateState& state, std::size_t index) {
  if (index >= state.items.size()) return nullptr;
  return std::get_if<geometry::Text>(&state.items[index].geometry);
}

// Numbers follow the list order without gaps: after the second of badges 1, 2, 3 is deleted, the
// former 3 becomes 2.
void renumber_badges(AnnotateState& state) {
  std::uint64_t next = 1;
  for (AnnotationItem& item : state.items) {
    if (auto* badge = std::get_if<geometry::Badge>(&item.geometry)) badge->number = next++;
  }
}

// The stored selection may point past the end of the list, so it is checked here; callers get null
// both for that and for no selection.
AnnotationItem* selected(AnnotateState& state) {
  if (!state.selection || *state.selection >= state.items.size()) return nullptr;
  return &state.items[*state.selection];
}

// Ends a change made by one message. During a text edit no step of its own is stored, because the
// edit's snapshot already covers it: typing a word and changing its colour is undone in one go.
// The revision still has to grow so the change is noticed.
void record(AnnotateState& state, AnnotationSnapshot before) {
  if (state.text_edit) {
    ++state.revision;
    return;
  }
  annotate_push_undo(state, std::move(before));
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per character:
// "n", "é" and "€" together are 6 bytes and count as 3.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The characters XML 1.0 allows, less tab, line feed and carriage return, which clean_text deals
// with itself. Surrogates, U+FFFE and U+FFFF are left out.
bool kept_scalar(char32_t c) {
  return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The typed text as an item keeps it: tab and line feed, carriage returns
// as line feeds (CR LF as one), no other control characters, at most
// `budget` characters.
std::string clean_text(std::string_view typed, std::size_t budget) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < typed.size() && kept < budget) {
    const core::Utf8Step step = core::utf8_step(typed, i);
    if (!step.valid) {
      // At least one byte is skipped even if the step reports length 0; otherwise the loop would
      // never end on invalid input.
      i += std::max<std::size_t>(step.length, 1);
      continue;
    }
    const char32_t c = core::utf8_decode(typed, i, step.length);
    const std::size_t at = i;
    i += step.length;
    if (c == '\r') {
      if (i < typed.size() && typed[i] == '\n') ++i;
      out.push_back('\n');
    } else if (c == '\t' || c == '\n' || kept_scalar(c)) {
      out.append(typed.substr(at, step.length));
    } else {
      // Dropped characters skip the counter below, so they use up none of the budget. With a
      // budget of 3, "a", CR LF, "b" is kept whole, as the pair counts once.
      continue;
    }
    ++kept;
  }
  return out;
}

// `typed` is the field's whole content and replaces the item's text. What the item may hold is the
// smaller of the limit per text and what the other texts leave of the shared total; the edited
// item is left out of that sum because its old text is about to go.
void text_changed(AnnotateState& state, const std::string& typed) {
  if (!state.text_edit) return;
  geometry::Text* text = text_of(state, state.text_edit->item);
  if (text == nullptr) return;
  std::size_t others = 0;
  for (std::size_t i = 0; i < state.items.size(); ++i) {
    if (i == state.text_edit->item) continue;
    if (const auto* t = std::get_if<geometry::Text>(&state.items[i].geometry)) others += scalar_count(t->text);
  }
  const std::size_t total = engines::imagetools::kMaxTotalTextCharacters;
  // The comparison comes before the subtraction because the sizes are unsigned and would wrap.
  // With nothing left, the text becomes empty.
  const std::size_t budget =
      others >= total ? 0 : std::min(engines::imagetools::kMaxTextCharacters, total - others);
  text->text = clean_text(typed, budget);
  ++state.revision;
}

// A new item starts with no extent at the pressed point and gets its size from the drag. A badge
// is complete at once and takes the next number, so with two badges present it is 3. The default
// case covers the tools that draw boxes; Select does not get here, as press returns before that.
AnnotationGeometry new_geometry(const AnnotateState& state, AnnotationKind tool, AnnotationPoint p) {
  switch (tool) {
    case AnnotationKind::Arrow:
    case AnnotationKind::Line: return geometry::Segment{p, p};
    case AnnotationKind::Text: return geometry::Text{p, {}};
    case AnnotationKind::Number: {
      const auto badges = std::count_if(state.items.begin(), state.items.end(),
                                        [](const AnnotationItem& i) { return i.kind == AnnotationKind::Number; });
      return geometry::Badge{static_cast<std::uint64_t>(badges) + 1, p};
    }
    case AnnotationKind::Magnifier: return geometry::Loupe{0, p, AnnotationRect{p.x, p.y, 0, 0}};
    default: return geometry::Box{AnnotationRect{p.x, p.y, 0, 0}};
  }
}

// `before` must be the state without the new item, since it becomes the undo step. With the Select
// tool a press selects and starts a drag; with another tool it adds an item, unless the list is
// full, in which case nothing changes.
void press(AnnotateState& state, const am::Press& m, AnnotationSnapshot before, std::uint32_t width,
           std::uint32_t height) {
  annotate_finish_drag(state, width, height);
  const AnnotationPoint p = clamp_point(m.point, width, height);
  if (state.tool == AnnotationKind::Select) {
    const bool hit = m.handle != kAnnotationNewItem;
    state.selection = hit ? std::optional<std::size_t>(m.item) : std::nullopt;
    if (hit && m.item < state.items.size()) {
      // This snapshot is taken after the selection changed, so cancelling the drag puts the item
      // back and leaves it selected.
      state.drag = AnnotateDrag{annotation_snapshot(state), p, static_cast<std::size_t>(m.item), m.handle, m.corner};
    }
    return;
  }
  if (state.items.size() >= engines::imagetools::kMaxAnnotations) return;
  const AnnotationKind tool = state.tool;
  state.items.push_back(AnnotationItem{new_geometry(state, tool, p), tool, state.style});
  const std::size_t index = state.items.size() - 1;
  state.selection = index;
  ++state.revision;
  // Three ways on from a new item: a text opens for typing and its tool is given up, a badge is a
  // finished step and keeps its tool for the next press, and anything else waits for the drag to
  // give it a size.
  if (tool == AnnotationKind::Text) {
    state.text_edit = AnnotateTextEdit{std::move(before), index};
    state.tool = AnnotationKind::Select;
  } else if (tool == AnnotationKind::Number) {
    annotate_push_undo(state, std::move(before));
  } else {
    state.drag = AnnotateDrag{std::move(before), p, index, kAnnotationNewItem, 0};
  }
}

// A new item is stretched from the drag's origin to the pointer. An existing one is computed
// afresh from its copy in the snapshot on each move, so steps do not add up, and a shape held back
// at the edge follows again once the pointer returns.
void drag_to(AnnotateState& state, AnnotationPoint point, std::uint32_t width, std::uint32_t height) {
  if (!state.drag || state.drag->item >= state.items.size()) return;
  const AnnotateDrag& drag = *state.drag;
  const AnnotationPoint p = clamp_point(point, width, height);
  AnnotationItem& live = state.items[drag.item];
  if (drag.handle == kAnnotationNewItem) {
    if (auto* segment = std::get_if<geometry::Segment>(&live.geometry)) segment->to = p;
    if (auto* box = std::get_if<geometry::Box>(&live.geometry)) box->rect = spanned(drag.origin, p);
    if (auto* loupe = std::get_if<geometry::Loupe>(&live.geometry)) loupe->source = spanned(drag.origin, p);
  } else {
    if (drag.item >= drag.snapshot.items.size()) return;
    live = annotate_drag_item(drag.snapshot.items[drag.item], static_cast<AnnotationHandle>(drag.handle),
                              drag.corner, width, height, drag.origin, p);
  }
  ++state.revision;
}

// Undoes the innermost thing in progress, one per call: first a drag, then a text edit, and only
// then the selection and the tool. A cancelled drag goes back to its snapshot and leaves no undo
// step.
void cancel(AnnotateState& state) {
  if (state.drag) {
    AnnotateDrag drag = std::move(*state.drag);
    state.drag.reset();
    state.selection = drag.snapshot.selection;
    state.items = std::move(drag.snapshot.items);
    state.style = drag.snapshot.style;
    state.hex_field.reset();
    ++state.revision;
    return;
  }
  if (state.text_edit) {
    const geometry::Text* text = text_of(state, state.text_edit->item);
    // An empty text goes back to the snapshot: a new item disappears, and an existing one gets its
    // old words back. A text with content is kept and finished as a normal step, so cancelling
    // does not lose what was typed.
    if (text != nullptr && text->text.empty()) {
      AnnotateTextEdit edit = std::move(*state.text_edit);
      state.text_edit.reset();
      annotate_restore_snapshot(state, edit.snapshot);
      return;
    }
    annotate_finish_text_edit(state);
    return;
  }
  state.selection.reset();
  state.tool = AnnotationKind::Select;
}

template <class F>
void restyle(AnnotateState& state, F&& change) {
  // Runs the change twice, on the style for items still to be drawn and on the selected item, so
  // the next item looks like the one just styled.
  change(state.style);
  if (AnnotationItem* item = selected(state)) change(item->style);
}

// What settles before a message: a pending drag, a text edit, or both.
enum class Settle : std::uint8_t { Nothing, DragOnly, Both };

// Press, Drag, Release and Cancel deal with the pending drag themselves and would find it gone if
// it were settled first. Messages that leave the current text settle both. The rest, such as
// typing and style changes, settle only a drag, so the text edit goes on. A new message type lands
// in that last group unless it is listed.
Settle settle_for(const AnnotateMessageVariant& m) {
  if (std::holds_alternative<am::Press>(m) || std::holds_alternative<am::Drag>(m) ||
      std::holds_alternative<am::Release>(m) || std::holds_alternative<am::Cancel>(m)) {
    return Settle::Nothing;
  }
  if (std::holds_alternative<am::SelectTool>(m) || std::holds_alternative<am::EditText>(m) ||
      std::holds_alternative<am::DeleteSelected>(m) || std::holds_alternative<am::Nudge>(m) ||
      std::holds_alternative<am::Undo>(m) || std::holds_alternative<am::Redo>(m) ||
      std::holds_alternative<am::ClearAll>(m) || std::holds_alternative<am::Reset>(m)) {
    return Settle::Both;
  }
  return Settle::DragOnly;
}

// At the limit the oldest snapshot goes first, so the latest steps are the ones that can still be
// undone.
void push_capped(std::vector<AnnotationSnapshot>& stack, AnnotationSnapshot snapshot) {
  if (stack.size() >= kAnnotationUndoLimit) stack.erase(stack.begin());
  stack.push_back(std::move(snapshot));
}

// Undo (from the undo stack to the redo stack) or redo (the other way).
void step_history(AnnotateState& state, std::vector<AnnotationSnapshot>& from, std::vector<AnnotationSnapshot>& to,
                  AnnotationSnapshot before) {
  if (from.empty()) return;
  AnnotationSnapshot entry = std::move(from.back());
  from.pop_back();
  push_capped(to, std::move(before));
  annotate_restore_snapshot(state, entry);
}

// Corners run clockwise from the top: 0 top, 1 top right, 2 right, and so on to 7 top left; an odd
// one moves two edges. An edge stops 0.01 before the opposite one, so the rectangle never turns
// over. For x 10, width 40 and corner 6, a pointer at 60 sets the left edge to 49.99.
AnnotationRect resize_rect(const AnnotationRect& r, std::uint8_t corner, AnnotationPoint p, std::uint32_t width,
                           std::uint32_t height) {
  double left = r.x, top = r.y, right = r.x + r.width, bottom = r.y + r.height;
  const auto names = [corner](std::initializer_list<std::uint8_t> corners) {
    return std::find(corners.begin(), corners.end(), corner) != corners.end();
  };
  if (names({5, 6, 7})) left = std::max(0.0, std::min(p.x, r.x + r.width - 0.01));
  if (names({1, 2, 3})) right = std::min(static_cast<double>(width), std::max(p.x, r.x + 0.01));
  if (names({7, 0, 1})) top = std::max(0.0, std::min(p.y, r.y + r.height - 0.01));
  if (names({3, 4, 5})) bottom = std::min(static_cast<double>(height), std::max(p.y, r.y + 0.01));
  return {left, top, right - left, bottom - top};
}

// The step that keeps an item of extent [start, start + size) inside
// 0..limit (an item wider than the picture keeps `anchor` inside).
double move_step(double d, double start, double size, double anchor, double limit) {
  // No movement on an axis stays none. Otherwise an item already outside the picture would jump
  // back in on x when it is moved only along y.
  if (d == 0) return 0;
  // With start 70, size 20 and limit 100, a step of 50 is cut to 10, which puts the far edge
  // exactly on the limit.
  if (size <= limit) return bound(d, -start, limit - start - size);
  return bound(d, -anchor, limit - anchor);
}

EditorTask focus_on(EditorState& state, std::string id) {
  // The id is stored before it is moved into the task; the other order would store a moved-from
  // string.
  state.focused_id = id;
  return EditorTask::focus_widget(std::move(id));
}

bool text_edit_in_progress(const AnnotateState& state) {
  return state.text_edit && is_text_item(state, state.text_edit->item);
}

// Applies a message and answers the preview job and the focus move.
EditorTask apply(EditorState& s, const EditorHost& host, const AnnotateMessage& message) {
  const ImageSize size = editor_image_size(s);
  annotate_update(*s.annotate, message, size.width, size.height);
  annotate_refresh_canvas_cell(s);
  EditorTask task = annotate_start_preview(s, host).value_or(EditorTask::none());
  const AnnotateMessageVariant& m = message.value;
  if (std::holds_alternative<am::EditHex>(m)) {
    task.append(focus_on(s, "annotate-color"));
  } else if (std::holds_alternative<am::Press>(m) || std::holds_alternative<am::EditText>(m) ||
             std::holds_alternative<am::FinishText>(m) || std::holds_alternative<am::Cancel>(m)) {
    // These messages can open or end a text edit, so the focus is chosen from the state after the
    // update: the text field while a text is open, the canvas otherwise.
    task.append(focus_on(s, text_edit_in_progress(*s.annotate) ? "annotate-text" : "annotate-canvas"));
  }
  return task;
}

}  // namespace

// A snapshot with the same items and style adds no step and leaves the redo stack alone, so a
// plain click or a change of tool does not cost the user the redo steps. A real change clears
// them, because they no longer follow from the present state.
void annotate_push_undo(AnnotateState& state, AnnotationSnapshot snapshot) {
  if (annotation_same_model(snapshot, state.items, state.style)) return;
  push_capped(state.undo, std::move(snapshot));
  state.redo.clear();
  ++state.revision;
}

void annotate_restore_snapshot(AnnotateState& state, const AnnotationSnapshot& snapshot) {
  state.items = snapshot.items;
  state.selection = snapshot.selection;
  state.style = snapshot.style;
  // The hex field may hold the colour text of the state just left, so it is dropped. The tool and
  // both history stacks are not touched here.
  state.hex_field.reset();
  ++state.revision;
}

// Does nothing without a drag, so it may be called more than once. The drag is moved out of the
// state first; its snapshot is from before the press, which makes the whole drag one undo step. A
// drag that changed nothing adds none.
void annotate_finish_drag(AnnotateState& state, std::uint32_t width, std::uint32_t height) {
  if (!state.drag) return;
  AnnotateDrag drag = std::move(*state.drag);
  state.drag.reset();
  if (drag.handle != kAnnotationNewItem) {
    annotate_push_undo(state, std::move(drag.snapshot));
    return;
  }
  if (drag.item < state.items.size()) {
    AnnotationItem& item = state.items[drag.item];
    // A new shape without extent, as left by a click with no movement, is removed again. The list
    // then equals the snapshot, so no undo step is stored either.
    bool unusable = false;
    if (const auto* segment = std::get_if<geometry::Segment>(&item.geometry)) unusable = segment->from == segment->to;
    if (const auto* box = std::get_if<geometry::Box>(&item.geometry)) {
      unusable = box->rect.width <= 0 || box->rect.height <= 0;
    }
    if (auto* loupe = std::get_if<geometry::Loupe>(&item.geometry)) {
      const AnnotationRect& src = loupe->source;
      unusable = src.width <= 0 || src.height <= 0;
      if (!unusable) {
        const double w = width, h = height;
        // The circle's radius is half the longer side of the source, at most half the picture's
        // shorter side and at least 8. The lower bound is applied last, so it wins in a picture
        // under 16 px.
        double r = std::clamp(std::max(src.width, src.height) * 0.5, 8.0, 2000.0);
        r = std::max(std::min(r, std::min(w, h) * 0.5), 8.0);
        loupe->radius = r;
        // The circle goes to the right of the source and slightly up, then is pushed back inside
        // the picture. For a source of x 100, y 300, 200 by 100 in a 1000 by 800 picture, the
        // radius is 100 and the centre (300 + 120, 300 - 20) = (420, 280). An axis too short for
        // the circle gets it centred.
        loupe->at.x = 2 * r > w ? w * 0.5 : std::min(w - r, std::max(r, src.x + src.width + 1.2 * r));
        loupe->at.y = 2 * r > h ? h * 0.5 : std::min(h - r, std::max(r, src.y - 0.2 * r));
      }
    }
    if (unusable) {
      state.items.erase(state.items.begin() + static_cast<std::ptrdiff_t>(drag.item));
      state.selection.reset();
    }
  }
  if (state.tool != AnnotationKind::Number) state.tool = AnnotationKind::Select;
  annotate_push_undo(state, std::move(drag.snapshot));
}

// Finishing with an empty text removes the item, where cancel would restore the old words. For a
// new text this leaves no undo step; for an existing one it is an undoable deletion. The edit is
// cleared before the step is pushed, so the state is no longer in typing mode afterwards.
void annotate_finish_text_edit(AnnotateState& state) {
  if (!state.text_edit) return;
  AnnotateTextEdit edit = std::move(*state.text_edit);
  state.text_edit.reset();
  if (const geometry::Text* text = text_of(state, edit.item); text != nullptr && text->text.empty()) {
    state.items.erase(state.items.begin() + static_cast<std::ptrdiff_t>(edit.item));
    state.selection.reset();
  }
  annotate_push_undo(state, std::move(edit.snapshot));
  state.tool = AnnotationKind::Select;
}

// Works on its own copy and returns it, so the caller can keep the original for the next move.
// `point` is used as it stands by the handles that place an end or an edge and should already lie
// in the picture; a plain move uses only its distance from `origin`.
AnnotationItem annotate_drag_item(AnnotationItem item, AnnotationHandle handle, std::uint8_t corner,
                                  std::uint32_t width, std::uint32_t height, AnnotationPoint origin,
                                  AnnotationPoint point) {
  const double dx = point.x - origin.x, dy = point.y - origin.y;
  const double w = width, h = height;
  // The bounds are those before the change. Steps are limited by them, so what is kept inside is
  // the item's whole extent and not just its anchor point.
  const AnnotationRect b = annotation_item_bounds(item, width, height);
  const double step_x = move_step(dx, b.x, b.width, b.x, w);
  const double step_y = move_step(dy, b.y, b.height, b.y, h);
  std::visit(
      [&](auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, geometry::Segment>) {
          if (handle == AnnotationHandle::Start) {
            g.from = point;
          } else if (handle == AnnotationHandle::End) {
            g.to = point;
          } else {
            // Both ends take the same limited step, which keeps the line's length and direction
            // when it meets the edge.
            g.from = {g.from.x + step_x, g.from.y + step_y};
            g.to = {g.to.x + step_x, g.to.y + step_y};
          }
        } else if constexpr (std::is_same_v<G, geometry::Box>) {
          if (handle == AnnotationHandle::Resize && corner < kAnnotationInside) {
            g.rect = resize_rect(g.rect, corner, point, width, height);
          } else {
            g.rect.x += step_x;
            g.rect.y += step_y;
          }
        } else if constexpr (std::is_same_v<G, geometry::Loupe>) {
          if (handle == AnnotationHandle::Radius) {
            // The radius follows the pointer's distance from the centre, within the same 8 to 2000
            // as for a new magnifier.
            g.radius = std::clamp(std::hypot(point.x - g.at.x, point.y - g.at.y), 8.0, 2000.0);
          } else if (handle == AnnotationHandle::Source && corner == kAnnotationInside) {
            // A source 200 wide at x 700 in a picture 1000 wide, moved by 150, stops at 800. One
            // wider than the picture stays at 0.
            g.source.x = std::min(std::max(w - g.source.width, 0.0), std::max(0.0, g.source.x + dx));
            g.source.y = std::min(std::max(h - g.source.height, 0.0), std::max(0.0, g.source.y + dy));
          } else if (handle == AnnotationHandle::Source) {
            g.source = resize_rect(g.source, corner, point, width, height);
          } else {
            // The centre serves as the anchor: when the bounds are larger than the picture, it is
            // the centre that stays inside.
            g.at.x += move_step(dx, b.x, b.width, g.at.x, w);
            g.at.y += move_step(dy, b.y, b.height, g.at.y, h);
          }
        } else {
          // Texts and badges are held by their point alone, so their drawn extent may reach past
          // the edge.
          g.at.x += bound(dx, -g.at.x, w - g.at.x);
          g.at.y += bound(dy, -g.at.y, h - g.at.y);
        }
      },
      item.geometry);
  return item;
}

void annotate_update(AnnotateState& state, const AnnotateMessage& message, std::uint32_t width,
                     std::uint32_t height) {
  // Asking to edit the text being typed keeps typing it (the second press of
  // the double click that placed it), instead of finishing it first.
  if (const auto* edit = std::get_if<am::EditText>(&message.value);
      edit && state.text_edit && state.text_edit->item == edit->item) {
    return;
  }
  const Settle settle = settle_for(message.value);
  // A press closes an open text first, so that text gets its own undo step and the press starts
  // from a settled state.
  if (std::holds_alternative<am::Press>(message.value)) {
    annotate_finish_text_edit(state);
    annotate_finish_drag(state, width, height);
  }
  if (settle != Settle::Nothing) annotate_finish_drag(state, width, height);
  if (settle == Settle::Both) annotate_finish_text_edit(state);
  // Taken after the settling above, so this message's undo step holds only its own change and not
  // the drag or text that was just finished.
  AnnotationSnapshot before = annotation_snapshot(state);
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, am::SelectTool>) {
          state.tool = m.tool;
          state.selection.reset();
          state.hex_field.reset();
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::Press>) {
          press(state, m, std::move(before), width, height);
        } else if constexpr (std::is_same_v<M, am::Drag>) {
          drag_to(state, m.point, width, height);
        } else if constexpr (std::is_same_v<M, am::Release>) {
          annotate_finish_drag(state, width, height);
        } else if constexpr (std::is_same_v<M, am::EditText>) {
          // An index that is not a text changes nothing more, though a drag or another text edit
          // has already been settled by then.
          if (!is_text_item(state, m.item)) return;
          state.selection = m.item;
          state.tool = AnnotationKind::Select;
          // The snapshot moves into the edit and is not recorded yet; it becomes the undo step
          // when the edit ends.
          state.text_edit = AnnotateTextEdit{std::move(before), static_cast<std::size_t>(m.item)};
        } else if constexpr (std::is_same_v<M, am::TextChanged>) {
          text_changed(state, m.text);
        } else if constexpr (std::is_same_v<M, am::FinishText>) {
          annotate_finish_text_edit(state);
        } else if constexpr (std::is_same_v<M, am::Cancel>) {
          cancel(state);
        } else if constexpr (std::is_same_v<M, am::DeleteSelected>) {
          const std::optional<std::size_t> old = state.selection;
          state.selection.reset();
          if (old && *old < state.items.size()) {
            state.items.erase(state.items.begin() + static_cast<std::ptrdiff_t>(*old));
            // Renumbering comes before the record, so the deletion and the new badge numbers are
            // undone together.
            renumber_badges(state);
          }
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::Nudge>) {
          // An arrow key is a drag from (0, 0) by the step with the Move handle, so it obeys the
          // same edge limits as the mouse. A nudge against the edge that moves nothing adds no
          // undo step.
          if (AnnotationItem* item = selected(state)) {
            *item = annotate_drag_item(*item, AnnotationHandle::Move, 0, width, height, {0, 0}, {m.dx, m.dy});
          }
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::SetColor>) {
          restyle(state, [&](AnnotationStyle& s) { s.color = m.color; });
          state.hex_field.reset();
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::EditHex>) {
          const AnnotationItem* item = selected(state);
          // Only fills the field with the colour in effect, the selected item's before the
          // default. The drawing is unchanged, so there is nothing to record.
          state.hex_field = annotation_color_text(item ? item->style.color : state.style.color);
        } else if constexpr (std::is_same_v<M, am::HexChanged>) {
          if (const auto color = annotate_parse_hex(m.text)) {
            restyle(state, [&](AnnotationStyle& s) { s.color = *color; });
          }
          // The typed text is kept even when it is not a colour yet, so a half-typed value stays
          // in the field while the drawing keeps its last valid colour.
          state.hex_field = m.text;
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::SetWidth>) {
          restyle(state, [&](AnnotationStyle& s) { s.width = std::min(m.preset, kAnnotationPresetMax); });
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::SetFill>) {
          restyle(state, [&](AnnotationStyle& s) { s.fill = std::min(m.preset, kAnnotationPresetMax); });
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::SetTextSize>) {
          restyle(state, [&](AnnotationStyle& s) { s.text_size = std::min(m.preset, kAnnotationPresetMax); });
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::SetTextBackground>) {
          restyle(state, [&](AnnotationStyle& s) { s.text_background = m.on; });
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::SetMagnification>) {
          // std::clamp passes a NaN through, so values that are not finite are refused before it.
          if (!std::isfinite(m.value)) return;
          restyle(state, [&](AnnotationStyle& s) { s.magnification = std::clamp(m.value, 1.5, 4.0); });
          record(state, std::move(before));
        } else if constexpr (std::is_same_v<M, am::Undo>) {
          step_history(state, state.undo, state.redo, std::move(before));
        } else if constexpr (std::is_same_v<M, am::Redo>) {
          step_history(state, state.redo, state.undo, std::move(before));
        } else if constexpr (std::is_same_v<M, am::ClearAll>) {
          state.items.clear();
          state.selection.reset();
          record(state, std::move(before));
        } else {
          // The last branch is Reset, reached because no other type matched; a new message without
          // a branch of its own would also clear everything here. ClearAll differs by keeping the
          // style and the tool.
          state.items.clear();
          state.selection.reset();
          state.style = AnnotationStyle{};
          state.tool = AnnotationKind::Select;
          state.hex_field.reset();
          record(state, std::move(before));
        }
      },
      message.value);
}

// With Ctrl held only Z counts, with Shift for redo; other combinations give nothing, so Ctrl+A
// does not pick the arrow. Plain letters choose a tool in either case.
std::optional<AnnotateMessage> annotate_key_message(const ui::Key& key, std::uint32_t modifiers) {
  const bool shift = (modifiers & ui::kShift) != 0;
  if ((modifiers & ui::kCtrl) != 0) {
    if (key.named == Named::None && (key.text == "z" || key.text == "Z")) {
      return shift ? AnnotateMessage{am::Redo{}} : AnnotateMessage{am::Undo{}};
    }
    return std::nullopt;
  }
  if (key.named == Named::None) {
    // Only one-byte text can match the table, so other characters leave before the conversion. The
    // unsigned cast matters because std::tolower is undefined for negative values.
    if (key.text.size() != 1) return std::nullopt;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(key.text[0])));
    constexpr std::pair<char, AnnotationKind> kLetters[] = {
        {'v', AnnotationKind::Select},    {'a', AnnotationKind::Arrow},  {'l', AnnotationKind::Line},
        {'r', AnnotationKind::Rectangle}, {'o', AnnotationKind::Ellipse}, {'h', AnnotationKind::Highlight},
        {'t', AnnotationKind::Text},      {'n', AnnotationKind::Number}, {'m', AnnotationKind::Magnifier},
    };
    for (const auto& [letter, tool] : kLetters) {
      if (c == letter) return AnnotateMessage{am::SelectTool{tool}};
    }
    return std::nullopt;
  }
  const double step = shift ? 10 : 1;
  switch (key.named) {
    case Named::ArrowLeft: return AnnotateMessage{am::Nudge{-step, 0}};
    case Named::ArrowRight: return AnnotateMessage{am::Nudge{step, 0}};
    case Named::ArrowUp: return AnnotateMessage{am::Nudge{0, -step}};
    case Named::ArrowDown: return AnnotateMessage{am::Nudge{0, step}};
    case Named::Backspace:
    case Named::Delete: return AnnotateMessage{am::DeleteSelected{}};
    case Named::Escape: return AnnotateMessage{am::Cancel{}};
    default: return std::nullopt;
  }
}

// Answers nullopt when no preview is due or possible. Only one runs at a time, and none during a
// drag or text edit, whose ending leads back here through apply.
std::optional<EditorTask> annotate_start_preview(EditorState& state, const EditorHost& host) {
  if (!state.annotate || !state.preview || state.saving || !host.engines) return std::nullopt;
  AnnotateState& a = *state.annotate;
  // A revision already shown is not rendered again, and one that failed is not tried again until
  // the drawing changes; without the second test, each failure would start the next attempt.
  if (a.failed_preview_revision == a.revision || a.shown_preview_revision == a.revision) return std::nullopt;
  if (a.preview_in_flight || a.drag || a.text_edit || !annotate_ready_to_save(a)) return std::nullopt;
  const ImageSize size = editor_image_size(state);
  // Everything the job needs is copied or built here, because the job runs in the background and
  // must not read the editor state while it changes. The shared pointer keeps the engines alive
  // until the job is done.
  core::ParamMap params = annotate_build_params(a, size.width, size.height);
  a.preview_in_flight = true;
  a.preview_cancel = core::new_cancel_flag();
  const core::CancelFlag cancel = a.preview_cancel;
  const core::IntakeRecord source = state.preview->record;
  const core::IntakeLimits limits = state.plan.limits;
  const std::shared_ptr<const core::EngineRegistry> engines = host.engines;
  // Both numbers travel with the job and come back in its answer, which tells which source and
  // which drawing the image belongs to.
  const std::uint64_t generation = state.source_generation;
  const std::uint64_t revision = a.revision;
  return background::run_background_task<jobs::ImageHandle, Message>(
      "annotation preview",
      [=]() { return jobs::annotation_preview_task(source, params, *engines, limits, cancel); },
      [generation, revision](jobs::ImageResult result) -> Message {
        return msg::AnnotatePreviewRendered{std::move(result), generation, revision};
      });
}

EditorTask annotate_preview_arrived(EditorState& state, const msg::AnnotatePreviewRendered& answer,
                                    const EditorHost& host) {
  if (!state.annotate) return EditorTask::none();
  AnnotateState& a = *state.annotate;
  // Cleared first, even for an outdated answer, because the start at the end would otherwise
  // refuse to run.
  a.preview_in_flight = false;
  if (answer.request == a.revision) {
    if (answer.result) {
      // A shown preview ends the sentence of an earlier failed one.
      if (a.failed_preview_revision) state.status_text.reset();
      a.preview = *answer.result;
      a.shown_preview_revision = answer.request;
    } else {
      state.status_text = answer.result.error();
      a.failed_preview_revision = answer.request;
    }
  }
  // Catches up with changes made meanwhile: if the answer is for revision 7 and the drawing is at
  // 9, the image is dropped and 9 is rendered, without ever rendering 8.
  return annotate_start_preview(state, host).value_or(EditorTask::none());
}

// nullopt means the message is not taken here and is left to the caller; an empty task means it
// was taken and needs nothing more.
std::optional<EditorTask> annotate_offer(EditorHost& host, ui::WindowId window, const Message& message) {
  const auto found = host.editors.find(window);
  if (found == host.editors.end() || !found->second.annotate) return std::nullopt;
  EditorState& s = found->second;
  if (const auto* annotate = std::get_if<msg::Annotate>(&message.value)) return apply(s, host, annotate->message);
  const bool usable = s.preview.has_value() && !s.saving;
  if (std::holds_alternative<msg::Save>(message.value)) {
    // A text being typed is finished first, so the save sees it as typed.
    if (usable && s.annotate->text_edit) (void)apply(s, host, AnnotateMessage{am::FinishText{}});
    return std::nullopt;
  }
  if (const auto* submitted = std::get_if<msg::FieldSubmitted>(&message.value)) {
    // Only the annotation's text field ends the edit this way; a submit from another field, or one
    // with `inner` set, is passed on.
    if (submitted->id != "annotate-text" || submitted->inner || !usable) return std::nullopt;
    return apply(s, host, AnnotateMessage{am::FinishText{}});
  }
  const auto* key = std::get_if<msg::KeyWithFocus>(&message.value);
  if (key == nullptr) return std::nullopt;
  std::optional<Message> answer = annotate_key_press(s, key->key, key->modifiers, key->field);
  // Tab asks for the focus on the widget that already has it, or the canvas if none is known, so
  // the focus does not wander off.
  if (key->key.named == Named::Tab) return EditorTask::focus_widget(s.focused_id.value_or("annotate-canvas"));
  if (!answer) return EditorTask::none();
  // The answer may be any editor message, not just an annotation one, so it goes through the
  // general update.
  return editor_update(host, window, std::move(*answer));
}

}  // namespace quorvanta::desktop::editor
