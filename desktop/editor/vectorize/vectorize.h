// The vectorize editor: its tracing parameters (the slider table, the
// option words, the five presets), the edits of its state, and the live
// preview pipeline: the picture's preview source, a trace 250 ms after the
// last change, and one render at a time of the traced SVG at the canvas's
// pixel size. Every task carries the generations it was started under and a
// cancel flag, so stale answers are dropped and older work stops.
//
// The slow steps are tasks built by a `VectorizeTasks` value: the engine's
// by default, fakes in tests. Interface thread; tasks get copies and share
// only immutable handles and the cancel flags.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::vectorize {

// One slider: the parameter key, its label and its range and step. The
// eighth row is the divider in percent; it never enters the parameter map.
struct VectorizeParamSpec {
  std::string_view key;
  std::string_view label;
  double min = 0, max = 0, step = 1;
};
std::span<const VectorizeParamSpec> vectorize_param_specs();
// The row of one of the seven numeric parameters; null for any other key.
const VectorizeParamSpec* vectorize_numeric_spec(std::string_view key);

struct OptionWord {
  std::string_view word;
  std::string_view label;
};
// The words of "color_mode", "mode" and "hierarchical"; empty otherwise.
std::span<const OptionWord> vectorize_option_words(std::string_view key);

inline constexpr std::array<std::string_view, 5> kPresetWords{"auto", "photo", "poster", "line_art", "pixel_art"};
// "Auto", "Photo", "Poster", "Line art", "Pixel art"; "Auto" for other words.
std::string_view vectorize_preset_label(std::string_view word);
// The full parameter map of a preset (the vector engine's).
core::ParamMap vectorize_preset_params(std::string_view name);

inline constexpr std::string_view kCustomSettings = "Custom settings";
inline constexpr std::string_view kPreviewFailed = "Preview failed";

// ---- edits ----
void vectorize_select_preset(VectorizeState& state, std::string_view word);
// Rounds to the row's step (halves away from zero) and clamps; unknown
// keys, the divider and values that are not finite change nothing.
void vectorize_set_param(VectorizeState& state, std::string_view key, double value);
void vectorize_set_option(VectorizeState& state, std::string_view key, std::string_view word);
// Cancels the running debounce, trace and render and numbers the next trace.
std::uint64_t vectorize_next_trace_generation(VectorizeState& state);
void vectorize_set_stage_error(EditorState& state, std::uint8_t stage, std::string text);
void vectorize_clear_stage_error(EditorState& state, std::uint8_t stage);
// What a save runs `tool.image.vectorize` with.
core::ParamMap vectorize_save_params(const VectorizeState& state);

// ---- the pipeline's tasks ----
struct SourceJob {
  std::shared_ptr<const core::PreviewImage> picture;
  std::uint32_t source_width = 0, source_height = 0;
  std::filesystem::path path;
  core::CancelFlag cancel;
  std::uint64_t source_generation = 0;
};
struct TraceJob {
  core::ParamMap params;
  SourceHandle source;
  std::filesystem::path path;
  std::uint64_t source_generation = 0;
  std::uint64_t trace_generation = 0;
  core::CancelFlag cancel;
};
// Each builds the task whose answer is the matching message: TraceDue,
// SourceLoaded, TraceDone, RenderDone.
struct VectorizeTasks {
  std::function<EditorTask(std::uint64_t source_generation, std::uint64_t trace_generation, core::CancelFlag)>
      debounce;
  std::function<EditorTask(SourceJob)> source;
  std::function<EditorTask(TraceJob)> trace;
  std::function<EditorTask(RenderRequest, core::CancelFlag)> render;
};
// The tasks over the vector engine's preview functions.
VectorizeTasks vectorize_engine_tasks();

// The largest render the engine takes: 8,192 px on a side, 16,000,000 pixels.
inline constexpr std::uint32_t kRenderMaxSide = 8192;
inline constexpr std::uint64_t kRenderMaxPixels = 16'000'000;

EditorTask vectorize_schedule_trace(EditorState& state, const VectorizeTasks& tasks);
EditorTask vectorize_start_trace(EditorState& state, const VectorizeTasks& tasks);
EditorTask vectorize_request_render(EditorState& state, const VectorizeTasks& tasks);
EditorTask vectorize_start_render(EditorState& state, const VectorizeTasks& tasks);
EditorTask vectorize_load_source(EditorState& state, const VectorizeTasks& tasks);

// The picture's place on a canvas: the user's view, or the fit.
ViewTransform vectorize_view_of(const EditorState& state, float canvas_width, float canvas_height);

// Applies one message of the editor.
EditorTask vectorize_handle_message(EditorState& state, const VectorizeMessage& message, const VectorizeTasks& tasks);

// ---- opening ----
inline constexpr std::string_view kVectorEngineUnavailable = "Vector engine unavailable";
inline constexpr std::string_view kInputNotRegistered = "Input no longer registered";
inline constexpr std::string_view kChooseRaster = "Choose a supported raster image";

// Checks every input, then opens the window; on the first failure nothing
// opens and the failure's sentence comes back for the application's notice.
std::expected<EditorTask, std::string> vectorize_open(EditorHost& host, std::vector<EditorInput> inputs,
                                                      EditorPlanContext plan, std::optional<EditorOrigin> origin);

}  // namespace quorvanta::desktop::editor::vectorize
