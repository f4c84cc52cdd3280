/*
 * Runs the live vectorize preview: settings become a trace of the source, and the trace becomes a
 * picture fitted to the canvas. A message goes through vectorize_handle_message to the Handler,
 * which changes the state and returns the next task; the answers come back as further messages, in
 * the order source, debounce, trace, render. Generation numbers and cancel flags in the state tie
 * an answer to its request, so that a late one is dropped. Renders run one at a time, with a
 * single waiting slot for the newest request. vectorize_open checks the engine and the inputs
 * before the editor opens.
 */
#include "desktop/editor/vectorize/vectorize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "core/texts/labels.h"
#include "desktop/background/background_task.h"
#include "desktop/editor/editor_open.h"
#include "desktop/jobs/small_tasks.h"
#include "engines/vector/preview/vector_preview.h"

namespace quorvanta::desktop::editor {

// Starts from the photo preset, so that the parameters are never an empty map. The answer of the
// source task replaces them with the preset found for the picture.
VectorizeState vectorize_state_new() {
  VectorizeState state;
  state.params = vectorize::vectorize_preset_params("photo");
  return state;
}

}  // namespace quorvanta::desktop::editor

namespace quorvanta::desktop::editor::vectorize {
namespace {

// The fields are key, label, lowest value, highest value and step. The divider must stay last:
// vectorize_numeric_spec leaves out the final entry, because the divider is a matter of the view
// and not a parameter of the trace.
constexpr VectorizeParamSpec kSpecs[] = {
    {"color_precision", "Color count", 1, 8, 1},      {"layer_difference", "Gradient step", 0, 255, 1},
    {"filter_speckle", "Filter speckle", 0, 128, 1},  {"corner_threshold", "Corner smoothness", 0, 180, 1},
    {"length_threshold", "Segment length", 3.5, 10, 0.1}, {"splice_threshold", "Splice threshold", 0, 180, 1},
    {"path_precision", "Path precision", 0, 8, 1},    {"divider", "Split position", 0, 100, 1},
};
constexpr OptionWord kColorModes[] = {{"color", "Color"}, {"binary", "Black & white"}};
constexpr OptionWord kModes[] = {{"spline", "Curves"}, {"polygon", "Polygons"}, {"pixels", "Pixels"}};
constexpr OptionWord kLayerings[] = {{"stacked", "Stacked"}, {"cutout", "Cutout"}};

// A missing flag counts as not cancelled, and a state other than Running counts as cancelled.
bool cancelled(const core::CancelFlag& flag) { return flag && flag->load() != core::CancelState::Running; }

// Pixel buffers handed from one render to the next. While an image of these
// renders is alive (a window shows one), the buffer of each image let go
// waits here, and the next render writes into those pages instead of fresh
// ones the kernel must first clear: a 2560 × 1440 render is 14.7 MB. The
// last image let go takes the waiting buffer with it.
class RenderBuffers {
 public:
  // Leaves an empty vector behind, so one buffer can never go to two renders. With nothing waiting
  // the caller gets an empty vector and the renderer starts from that.
  std::vector<std::uint8_t> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(spare_, {});
  }
  void hold() {
    const std::lock_guard lock(mutex_);
    ++alive_;
  }
  // Takes back the buffer of an image that has just been let go. With two images alive, the first
  // to go brings the count to 1 and its buffer waits; the second brings it to 0, so the waiting
  // buffer is freed and its own stays with the caller, who deletes it.
  void give(std::vector<std::uint8_t>& bytes) {
    // Declared before the lock, so it is destroyed after the lock is released: freeing many
    // megabytes does not keep another thread waiting.
    std::vector<std::uint8_t> dropped;
    const std::lock_guard lock(mutex_);
    --alive_;
    if (alive_ > 0) {
      dropped = std::exchange(spare_, std::move(bytes));
    } else {
      dropped = std::exchange(spare_, {});
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> spare_;
  // Counts the images handed out by hold_render_pixels; each hold must be matched by one give, or
  // the count never returns to 0 and the spare buffer stays.
  std::size_t alive_ = 0;
};

// Wraps the pixels so that the last owner to let go returns them to the pool. The deleter holds a
// share of the pool, which therefore outlives every image made from it, even when the tasks are
// gone.
std::shared_ptr<const std::vector<std::uint8_t>> hold_render_pixels(const std::shared_ptr<RenderBuffers>& buffers,
                                                                    std::vector<std::uint8_t> bytes) {
  auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
  // Counted before the shared pointer is made, because its deleter counts down: the other order
  // could take the count below 0 when the construction fails.
  buffers->hold();
  // Should the count's block fail to allocate, the deleter still runs.
  return std::shared_ptr<std::vector<std::uint8_t>>(owned, [buffers](std::vector<std::uint8_t>* pixels) {
    buffers->give(*pixels);
    delete pixels;
  });
}

// A float taken to u32: negatives and NaN give 0, overflow saturates.
std::uint32_t to_u32(double v) {
  // Written as a negated comparison because NaN compares false with everything and so lands here
  // too. 12.9 becomes 12 further down, as the cast drops the fraction.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// A change by hand means that the parameters no longer match a preset, so the name and the status
// line must change with them.
void mark_custom(VectorizeState& state) {
  state.preset = "custom";
  state.preset_status = std::string(kCustomSettings);
}

std::filesystem::path source_path(const EditorState& state) {
  return state.preview ? state.preview->record.path : std::filesystem::path();
}

}  // namespace

std::span<const VectorizeParamSpec> vectorize_param_specs() { return kSpecs; }

const VectorizeParamSpec* vectorize_numeric_spec(std::string_view key) {
  // Stops one short of the end, which keeps the divider out: its key gives null, and
  // vectorize_set_param then leaves the map as it is.
  for (std::size_t i = 0; i + 1 < std::size(kSpecs); ++i) {
    if (kSpecs[i].key == key) return &kSpecs[i];
  }
  return nullptr;
}

std::span<const OptionWord> vectorize_option_words(std::string_view key) {
  if (key == "color_mode") return kColorModes;
  if (key == "mode") return kModes;
  if (key == "hierarchical") return kLayerings;
  // An unknown key gives an empty span, not an error.
  return {};
}

std::string_view vectorize_preset_label(std::string_view word) {
  if (word == "photo") return "Photo";
  if (word == "poster") return "Poster";
  if (word == "line_art") return "Line art";
  if (word == "pixel_art") return "Pixel art";
  // Words without a label of their own, "auto" among them, fall through to this one.
  return "Auto";
}

core::ParamMap vectorize_preset_params(std::string_view name) { return engines::vector::vectorize_settings_to_params(name); }

// Replaces the whole parameter map, so earlier changes by hand are gone. For "auto" the parameters
// come from the preset found for the source, while the name shown stays Auto: with auto_preset
// "line_art" the map is that of line_art and the status reads "Auto preset". auto_preset must
// therefore be set before this is called.
void vectorize_select_preset(VectorizeState& state, std::string_view word) {
  state.preset = std::string(word);
  state.params = vectorize_preset_params(word == "auto" ? std::string_view(state.auto_preset) : word);
  state.preset_status = std::string(vectorize_preset_label(word)) + " preset";
}

void vectorize_set_param(VectorizeState& state, std::string_view key, double value) {
  const VectorizeParamSpec* spec = vectorize_numeric_spec(key);
  // Unknown keys and values that are not finite change nothing, and the preset keeps its name.
  if (!spec || !std::isfinite(value)) return;
  // Rounds to the nearest multiple of the step, counted from 0, and only then clamps, so that the
  // result cannot leave the range. For the segment length 4.26 becomes 43 steps, or 4.3, while
  // 3.44 rounds to 3.4 and is raised to 3.5.
  double v = std::round(value / spec->step) * spec->step;
  v = std::min(spec->max, std::max(spec->min, v));
  // The segment length is the one parameter with a fractional step, so it is stored as a float;
  // the others are stored as whole numbers.
  if (key == "length_threshold") {
    state.params.insert_or_assign(std::string(key), core::ParamValue::of_float(v));
  } else {
    const double whole = std::trunc(v);
    // Casting a double beyond the range of int64 is undefined behaviour, so the ends are cut off
    // before the cast.
    const auto n = whole >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                   : whole <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                      : static_cast<std::int64_t>(whole);
    state.params.insert_or_assign(std::string(key), core::ParamValue::of_int(n));
  }
  mark_custom(state);
}

void vectorize_set_option(VectorizeState& state, std::string_view key, std::string_view word) {
  // The operation declares these as choices; stored so, the map passes its
  // parameter check unchanged.
  state.params.insert_or_assign(std::string(key), core::ParamValue::of_choice(std::string(word)));
  mark_custom(state);
}

// Opens a new trace generation and makes the work of the old one stale. With generation 4 running,
// this cancels its flags and returns 5; an answer that still carries 4 fails the check in
// current_trace.
std::uint64_t vectorize_next_trace_generation(VectorizeState& state) {
  core::request_cancel(state.trace_cancel);
  core::request_cancel(state.render_cancel);
  // The old flag stays cancelled for the tasks that hold it; the new trace needs a flag of its own
  // or it would be stopped at once.
  state.trace_cancel = core::new_cancel_flag();
  ++state.trace_generation;
  state.tracing = true;
  // A waiting render belongs to the old trace and must not start after this point. One already
  // running stays marked as in flight until its answer comes.
  state.pending_render.reset();
  state.rendering = state.render_in_flight;
  return state.trace_generation;
}

// Stage 0 covers the source and the trace, stage 1 the render. The text is kept beside its stage
// as well as in the status line, so that it can be recognised when it is to be cleared.
void vectorize_set_stage_error(EditorState& state, std::uint8_t stage, std::string text) {
  // Copies the text here because the next statement moves it away.
  if (state.vectorize) state.vectorize->stage_error = std::pair{stage, text};
  state.status_text = std::move(text);
}

// Clears an error only for the stage that set it, so a good render does not hide a failed trace.
void vectorize_clear_stage_error(EditorState& state, std::uint8_t stage) {
  if (!state.vectorize || !state.vectorize->stage_error || state.vectorize->stage_error->first != stage) return;
  // The status line is shared with the rest of the editor; it is emptied only if it still shows
  // this very error, and a newer message stays.
  if (state.status_text == state.vectorize->stage_error->second) state.status_text.reset();
  state.vectorize->stage_error.reset();
}

// The map already holds the resolved values, for Auto as well, so a save uses the same settings as
// the preview.
core::ParamMap vectorize_save_params(const VectorizeState& state) { return state.params; }

// ---- the pipeline ----

VectorizeTasks vectorize_engine_tasks() {
  using background::TaskResult;
  VectorizeTasks tasks;
  // Each task has two parts: the first function does the work and the second turns its result into
  // a message. The numbers go along unchanged, so that the handler can tell whose answer it is.
  tasks.debounce = [](std::uint64_t generation, std::uint64_t trace, core::CancelFlag cancel) {
    return background::run_background_task<bool, Message>(
        "vectorize debounce",
        [cancel]() -> TaskResult<bool> {
          auto waited = jobs::preview_debounce_task(cancel);
          if (!waited) return std::unexpected(std::move(waited.error()));
          return true;
        },
        [generation, trace](TaskResult<bool> r) -> Message {
          std::optional<std::string> failure;
          // A wait that was cancelled arrives as a failure in the message; the handler drops it
          // without showing an error.
          if (!r) failure = std::move(r.error());
          return msg::Vectorize{TraceDue{generation, trace, std::move(failure)}};
        });
  };
  tasks.source = [](SourceJob job) {
    // Read before the job is moved into the work function, since the second function needs it too
    // and the job is no longer valid here after the move.
    const std::uint64_t generation = job.source_generation;
    return background::run_background_task<SourceHandle, Message>(
        "vectorize source",
        [job = std::move(job)]() -> TaskResult<SourceHandle> {
          return jobs::prepare_vector_preview_task<engines::vector::PreparedVectorPreview>(
              job.picture, [&job](const core::PreviewImage& p) {
                return engines::vector::prepare_vector_preview_input(p.rgba, p.width, p.height, job.source_width,
                                                                     job.source_height, job.path, job.cancel);
              });
        },
        [generation](TaskResult<SourceHandle> r) -> Message { return msg::Vectorize{SourceLoaded{generation, std::move(r)}}; });
  };
  tasks.trace = [](TraceJob job) {
    const std::uint64_t generation = job.source_generation, trace = job.trace_generation;
    return background::run_background_task<TraceHandle, Message>(
        "vectorize trace",
        [job = std::move(job)]() -> TaskResult<TraceHandle> {
          // An empty handle is answered with an error, because the work below dereferences the
          // source.
          if (!job.source) return std::unexpected(std::string("Couldn\u2019t prepare image preview"));
          return jobs::trace_vector_preview_task<engines::vector::VectorPreviewTrace, engines::vector::PreparedVectorPreview>(
              job.source, [&job](const engines::vector::PreparedVectorPreview& p) {
                return engines::vector::trace_vector_preview(p, job.params, job.path, job.cancel);
              });
        },
        [generation, trace](TaskResult<TraceHandle> r) -> Message {
          return msg::Vectorize{TraceDone{generation, trace, std::move(r)}};
        });
  };
  // The pool is made once for this set of tasks and held by a shared pointer, so copies of the
  // task function and all their renders use the same one.
  tasks.render = [buffers = std::make_shared<RenderBuffers>()](RenderRequest request, core::CancelFlag cancel) {
    const std::uint64_t generation = request.source_generation, trace = request.trace_generation,
                        number = request.render_number;
    return background::run_background_task<jobs::ImageHandle, Message>(
        "vectorize render",
        [request = std::move(request), cancel, buffers]() -> TaskResult<jobs::ImageHandle> {
          if (!request.trace) return std::unexpected(std::string("Couldn\u2019t prepare image preview"));
          return jobs::render_vector_preview_task(
              [&]() -> core::Result<jobs::RenderedPixels> {
                const engines::vector::PreviewTarget target{request.x, request.y, request.picture_width,
                                                            request.picture_height};
                // The renderer is given the waiting buffer, if there is one, to write into. The
                // pixels come back in the result and are wrapped below, which returns them to the
                // pool later.
                auto pixels = engines::vector::render_vector_preview(request.trace->svg, request.width,
                                                                     request.height, target, request.source_path,
                                                                     cancel, buffers->take());
                if (!pixels) return std::unexpected(std::move(pixels.error()));
                return jobs::RenderedPixels{std::move(pixels->bytes), pixels->width, pixels->height};
              },
              [&buffers](std::vector<std::uint8_t> rgba) { return hold_render_pixels(buffers, std::move(rgba)); });
        },
        [generation, trace, number](TaskResult<jobs::ImageHandle> r) -> Message {
          return msg::Vectorize{RenderDone{generation, trace, number, std::move(r)}};
        });
  };
  return tasks;
}

// A view set by zooming or panning wins; without one the picture is fitted to the canvas, so it
// follows the window's size.
ViewTransform vectorize_view_of(const EditorState& state, float canvas_width, float canvas_height) {
  if (state.view_transform) return *state.view_transform;
  const ImageSize size = editor_image_size(state);
  return canvas_fit_zoom(size.width, size.height, canvas_width, canvas_height);
}

// Called after each change of the settings. The new generation cancels the wait of the previous
// change, so a quick series of changes leads to one trace, after the last of them.
EditorTask vectorize_schedule_trace(EditorState& state, const VectorizeTasks& tasks) {
  if (!state.vectorize) return EditorTask::none();
  VectorizeState& v = *state.vectorize;
  const std::uint64_t generation = vectorize_next_trace_generation(v);
  if (!tasks.debounce) return EditorTask::none();
  return tasks.debounce(state.source_generation, generation, v.trace_cancel);
}

// Runs when the wait is over and reads the parameters at that moment. The generation and flag are
// those set by vectorize_schedule_trace, which must have come first; this function opens no new
// generation.
EditorTask vectorize_start_trace(EditorState& state, const VectorizeTasks& tasks) {
  if (!state.vectorize || !state.preview || !state.vectorize->source || !tasks.trace) return EditorTask::none();
  const VectorizeState& v = *state.vectorize;
  return tasks.trace(
      TraceJob{v.params, v.source, source_path(state), state.source_generation, v.trace_generation, v.trace_cancel});
}

// Builds a request from the current canvas, view and trace, and puts it in the waiting slot. It is
// used when a trace arrives and when the scale factor changes.
EditorTask vectorize_request_render(EditorState& state, const VectorizeTasks& tasks) {
  if (!state.vectorize || !state.preview) return EditorTask::none();
  VectorizeState& v = *state.vectorize;
  // During a trace the old result is about to be replaced, so nothing is rendered; TraceDone calls
  // this again and picks up the size and scale factor of that time.
  if (v.tracing || !v.trace) return EditorTask::none();
  const auto [cw, ch] = state.viewport_size;
  const ViewTransform view = vectorize_view_of(state, cw, ch);
  const ImageSize size = editor_image_size(state);
  core::request_cancel(v.render_cancel);
  // The new number makes an older render stale even when it belongs to the same trace. Its picture
  // is then dropped in RenderDone, although the generations match.
  ++v.render_number;

  const double scale = v.scale_factor;
  // Rounded up so that the pixels cover the whole canvas: 333 units at a scale factor of 1.25 are
  // 416.25 pixels, and 417 are rendered.
  double width = std::ceil(static_cast<double>(cw) * scale);
  double height = std::ceil(static_cast<double>(ch) * scale);
  // A canvas larger than the renderer takes (a maximised window on a large
  // screen at a high scale factor) is rendered at the largest size within
  // its limits, keeping the aspect; the picture layer stretches it over the
  // canvas.
  double shrink = 1;
  // An empty canvas is left out, as the divisions below need sides above 0. The area limit takes a
  // square root because the shrink applies to both sides: a quarter of the area is half of each
  // side.
  if (width > 0 && height > 0) {
    shrink = std::min({1.0, kRenderMaxSide / width, kRenderMaxSide / height,
                       std::sqrt(static_cast<double>(kRenderMaxPixels) / (width * height))});
  }
  if (shrink < 1) {
    // Rounded down, since rounding up could pass the limit again, but never below one pixel.
    width = std::max(1.0, std::floor(width * shrink));
    height = std::max(1.0, std::floor(height * shrink));
  }
  // Rounding moves the two sides by different shares, so each axis has its own factor, taken from
  // the final size: 1001 pixels shrunk by 0.5 become 500, and the factor is 500 / 1001, not 0.5.
  // Without this the picture would sit slightly off once stretched.
  const double to_target_x = shrink < 1 ? width / (static_cast<double>(cw) * scale) : 1;
  const double to_target_y = shrink < 1 ? height / (static_cast<double>(ch) * scale) : 1;

  const double ox = view.offset_x, oy = view.offset_y;
  // The size on the canvas is the far edge less the near edge, and never negative.
  const double pw = std::max((ox + size.width * view.scale) - ox, 0.0);
  const double ph = std::max((oy + size.height * view.scale) - oy, 0.0);
  RenderRequest request;
  request.source_path = source_path(state);
  request.trace = v.trace;
  request.source_generation = state.source_generation;
  request.trace_generation = v.trace_generation;
  request.render_number = v.render_number;
  request.width = to_u32(width);
  request.height = to_u32(height);
  // Position and size go from canvas units to pixels of the render. At a scale factor of 2 without
  // shrinking, an offset of 10 becomes 20, and a picture 800 wide shown at half size takes 400
  // units, or 800 pixels.
  request.x = static_cast<float>(static_cast<float>(ox) * scale * to_target_x);
  request.y = static_cast<float>(static_cast<float>(oy) * scale * to_target_y);
  request.picture_width = static_cast<float>(static_cast<float>(pw) * scale * to_target_x);
  request.picture_height = static_cast<float>(static_cast<float>(ph) * scale * to_target_y);
  // There is one slot, so a newer request replaces one still waiting: while render 7 runs,
  // requests 8 and 9 leave only 9 to be done.
  v.pending_render = std::move(request);
  return vectorize_start_render(state, tasks);
}

// Starts the waiting render if none is in flight. Otherwise the request stays in its slot, and
// RenderDone calls this again when the running one has answered.
EditorTask vectorize_start_render(EditorState& state, const VectorizeTasks& tasks) {
  if (!state.vectorize) return EditorTask::none();
  VectorizeState& v = *state.vectorize;
  if (v.render_in_flight || !v.pending_render) {
    v.rendering = false;
    return EditorTask::none();
  }
  RenderRequest request = std::move(*v.pending_render);
  v.pending_render.reset();
  v.render_in_flight = true;
  // The numbers are kept apart from the current ones, which may move on while the render runs.
  // RenderDone compares its answer with these to know that the slot is free.
  v.in_flight_source = request.source_generation;
  v.in_flight_trace = request.trace_generation;
  v.in_flight_render = request.render_number;
  // The earlier flag may have been cancelled by the request that led here, so this render gets a
  // fresh one.
  v.render_cancel = core::new_cancel_flag();
  v.rendering = true;
  if (!tasks.render) return EditorTask::none();
  return tasks.render(std::move(request), v.render_cancel);
}

// The picture may differ in size from the file, so the width and height of the source go along
// with it. The job shares the flag of the trace, so cancelling that flag also stops the loading.
EditorTask vectorize_load_source(EditorState& state, const VectorizeTasks& tasks) {
  if (!state.vectorize || !state.preview || !tasks.source) return EditorTask::none();
  SourceJob job;
  job.picture = state.preview->picture;
  job.source_width = state.preview->width;
  job.source_height = state.preview->height;
  job.path = source_path(state);
  job.cancel = state.vectorize->trace_cancel;
  job.source_generation = state.source_generation;
  return tasks.source(std::move(job));
}

namespace {

// Handles one message. It holds references only and lives for a single call of
// vectorize_handle_message, which has checked that the vectorize state exists.
struct Handler {
  EditorState& s;
  VectorizeState& v;
  const VectorizeTasks& tasks;

  // The settings are frozen during a save, and before the source is there, as there is nothing to
  // trace yet.
  bool locked() const { return s.saving || !v.source; }

  EditorTask operator()(const SelectPreset& m) {
    if (locked()) return EditorTask::none();
    vectorize_select_preset(v, m.word);
    return vectorize_schedule_trace(s, tasks);
  }
  EditorTask operator()(const SetParam& m) {
    if (locked()) return EditorTask::none();
    vectorize_set_param(v, m.key, m.value);
    s.focused_id = m.key;
    return vectorize_schedule_trace(s, tasks);
  }
  EditorTask operator()(const SetOption& m) {
    if (locked()) return EditorTask::none();
    vectorize_set_option(v, m.key, m.word);
    return vectorize_schedule_trace(s, tasks);
  }
  EditorTask operator()(const SetCompareMode& m) {
    if (!locked()) v.compare_mode = m.mode;
    return EditorTask::none();
  }
  EditorTask operator()(const SetDivider& m) {
    if (locked() || !std::isfinite(m.position)) return EditorTask::none();
    // The position is a share of the width from 0 to 1; the divider only changes how the two
    // pictures are compared, so no trace or render follows.
    v.divider = std::clamp(m.position, 0.0f, 1.0f);
    s.focused_id = "divider";
    return EditorTask::none();
  }
  EditorTask operator()(const ToggleAdvanced&) {
    if (!locked()) v.advanced_open = !v.advanced_open;
    return EditorTask::none();
  }
  // Not held back by a save or a missing source, because the window can move to another screen at
  // any time. Zero, negative and infinite factors and NaN would spoil the render size and are
  // ignored.
  EditorTask operator()(const ScaleFactorChanged& m) {
    if (!std::isfinite(m.factor) || !(m.factor > 0)) return EditorTask::none();
    v.scale_factor = m.factor;
    return vectorize_request_render(s, tasks);
  }
  EditorTask operator()(const SourceLoaded& m) {
    if (m.source_generation != s.source_generation) return EditorTask::none();
    // Both an error and an empty handle count as failure. Tracing ends here, since no trace will
    // follow to end it.
    if (!m.result || !*m.result) {
      v.tracing = false;
      vectorize_set_stage_error(s, 0, m.result ? std::string("Couldn\u2019t prepare image preview") : m.result.error());
      return EditorTask::none();
    }
    // Must come before the preset is selected, because "auto" is looked up through this field.
    v.auto_preset = (*m.result)->auto_preset;
    v.source = *m.result;
    vectorize_select_preset(v, "auto");
    vectorize_clear_stage_error(s, 0);
    return vectorize_schedule_trace(s, tasks);
  }
  // An answer counts only if it is from the same source, from the newest trace, and that trace has
  // not been cancelled.
  bool current_trace(std::uint64_t generation, std::uint64_t trace) const {
    return generation == s.source_generation && trace == v.trace_generation && !cancelled(v.trace_cancel);
  }
  EditorTask operator()(const TraceDue& m) {
    // A failed wait or a replaced generation ends quietly; the change that replaced it has
    // scheduled its own trace.
    if (m.failure || !current_trace(m.source_generation, m.trace_generation)) return EditorTask::none();
    return vectorize_start_trace(s, tasks);
  }
  EditorTask operator()(const TraceDone& m) {
    if (!current_trace(m.source_generation, m.trace_generation)) return EditorTask::none();
    // Must be cleared before the render is requested below, which does nothing while a trace is
    // marked as running.
    v.tracing = false;
    if (!m.result || !*m.result) {
      // The previous trace and picture are left in place, so the window does not go blank because
      // of one failed setting.
      v.preset_status = std::string(kPreviewFailed);
      vectorize_set_stage_error(s, 0, m.result ? std::string("Couldn\u2019t prepare image preview") : m.result.error());
      return EditorTask::none();
    }
    const engines::vector::VectorPreviewTrace& trace = **m.result;
    v.preset_status = core::vector_counts_label(trace.paths, trace.fill_colours);
    v.trace = *m.result;
    vectorize_clear_stage_error(s, 0);
    return vectorize_request_render(s, tasks);
  }
  EditorTask operator()(const RenderDone& m) {
    // Only the answer of the render in flight may free the slot; another one changes nothing.
    if (!v.render_in_flight || m.source_generation != v.in_flight_source || m.trace_generation != v.in_flight_trace ||
        m.render_number != v.in_flight_render) {
      return EditorTask::none();
    }
    // Freed before the picture is looked at, since the call at the end starts a waiting render
    // only when none is in flight.
    v.render_in_flight = false;
    // The picture or error counts only for the newest request. If render 7 answers while 8 waits,
    // 7 is dropped, with the error its cancelling may have caused, and 8 starts below.
    if (current_trace(m.source_generation, m.trace_generation) && m.render_number == v.render_number) {
      if (m.result) {
        v.rendered_preview = *m.result;
        vectorize_clear_stage_error(s, 1);
      } else {
        vectorize_set_stage_error(s, 1, m.result.error());
      }
    }
    return vectorize_start_render(s, tasks);
  }
};

}  // namespace

EditorTask vectorize_handle_message(EditorState& state, const VectorizeMessage& message, const VectorizeTasks& tasks) {
  if (!state.vectorize) return EditorTask::none();
  return std::visit(Handler{state, *state.vectorize, tasks}, message);
}

// ---- opening ----

std::expected<EditorTask, std::string> vectorize_open(EditorHost& host, std::vector<EditorInput> inputs,
                                                      EditorPlanContext plan, std::optional<EditorOrigin> origin) {
  if (!host.inputs) return std::unexpected(std::string(inputs::kRegistryUnavailable));
  const core::EngineEntry* vector = nullptr;
  if (host.engines) {
    for (const auto& entry : host.engines->entries) {
      // Entries can be empty or lack an engine, so both are tested before the id is read.
      if (entry && entry->engine && entry->engine->engine_id() == "vector") vector = entry.get();
    }
  }
  if (!vector) return std::unexpected(std::string(kVectorEngineUnavailable));
  for (const EditorInput& input : inputs) {
    std::uint64_t id = 0;
    if (const auto* path = std::get_if<std::filesystem::path>(&input)) {
      // A path needs an id before its format can be looked up in the table; an input given as an
      // id is used as it is. The original inputs, not these ids, are passed on to open_editor.
      auto keys = host.inputs->register_paths({*path});
      if (!keys) return std::unexpected(std::move(keys.error()));
      if (keys->empty()) return std::unexpected(std::string(kInputNotRegistered));
      id = keys->front();
    } else {
      id = std::get<std::uint64_t>(input);
    }
    std::optional<std::string> failure;
    // The lookup runs inside the callback because the record belongs to the table. The result
    // tells whether the table could be read at all, while the reason for refusing an input comes
    // out through `failure`.
    const bool read = host.inputs->with_table([&](const core::PinnedInputs& table) {
      const auto record = inputs::input_entry_for_id(table, id);
      if (!record) {
        failure = std::string(kInputNotRegistered);
      } else if (!record->format) {
        failure = std::string(kChooseRaster);
      } else {
        // The answer is taken as the text of a refusal, so no value means that the engine accepts
        // the format.
        failure = engines::vector::vector_preview_operation_id(record->format->as_str(), vector->descriptor);
      }
    });
    if (!read) return std::unexpected(std::string(inputs::kRegistryUnavailable));
    if (failure) return std::unexpected(std::move(*failure));
  }
  return open_editor(host, std::move(inputs), std::move(plan), origin, EditorOpenKind::Vectorize);
}

}  // namespace quorvanta::desktop::editor::vectorize
