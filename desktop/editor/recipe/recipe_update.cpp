/*
 * Applies the messages of a recipe editor window to its state and answers each with the task to
 * run next. Update::handle routes a message to its handler, and most handlers end in
 * recipe_schedule_work, which starts a load or a render when the single job slot r.job is free.
 * The job's result comes back as a message that empties the slot and schedules again, so the work
 * advances one step at a time. Key presses are translated into the same messages that the buttons
 * send, with recipe_focus_order as the shared list of ids and actions. recipe_open creates the
 * state and reads the inputs on a background task.
 */
#include "desktop/editor/recipe/recipe_update.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "desktop/background/background_task.h"
#include "desktop/editor/editor_open.h"
#include "desktop/jobs/inspect_tasks.h"
#include "desktop/jobs/planning_members.h"

namespace quorvanta::desktop::editor::recipe {
namespace {

using Named = ui::Key::Named;

// The result points into the message, so it is valid only as long as the message, and it is null
// when another alternative is held.
template <class T>
const T* as(const Message& m) {
  return std::get_if<T>(&m.value);
}

// The empty second member is the list of submitted batches; only the end of a successful save
// fills it.
Message wrap(RecipeMessage m) { return msg::Recipe{std::move(m), {}}; }

bool shift(std::uint32_t m) { return (m & ui::kShift) != 0; }
bool control(std::uint32_t m) { return (m & ui::kCtrl) != 0; }

constexpr std::string_view kCanvas = "recipe-canvas";

// Records the id in the state and also asks the toolkit to move its own focus, so that key
// handling and the drawn focus agree.
EditorTask focus(EditorState& state, std::string id) {
  state.focused_id = id;
  return EditorTask::focus_widget(std::move(id));
}

// "#" and six upper-case hexadecimal digits.
std::string hex_of(core::ParamColor c) { return fmt::format("#{:02X}{:02X}{:02X}", c.red, c.green, c.blue); }

// Reads a typed colour after dropping outer whitespace and leading "#" signs. " #ff8000 " becomes
// value 0xFF8000, whose shifts by 16, 8 and 0 give red 255, green 128 and blue 0.
std::optional<core::ParamColor> parse_hex(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Exactly six digits are needed: the short form "#FFF" leaves three and is refused, as is a
  // colour still being typed.
  if (text.size() != 6) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The narrowing casts keep the low eight bits of each shifted value, which separates the
  // channels without masks.
  return core::ParamColor{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                          static_cast<std::uint8_t>(value)};
}

// Fills the job slot and starts decoding one photo. The caller must have checked that the slot is
// free and that index lies inside r.photos. The values the job needs are copied to locals first,
// because the task captures by value and must not read the editor state from its own thread.
EditorTask start_load(EditorState& s, RecipeState& r, std::size_t index, ui::WindowId window, const EditorHost& host) {
  ++r.job_counter;
  const core::CancelFlag cancel = core::new_cancel_flag();
  r.job = RecipeJob{JobKind::LoadPhoto, r.generation, cancel, index, r.job_counter};
  // The number travels with the result, and PhotoLoaded is accepted only if it still equals the
  // one in the job slot.
  const std::uint64_t sequence = r.job_counter;
  const core::IntakeRecord source = r.photos[index].source;
  const core::IntakeLimits limits = s.plan.limits;
  const jobs::VectorPreviewOpener opener = host.seams.open_vector_preview;
  (void)window;
  return background::run_background_task<std::shared_ptr<const DecodedPhoto>, Message>(
      "recipe photo",
      [=]() -> PhotoResult {
        return jobs::load_recipe_source_task<std::shared_ptr<const DecodedPhoto>>(source, limits, cancel, opener,
                                                                                   recipe_load_preview);
      },
      [index, sequence](PhotoResult result) -> Message {
        return wrap(m::PhotoLoaded{std::make_shared<const PhotoResult>(std::move(result)), index, sequence});
      });
}

// Starts composing the preview of an already decoded photo. When the parameters can't be built,
// the error goes to the status text and no job is left in the slot, so later scheduling isn't
// blocked.
EditorTask start_render(EditorState& s, RecipeState& r, std::size_t index) {
  auto params = recipe_photo_fit_params(r, index);
  if (!params) {
    r.job.reset();
    s.status_text = std::move(params.error());
    return EditorTask::none();
  }
  ++r.job_counter;
  const core::CancelFlag cancel = core::new_cancel_flag();
  r.job = RecipeJob{JobKind::RenderPreview, r.generation, cancel, index, r.job_counter};
  r.rendering = true;
  // The request is complete before the task starts, so later edits to the fit don't reach a
  // running render; they show up as a different generation instead.
  const StepPreviewRequest request{r.photos[index].photo, engines::imagetools::parse_fit_params(*params), cancel};
  const std::uint64_t generation = r.generation;
  return background::run_background_task<jobs::ImageHandle, Message>(
      "recipe preview", [request]() -> jobs::ImageResult { return recipe_step_preview_image(request); },
      [index, generation](jobs::ImageResult result) -> Message {
        return wrap(m::PreviewRendered{std::make_shared<const jobs::ImageResult>(std::move(result)), index, generation});
      });
}

// Subtracts the smaller from the larger because the indexes are unsigned: 0 - 1 would wrap to a
// huge number instead of giving 1.
std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// Whether the view's widget of a focus entry acts on the key by itself: its
// buttons on Enter and Space, its checkboxes on Space. The canvas and
// "close" have no such widget.
bool presses_itself(std::string_view id, bool space) {
  if (id == kCanvas || id == "close") return false;
  if (id == "enlarge" || id == "guide") return space;
  return true;
}

// Handles one message and is then discarded. It holds references into the host's editor map, so
// once close() has erased the entry, s_ and r_ must not be touched again.
class Update {
 public:
  Update(EditorHost& host, ui::WindowId window, EditorState& state)
      : host_(host), window_(window), s_(state), r_(*state.recipe) {}

  EditorTask handle(const Message& m) {
    // During a save, edits are ignored so that the state stays as it was submitted.
    if (s_.saving && !allowed_while_saving(m)) return EditorTask::none();
    // Picks the on() overload for the message held; a new alternative in RecipeMessage doesn't
    // compile until it has one.
    if (const auto* carrier = as<msg::Recipe>(m)) return std::visit([&](const auto& v) { return on(v); }, carrier->message);
    if (as<msg::FocusCanvas>(m)) return focus(s_, std::string(kCanvas));
    // A pressed button first takes the focus, then its inner message runs through handle again,
    // including the check for a running save. The inner handler runs last, so it may change the
    // focus once more, as StepPhoto does.
    if (const auto* field = as<msg::FieldSubmitted>(m)) {
      s_.focused_id = field->id;
      if (!field->inner) return EditorTask::none();
      return handle(*field->inner);
    }
    if (as<msg::Reset>(m)) {
      recipe_fit_params(r_);
      s_.view_transform.reset();
      s_.status_text.reset();
      return schedule();
    }
    if (as<msg::Save>(m)) return save();
    if (as<msg::Close>(m)) return close();
    if (const auto* key = as<msg::KeyPressed>(m)) return key_pressed(key->key, key->modifiers);
    if (const auto* view = as<msg::ViewChanged>(m)) {
      s_.viewport_size = view->viewport;
      s_.view_transform = view->view;
      return schedule();
    }
    if (const auto* resized = as<msg::ViewportResized>(m)) {
      s_.viewport_size = resized->viewport;
      return schedule();
    }
    // Zooms about the middle of the viewport: an 800 by 600 viewport gives the anchor 400, 300.
    // The fit scale of the current content is passed along as the reference for the zoom.
    if (const auto* zoom = as<msg::ZoomBy>(m)) {
      const auto [vw, vh] = s_.viewport_size;
      const ImageSize content = editor_preview_size(s_);
      const double fit = canvas_fit_zoom(content.width, content.height, vw, vh).scale;
      s_.view_transform = canvas_zoom_at(editor_fit_transform(s_, vw, vh), zoom->factor, vw * 0.5f, vh * 0.5f, fit);
      return schedule();
    }
    if (as<msg::ResetView>(m)) {
      s_.view_transform.reset();
      return schedule();
    }
    return schedule();
  }

 private:
  // Job results must get through during a save, or the job slot would stay occupied and the saving
  // flag would never clear. Closing is also allowed, by message or by Escape.
  bool allowed_while_saving(const Message& m) const {
    if (const auto* carrier = as<msg::Recipe>(m)) {
      return std::holds_alternative<m::PhotoLoaded>(carrier->message) ||
             std::holds_alternative<m::PreviewRendered>(carrier->message) ||
             std::holds_alternative<m::SaveFinished>(carrier->message);
    }
    if (as<msg::Close>(m)) return true;
    const auto* key = as<msg::KeyPressed>(m);
    return key && key->key.named == Named::Escape;
  }

  EditorTask schedule() { return recipe_schedule_work(s_, window_, host_); }

  void show_current() { recipe_sync_current_item(s_); }

  // On failure the photos stay empty and the error becomes the status text, which the view then
  // shows in place of the canvas.
  EditorTask on(const m::InputsRead& v) {
    if (!v.result) return schedule();
    if (*v.result) {
      r_.photos = **v.result;
      show_current();
    } else {
      s_.status_text = v.result->error();
    }
    return schedule();
  }

  // Ends a load. A result that doesn't match the job in the slot is ignored without touching the
  // slot, since it belongs to work no longer awaited.
  EditorTask on(const m::PhotoLoaded& v) {
    if (!r_.job || r_.job->kind != JobKind::LoadPhoto || r_.job->index != v.index || r_.job->sequence != v.sequence) {
      return EditorTask::none();
    }
    // Copied before the slot is emptied, because the cancel flag is still needed below.
    const RecipeJob job = *r_.job;
    r_.job.reset();
    // A cancelled load is discarded even if it carries an error. Storing that as load_error would
    // make the scheduler skip the photo. A photo two or more steps away is also dropped: with
    // photo 5 on show, a late result for 3 is not kept. The last clause rules out a successful
    // result with a null photo, which is dereferenced below.
    const bool dropped = jobs::cancel_requested(job.cancel) || distance(v.index, s_.current_index) >= 2 ||
                         v.index >= r_.photos.size() || !v.result || (*v.result && !**v.result);
    if (!dropped) {
      RecipePhoto& photo = r_.photos[v.index];
      if (*v.result) {
        photo.photo = **v.result;
        photo.full_size = photo.photo->full_size;
        photo.load_error.reset();
      } else {
        photo.load_error = v.result->error();
      }
      if (v.index == s_.current_index) show_current();
    }
    return schedule();
  }

  // Ends a render, matched by index and generation. The slot is freed even when the picture turns
  // out to be stale, so that the schedule call can start a render with the new parameters.
  EditorTask on(const m::PreviewRendered& v) {
    if (!r_.job || r_.job->kind != JobKind::RenderPreview || r_.job->index != v.index ||
        r_.job->generation != v.generation) {
      return EditorTask::none();
    }
    const RecipeJob job = *r_.job;
    r_.job.reset();
    r_.rendering = false;
    if (v.result && v.generation == r_.generation && !jobs::cancel_requested(job.cancel) &&
        distance(v.index, s_.current_index) <= 1 && v.index < r_.photos.size()) {
      // Stored with its generation so that the scheduler and the view can tell whether the picture
      // matches the present settings. A failed render is stored too, which keeps the scheduler
      // from repeating it until the generation changes.
      r_.photos[v.index].rendered_generation = v.generation;
      r_.photos[v.index].rendered = *v.result;
      if (v.index == s_.current_index) show_current();
    }
    return schedule();
  }

  // No text means that the save succeeded, and the window closes. With a text the window stays
  // open, shows it and accepts edits again.
  EditorTask on(const m::SaveFinished& v) {
    s_.saving = false;
    if (!v.text) return close();
    s_.status_text = v.text;
    return schedule();
  }

  // Ignored when the recipe's own fit leaves no choice, and for values other than "fill" and
  // "pad". A change makes existing previews stale and returns the view to its fitted position.
  EditorTask on(const m::SetFit& v) {
    if (recipe_fit_is_inside(r_.recipe) || (v.value != "fill" && v.value != "pad")) return schedule();
    r_.fit = std::string(v.value);
    recipe_invalidate_previews(r_);
    s_.view_transform.reset();
    s_.status_text.reset();
    return schedule();
  }

  // The colour is stored for "blur" as well. The blur button sends the present colour, so a chosen
  // colour isn't lost by switching to blur.
  EditorTask on(const m::SetPad& v) {
    r_.pad = std::string(v.kind);
    r_.color = v.color;
    recipe_invalidate_previews(r_);
    s_.status_text.reset();
    return schedule();
  }

  EditorTask on(const m::SetEnlarge& v) {
    r_.enlarge = v.on;
    recipe_invalidate_previews(r_);
    s_.status_text.reset();
    return schedule();
  }

  // Doesn't invalidate previews, unlike the fit, pad and enlarge settings: the guide is no part of
  // the rendered picture.
  EditorTask on(const m::SetGuide& v) {
    r_.show_guide = v.on;
    s_.status_text.reset();
    return schedule();
  }

  // Gives the canvas the focus, so that the left and right arrows then move the frame instead of
  // changing the photo.
  EditorTask on(const m::SetFocalPoint& v) {
    recipe_set_focal_point(r_, s_.current_index, v.x, v.y);
    s_.focused_id = std::string(kCanvas);
    s_.status_text.reset();
    return schedule();
  }

  EditorTask on(const m::NudgeFrame& v) {
    recipe_nudge_frame(r_, s_.current_index, v.dx, v.dy, v.large);
    s_.status_text.reset();
    return schedule();
  }

  // Moves to another photo and stops at the ends. The sum is signed, so index 0 with delta -1
  // gives -1 and is clamped to 0; with three inputs, index 2 and delta 1 stay at 2. Clearing the
  // focus makes the next Tab start at the canvas.
  EditorTask on(const m::StepPhoto& v) {
    if (r_.photos.empty()) return EditorTask::none();
    const std::int64_t last = s_.inputs.empty() ? 0 : static_cast<std::int64_t>(s_.inputs.size()) - 1;
    const std::int64_t next = std::clamp<std::int64_t>(static_cast<std::int64_t>(s_.current_index) + v.delta, 0, last);
    s_.current_index = static_cast<std::size_t>(next);
    s_.view_transform.reset();
    s_.focused_id.reset();
    s_.status_text.reset();
    show_current();
    return schedule();
  }

  // A present custom_color_text is what makes the dialog open; it starts with the colour now in
  // use.
  EditorTask on(const m::OpenCustomColor&) {
    r_.custom_color_text = hex_of(r_.color);
    return EditorTask::focus_widget("recipe-color");
  }

  // The text is kept exactly as typed, while the colour changes only when the text is complete.
  // Typing "#12" leaves the old colour in use; the sixth digit applies the new one and selects the
  // colour pad.
  EditorTask on(const m::CustomColorText& v) {
    if (const auto color = parse_hex(v.text)) {
      r_.color = *color;
      r_.pad = "color";
      recipe_invalidate_previews(r_);
    }
    r_.custom_color_text = v.text;
    s_.status_text.reset();
    return schedule();
  }

  // Only hides the dialog: valid input was applied while it was typed, so there is nothing to
  // confirm or undo.
  EditorTask on(const m::CloseCustomColor&) {
    r_.custom_color_text.reset();
    s_.status_text.reset();
    return schedule();
  }

  // Submits a copy job for the photos. If the items can't be built, the saving flag is still
  // false, so the user can correct the cause and save again.
  EditorTask save() {
    if (!recipe_ready_to_save(r_)) return EditorTask::none();
    auto items = recipe_build_save_items(r_, s_.plan);
    if (!items) {
      s_.status_text = std::move(items.error());
      return EditorTask::none();
    }
    s_.saving = true;
    s_.status_text.reset();
    std::vector<jobs::PreparedRequest> requests;
    for (SaveItem& item : *items) {
      requests.push_back(jobs::PreparedRequest{
          std::move(item.source), item.operation_id, std::move(item.params),
          core::PlanOptions{item.plan.output_folder, item.plan.limits, item.plan.collision_style}});
    }
    const std::string label = r_.recipe ? r_.recipe->name : std::string();
    // Local copies for the task to capture; it must not go through host_, because the window may
    // be closed and this object is gone by then.
    auto runtime = host_.runtime;
    auto engines = host_.engines;
    return background::run_background_task<jobs::BatchesSubmitted, Message>(
        "recipe save",
        [=]() -> jobs::BatchesResult {
          if (!runtime || !engines) return std::unexpected(std::string("Saving is unavailable"));
          return jobs::recipe_task(*runtime, *engines, requests, label);
        },
        [](jobs::BatchesResult result) -> Message {
          // If nothing could be submitted, the error text arrives without batches. Otherwise the
          // batches are passed on, together with a failure text if there was one.
          if (!result) return msg::Recipe{m::SaveFinished{std::move(result.error())}, {}};
          return msg::Recipe{m::SaveFinished{std::move(result->failure)}, std::move(result->batches)};
        });
  }

  // The job is cancelled first, since its flag is reached through the state that erase destroys. A
  // result that arrives afterwards finds no editor and is not handled here.
  EditorTask close() {
    if (r_.job) core::request_cancel(r_.job->cancel);
    host_.editors.erase(window_);
    return EditorTask::close_window(window_);
  }

  EditorTask cycle(bool back) {
    const std::vector<FocusRecord> order = recipe_focus_order(s_);
    if (order.empty()) return EditorTask::none();
    const std::size_t n = order.size();
    std::optional<std::size_t> at;
    if (s_.focused_id) {
      for (std::size_t i = 0; i < n; ++i) {
        if (order[i].id == *s_.focused_id) at = i;
      }
    }
    // Wraps at both ends. With 9 entries, stepping back from 0 gives (0 + 9 - 1) % 9 = 8; adding n
    // first keeps the unsigned value from wrapping. A focused id that is no longer in the order
    // counts as no focus, so Tab begins at the first entry and Shift+Tab at the last.
    const std::size_t next = at ? (back ? (*at + n - 1) % n : (*at + 1) % n) : (back ? n - 1 : 0);
    return focus(s_, order[next].id);
  }

  // Tab doesn't cycle while the colour dialog is open. Other keys become messages and pass through
  // handle, so a running save filters them like any other message.
  EditorTask key_pressed(const ui::Key& key, std::uint32_t modifiers) {
    if (key.named == Named::Tab && !r_.custom_color_text) return cycle(shift(modifiers));
    const std::optional<Message> translated = translate(key, modifiers);
    if (!translated) return EditorTask::none();
    return handle(*translated);
  }

  std::optional<Message> translate(const ui::Key& key, std::uint32_t modifiers) const {
    // With the dialog open, only Enter and Escape mean anything here, and both close it. Arrows
    // and digits are left to the text field.
    if (r_.custom_color_text) {
      if (key.named == Named::Enter || key.named == Named::Escape) return wrap(m::CloseCustomColor{});
      return std::nullopt;
    }
    if (key.named == Named::None) {
      if (!control(modifiers) || key.text.size() != 1) return std::nullopt;
      // "=" counts as "+" because they share a key on common layouts. The factors 1.25 and 0.8 are
      // reciprocals, so a step in and a step out cancel each other.
      switch (key.text[0]) {
        case '+': case '=': return Message(msg::ZoomBy{1.25});
        case '-': return Message(msg::ZoomBy{0.8});
        case '0': return Message(msg::ResetView{});
        default: return std::nullopt;
      }
    }
    const bool canvas = s_.focused_id == kCanvas;
    const bool large = shift(modifiers);
    switch (key.named) {
      case Named::ArrowUp: return wrap(m::NudgeFrame{0, -1, large});
      case Named::ArrowDown: return wrap(m::NudgeFrame{0, 1, large});
      case Named::ArrowLeft:
      case Named::ArrowRight: {
        const std::int32_t d = key.named == Named::ArrowLeft ? -1 : 1;
        // Left and right change the photo unless the canvas has the focus or there is only one
        // input; up and down move the frame in either case.
        if (canvas || s_.inputs.size() == 1) return wrap(m::NudgeFrame{d, 0, large});
        return wrap(m::StepPhoto{d});
      }
      // Enter saves when nothing has the focus, and also when the focused id has dropped out of
      // the focus order. A focused checkbox doesn't react to Enter by itself, so its action is
      // sent from here.
      case Named::Enter:
        if (canvas) return recipe_focus_action(s_, kCanvas);
        if (!s_.focused_id) return Message(msg::Save{});
        if (auto action = recipe_focus_action(s_, *s_.focused_id)) {
          // A focused button presses itself on Enter; sending its message
          // here too would step or zoom twice.
          if (presses_itself(*s_.focused_id, false)) return std::nullopt;
          return action;
        }
        return Message(msg::Save{});
      case Named::Space:
        // Of the ids in the focus order, only "close" gets past this test, as the other widgets
        // react to Space by themselves.
        if (canvas || !s_.focused_id || presses_itself(*s_.focused_id, true)) return std::nullopt;
        return recipe_focus_action(s_, *s_.focused_id);
      case Named::Escape: return Message(msg::Close{});
      default: return std::nullopt;
    }
  }

  EditorHost& host_;
  ui::WindowId window_;
  EditorState& s_;
  RecipeState& r_;
};

FocusRecord record(std::string id, Message m) { return FocusRecord{std::move(id), std::make_shared<const Message>(std::move(m))}; }

}  // namespace

// No value means that the window isn't a recipe editor, which is different from an empty task. The
// editor is looked up again after the update because the first iterator is invalid once its entry
// has been erased.
std::optional<EditorTask> recipe_update(EditorHost& host, ui::WindowId window, const Message& message) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || !it->second.recipe) return std::nullopt;
  EditorTask task = Update(host, window, it->second).handle(message);
  // The update may have closed the window.
  if (const auto after = host.editors.find(window); after != host.editors.end()) recipe_sync_sizes(after->second);
  return task;
}

// Safe to call after any change: it frees what is no longer near, then either waits for the
// running job or starts the next one. It does nothing during a save.
EditorTask recipe_schedule_work(EditorState& s, ui::WindowId window, const EditorHost& host) {
  if (s.saving || !s.recipe) return EditorTask::none();
  RecipeState& r = *s.recipe;
  for (std::size_t i = 0; i < r.photos.size(); ++i) {
    // Keeps the photo on show and its neighbours: at index 5, photos 4, 5 and 6 stay and the rest
    // give up their pictures. Clearing load_error as well means that a failed photo is tried again
    // when the user returns to it.
    if (distance(i, s.current_index) <= 1) continue;
    r.photos[i].photo.reset();
    r.photos[i].rendered.reset();
    r.photos[i].load_error.reset();
  }
  if (r.job) {
    // Cancelling only raises the flag. The slot stays taken until the job's result arrives, and
    // the handler of that result schedules the next job.
    if (r.job->index != s.current_index && r.job->index != s.current_index + 1) core::request_cancel(r.job->cancel);
    return EditorTask::none();
  }
  // The photo on show is loaded and rendered before its successor gets anything. One with a load
  // error is skipped, so it doesn't hold up the next.
  for (const std::size_t candidate : {s.current_index, s.current_index + 1}) {
    if (candidate >= r.photos.size() || r.photos[candidate].load_error) continue;
    const RecipePhoto& photo = r.photos[candidate];
    if (!photo.photo) return start_load(s, r, candidate, window, host);
    // "fill" needs no render because the view draws the decoded photo directly; other fits need a
    // preview of the present generation.
    if (r.fit != "fill" && (!photo.rendered || photo.rendered_generation != r.generation)) {
      return start_render(s, r, candidate);
    }
  }
  return EditorTask::none();
}

// Lists what Tab can reach, in order, with the message each entry sends. The ids and conditions
// must agree with the widgets in recipe_view.cpp, or the focus lands on something not shown. It is
// empty during a save.
std::vector<FocusRecord> recipe_focus_order(const EditorState& s) {
  std::vector<FocusRecord> order;
  if (!s.recipe || s.saving) return order;
  const RecipeState& r = *s.recipe;
  order.push_back(record(std::string(kCanvas), msg::FocusCanvas{}));
  if (!recipe_fit_is_inside(r.recipe)) {
    order.push_back(record("fill", wrap(m::SetFit{"fill"})));
    order.push_back(record("pad", wrap(m::SetFit{"pad"})));
  }
  if (r.fit == "pad") {
    order.push_back(record("white", wrap(m::SetPad{"color", core::kParamWhite})));
    order.push_back(record("black", wrap(m::SetPad{"color", core::kParamBlack})));
    order.push_back(record("blur", wrap(m::SetPad{"blur", r.color})));
    order.push_back(record("custom", wrap(m::OpenCustomColor{})));
  }
  // The toggle entries carry the opposite of the present value, so an order must not be kept
  // across a state change.
  if (recipe_enlarge_hint(s)) order.push_back(record("enlarge", wrap(m::SetEnlarge{!r.enlarge})));
  if (r.recipe && !std::holds_alternative<core::NoGuide>(r.recipe->guide)) {
    order.push_back(record("guide", wrap(m::SetGuide{!r.show_guide})));
  }
  order.push_back(record("reset", msg::Reset{}));
  if (recipe_ready_to_save(r)) order.push_back(record("save", msg::Save{}));
  if (s.inputs.size() >= 2) {
    if (s.current_index > 0) order.push_back(record("previous", wrap(m::StepPhoto{-1})));
    if (s.current_index + 1 < s.inputs.size()) order.push_back(record("next", wrap(m::StepPhoto{1})));
  }
  order.push_back(record("zoom-out", msg::ZoomBy{0.8}));
  order.push_back(record("fit", msg::ResetView{}));
  order.push_back(record("zoom-in", msg::ZoomBy{1.25}));
  order.push_back(record("close", msg::Close{}));
  return order;
}

// Builds the order afresh, so an id that is hidden or unavailable at this moment yields no action.
std::optional<Message> recipe_focus_action(const EditorState& state, std::string_view id) {
  for (const FocusRecord& entry : recipe_focus_order(state)) {
    if (entry.id == id && entry.action) return *entry.action;
  }
  return std::nullopt;
}

EditorTask recipe_open(EditorHost& host, const core::Recipe& recipe, std::vector<EditorInput> inputs,
                       EditorPlanContext plan, std::optional<EditorOrigin> origin) {
  // Without inputs or an operation no window is opened and host.last_opened keeps its value.
  if (inputs.empty() || recipe.operation == nullptr) return EditorTask::none();
  const ui::WindowId window = ui::WindowId::unique();
  EditorState state = editor_state_new(inputs, plan, origin);
  state.recipe = RecipeState{};
  // Only the address is kept, so the recipe must outlive the editor window.
  state.recipe->recipe = &recipe;
  recipe_fit_params(*state.recipe);

  // These copies are for the background task, which captures by value and must not touch the host
  // or the state.
  auto registry = host.inputs;
  const core::OperationRecord* operation = recipe.operation;
  const core::ParamMap params = recipe.params;
  const jobs::OutputNameSettings naming{plan.output_folder, plan.collision_style};
  const core::CancelFlag cancel = state.cancel_flag;
  EditorTask task = EditorTask::open_window(window, editor_window_settings(), nullptr);
  task.append(background::run_background_task<std::vector<RecipePhoto>, Message>(
      "recipe inputs",
      [=]() -> PhotoList {
        if (!registry) return std::unexpected(std::string("Input registry unavailable"));
        // The inputs as paths, in order: registered ids are looked up, the
        // other paths taken in.
        std::vector<std::filesystem::path> paths;
        registry->with_table([&](const core::PinnedInputs& table) {
          for (const EditorInput& input : inputs) {
            if (const auto* path = std::get_if<std::filesystem::path>(&input)) {
              paths.push_back(*path);
            } else if (auto found = inputs::input_entry_for_id(table, std::get<std::uint64_t>(input))) {
              paths.push_back(found->path);
            }
          }
        });
        if (auto taken = registry->take_in_each(paths)) {
          // One input that can't be taken in ends the whole read with its error text.
          for (const auto& key : *taken) {
            if (!key) return std::unexpected(core::error_text(key.error()));
          }
        }
        auto entries = jobs::open_recipe_task(paths, *operation, params, naming, *registry, cancel);
        if (!entries) return std::unexpected(std::move(entries.error()));
        // The photos start with only their source, output name and focal point; the pictures are
        // loaded later, one at a time, by start_load.
        std::vector<RecipePhoto> photos;
        for (jobs::RecipeReviewEntry& entry : *entries) {
          RecipePhoto photo;
          photo.source = std::move(entry.input);
          photo.output_name = std::move(entry.output_text);
          photo.focal_x = entry.focal_x;
          photo.focal_y = entry.focal_y;
          photos.push_back(std::move(photo));
        }
        return photos;
      },
      [](PhotoList result) -> Message {
        return msg::Recipe{m::InputsRead{std::make_shared<const PhotoList>(std::move(result))}, {}};
      }));
  // Stored before the task is returned, so that the window's messages find their editor.
  host.editors.insert_or_assign(window, std::move(state));
  host.last_opened = window;
  return task;
}

}  // namespace quorvanta::desktop::editor::recipe
