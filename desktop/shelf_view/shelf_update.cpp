/*
 * Drives the shelf: messages, keys and window events change ShelfState and return tasks, whose
 * answers come back through shelf_update as new messages. Opening follows a fixed order:
 * shelf_add_files opens the window, hidden where it can be placed, Opened asks for the scale,
 * ScaleFactor starts the placement, and Placed shows the window. Late answers are dropped by
 * comparing the window id or the refresh generation. Work for the rest of the application is left
 * in the state's requests.
 */
#include "desktop/shelf_view/shelf_update.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "desktop/inputs/once_per_path.h"
#include "desktop/services/shared_clipboard.h"
#include "desktop/shelf_view/shelf_refresh.h"
#include "desktop/shelf_view/shelf_x11.h"
#include "desktop/ui/native_window.h"
#include "platform/x11/display_session.h"
#include "platform/x11/shelf_display.h"

namespace quorvanta::desktop::shelf {
namespace {

using Named = ui::Key::Named;
using WE = ui::WindowEvent::Type;

// False once the shelf has closed or reopened under a new id, so a late answer cannot act on the
// wrong window.
bool is_current(const ShelfState& s, ui::WindowId window) { return s.window && *s.window == window; }

// A name that begins with "._": the companion file another system leaves
// beside each file it copied.
bool apple_double(const Path& path) {
  // Only the last path component counts: "/a/._photo.jpg" matches, "/a/.photo.jpg" and
  // "/._a/photo.jpg" do not.
  const Path name = path.filename();
  if (name.empty() || name == "." || name == "..") return false;
  return name.native().starts_with("._");
}

// The character c must be a lower-case letter, since its capital is found by offset; either case
// of the key matches, so Caps Lock does not matter.
bool is_char(const ui::Key& key, char c) {
  return key.named == Named::None && key.text.size() == 1 &&
         (key.text[0] == c || key.text[0] == static_cast<char>(c - 'a' + 'A'));
}

// The selection is an ordered set, so paths come out in shelf order whatever the order of clicks.
// Indices past the end are skipped.
std::vector<Path> selected_paths(const ShelfState& s, bool skip_missing) {
  std::vector<Path> out;
  for (const std::size_t i : s.selection) {
    if (i < s.items.size() && !(skip_missing && s.items[i].missing)) out.push_back(s.items[i].path);
  }
  return out;
}

ShelfTask copy_selected(ShelfState& s) {
  std::vector<Path> paths = selected_paths(s, true);
  if (paths.empty()) return ShelfTask::none();
  return ShelfTask::perform(
      "copy shelf files",
      [paths = std::move(paths), clipboard = s.clipboard]() -> Message {
        const jobs::TaskAnswer copied = jobs::copy_files_task(paths, clipboard);
        return message::TaskDone{copied ? std::nullopt : std::optional<std::string>(copied.error())};
      },
      [](std::string error) -> Message { return message::TaskDone{std::move(error)}; });
}

// Controls and rows in Tab order.
std::vector<ShelfFocus> focus_ring(const ShelfState& s) {
  // Never empty, since Clear and Close are in it on each call; move_focus relies on that for its
  // modulo. The last three controls exist only while something is selected.
  std::vector<ShelfFocus> ring;
  if (s.placement_capable) ring.push_back({ShelfAction::Pin, 0});
  ring.push_back({ShelfAction::Clear, 0});
  ring.push_back({ShelfAction::Close, 0});
  for (std::size_t i = 0; i < s.items.size(); ++i) ring.push_back({ShelfAction::Select, i});
  if (!s.selection.empty()) {
    ring.push_back({ShelfAction::OpenInApp, 0});
    ring.push_back({ShelfAction::Remove, 0});
    ring.push_back({ShelfAction::Reveal, 0});
  }
  return ring;
}

ShelfTask move_focus(ShelfState& s, bool backwards) {
  const std::vector<ShelfFocus> ring = focus_ring(s);
  // Rows match by index as well as kind, other controls by kind alone. A focused control that has
  // left the ring, such as Remove after the selection emptied, is not found, and the move starts
  // at one end.
  const auto at = std::find_if(ring.begin(), ring.end(), [&](const ShelfFocus& f) {
    if (f.kind != s.focus.kind) return false;
    return f.kind != ShelfAction::Select || f.payload == s.focus.payload;
  });
  std::size_t next = 0;
  if (at == ring.end() || !s.focus.kind) {
    next = backwards ? ring.size() - 1 : 0;
  } else {
    const auto i = static_cast<std::size_t>(at - ring.begin());
    // Adding the size before subtracting keeps the unsigned value from wrapping below zero: from 0
    // in a ring of 5, backwards gives 4.
    next = backwards ? (i + ring.size() - 1) % ring.size() : (i + 1) % ring.size();
  }
  s.focus = ring[next];
  if (s.focus.kind != ShelfAction::Select) return ShelfTask::none();
  // The offset puts the row's end at the bottom of the visible part. With a 648 high frame 472 is
  // visible, so row 9, ending at 640, scrolls to 168, while row 2, ending at 192, scrolls to 0.
  const double row_end = static_cast<double>(s.focus.payload + 1) * kRowPitch;
  // At least one row counts as visible, so a frame height still at 0 does not give a negative
  // value.
  const double visible = std::max(s.frame.height - kShelfChrome, kRowPitch);
  return ShelfTask::scroll_to("shelf-items", 0, std::max(0.0, row_end - visible));
}

ShelfTask on_action(ShelfState& s, const message::Action& a) {
  // Set before the action runs, so shelf_remove_selected and the other handlers can still move the
  // focus elsewhere.
  s.focus = ShelfFocus{a.action, a.action == ShelfAction::Select ? a.payload : 0};
  switch (a.action) {
    case ShelfAction::Pin:
      if (!s.placement_capable) return ShelfTask::none();
      // Pin is a toggle. Unpinning leaves the window where it is; pinning needs the current frame
      // first, so the edge is set later, in shelf_on_frame.
      if (s.pin_edge) {
        s.pin_edge.reset();
        return ShelfTask::none();
      }
      return shelf_request_frame(s, PlacementReason::PinNearest);
    case ShelfAction::Clear: return shelf_clear(s);
    case ShelfAction::Close: return shelf_close_window(s);
    case ShelfAction::Select:
      if (a.payload < s.items.size()) shelf_select_item(s, static_cast<std::size_t>(a.payload));
      return ShelfTask::none();
    case ShelfAction::Remove: return shelf_remove_selected(s);
    case ShelfAction::OpenInApp: {
      std::vector<Path> paths = selected_paths(s, false);
      // Replaces a request not yet taken, while Reveal below appends to one. Both include files
      // marked missing.
      if (!paths.empty()) s.requests.open_in_app = std::move(paths);
      return ShelfTask::none();
    }
    case ShelfAction::Reveal: {
      std::vector<Path> paths = selected_paths(s, false);
      s.requests.reveal.insert(s.requests.reveal.end(), paths.begin(), paths.end());
      return ShelfTask::none();
    }
  }
  return ShelfTask::none();
}

ShelfTask on_drag_out(ShelfState& s, std::size_t index) {
  if (!s.window || index >= s.items.size()) return ShelfTask::none();
  std::vector<std::size_t> dragged;
  // Dragging a selected row takes the whole selection along; an unselected row goes alone and the
  // selection stays as it was.
  if (s.selection.contains(index)) {
    dragged.assign(s.selection.begin(), s.selection.end());
  } else {
    dragged.push_back(index);
  }
  std::vector<Path> paths;
  for (const std::size_t i : dragged) {
    if (i < s.items.size() && !s.items[i].missing) paths.push_back(s.items[i].path);
  }
  if (paths.empty()) return ShelfTask::none();
  return shelf_drag_out(*s.window, std::move(paths));
}

void on_refreshed(ShelfState& s, const message::Refreshed& r) {
  // A newer refresh has started since; its own answer will follow.
  if (r.generation != s.refresh_generation) return;
  // Matched by path because rows may have been removed since the refresh began, which shifts the
  // indices without changing the generation. The pointers refer into r.items and last only for
  // this call.
  std::map<Path, const ShelfItem*> by_path;
  for (const ShelfItem& item : r.items) by_path.emplace(item.path, &item);
  for (ShelfItem& item : s.items) {
    const auto it = by_path.find(item.path);
    if (it == by_path.end()) continue;
    item.preview = it->second->preview;
    item.missing = it->second->missing;
    item.is_folder = it->second->is_folder;
  }
}

// Rejects zero, infinity, NaN, subnormal and negative values, so that the stored scale can be used
// as a divisor.
bool usable_scale(float scale) { return std::isnormal(scale) && scale > 0; }

}  // namespace

ui::WindowSettings shelf_window_settings(int width, int height, bool visible) {
  ui::WindowSettings settings;
  settings.width = width;
  settings.height = height;
  settings.resizable = false;
  // There is no title bar to drag, so message::DragWindow starts the move instead.
  settings.decorations = false;
  settings.always_on_top = true;
  settings.visible = visible;
  // The shelf keeps its own focus ring: its update takes Tab.
  settings.program_handles_tab = true;
  return settings;
}

// Adds the new paths, starts a refresh, then either fits the open window to the new count or opens
// one.
ShelfTask shelf_add_files(ShelfState& s, const std::vector<Path>& paths) {
  std::vector<Path> listed;
  for (const ShelfItem& item : s.items) listed.push_back(item.path);
  std::vector<Path> offered;
  for (const Path& path : paths) {
    if (!apple_double(path)) offered.push_back(path);
  }
  // The loop below relies on this call leaving the existing paths in front and adding new ones
  // after them.
  inputs::place_once_per_path(listed, offered);
  for (std::size_t i = s.items.size(); i < listed.size(); ++i) {
    ShelfItem item;
    item.path = listed[i];
    s.items.push_back(std::move(item));
  }
  // Must follow the loop above, since the refresh copies the items as they are now.
  ShelfTask task = shelf_start_refresh(s);
  if (s.window) {
    // The pending first placement reads the item count when it runs, so it will include these
    // files.
    if (s.hidden_until_placed) return task;
    if (s.placement_capable) return std::move(task.append(shelf_scale_query(*s.window, PlacementReason::Replace)));
    return std::move(task.append(shelf_monitor_size_query(*s.window)));
  }
  s.placement_capable = s.placement_hooks.supports_placement && s.placement_hooks.supports_placement();
  // Geometry and pin from an earlier window are forgotten. The empty scale and zero work area are
  // what make shelf_place_window ask for them again.
  s.scale.reset();
  s.frame = ShelfRect{};
  s.work_area = ShelfRect{};
  s.pin_edge.reset();
  int width = kOpenWidth;
  int height = kOpenHeight;
  // A first guess around the pointer, made before the scale is known. The later placement keeps
  // this position as far as the work area allows.
  if (s.placement_capable && s.placement_hooks.pointer_position) {
    if (const auto pointer = s.placement_hooks.pointer_position()) {
      const auto area =
          s.placement_hooks.work_area_at ? s.placement_hooks.work_area_at(pointer->x, pointer->y, std::nullopt)
                                         : std::nullopt;
      if (area) {
        s.work_area = *area;
        s.frame = shelf_window_frame(*area, s.items.size(), pointer->x, pointer->y);
      }
    }
  }
  if (s.work_area.height > 0) {
    width = static_cast<int>(std::lround(s.frame.width));
    height = static_cast<int>(std::lround(s.frame.height));
  }
  const ui::WindowId id = ui::WindowId::unique();
  // Stored before the window exists, so that its Opened message passes is_current.
  s.window = id;
  // Stays set until Placed arrives or the shelf closes; meanwhile frame requests and answers are
  // ignored.
  s.hidden_until_placed = s.placement_capable;
  task.append(ShelfTask::open_window(id, shelf_window_settings(width, height, !s.placement_capable),
                                     [](ui::WindowId opened) -> Message { return message::Opened{opened}; }));
  return task;
}

ShelfTask shelf_start_refresh(ShelfState& s) {
  // The running refresh keeps its own pointer to the old flag, so a new flag is made; setting the
  // old one back to false would let that refresh continue. The new generation discards an answer
  // it had already sent.
  s.refresh_cancel->store(true);
  s.refresh_cancel = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t generation = ++s.refresh_generation;
  return ShelfTask::perform(
      "refresh shelf items",
      [items = s.items, cancel = s.refresh_cancel, generation]() mutable -> Message {
        return message::Refreshed{generation, shelf_refresh_items(std::move(items), *cancel)};
      },
      // No thread for the refresh: the items stay as they are.
      [](std::string) -> Message { return message::TaskDone{std::nullopt}; });
}

// A plain selection replaces what was selected, Ctrl toggles one row, and Shift selects a range
// from the anchor.
void shelf_select_item(ShelfState& s, std::size_t index) {
  if (index >= s.items.size()) return;
  // The Action message carries no modifiers, so the ones last stored by shelf_keyboard are used.
  const bool shift = (s.modifiers & ui::kShift) != 0;
  const bool ctrl = (s.modifiers & ui::kCtrl) != 0;
  if (shift) {
    if (!s.anchor) s.anchor = index;
    if (!ctrl) s.selection.clear();
    // Shift does not move an existing anchor, so ranges turn around it: with anchor 2, row 5
    // selects 2 to 5, and row 0 then selects 0 to 2. With Ctrl as well, the range is added to the
    // selection.
    const std::size_t from = std::min(*s.anchor, index);
    const std::size_t to = std::max(*s.anchor, index);
    for (std::size_t i = from; i <= to; ++i) s.selection.insert(i);
  } else if (ctrl) {
    // erase returns the number removed, so the row is inserted only if it was not selected.
    if (!s.selection.erase(index)) s.selection.insert(index);
    s.anchor = index;
  } else {
    s.selection = {index};
    s.anchor = index;
  }
  s.focus = ShelfFocus{ShelfAction::Select, index};
}

// The remaining rows get new indices, so selection and anchor are dropped rather than kept
// pointing at other files. With nothing selected the items stay, but the focus still goes to the
// first row.
ShelfTask shelf_remove_selected(ShelfState& s) {
  std::vector<ShelfItem> kept;
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    if (!s.selection.contains(i)) kept.push_back(std::move(s.items[i]));
  }
  s.items = std::move(kept);
  s.selection.clear();
  s.anchor.reset();
  s.focus = s.items.empty() ? ShelfFocus{} : ShelfFocus{ShelfAction::Select, 0};
  return shelf_place_window(s);
}

// The window stays open and shrinks to the height of one row.
ShelfTask shelf_clear(ShelfState& s) {
  if (s.items.empty()) return ShelfTask::none();
  s.items.clear();
  s.selection.clear();
  s.anchor.reset();
  s.focus = ShelfFocus{ShelfAction::Clear, 0};
  return shelf_place_window(s);
}

// Items and selection survive, so the next opening shows them again. Key and hover state is reset
// so that it does not carry over into a new window.
ShelfTask shelf_close_window(ShelfState& s) {
  s.refresh_cancel->store(true);
  s.modifiers = 0;
  s.hovering = false;
  s.drop_started = false;
  s.hidden_until_placed = false;
  const std::optional<ui::WindowId> window = s.window;
  // Dropping the id first makes answers still under way fail the window check, and a second close
  // finds nothing to do.
  s.window.reset();
  if (!window) return ShelfTask::none();
  return ShelfTask::close_window(*window);
}

ShelfTask shelf_refresh(ShelfState& s) {
  ShelfTask task = shelf_start_refresh(s);
  // The frame request follows, so the shelf is also fitted again to the work area.
  return std::move(task.append(shelf_request_frame(s, PlacementReason::Replace)));
}

ShelfTask shelf_keyboard(ShelfState& s, const ui::Key& key, std::uint32_t modifiers) {
  // Stored before any action runs, so Shift with Space on a focused row already extends the range.
  s.modifiers = modifiers;
  const bool ctrl = (modifiers & ui::kCtrl) != 0;
  const bool space = key.named == Named::Space || (key.named == Named::None && key.text == " ");
  // With no focus, or on a row, Enter opens the selection in the application. On a control it
  // activates that control, as Space does; Space on a row selects it.
  if (key.named == Named::Enter) {
    if (!s.focus.kind || s.focus.kind == ShelfAction::Select) {
      return shelf_update(s, message::Action{ShelfAction::OpenInApp, 0});
    }
  }
  if (key.named == Named::Enter || space) {
    if (!s.focus.kind) return ShelfTask::none();
    return shelf_update(s, message::Action{*s.focus.kind, s.focus.payload});
  }
  switch (key.named) {
    case Named::Tab: return move_focus(s, (modifiers & ui::kShift) != 0);
    case Named::Backspace:
    case Named::Delete: return shelf_update(s, message::Action{ShelfAction::Remove, 0});
    case Named::Escape: return shelf_update(s, message::Action{ShelfAction::Close, 0});
    default: break;
  }
  if (ctrl && is_char(key, 'a')) {
    // Adds every row but leaves anchor and focus alone, so a later Shift selection still starts
    // from the old anchor.
    for (std::size_t i = 0; i < s.items.size(); ++i) s.selection.insert(i);
    return ShelfTask::none();
  }
  if (ctrl && is_char(key, 'c')) return copy_selected(s);
  return ShelfTask::none();
}

// Each dropped file arrives as its own event. drop_started limits the feedback to one per drop:
// three files dropped together are added one by one but ask for it once.
ShelfTask shelf_drop_files(ShelfState& s, const ui::WindowEvent& event) {
  switch (event.type) {
    case WE::FileHovered:
      // A drop clears hovering, so the first hover of the next drag gets here and allows feedback
      // again; further hover events of the same drag do not.
      if (!s.hovering) s.drop_started = false;
      s.hovering = true;
      return ShelfTask::none();
    case WE::FileDropped:
      s.hovering = false;
      if (!s.drop_started) {
        s.requests.drop_feedback = true;
        s.drop_started = true;
      }
      // Each file restarts the refresh, which loses nothing, as the new copy includes the files
      // added before it.
      return shelf_add_files(s, {event.path});
    case WE::FilesHoveredLeft:
      s.hovering = false;
      s.drop_started = false;
      return ShelfTask::none();
    default: break;
  }
  return ShelfTask::none();
}

ShelfTask shelf_window_event(ShelfState& s, const ui::WindowEvent& event) {
  switch (event.type) {
    // Only reads the frame back; shelf_on_frame stores it without placing the window again.
    case WE::Moved: return shelf_request_frame(s, PlacementReason::Moved);
    case WE::CloseRequested: return shelf_close_window(s);
    case WE::Focused: return shelf_refresh(s);
    // A key released while another window has the focus may not be reported here, and a Ctrl left
    // set would change the next click.
    case WE::Unfocused: s.modifiers = 0; return ShelfTask::none();
    case WE::FileHovered:
    case WE::FileDropped:
    case WE::FilesHoveredLeft: return shelf_drop_files(s, event);
    case WE::Closed:
      // Gone without our close: forget it as a close would.
      (void)shelf_close_window(s);
      return ShelfTask::none();
    default: break;
  }
  return ShelfTask::none();
}

ShelfTask shelf_update(ShelfState& s, Message m) {
  return std::visit(
      [&](auto& v) -> ShelfTask {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, message::Action>) {
          return on_action(s, v);
        } else if constexpr (std::is_same_v<T, message::DragWindow>) {
          // A move by hand ends the pinning; otherwise the next placement would pull the window
          // back to its edge.
          s.pin_edge.reset();
          if (!s.window) return ShelfTask::none();
          return ui::window_move_task<Message>(*s.window);
        } else if constexpr (std::is_same_v<T, message::DragOut>) {
          return on_drag_out(s, v.index);
        } else if constexpr (std::is_same_v<T, message::Refreshed>) {
          on_refreshed(s, v);
          return ShelfTask::none();
        } else if constexpr (std::is_same_v<T, message::Opened>) {
          if (!is_current(s, v.window)) return ShelfTask::none();
          return shelf_scale_query(v.window, PlacementReason::FirstPlacement);
        } else if constexpr (std::is_same_v<T, message::ScaleFactor>) {
          if (!is_current(s, v.window) || !usable_scale(v.scale)) return ShelfTask::none();
          s.scale = v.scale;
          // The first placement starts from the frame in the state. Other reasons ask for the real
          // frame first, and shelf_on_frame continues from there.
          if (v.reason == PlacementReason::FirstPlacement) return shelf_place_window(s);
          if (s.hidden_until_placed) return ShelfTask::none();
          return shelf_frame_query(v.window, *s.scale, v.reason);
        } else if constexpr (std::is_same_v<T, message::Placed>) {
          if (!is_current(s, v.window)) return ShelfTask::none();
          // From here on frame requests are honoured. This branch also runs when the placement
          // failed, so the window is shown either way.
          s.hidden_until_placed = false;
          if (v.error && !s.placement_failure_shown) {
            s.placement_failure_shown = true;
            s.requests.notices.push_back(*v.error);
          }
          ShelfTask task = ShelfTask::of(ui::Action<Message>::ShowWindow{v.window, true});
          return std::move(task.append(ShelfTask::focus_window(v.window)));
        } else if constexpr (std::is_same_v<T, message::MonitorSize>) {
          return shelf_on_monitor_size(s, v);
        } else if constexpr (std::is_same_v<T, message::Frame>) {
          return shelf_on_frame(s, v);
        } else if constexpr (std::is_same_v<T, message::TaskDone>) {
          if (v.error) s.requests.notices.push_back(*v.error);
          return ShelfTask::none();
        }
      },
      m);
}

PlacementHooks default_placement_hooks() {
  PlacementHooks hooks;
  hooks.supports_placement = [] { return platform::shelf_detect_display_session(); };
  hooks.pointer_position = []() -> std::optional<ShelfPoint> {
    const auto p = platform::shelf_pointer_position();
    if (!p) return std::nullopt;
    return ShelfPoint{p->x, p->y};
  };
  hooks.work_area_at = [](double x, double y, std::optional<double> scale) -> std::optional<ShelfRect> {
    // An unknown scale is passed as false with a filler of 1.0, so the flag must be read before
    // the number.
    const auto a = platform::shelf_work_area(scale.has_value(), scale.value_or(1.0), x, y);
    if (!a) return std::nullopt;
    return ShelfRect{a->x, a->y, a->width, a->height};
  };
  return hooks;
}

jobs::ClipboardHandle default_shelf_clipboard() {
  // The program's one clipboard service, started on the first copy (on the
  // copy task's thread).
  jobs::ClipboardHandle handle;
  // The service is asked for inside the lambda rather than captured, so making the handle starts
  // nothing.
  handle.copy_files = [](const std::vector<Path>& paths) -> jobs::TaskAnswer {
    return jobs::copy_files_task(paths, services::shared_desktop_clipboard());
  };
  handle.copy_text = [](const std::string& text) -> jobs::TaskAnswer {
    return jobs::copy_text_task(text, services::shared_desktop_clipboard());
  };
  return handle;
}

}  // namespace quorvanta::desktop::shelf
