/*
 * Handles the messages of a video redaction window. Keys first ask which text field has the focus,
 * return as KeyWithFocus and are turned into messages sent through the editor's update again. The
 * window's own messages change blur strength and box times; box messages go to the shared
 * redaction model after the unsupported ones are filtered out. A drag spans several messages, so a
 * copy of the boxes in pending_gesture shows whether something else changed them meanwhile, and
 * other edits settle an open drag first. The save check turns the same state into parameters or a
 * refusal text.
 */
#include "desktop/editor/video_redact/video_redact.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/redaction/redact_focus.h"
#include "desktop/editor/redaction/redact_message.h"
#include "desktop/editor/redaction/redact_scan.h"
#include "desktop/editor/media/video_frames.h"
#include "desktop/editor/video_redact/video_redact_view.h"
#include "desktop/ui/operations.h"

namespace quorvanta::desktop::editor::video_redact {
namespace {

using core::RedactRegion;
using core::RedactStyle;
using redact::RedactMessage;
using Named = ui::Key::Named;

// Slack for rounding in divisions by the frame length. In doubles 0.3 / 0.1 gives
// 2.9999999999999996, which floor would take down to 2; with the slack added it gives 3.
constexpr double kEpsilon = 0.000000001;

template <class T>
const T* as(const Message& m) {
  return std::get_if<T>(&m.value);
}

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

double round_half_away(double v) { return std::round(v); }

// Null without a selection or when the selected index lies past the end of the boxes. The pointer
// leads into the regions vector, so it must not be used after boxes are added or removed.
const RedactRegion* selected_box(const EditorState& s) {
  if (!s.redact) return nullptr;
  const redact::RedactState& m = s.redact->model;
  if (!m.selected || *m.selected >= m.regions.size()) return nullptr;
  return &m.regions[*m.selected];
}

// Not ready: nothing shown yet, a save running, or no frame source.
bool ready(const EditorState& s) { return s.preview && !s.saving && s.video_crop && s.redact && s.video_redact; }

// The redaction messages a video window does not offer: the brush and its
// size, the one-step drawing shortcuts, Pixelate, the suggestions and the
// scan.
bool ignored_in_video(const RedactMessage& m) {
  // Only switching the brush on is ignored; switching it off still reaches the model.
  if (const auto* brush = std::get_if<redact::SetBrush>(&m)) return brush->brush;
  if (const auto* style = std::get_if<redact::SetStyle>(&m)) return style->style == RedactStyle::Pixelate;
  return std::holds_alternative<redact::SetBrushSize>(m) || std::holds_alternative<redact::DrawFromTo>(m) ||
         std::holds_alternative<redact::ClickAt>(m) || std::holds_alternative<redact::AddSuggestion>(m) ||
         std::holds_alternative<redact::AddSuggestionGroup>(m) || std::holds_alternative<redact::AddAllSuggestions>(m) ||
         std::holds_alternative<redact::SetSuggestAllText>(m) || std::holds_alternative<redact::Scan>(m) ||
         std::holds_alternative<redact::SetScanOnOpen>(m);
}

// Copies the selection and all boxes, so that two moments can later be compared by value.
VideoRedactGesture gesture_of(const redact::RedactState& m) { return VideoRedactGesture{m.selected, m.regions}; }

// A strength change is a step of the boxes' history, so Ctrl+Z takes it
// back like the other settings; a run of slider moves is one step.
void set_blur_strength(EditorState& s, double value) {
  VideoRedactState& own = *s.video_redact;
  redact::RedactState& model = s.redact->model;
  // An unchanged value would otherwise leave an undo step that does nothing.
  if (value == own.blur_strength) return;
  // A run goes on only while the revision is still the one the last strength change left and the
  // newest undo step recorded a strength. Moving 50 → 51 → 52 pushes one step holding 50; a box
  // edit in between raises the revision and starts a new step.
  const bool same_run = own.strength_revision == model.revision && !model.undo.empty() &&
                        model.undo.back().blur_strength.has_value();
  if (!same_run) {
    redact::RedactSnapshot before = redact::redact_snapshot(model);
    before.blur_strength = own.blur_strength;
    // The oldest step makes room at the depth limit, and a new step makes the redo list invalid.
    if (model.undo.size() >= redact::kUndoDepth) model.undo.erase(model.undo.begin());
    model.undo.push_back(std::move(before));
    model.redo.clear();
  }
  own.blur_strength = value;
  ++model.revision;
  // Taken after the raise, or the next slider move would not recognise its own run.
  own.strength_revision = model.revision;
}

// Undo and Redo bring back the strength a step recorded, and the step they
// push the other way keeps the strength they leave.
void step_strength_history(EditorState& s, const RedactMessage& message) {
  const bool undo = std::holds_alternative<redact::Undo>(message);
  redact::RedactState& model = s.redact->model;
  std::vector<redact::RedactSnapshot>& from = undo ? model.undo : model.redo;
  std::vector<redact::RedactSnapshot>& to = undo ? model.redo : model.undo;
  // Read before the update below, which takes this step off its list.
  const std::optional<double> restored = from.empty() ? std::nullopt : from.back().blur_strength;
  const double left = s.video_redact->blur_strength;
  const std::size_t before = to.size();
  const ImageSize size = editor_image_size(s);
  redact::redact_update(model, message, size.width, size.height);
  // Nothing more to do when the step held no strength, or when the other list did not grow.
  if (!restored || to.size() == before) return;
  s.video_redact->blur_strength = *restored;
  // After a change from 50 to 70, Undo restores 50 and writes 70 into the new redo step; Redo then
  // restores 70 and leaves 50 in the undo step.
  to.back().blur_strength = left;
  ++model.revision;
}

void apply_own(EditorState& s, const VideoRedactMessage& message) {
  if (const auto* text = std::get_if<BoxTimeText>(&message)) {
    // The field keeps what was typed, also while a frame loads; the time is
    // applied now when it can be, else by the next edit or by Enter.
    (text->is_start ? s.video_redact->start_text : s.video_redact->end_text) = text->text;
  }
  if (video_redact_frame_loading(s)) return;
  // An open drag is settled before any setting changes, so the drag and the setting do not end up
  // in one undo step.
  video_redact_finish_edit(s);
  if (!s.video_crop || !s.redact) return;
  if (const auto* strength = std::get_if<SetBlurStrength>(&message)) {
    // Values that are not finite are dropped and the rest are held to 0 to 100, so an arrow key at
    // 100 asks for 101 and changes nothing.
    if (std::isfinite(strength->value)) set_blur_strength(s, std::clamp(strength->value, 0.0, 100.0));
    return;
  }
  // The remaining messages all concern the selected box and do nothing without one.
  const RedactRegion* box = selected_box(s);
  if (!box) return;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, BoxTimeText>) {
          // While typing, the fields are not rewritten from the box, which would replace the text
          // under the cursor. Text that does not parse yet leaves the span alone.
          if (const auto t = media_time_parse(m.text)) video_redact_set_box_time(s, m.is_start, *t);
        } else if constexpr (std::is_same_v<T, BoxTimeSubmit>) {
          // Enter works from the stored text and then rewrites both fields from the box. Text that
          // does not parse is replaced by the time the box still has.
          const std::string& text = m.is_start ? s.video_redact->start_text : s.video_redact->end_text;
          if (const auto t = media_time_parse(text)) video_redact_set_box_time(s, m.is_start, *t);
          video_redact_sync_time_texts(s);
        } else if constexpr (std::is_same_v<T, BoxTimeHere>) {
          video_redact_set_box_time(s, m.is_start, video_redact_position(s));
          video_redact_sync_time_texts(s);
        } else if constexpr (std::is_same_v<T, SetBoxWholeVideo>) {
          if (m.whole) {
            // The snapshot has to be taken before the span is removed, as it becomes the undo
            // step.
            redact::RedactSnapshot before = redact::redact_snapshot(s.redact->model);
            s.redact->model.regions[*s.redact->model.selected].time_range.reset();
            redact::redact_commit_history(s.redact->model, std::move(before));
          } else if (!box->time_range) {
            // Turning the option off starts with a span over the full length. A box that already
            // has a span keeps it.
            redact::video_redact_set_span(s.redact->model, core::ParamTimeRange{0, video_redact_duration(s)});
          }
          video_redact_sync_time_texts(s);
        }
      },
      message);
}

void apply_redact(EditorState& s, const RedactMessage& message) {
  if (video_redact_frame_loading(s)) return;
  redact::RedactState& model = s.redact->model;
  VideoRedactState& own = *s.video_redact;
  // Drag and Release continue the gesture that an earlier Press began; other messages count as a
  // new edit and settle an open gesture first.
  const bool continues = std::holds_alternative<redact::Drag>(message) || std::holds_alternative<redact::Release>(message);
  if (continues) {
    // A gesture whose boxes something else changed meanwhile is dropped.
    if (!own.pending_gesture || *own.pending_gesture != gesture_of(model)) {
      own.pending_gesture.reset();
      redact::redact_take_drag(model, false);
      return;
    }
  } else {
    video_redact_finish_edit(s);
  }
  if (ignored_in_video(message)) return;
  if (const auto* press = std::get_if<redact::Press>(&message)) {
    // A press on no handle, or with an index past the boxes, would add a box and is refused at
    // kMaxBoxes. Moving or resizing an existing box still works at the limit.
    const bool adds = press->handle == HandleKind::None || press->index >= model.regions.size();
    if (adds && model.regions.size() >= kMaxBoxes) return;
  }
  if (std::holds_alternative<redact::ClearAll>(message)) {
    redact::redact_update(model, message, 1, 1);
    // Clearing also returns the blur strength, the time texts and the pending gesture to their
    // defaults.
    own = VideoRedactState{};
    return;
  }
  if (std::holds_alternative<redact::Undo>(message) || std::holds_alternative<redact::Redo>(message)) {
    step_strength_history(s, message);
    return;
  }
  const ImageSize size = editor_image_size(s);
  redact::redact_update(model, message, size.width, size.height);
  if (std::holds_alternative<redact::Press>(message) || std::holds_alternative<redact::Drag>(message)) {
    // Recorded after the model has changed, so the next Drag is compared with the boxes as this
    // one left them.
    own.pending_gesture = gesture_of(model);
  } else if (std::holds_alternative<redact::Release>(message)) {
    own.pending_gesture.reset();
  }
  video_redact_sync_time_texts(s);
}

EditorTask focus_to(EditorState& s, std::string id) {
  // The state keeps a copy before the id is moved into the task, so the recorded focus and the
  // widget's focus go to the same control.
  s.focused_id = id;
  return EditorTask::focus_widget(std::move(id));
}

// Asks which of the editor's text fields holds the keyboard focus; the
// answer comes back as KeyWithFocus with the key.
EditorTask focus_query(const EditorState& s, ui::WindowId window, const ui::Key& key, std::uint32_t modifiers) {
  std::vector<std::string> fields{crop_width_field_id(s), video_redact_time_field_id(s, true),
                                  video_redact_time_field_id(s, false)};
  auto operation = std::make_shared<ui::FocusedCandidateOperation<Message>>(
      std::move(fields), [key, modifiers](std::optional<std::string> field) -> Message {
        // The answer arrives later, so the key and its modifiers are carried by value.
        return msg::KeyWithFocus{std::move(field), key, modifiers};
      });
  return EditorTask::operate(std::move(operation), window);
}

EditorTask keys(EditorHost& host, ui::WindowId window, EditorState& s, const msg::KeyWithFocus& key) {
  const ui::Key& k = key.key;
  if (k.named == Named::Tab) {
    // Clicking into a field need not have updated focused_id, so the step starts from the field
    // that really has the focus.
    if (key.field) s.focused_id = key.field;
    return video_redact_focus_step(s, (key.modifiers & ui::kShift) != 0);
  }
  // Escape in a field steps back or closes as it does on the canvas.
  if (key.field && k.named != Named::Escape) return EditorTask::none();
  const bool down = k.named == Named::ArrowDown || k.named == Named::ArrowLeft;
  const bool up = k.named == Named::ArrowUp || k.named == Named::ArrowRight;
  if ((down || up) && s.video_redact) {
    // Up and Right add, Down and Left subtract: one unit of strength on the blur slider, one frame
    // on the frame slider.
    const double o = up ? 1 : -1;
    if (s.focused_id == "blur-strength") {
      // Sent through the editor's update, so the range and the undo rules of set_blur_strength
      // hold for keys as well.
      return editor_update(host, window, msg::VideoRedact{SetBlurStrength{s.video_redact->blur_strength + o}});
    }
    if (s.focused_id == "frame-slider") {
      return editor_update(host, window, video_redact_step(o * video_redact_frame_duration(s)));
    }
  }
  if (k.named == Named::Enter) {
    // Enter first tries the focused control. Without an action there, it goes on to the shortcuts
    // like other keys.
    if (auto action = video_redact_focused_action(s)) return editor_update(host, window, std::move(*action));
  }
  // An empty model lets the shortcuts be looked up even when the window has no redaction state.
  static const redact::RedactState kNoBoxes{};
  if (auto translated = redact::redact_key_shortcut(k, key.modifiers, s.redact ? s.redact->model : kNoBoxes)) {
    return editor_update(host, window, std::move(*translated));
  }
  return EditorTask::none();
}

Message redact_msg(RedactMessage m) { return msg::Redact{std::move(m)}; }
Message own_msg(VideoRedactMessage m) { return msg::VideoRedact{std::move(m)}; }

void add(std::vector<FocusRecord>& order, std::string id, std::optional<Message> action = std::nullopt) {
  std::shared_ptr<const Message> shared;
  // A record without an action can take the focus, but Enter has nothing to run for it.
  if (action) shared = std::make_shared<const Message>(std::move(*action));
  order.push_back(FocusRecord{std::move(id), std::move(shared)});
}

}  // namespace

// ---- the save check ----

ParamsOrText video_redact_check_boxes(const EditorState& s) {
  // The checks run from "not ready yet" to faults in single boxes, and the first that fails picks
  // the text. Later ones rely on the states tested here.
  if (!video_redact_media_known(s) || !s.redact || !s.video_redact || !s.preview || video_redact_frame_loading(s)) {
    return refuse(kWaitText);
  }
  const redact::RedactState& m = s.redact->model;
  // An unreadable colour text counts only with the solid style and while its field is open; with
  // blur it does not hold up the save.
  const bool bad_hex = m.style == RedactStyle::Solid && m.hex_text && !redact::parse_hex_color(*m.hex_text);
  // No boxes are accepted only when the model is set to clean, and then not while its scan runs.
  // An unfinished drag is refused as well.
  if ((m.regions.empty() && !m.clean) || (m.clean && m.scanning) || m.drag || bad_hex ||
      s.video_redact->pending_gesture) {
    return refuse(kDrawText);
  }
  if (m.regions.size() > kMaxBoxes) return refuse(kTooManyText);
  const ImageSize frame = editor_image_size(s);
  const double duration = video_redact_duration(s);
  const double shortest = video_redact_shortest_span(s);
  for (const RedactRegion& box : m.regions) {
    const auto& r = box.rect;
    // The sums are tested too, because two finite numbers can add up to infinity.
    const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
                        std::isfinite(r.x + r.width) && std::isfinite(r.y + r.height);
    // Touching the frame edge is allowed: in a 1920 px wide frame, x 1900 with width 20 passes and
    // width 21 is refused.
    if (box.stroke || !finite || r.x < 0 || r.y < 0 || r.width < 2 || r.height < 2 ||
        r.x + r.width > static_cast<double>(frame.width) || r.y + r.height > static_cast<double>(frame.height)) {
      return refuse(kBoxText);
    }
    // A box without a span covers the whole video and has no times to check. The slack lets a
    // one-frame span pass when rounding has made it slightly too short.
    if (const auto& span = box.time_range) {
      if (!std::isfinite(span->start) || span->start < 0 || !std::isfinite(span->end) || span->end > duration ||
          span->end - span->start + kEpsilon < shortest) {
        return refuse(kSpanText);
      }
    }
  }
  const double strength = s.video_redact->blur_strength;
  if (m.style == RedactStyle::Pixelate || !std::isfinite(strength) || strength < 0 || strength > 100) {
    return refuse(kStyleText);
  }
  core::ParamMap params;
  // All four parameters are written whatever the style, so the colour is present for blur and the
  // strength for solid.
  params.emplace("regions", core::ParamValue::of_regions(m.regions));
  params.emplace("mode", core::ParamValue::of_choice(std::string(redact::redact_style_word(m.style))));
  params.emplace("color", core::ParamValue::of_color(m.color));
  params.emplace("blur", core::ParamValue::of_float(strength));
  return params;
}

// ---- the time rules ----

std::optional<std::pair<double, double>> video_redact_snap_time(bool is_start, double t, double start, double end,
                                                                double duration, double frame) {
  // The negated test also turns away a NaN length. The frame length is a divisor below and must be
  // above zero.
  if (!std::isfinite(t) || !(duration > 0)) return std::nullopt;
  // Times go to the nearest frame: with 0.04 s frames 1.03 becomes 1.04. The exact end is kept,
  // since a length of 10.01 s would otherwise round to 10.00 and lose the tail.
  const double value = std::abs(t - duration) < kEpsilon
                           ? duration
                           : round_half_away(std::clamp(t, 0.0, duration) / frame) * frame;
  // One frame is the shortest span, or the whole video if it is shorter than a frame.
  const double shortest = std::isnan(duration) ? frame : std::min(frame, duration);
  if (is_start) {
    // The start stays at least one frame before the end and is rounded down, so rounding cannot
    // shorten the span. With the end at 10.01 and 0.04 s frames, the limit of 9.97 becomes 9.96.
    // The end is returned unchanged.
    const double limited = std::max(std::min(end - shortest, value), 0.0);
    return std::pair{std::max(0.0, frame * std::floor(limited / frame + kEpsilon)), end};
  }
  const double lowest = std::isnan(duration) ? start + frame : std::min(start + shortest, duration);
  // The end mirrors this and is rounded up: with the start at 2.00, asking for 1.00 gives 2.04. It
  // never passes the length of the video, which need not be a whole number of frames.
  double e = std::min(std::max(value, lowest), duration);
  if (e != duration) e = std::min(frame * std::ceil(e / frame - kEpsilon), duration);
  return std::pair{start, e};
}

void video_redact_set_box_time(EditorState& s, bool is_start, double t) {
  const RedactRegion* box = selected_box(s);
  if (!box) return;
  const double duration = video_redact_duration(s);
  // A box without a span counts as the full length, so setting the end to 3 s in a 10 s video
  // gives 0 to 3.
  const core::ParamTimeRange range = box->time_range.value_or(core::ParamTimeRange{0, duration});
  const auto snapped =
      video_redact_snap_time(is_start, t, range.start, range.end, duration, video_redact_frame_duration(s));
  if (!snapped) return;
  redact::video_redact_set_span(s.redact->model, core::ParamTimeRange{snapped->first, snapped->second});
}

void video_redact_sync_time_texts(EditorState& s) {
  if (!s.video_redact) return;
  const RedactRegion* box = selected_box(s);
  if (box && box->time_range) {
    s.video_redact->start_text = media_time_format(box->time_range->start);
    s.video_redact->end_text = media_time_format(box->time_range->end);
  } else {
    // No selection, or a box for the whole video, has no times to show.
    s.video_redact->start_text.clear();
    s.video_redact->end_text.clear();
  }
}

void video_redact_finish_edit(EditorState& s) {
  if (!s.video_redact || !s.redact) return;
  std::optional<VideoRedactGesture> gesture = std::move(s.video_redact->pending_gesture);
  // Moving from an optional leaves it engaged, so it is emptied explicitly.
  s.video_redact->pending_gesture.reset();
  if (!gesture) return;
  redact::RedactState& model = s.redact->model;
  if (!model.drag) return;
  // The boxes must still be as the last Press or Drag left them; otherwise the drag is dropped
  // instead of being recorded over another change.
  if (*gesture == gesture_of(model)) {
    // The edit stays, as the undo step the gesture would have recorded.
    redact::redact_finish_drag(model);
    ++model.revision;
  } else {
    redact::redact_take_drag(model, false);
  }
}

// ---- the update ----

std::optional<EditorTask> video_redact_update(EditorHost& host, ui::WindowId window, const Message& m) {
  const auto it = host.editors.find(window);
  // An empty result says the message is not handled here, unlike an empty task, which says it was
  // handled with nothing to run.
  if (it == host.editors.end() || !it->second.video_redact) return std::nullopt;
  EditorState& s = it->second;
  if (const auto* key = as<msg::KeyPressed>(m)) return focus_query(s, window, key->key, key->modifiers);
  if (const auto* key = as<msg::KeyWithFocus>(m)) return keys(host, window, s, *key);
  const auto* own = as<msg::VideoRedact>(m);
  const auto* redact = as<msg::Redact>(m);
  const bool reset = as<msg::Reset>(m) != nullptr;
  if (!own && !redact && !reset) return std::nullopt;
  // The message is consumed while the window is not ready, so it changes nothing.
  if (!ready(s)) return EditorTask::none();
  EditorTask task = EditorTask::none();
  if (own) {
    apply_own(s, own->message);
  } else if (redact) {
    apply_redact(s, redact->message);
    // Pressing on the canvas moves the focus there, which takes the arrow keys off the sliders.
    if (std::holds_alternative<redact::Press>(redact->message)) task.append(focus_to(s, "redact-canvas"));
  } else if (!video_redact_frame_loading(s)) {
    video_redact_finish_edit(s);
    redact::redact_reset(s.redact->model);
    *s.video_redact = VideoRedactState{};
  }
  // Asked for after each of these messages, once the model has its final state.
  task.append(redact::redact_start_preview(s, window));
  return task;
}

// Seeking names an absolute time, stepping a signed distance from the current one.
Message video_redact_seek(double time) { return video_frame_message({SeekFrame{time}}); }
Message video_redact_step(double delta) { return video_frame_message({StepFrame{delta}}); }

// ---- keyboard focus ----

std::string video_redact_time_field_id(const EditorState& s, bool is_start) {
  // The serial is part of the id, so a new serial makes it a different field. Serial 7 gives
  // "video-time-7-true" for the start.
  return fmt::format("video-time-{}-{}", s.widget_serial, is_start ? "true" : "false");
}

// Built from the state on each call, so controls that are closed just now drop out of the Tab
// order. The canvas is always in it, which video_redact_focus_step relies on.
std::vector<FocusRecord> video_redact_focus_order(const EditorState& s) {
  std::vector<FocusRecord> order;
  add(order, "redact-canvas");
  const bool known = video_redact_media_known(s);
  const double frame = video_redact_frame_duration(s);
  if (!s.saving && known && s.redact) {
    add(order, "frame-slider");
    add(order, "frame-previous", video_redact_step(-frame));
    add(order, "frame-next", video_redact_step(frame));
  }
  const bool open = !s.saving && known && s.redact && s.video_redact && s.preview && !video_redact_frame_loading(s);
  if (open) {
    const RedactRegion* box = selected_box(s);
    if (box) {
      const bool has_span = box->time_range.has_value();
      // The action toggles: a box with a span asks for the whole video, a box without one asks for
      // a span.
      add(order, "whole", own_msg(SetBoxWholeVideo{has_span}));
      if (has_span) {
        add(order, video_redact_time_field_id(s, true));
        add(order, "start-here", own_msg(BoxTimeHere{true}));
        add(order, video_redact_time_field_id(s, false));
        add(order, "end-here", own_msg(BoxTimeHere{false}));
      }
    }
    const redact::RedactState& m = s.redact->model;
    add(order, "solid", redact_msg(redact::SetStyle{RedactStyle::Solid}));
    add(order, "blur", redact_msg(redact::SetStyle{RedactStyle::Blur}));
    if (m.style == RedactStyle::Solid) {
      add(order, "black", redact_msg(redact::SetColor{core::kParamBlack}));
      add(order, "white", redact_msg(redact::SetColor{core::kParamWhite}));
      add(order, "custom", redact_msg(redact::EditHex{}));
      if (m.hex_text) add(order, crop_width_field_id(s));
    }
    if (m.style == RedactStyle::Blur) add(order, "blur-strength");
    if (!m.regions.empty()) add(order, "clear", redact_msg(redact::ClearAll{}));
    add(order, "reset", Message(msg::Reset{}));
    // Save can be reached by Tab, and so by Enter, only while the full save check passes.
    if (video_redact_check_boxes(s)) add(order, "save", Message(msg::Save{}));
    add(order, "zoom-out", Message(msg::ZoomBy{0.8}));
    add(order, "fit", Message(msg::ResetView{}));
    add(order, "zoom-in", Message(msg::ZoomBy{1.25}));
  }
  if (!s.preview && s.status_text) add(order, "close", Message(msg::Close{}));
  return order;
}

EditorTask video_redact_focus_step(EditorState& s, bool backwards) {
  const std::vector<FocusRecord> order = video_redact_focus_order(s);
  const std::size_t n = order.size();
  const auto i = s.focused_id ? editor_find_record(order, *s.focused_id) : std::nullopt;
  // Wraps at both ends: of five records, backwards from 0 gives (0 + 5 − 1) % 5 = 4. Adding n
  // first keeps the unsigned index from going below zero. An unknown focus starts at the first
  // record, or at the last when going backwards.
  const std::size_t next = i ? (backwards ? (*i + n - 1) % n : (*i + 1) % n) : (backwards ? n - 1 : 0);
  return focus_to(s, order[next].id);
}

std::optional<Message> video_redact_focused_action(const EditorState& s) {
  if (!s.focused_id) return std::nullopt;
  const std::vector<FocusRecord> order = video_redact_focus_order(s);
  const auto i = editor_find_record(order, *s.focused_id);
  if (!i || !order[*i].action) return std::nullopt;
  // Returned as a copy, because the list that holds the action ends with this call.
  return *order[*i].action;
}

EditorTask video_redact_frame_shown(EditorState& s, ui::WindowId window) {
  if (!s.redact) return EditorTask::none();
  // The canvas draws the new frame; the preview follows it.
  s.redact->source_image = s.frame_image;
  // The boxes are the same but the pixels are not, so the revision is raised and the preview
  // rendered from the old frame is dropped before a new one is started.
  ++s.redact->model.revision;
  s.redact->model.rendered_preview.reset();
  return redact::redact_start_preview(s, window);
}

void video_redact_plug_seams(EditorSeams& seams) {
  seams.video_redact_update = video_redact_update;
  seams.video_redact_finish_edit = video_redact_finish_edit;
  seams.video_redact_frame_shown = video_redact_frame_shown;
  // A new input starts the editor's own state over too.
  seams.reset_tool_states = [previous = seams.reset_tool_states](EditorState& s) {
    // The reset installed earlier is captured and runs first, so plugging in here adds to it.
    // Plugging in twice would chain this step twice.
    if (previous) previous(s);
    // The state is replaced, not removed: video_redact_update takes a window only while it is set.
    if (s.video_redact) *s.video_redact = VideoRedactState{};
  };
  seams.video_redact_check_boxes = video_redact_check_boxes;
  seams.video_redact_view = video_redact_view_element;
}

}  // namespace quorvanta::desktop::editor::video_redact
