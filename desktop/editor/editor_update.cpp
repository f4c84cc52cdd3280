/*
 * Takes a message for an editor window to the code that handles it. Router offers it in a fixed
 * order: recipe editor, colours editor, discard question, batch filter, tool sub-states, shared
 * keys, and last the host's own table. A step that declines answers nullopt and the next one gets
 * its turn. Keys usually travel twice: KeyPressed asks which field has the focus, and the answer
 * returns as KeyWithFocus. Saves run as tasks whose results carry the source generation, so an
 * answer for an earlier input cannot change the state of the current one.
 */
#include "desktop/editor/editor_update.h"

#include <fmt/format.h>

#include "desktop/background/background_task.h"
#include "desktop/editor/annotate/annotate.h"
#include "desktop/editor/editor_input_change.h"
#include "desktop/editor/editor_naming.h"
#include "desktop/editor/editor_readiness.h"
#include "desktop/editor/editor_view.h"
#include "desktop/editor/media/media_source.h"
#include "desktop/editor/timeline/trim_update.h"
#include "desktop/editor/video_crop/video_crop.h"
#include "desktop/editor/media/video_frames.h"
#include "desktop/jobs/editor_save_task.h"
#include "desktop/jobs/failure_text.h"
#include "desktop/jobs/preview_failure.h"
#include "desktop/ui/operations.h"

namespace quorvanta::desktop::editor {
namespace {

using Named = ui::Key::Named;
constexpr std::string_view kPositiveSize = "Enter a positive Width and Height";

template <class T>
const T* as(const Message& m) {
  return std::get_if<T>(&m.value);
}

bool shift(std::uint32_t m) { return (m & ui::kShift) != 0; }
bool control(std::uint32_t m) { return (m & ui::kCtrl) != 0; }

// Records the focus as well as asking for it. The Tab and Enter handling reads focused_id, so
// moving the widget focus alone would leave it at the old place.
EditorTask focus(EditorState& state, std::string id) {
  state.focused_id = id;
  return EditorTask::focus_widget(std::move(id));
}

// Asks which of the text fields holds the focus; the answer comes back as
// KeyWithFocus with the key as it was pressed.
EditorTask focus_query(ui::WindowId window, std::vector<std::string> fields, const ui::Key& key,
                       std::uint32_t modifiers) {
  auto operation = std::make_shared<ui::FocusedCandidateOperation<Message>>(
      std::move(fields), [key, modifiers](std::optional<std::string> field) -> Message {
        return msg::KeyWithFocus{std::move(field), key, modifiers};
      });
  return EditorTask::operate(std::move(operation), window);
}

// Control with "+" or "=", "-" and "0": the zoom keys.
std::optional<Message> zoom_key(const ui::Key& key, std::uint32_t modifiers) {
  // Needs one byte of text and no named key. As 1.25 × 0.8 = 1, zooming in and then out multiplies
  // back to the same scale.
  if (!control(modifiers) || key.named != Named::None || key.text.size() != 1) return std::nullopt;
  switch (key.text[0]) {
    case '+': case '=': return Message(msg::ZoomBy{1.25});
    case '-': return Message(msg::ZoomBy{0.8});
    case '0': return Message(msg::ResetView{});
    default: return std::nullopt;
  }
}

bool is_arrow(const ui::Key& key) {
  return key.named == Named::ArrowLeft || key.named == Named::ArrowRight || key.named == Named::ArrowUp ||
         key.named == Named::ArrowDown;
}

std::string_view canvas_id(const EditorState& state) {
  if (state.colors) return "colors-canvas";
  if (state.backdrop) return "backdrop-canvas";
  if (state.annotate) return "annotate-canvas";
  if (state.redact) return "redact-canvas";
  return "crop-canvas";
}

// Reads the size from the state, so a new preview must be stored before the call. The texts are
// refreshed after the rectangle because they are derived from it.
void refresh_whole_image(EditorState& state) {
  const ImageSize size = editor_image_size(state);
  state.aspect_preset = 0;
  state.crop_rect = CropRect{0, 0, static_cast<double>(size.width), static_cast<double>(size.height)};
  crop_clamp_to_image(state);
  state.status_text.reset();
}

// The clean-for-sharing variant of the image redaction editor.
bool cleans_for_sharing(const EditorState& s) { return s.redact && s.redact->clean_for_sharing && !s.video_redact; }

// Made for a single message. It keeps no pointer to the state, because a step may close the window
// and erase its entry from the map.
class Router {
 public:
  Router(EditorHost& host, ui::WindowId window) : host_(host), window_(window) {}

  // The order matters: a window can hold two sub-states at once, bleep with trim or video
  // redaction with redact, and the more special one must see the message first. A step that
  // returns a task ends the routing.
  EditorTask route(Message m) {
    // Save jobs go to the job list whether or not the window is still open.
    if (const auto* recipe = as<msg::Recipe>(m)) {
      for (const jobs::PlanSubmitted& submitted : recipe->submitted) track(submitted);
    }
    EditorState* state = find();
    // A recipe window is handled entirely by its seam, Close and keys included; what the seam
    // declines is dropped and not passed to the shared steps.
    if (state && state->recipe) {
      if (auto task = offer(host_.seams.recipe_update, m)) return std::move(*task);
      return EditorTask::none();
    }
    // Tracked before the check for an open window and before the generation check in
    // save_submitted, so submitted jobs are still reported when the answer is stale or its window
    // is gone.
    if (const auto* saved = as<msg::SaveSubmitted>(m); saved && saved->result) track(*saved->result);
    if (const auto* palette = as<msg::PaletteSaveSubmitted>(m); palette && palette->jobs) track(*palette->jobs);
    if (auto task = offer(host_.seams.colors_update, m)) return std::move(*task);
    // Looked up again because the seam was given the host and may have changed the map, which
    // could leave the earlier pointer dangling.
    state = find();
    if (!state) return EditorTask::none();
    EditorState& s = *state;
    // Placed ahead of the tools so that keys pressed while the question shows cannot edit the
    // picture behind it.
    if (auto task = discard_question(s, m)) return std::move(*task);
    if (s.save_all_remaining) {
      auto filtered = batch_filter(m);
      if (!filtered) return EditorTask::none();
      // An Escape that became a Close is routed from the start, so the discard question above sees
      // it. Other accepted messages continue unchanged as m.
      if (as<msg::Close>(*filtered) && !as<msg::Close>(m)) return again(std::move(*filtered));
    }
    if (s.backdrop) {
      if (auto task = offer(host_.seams.backdrop_update, m)) return std::move(*task);
      if (auto task = backdrop_keys(s, m)) return std::move(*task);
    }
    if (s.metadata) {
      if (auto task = offer(host_.seams.metadata_update, m)) return std::move(*task);
    }
    if (as<msg::CropFrame>(m)) {
      if (auto task = offer(host_.seams.crop_frame_tasks, m)) return std::move(*task);
      return EditorTask::none();
    }
    if (s.video_redact) {
      if (auto task = offer(host_.seams.video_redact_update, m)) return std::move(*task);
    }
    // An answer from this seam only marks the message as taken. After a rectangle change the focus
    // goes to the canvas, so that following arrow keys move the frame and not the text cursor of a
    // field.
    if (auto task = offer(host_.seams.crop_update, m)) {
      if (as<msg::CropRectChanged>(m)) return focus(s, "crop-canvas");
      return EditorTask::none();
    }
    // Runs ahead of the trim step and leaves to it what it does not take, such as Escape.
    if (s.bleep) {
      if (auto task = bleep_step(s, m)) return std::move(*task);
    }
    if (s.trim) {
      if (auto task = trim_step(s, m)) return std::move(*task);
    }
    if (s.vectorize) {
      if (auto task = vectorize_step(s, m)) return std::move(*task);
    }
    if (s.annotate) {
      if (auto task = annotate_step(s, m)) return std::move(*task);
    }
    if (s.redact) {
      if (auto task = redact_step(s, m)) return std::move(*task);
    }
    if (auto task = generic_keys(s, m)) return std::move(*task);
    if (s.vectorize && host_.seams.vectorize_after_host) {
      // m is copied here and not moved, because the seam gets the same message afterwards. The
      // host step may have erased the state, so s must not be used past this line.
      EditorTask task = finish(s, m);
      if (auto after = offer(host_.seams.vectorize_after_host, m)) task.append(std::move(*after));
      return task;
    }
    return finish(s, std::move(m));
  }

 private:
  // The last two steps: the crop editor, then the host's own table.
  EditorTask finish(EditorState& s, Message m) {
    // A close asks first when the editor holds changes.
    if (auto task = discard_question(s, m)) return std::move(*task);
    // redact_step brings its translated keys straight here, past the offers in route, so the crop
    // editor is asked before the table.
    if (offer(host_.seams.crop_update, m)) return EditorTask::none();
    return host_table(s, std::move(m));
  }

  EditorState* find() {
    const auto it = host_.editors.find(window_);
    return it == host_.editors.end() ? nullptr : &it->second;
  }

  void track(const jobs::PlanSubmitted& submitted) {
    if (!host_.track_jobs) return;
    const EditorState* state = find();
    host_.track_jobs(submitted, state ? state->origin : std::nullopt);
  }

  // nullopt means either that the seam is not set or that it declined; callers treat both as not
  // handled.
  std::optional<EditorTask> offer(const EditorOffer& update, const Message& m) {
    if (!update) return std::nullopt;
    return update(host_, window_, m);
  }

  // Routes a follow-up message to its end before returning. It can erase the editor, as Close
  // does, so callers return without touching the state again.
  EditorTask again(Message m) { return editor_update(host_, window_, std::move(m)); }

  // "Discard changes?": a close of an editor that holds changes asks first,
  // with the focus on Cancel (the safe answer). While the question shows,
  // Tab and the arrow keys move the focus between Cancel and Discard, Enter
  // and Space press the focused one (a focused button takes them itself;
  // these come when the focus is elsewhere in the window), Escape keeps
  // editing, other keys do nothing, and Discard closes.
  std::optional<EditorTask> discard_question(EditorState& s, const Message& m) {
    const auto* close = as<msg::Close>(m);
    if (close && close->answer == msg::CloseAnswer::KeepEditing) {
      s.discard_question = false;
      return EditorTask::none();
    }
    if (s.discard_question) {
      const ui::Key* key = nullptr;
      if (const auto* k = as<msg::KeyPressed>(m)) key = &k->key;
      if (const auto* k = as<msg::KeyWithFocus>(m)) key = &k->key;
      if (key) {
        switch (key->named) {
          case Named::Tab:
          case Named::ArrowLeft:
          case Named::ArrowRight:
          case Named::ArrowUp:
          case Named::ArrowDown:
            // With two buttons, each of these keys is the same toggle, whatever its direction.
            s.discard_focused = !s.discard_focused;
            return EditorTask::focus_widget(std::string(s.discard_focused ? kDiscardConfirmId : kDiscardCancelId));
          case Named::Enter:
          case Named::Space:
            // Comes back to this method as a Close with the answer Discard, which clears the
            // question and passes on to the later steps.
            if (s.discard_focused) return again(msg::Close{msg::CloseAnswer::Discard});
            s.discard_question = false;
            return EditorTask::none();
          case Named::Escape: s.discard_question = false; return EditorTask::none();
          default: return EditorTask::none();
        }
      }
      // A second close request neither restarts the question nor closes the window.
      if (close && close->answer == msg::CloseAnswer::Ask) return EditorTask::none();
      if (close) s.discard_question = false;
      // Messages that are neither keys nor closes still pass, so loads and renders can arrive
      // behind the question.
      return std::nullopt;
    }
    if (close && close->answer == msg::CloseAnswer::Ask && editor_holds_changes(s)) {
      s.discard_question = true;
      s.discard_focused = false;
      // focus_widget is used and not focus, so focused_id keeps the place the user was at before
      // the question.
      return EditorTask::focus_widget(std::string(kDiscardCancelId));
    }
    return std::nullopt;
  }

  // While the redaction batch runs: only Escape of the keys (it closes), and
  // none of the messages that would change the settings carried over.
  std::optional<Message> batch_filter(const Message& m) {
    // Save and NextInput are not in this list because the batch drives itself with them; stopping
    // them would halt it.
    if (as<msg::Redact>(m) || as<msg::OutputFormatChosen>(m) || as<msg::FieldSubmitted>(m) || as<msg::Reset>(m) ||
        as<msg::SaveAllRemaining>(m)) {
      return std::nullopt;
    }
    const ui::Key* key = nullptr;
    if (const auto* k = as<msg::KeyPressed>(m)) key = &k->key;
    if (const auto* k = as<msg::KeyWithFocus>(m)) key = &k->key;
    if (key) {
      if (key->named == Named::Escape) return Message(msg::Close{});
      return std::nullopt;
    }
    return m;
  }

  // Whether the keys go to the timeline: it has the focus, or nothing has
  // (a focused button answers Enter itself).
  static bool timeline_has_keys(const EditorState& s) {
    return !s.focused_id || *s.focused_id == kTrimTimelineId;
  }

  std::vector<std::string> size_fields(const EditorState& s) { return {crop_width_field_id(s), crop_height_field_id(s)}; }

  std::optional<EditorTask> bleep_step(EditorState& s, const Message& m) {
    if (const auto* key = as<msg::KeyPressed>(m)) {
      if (key->key.named == Named::Escape) return std::nullopt;  // the timeline closes
      return focus_query(window_, size_fields(s), key->key, key->modifiers);
    }
    const auto* key = as<msg::KeyWithFocus>(m);
    if (!as<msg::Bleep>(m) && !key && !as<msg::Reset>(m)) return std::nullopt;
    // A status text in a timeline window marks a failed load, so there is nothing to edit. During
    // a save the passages stay as they were submitted.
    if (s.saving || s.status_text) return EditorTask::none();
    if (as<msg::Reset>(m)) return again(msg::Bleep{bleep::ClearBleeps{}});
    if (key && (key->field || !s.trim)) return EditorTask::none();
    // Enter on the timeline saves, as Save does.
    if (key && key->key.named == Named::Enter && timeline_has_keys(s)) return again(msg::Save{});
    if (as<msg::Bleep>(m) && !s.trim) return EditorTask::none();
    if (auto task = offer(host_.seams.bleep_update, m)) {
      // Every change but typing in Start or End takes the focus off the fields.
      const auto* sent = as<msg::Bleep>(m);
      if (sent && !std::holds_alternative<bleep::BleepTimeText>(sent->message) &&
          !std::holds_alternative<bleep::BleepTimeSubmit>(sent->message)) {
        task->append(focus(s, "trim-timeline"));
      }
      return task;
    }
    // Answers even when the seam did not, so bleep messages and keys do not go on to the trim
    // step.
    return EditorTask::none();
  }

  // The add-background editor's keys: its colour field is the one text
  // field, and Tab moves between the colour field and the controls.
  std::optional<EditorTask> backdrop_keys(EditorState& s, const Message& m) {
    if (const auto* key = as<msg::KeyPressed>(m)) return focus_query(window_, {"backdrop-color"}, key->key, key->modifiers);
    const auto* key = as<msg::KeyWithFocus>(m);
    if (!key) return std::nullopt;
    if (key->key.named == Named::Tab) {
      const std::string target = s.focused_id.value_or("backdrop-canvas");
      return focus(s, target == "backdrop-color" ? target : std::string("backdrop-controls"));
    }
    if (key->key.named == Named::Escape) return again(msg::Close{});
    // Swallows the remaining keys. Further down, the shared key step would read arrows as moves of
    // the crop frame and Enter as a save.
    return EditorTask::none();
  }

  // The trim window's keys: a key pressed in the Start or End field stays
  // the field's; the others go through the timeline's map.
  std::optional<EditorTask> trim_step(EditorState& s, const Message& m) {
    if (const auto* key = as<msg::KeyPressed>(m)) {
      // Escape does not wait for the focus answer, so it asks to close from inside a field as
      // well.
      if (key->key.named == Named::Escape) return again(msg::Close{});
      return focus_query(window_, size_fields(s), key->key, key->modifiers);
    }
    if (const auto* key = as<msg::KeyWithFocus>(m)) {
      if (key->key.named == Named::Escape) return again(msg::Close{});
      // Tab is left to the shared key step, which walks the focus order.
      if (key->key.named == Named::Tab) return std::nullopt;
      if (key->field) return EditorTask::none();
      // Enter on the timeline saves, as Save does.
      if (key->key.named == Named::Enter && timeline_has_keys(s)) return again(msg::Save{});
      // Keys the timeline's map does not know end here and do not reach the crop handling of
      // arrows.
      auto translated = timeline_key_message(*s.trim, key->key, key->modifiers);
      if (!translated) return EditorTask::none();
      return again(msg::Trim{std::move(*translated)});
    }
    if (as<msg::Reset>(m)) return again(msg::Trim{timeline::ResetRange{}});
    if (as<msg::Trim>(m)) {
      if (auto task = offer(host_.seams.trim_update, m)) return task;
      return EditorTask::none();
    }
    return std::nullopt;
  }

  std::optional<EditorTask> vectorize_step(EditorState& s, const Message& m) {
    // The editor takes what it handles itself first.
    if (auto task = offer(host_.seams.vectorize_update, m)) return task;
    if (as<msg::Reset>(m)) {
      if (s.saving) return EditorTask::none();
      // Reset here means the "auto" preset, sent through the editor's own message, so the crop
      // rectangle is not involved.
      return again(msg::Vectorize{vectorize::SelectPreset{"auto"}});
    }
    if (as<msg::Vectorize>(m) || as<msg::KeyPressed>(m)) {
      // Until the vectorize editor takes its keys, Escape still closes.
      if (const auto* key = as<msg::KeyPressed>(m); key && key->key.named == Named::Escape) return again(msg::Close{});
      return EditorTask::none();
    }
    return std::nullopt;
  }

  std::optional<EditorTask> annotate_step(EditorState& s, const Message& m) {
    if (const auto* key = as<msg::KeyPressed>(m)) {
      return focus_query(window_, {"annotate-text", "annotate-color"}, key->key, key->modifiers);
    }
    if (const auto* rendered = as<msg::AnnotatePreviewRendered>(m)) {
      // A render made for an input that has since been replaced would show the wrong drawing.
      if (rendered->generation != s.source_generation) return EditorTask::none();
      return annotate_preview_arrived(s, *rendered, host_);
    }
    if (as<msg::Reset>(m)) {
      if (s.saving) return EditorTask::none();
      return again(msg::Annotate{AnnotateMessage{annotate_msg::Reset{}}});
    }
    if (as<msg::Annotate>(m)) {
      // A change during a save would not be part of the request, whose parameters were taken when
      // the save began.
      if (!s.preview || s.saving) return EditorTask::none();
      if (auto task = offer(host_.seams.annotate_update, m)) return task;
      return EditorTask::none();
    }
    if (as<msg::KeyWithFocus>(m) || as<msg::FieldSubmitted>(m) || as<msg::Save>(m)) {
      // The annotation editor has first call on these; a Save or key it declines falls through to
      // the shared handling, except Tab, which only renews the current focus.
      if (auto task = offer(host_.seams.annotate_update, m)) return task;
      if (const auto* key = as<msg::KeyWithFocus>(m); key && key->key.named == Named::Tab) {
        return EditorTask::focus_widget(s.focused_id.value_or("annotate-canvas"));
      }
    }
    return std::nullopt;
  }

  std::optional<EditorTask> redact_step(EditorState& s, const Message& m) {
    if (const auto* key = as<msg::KeyPressed>(m)) {
      return focus_query(window_, {crop_width_field_id(s)}, key->key, key->modifiers);
    }
    if (as<msg::SaveAllRemaining>(m)) return host_table(s, m);
    const auto* key = as<msg::KeyWithFocus>(m);
    if (!key) return std::nullopt;
    const ui::Key& k = key->key;
    if (k.named == Named::Tab) {
      // A focused text field is recorded first, so the focus step starts from it and not from an
      // older id.
      if (key->field) s.focused_id = crop_width_field_id(s);
      if (host_.seams.redact_focus_step) return host_.seams.redact_focus_step(s, shift(key->modifiers));
      return EditorTask::none();
    }
    if (k.named == Named::Enter && !key->field && host_.seams.redact_focused_action) {
      if (auto action = host_.seams.redact_focused_action(s)) return again(std::move(*action));
    }
    // Typing in the field must not trigger tool shortcuts; Escape is let through so that it can
    // still be translated below.
    if (key->field && k.named != Named::Escape) return EditorTask::none();
    if (s.focused_id == "brush-size" && is_arrow(k)) {
      // A stored size of 0 stands for the default. The step is 1, so 24 becomes 25 with Right or
      // Up and 23 with Left or Down.
      const double current = s.redact->model.brush_size == 0 ? redact::kDefaultBrushSize : s.redact->model.brush_size;
      const bool up = k.named == Named::ArrowRight || k.named == Named::ArrowUp;
      return again(msg::Redact{redact::SetBrushSize{up ? current + 1 : current - 1}});
    }
    std::optional<Message> translated;
    if (host_.seams.redact_key_message) {
      translated = host_.seams.redact_key_message(k, key->modifiers, s.redact->model);
    } else if (k.named == Named::Escape) {
      translated = Message(msg::Close{});
    }
    if (!translated) return EditorTask::none();
    // Goes to finish and not to again: the translated message skips the tool steps it has already
    // passed, while a Close still meets the discard question.
    return finish(s, std::move(*translated));
  }

  std::optional<EditorTask> generic_keys(EditorState& s, const Message& m) {
    if (const auto* key = as<msg::KeyPressed>(m)) {
      if (key->key.named == Named::Escape) return again(msg::Close{});
      // Control combinations are settled before the focus is asked, so the zoom keys do not depend
      // on which field is focused; unknown ones end here.
      if (control(key->modifiers) && key->key.named == Named::None && key->key.text.size() == 1) {
        if (auto zoom = zoom_key(key->key, key->modifiers)) return again(std::move(*zoom));
        return EditorTask::none();
      }
      return focus_query(window_, size_fields(s), key->key, key->modifiers);
    }
    const auto* key = as<msg::KeyWithFocus>(m);
    if (!key) return std::nullopt;
    // A field the user clicked into may not be recorded yet; taking it over lets Tab continue from
    // there.
    if (key->field) s.focused_id = key->field;
    switch (key->key.named) {
      case Named::Enter: {
        // Enter runs the focused control's action if it has one. A control without an action, or
        // an id that is not in the order, saves instead.
        if (s.focused_id) {
          const auto order = editor_crop_focus_order(s, host_.seams);
          if (const auto i = editor_find_record(order, *s.focused_id); i && order[*i].action) {
            return again(*order[*i].action);
          }
        }
        return again(msg::Save{});
      }
      case Named::Tab: {
        const auto order = editor_crop_focus_order(s, host_.seams);
        const std::size_t n = order.size();
        if (n == 0) return EditorTask::none();
        const auto i = s.focused_id ? editor_find_record(order, *s.focused_id) : std::nullopt;
        const bool back = shift(key->modifiers);
        // Adding n before subtracting keeps the unsigned index from wrapping. With three entries,
        // Tab from 2 gives 0 and Shift+Tab from 0 gives (0 + 3 - 1) % 3 = 2. With no known focus,
        // Tab starts at the first entry and Shift+Tab at the last.
        const std::size_t next = i ? (back ? (*i + n - 1) % n : (*i + 1) % n) : (back ? n - 1 : 0);
        return focus(s, order[next].id);
      }
      case Named::Escape: return again(msg::Close{});
      default: break;
    }
    if (is_arrow(key->key)) {
      if (key->field || !s.preview) return EditorTask::none();
      const double step = shift(key->modifiers) ? 10 : 1;
      double dx = 0, dy = 0;
      if (key->key.named == Named::ArrowLeft) dx = -step;
      if (key->key.named == Named::ArrowRight) dx = step;
      if (key->key.named == Named::ArrowUp) dy = -step;
      if (key->key.named == Named::ArrowDown) dy = step;
      const ImageSize size = editor_image_size(s);
      // Sent as a message so that a key move gets the same clamping, text refresh and focus as
      // other rectangle changes.
      return again(msg::CropRectChanged{crop_rect_offset(s.crop_rect, dx, dy, size.width, size.height)});
    }
    // The annotation editor asks for the focus with each key, so its Control combinations come in
    // as KeyWithFocus and are read here.
    if (auto zoom = zoom_key(key->key, key->modifiers)) return again(std::move(*zoom));
    return EditorTask::none();
  }

  EditorTask size_edited(EditorState& s, const std::string& text, bool width) {
    s.focused_id = width ? crop_width_field_id(s) : crop_height_field_id(s);
    const auto n = parse_positive_whole(text);
    // Text that is not a positive whole number stays in the field for the user to finish. The
    // rectangle keeps its last good size, and an image crop is refused until the text parses.
    if (!n) {
      (width ? s.width_text : s.height_text) = text;
      s.status_text = std::string(kPositiveSize);
      return EditorTask::none();
    }
    const ImageSize size = editor_image_size(s);
    const auto ratio = aspect_preset_ratio(s.aspect_preset, size);
    double w = s.crop_rect.width, h = s.crop_rect.height;
    if (width) {
      w = *n;
      // The ratio is width over height: at 16:9 a typed width of 1600 asks for a height of 900.
      if (ratio) h = *n / *ratio;
    } else {
      h = *n;
      if (ratio) w = *n * *ratio;
    }
    s.crop_rect = crop_rect_constrain(s.crop_rect, ratio.has_value(), size.width, size.height, w, h, ratio.value_or(1));
    crop_clamp_to_image(s);
    const std::string& refreshed = width ? s.width_text : s.height_text;
    // The constraint can give back another size than was typed, for example 4000 for 5000, and
    // then the user is told. The sentence must be built before the typed text is put back below,
    // since it quotes the refreshed fields.
    if (refreshed != text) {
      s.status_text = fmt::format("Frame limited to {} × {} px by source bounds or the aspect ratio.", s.width_text,
                                  s.height_text);
    } else {
      s.status_text.reset();
    }
    (width ? s.width_text : s.height_text) = text;
    return EditorTask::none();
  }

  EditorTask preview_loaded(EditorState& s, const msg::PreviewLoaded& m) {
    if (m.generation != s.source_generation || !m.result.value) return EditorTask::none();
    const PreviewLoadResult& result = *m.result.value;
    if (!result) {
      std::string text = jobs::preview_error_text(result.error());
      // Ends the batch, which also lifts batch_filter so that keys and settings work again.
      s.save_all_remaining = false;
      s.status_text = std::move(text);
      return EditorTask::none();
    }
    const jobs::EditorPreview& loaded = *result;
    LoadedSource source;
    source.record = loaded.record;
    source.picture = std::make_shared<const core::PreviewImage>(loaded.picture);
    source.format = loaded.record.format ? std::string(loaded.record.format->as_str()) : std::string();
    // The picture may be a reduced copy. A 6000 × 4000 photo shown as 1500 × 1000 is still cropped
    // in source pixels. If either source side is unknown, the picture's own size is used for both.
    const bool known_source = loaded.picture.source_width > 0 && loaded.picture.source_height > 0;
    source.width = std::max(known_source ? loaded.picture.source_width : loaded.picture.width, 1u);
    source.height = std::max(known_source ? loaded.picture.source_height : loaded.picture.height, 1u);
    source.source_path = loaded.source_path;
    s.preview = std::move(source);
    refresh_whole_image(s);
    EditorTask task = output_suffix(s, window_);
    // The redaction editor starts its scan and preview on a new picture.
    if (s.redact) {
      if (auto redact = offer(host_.seams.redact_update, Message(m))) task.append(std::move(*redact));
    }
    return task;
  }

  EditorTask save(EditorState& s) {
    if (s.saving) return EditorTask::none();
    // Timeline windows can save without a preview; their media is checked in check_ready_to_save.
    if (!s.preview && !s.trim) return EditorTask::none();
    // Decided first, because the lines below cancel a running scan and frame work, which a refused
    // save should leave running.
    SaveReadiness ready = check_ready_to_save(s, host_.seams);
    if (!ready) {
      if (s.bleep) {
        // The bleep window gets the refusal as its own hint, because a status text would make
        // bleep_step ignore further edits.
        s.bleep->save_hint = std::move(ready.error());
      } else if (!s.trim) {
        // The trim window reads a status text as a failed load and stops
        // editing; a refused save leaves it as it is, its Save button
        // already disabled until the range cuts something.
        s.status_text = std::move(ready.error());
      }
      return EditorTask::none();
    }
    if (!s.trim) crop_clamp_to_image(s);
    if (s.trim) {
      timeline_refresh_texts(*s.trim);
      core::request_cancel(s.trim->frame_cancel_flag);
    }
    // A running scan is abandoned with a fresh flag, so a scan after a failed
    // save is not handed the cancelled one.
    if (s.redact && s.redact->model.scanning) redact::redact_cancel_scan(s.redact->model);
    if (s.video_crop) core::request_cancel(s.video_crop->cancel);
    s.saving = true;
    s.status_text.reset();
    s.save_job.clear();
    // Makes OutputNameChecked answers for earlier requests stale, since the table compares this
    // number.
    ++s.save_request_count;
    jobs::EditorSaveRequest request{ready->input, std::string(ready->operation), std::move(ready->params),
                                    jobs::PlanRequest{ready->output_folder, ready->limits, ready->collision_style}};
    const std::uint64_t generation = s.source_generation;
    // A batch save shares the window's flag; a single save gets a default-constructed one that is
    // not tied to the window.
    const core::CancelFlag cancel = s.save_all_remaining ? s.cancel_flag : core::CancelFlag{};
    // The handles are copied and the lambdas capture by value, because this Router is gone by the
    // time the task answers.
    auto registry = host_.inputs;
    auto runtime = host_.runtime;
    auto engines = host_.engines;
    return background::run_background_task<jobs::PlanSubmitted, Message>(
        "editor save",
        [=]() -> background::TaskResult<jobs::PlanSubmitted> {
          if (!registry || !runtime || !engines) return std::unexpected(std::string("Saving is unavailable"));
          return jobs::editor_save_task(*registry, *runtime, *engines, request, cancel);
        },
        [generation](background::TaskResult<jobs::PlanSubmitted> r) -> Message {
          return msg::SaveSubmitted{std::move(r), generation};
        });
  }

  EditorTask save_submitted(EditorState& s, const msg::SaveSubmitted& m) {
    if (m.generation != s.source_generation) return EditorTask::none();
    s.saving = false;
    if (!m.result) {
      s.save_all_remaining = false;
      s.status_text = m.result.error();
      return EditorTask::none();
    }
    s.save_job = m.result->batch.job_ids;
    // The answer Discard avoids the question that the undo history would otherwise raise, although
    // the work has just been submitted.
    if (s.backdrop) return again(msg::Close{msg::CloseAnswer::Discard});
    if ((s.annotate || cleans_for_sharing(s)) && !s.save_job.empty()) {
      // The annotation and clean-for-sharing editors stay on their input
      // until the job ends, so a save the job refuses (the photo replaced on
      // disk, a format the working limit does not fit) says why here, with
      // the drawing or the boxes kept.
      s.saving = true;
      // The job may have ended before its id was stored above, and that outcome would have been
      // ignored, so its state is asked for now.
      return editor_settle_save_job(host_, window_);
    }
    // The other editors move on as soon as the job is submitted; saving is already false, which
    // next_input requires.
    return again(msg::NextInput{});
  }

  EditorTask next_input(EditorState& s) {
    if (s.saving) return EditorTask::none();
    const bool more = editor_reset_tool_states(s);
    if (host_.seams.reset_tool_states) host_.seams.reset_tool_states(s);
    // Closes without a question, as the saves of all inputs have been handed on by now.
    if (!more) return again(msg::Close{msg::CloseAnswer::Discard});
    return editor_start_input_load(s, window_, host_);
  }

  EditorTask host_table(EditorState& s, Message m) {
    // Loaded and not saving. Branches that change the boxes, the frame or the view test this, so
    // they neither work without a picture nor alter one being saved.
    const bool ready = s.preview.has_value() && !s.saving;
    // The message is held by value, so a branch may move its contents out. Kinds without a branch
    // do nothing.
    return std::visit(
        [&](auto& v) -> EditorTask {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, msg::PreviewLoaded>) {
            return preview_loaded(s, v);
          } else if constexpr (std::is_same_v<T, msg::OutputNameChecked>) {
            if (v.generation == s.source_generation && v.request == s.save_request_count) {
              s.output_name_label = std::move(v.text);
            }
            return EditorTask::none();
          } else if constexpr (std::is_same_v<T, msg::Redact>) {
            if (!ready || !s.redact) return EditorTask::none();
            EditorTask task = offer(host_.seams.redact_update, m).value_or(EditorTask::none());
            if (std::holds_alternative<redact::Press>(v.message) || std::holds_alternative<redact::AddSuggestion>(v.message)) task.append(focus(s, "redact-canvas"));
            return task;
          } else if constexpr (std::is_same_v<T, msg::RedactPreviewRendered>) {
            if (!s.redact) return EditorTask::none();
            return offer(host_.seams.redact_update, m).value_or(EditorTask::none());
          } else if constexpr (std::is_same_v<T, msg::RedactDetectionFinished>) {
            if (v.generation != s.source_generation || s.saving || !s.redact) return EditorTask::none();
            // The redaction editor answers only when it took the scan in.
            auto task = offer(host_.seams.redact_update, m);
            if (!task) return EditorTask::none();
            // This closes the batch loop: a loaded picture starts a scan, the end of the scan
            // saves, and the finished job brings the next input.
            if (s.save_all_remaining) return again(msg::Save{});
            return std::move(*task);
          } else if constexpr (std::is_same_v<T, msg::AspectPresetChosen>) {
            if (!ready) return EditorTask::none();
            const ImageSize size = editor_image_size(s);
            s.aspect_preset = v.preset;
            const auto ratio = aspect_preset_ratio(v.preset, size);
            s.crop_rect = crop_rect_constrain(s.crop_rect, ratio.has_value(), size.width, size.height,
                                              s.crop_rect.width, s.crop_rect.height, ratio.value_or(1));
            crop_clamp_to_image(s);
            s.status_text.reset();
            return EditorTask::none();
          } else if constexpr (std::is_same_v<T, msg::OutputFormatChosen>) {
            if (s.saving) return EditorTask::none();
            s.output_format = std::string(v.word);
            return output_suffix(s, window_);
          } else if constexpr (std::is_same_v<T, msg::WidthEdited>) {
            if (s.saving) return EditorTask::none();
            return size_edited(s, v.text, true);
          } else if constexpr (std::is_same_v<T, msg::HeightEdited>) {
            if (s.saving) return EditorTask::none();
            return size_edited(s, v.text, false);
          } else if constexpr (std::is_same_v<T, msg::FocusCanvas>) {
            return focus(s, std::string(canvas_id(s)));
          } else if constexpr (std::is_same_v<T, msg::FieldSubmitted>) {
            // focused_id keeps the field while the widget focus leaves it, so Tab goes on from the
            // field's place in the order.
            s.focused_id = v.id;
            EditorTask task = EditorTask::focus_widget(s.annotate ? "annotate-controls" : "crop-controls");
            if (v.inner) task.append(again(*v.inner));
            return task;
          } else if constexpr (std::is_same_v<T, msg::Reset>) {
            if (s.saving) return EditorTask::none();
            if (s.redact) return offer(host_.seams.redact_update, m).value_or(EditorTask::none());
            refresh_whole_image(s);
            return EditorTask::none();
          } else if constexpr (std::is_same_v<T, msg::Save>) {
            return save(s);
          } else if constexpr (std::is_same_v<T, msg::SaveAllRemaining>) {
            if (s.saving || !s.redact || !redact::redact_can_save(s.redact->model)) return EditorTask::none();
            // Needs an input after the current one: at index 0 a single input gives 1 < 2 and
            // stops, while two inputs go on. Adding to the index avoids the unsigned wrap that
            // size() - 2 would have for one input.
            if (s.inputs.size() < s.current_index + 2) return EditorTask::none();
            // Set before the call because save picks its cancel flag by it.
            s.save_all_remaining = true;
            return save(s);
          } else if constexpr (std::is_same_v<T, msg::SaveSubmitted>) {
            return save_submitted(s, v);
          } else if constexpr (std::is_same_v<T, msg::NextInput>) {
            return next_input(s);
          } else if constexpr (std::is_same_v<T, msg::Close>) {
            // The timeline's work is stopped while its state still exists. After the erase, s
            // dangles and only the window id may be used.
            if (s.trim) timeline_stop_work(*s.trim);
            host_.editors.erase(window_);
            return EditorTask::close_window(window_);
          } else if constexpr (std::is_same_v<T, msg::CropRectChanged>) {
            if (!ready) return EditorTask::none();
            const ImageSize size = editor_image_size(s);
            s.crop_rect = crop_rect_clamp(v.rect, size.width, size.height);
            crop_clamp_to_image(s);
            s.status_text.reset();
            return focus(s, "crop-canvas");
          } else if constexpr (std::is_same_v<T, msg::ViewChanged>) {
            if (!ready) return EditorTask::none();
            s.view_transform = v.view;
            s.viewport_size = v.viewport;
            return EditorTask::none();
          } else if constexpr (std::is_same_v<T, msg::ViewportResized>) {
            // Stored even before a picture is loaded, because ZoomBy needs the canvas size later.
            s.viewport_size = v.viewport;
            return EditorTask::none();
          } else if constexpr (std::is_same_v<T, msg::ZoomBy>) {
            if (!ready) return EditorTask::none();
            const auto [vw, vh] = s.viewport_size;
            const ImageSize content = editor_display_size(s);
            const double fit = canvas_fit_zoom(content.width, content.height, vw, vh).scale;
            // Starts from the stored view or, without one, from the fit, and zooms about the
            // canvas centre: in a 600 × 480 viewport that point is (300, 240).
            s.view_transform = canvas_zoom_at(editor_fit_transform(s, vw, vh), v.factor, vw * 0.5f, vh * 0.5f, fit);
            return EditorTask::none();
          } else if constexpr (std::is_same_v<T, msg::ResetView>) {
            if (!ready) return EditorTask::none();
            // With no stored view, editor_fit_transform computes the fit afresh at each call, so
            // it follows later canvas sizes.
            s.view_transform.reset();
            return EditorTask::none();
          } else {
            return EditorTask::none();
          }
        },
        m.value);
  }

  EditorHost& host_;
  ui::WindowId window_;
};

}  // namespace

std::string crop_width_field_id(const EditorState& state) { return crop::crop_size_field_id(state, true); }
std::string crop_height_field_id(const EditorState& state) { return crop::crop_size_field_id(state, false); }

std::vector<FocusRecord> editor_crop_focus_order(const EditorState& state, const EditorSeams& seams) {
  // Without the seam the order is canvas, width, height. None of them has an action, so Enter on
  // them saves.
  if (seams.crop_focus_order) return seams.crop_focus_order(state);
  return {FocusRecord{"crop-canvas", nullptr}, FocusRecord{crop_width_field_id(state), nullptr},
          FocusRecord{crop_height_field_id(state), nullptr}};
}

FocusRecord editor_focus_record(std::string id, std::optional<Message> action) {
  // A null pointer stands for no action; generic_keys tests for it before dereferencing.
  return FocusRecord{std::move(id), action ? std::make_shared<const Message>(std::move(*action)) : nullptr};
}

std::optional<std::size_t> editor_find_record(const std::vector<FocusRecord>& records, std::string_view id) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].id == id) return i;
  }
  return std::nullopt;
}

EditorTask editor_update(EditorHost& host, ui::WindowId window, Message message) {
  return Router(host, window).route(std::move(message));
}

EditorTask editor_job_outcome(EditorHost& host, ui::WindowId window, std::uint64_t job, EditorJobOutcome outcome,
                              std::string failure_text) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end()) return EditorTask::none();
  EditorState& s = it->second;
  // Only the jobs of the save this window waits for count: a late outcome of
  // an earlier input's save must not end the current one.
  if (std::find(s.save_job.begin(), s.save_job.end(), job) == s.save_job.end()) return EditorTask::none();
  const bool waits = s.metadata.has_value() || s.annotate.has_value() || cleans_for_sharing(s);
  // Passes only while the window still waits, so a second report for the same save changes
  // nothing.
  if (!s.saving) return EditorTask::none();
  // Must be cleared before NextInput is sent, because next_input refuses while a save runs.
  s.saving = false;
  switch (outcome) {
    case EditorJobOutcome::Finished:
      s.save_job.clear();
      if (waits) return editor_update(host, window, msg::NextInput{});
      return EditorTask::none();
    // Failure and cancelling stay on the current input with its edits kept; with saving cleared,
    // the user can try again.
    case EditorJobOutcome::Failed: s.status_text = std::move(failure_text); break;
    case EditorJobOutcome::Canceled: s.status_text = std::string(jobs::kEditorSaveCanceled); break;
  }
  return EditorTask::none();
}

EditorTask editor_settle_save_job(EditorHost& host, ui::WindowId window) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || it->second.save_job.empty() || !host.finished_job_state) return EditorTask::none();
  const std::uint64_t job = it->second.save_job.front();
  const auto ended = host.finished_job_state(job);
  // No end state means the job still runs; its end is then left to a later call of
  // editor_job_outcome.
  if (!ended) return EditorTask::none();
  if (std::holds_alternative<core::JobSucceeded>(*ended)) {
    return editor_job_outcome(host, window, job, EditorJobOutcome::Finished);
  }
  if (const auto* failed = std::get_if<core::JobFailed>(&*ended)) {
    return editor_job_outcome(host, window, job, EditorJobOutcome::Failed, jobs::job_failure_text(failed->error));
  }
  // Whatever neither succeeded nor failed counts as cancelled.
  return editor_job_outcome(host, window, job, EditorJobOutcome::Canceled);
}

}  // namespace quorvanta::desktop::editor
