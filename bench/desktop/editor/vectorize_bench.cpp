// The vectorize editor's live preview as its tasks run it, in three modes:
//
//   desktop_vectorize_bench trace <image> <preset>
//     the picture opened as the editor opens it (2,048 px preview), reduced
//     to the traced size, traced at the preset; writes <preset>.svg. The
//     comparison script times whole runs beside the command-line tool's own
//     trace of the same file at the same preset.
//   desktop_vectorize_bench render <svg> <width> <height>
//     the SVG rendered into a canvas of that many pixels, the picture fitted
//     as the compare canvas fits it; beside rsvg-convert at the same size.
//   desktop_vectorize_bench change <image> <preset>...
//     one process: the source prepared once, then for each preset the time
//     from the last slider change to the trace on screen (the 250 ms wait,
//     the trace, the render at 2560 × 1440), and the editor's update and view
//     of one slider message while a trace runs (goal: well within a 16 ms
//     frame).
//
// Never run by CTest; see compare_vectorize.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/error/error.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "desktop/editor/editor_state.h"
#include "desktop/editor/vectorize.h"
#include "desktop/editor/vectorize_view.h"
#include "desktop/look/palette.h"
#include "desktop/jobs/preview_tasks.h"
#include "engines/vector/preview/vector_preview.h"

namespace {

using namespace quorvanta;
namespace vector = engines::vector;
namespace vz = desktop::editor::vectorize;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// The picture as the editor loads it, reduced to the traced size.
core::Result<vector::PreparedVectorPreview> prepared_source(const char* path, double& took_ms) {
  const Clock::time_point start = Clock::now();
  core::PinnedInputs table = core::new_pinned_inputs_default();
  const auto key = QV_TRY(core::inspect_input(table, path, core::IntakeMode::Strict));
  const core::IntakeRecord record = *core::find_pinned_input(table, key);
  const core::CancelFlag cancel = core::new_cancel_flag();
  const core::PreviewImage picture =
      QV_TRY(vector::open_vector_preview(record, desktop::jobs::kEditorPreviewSide, core::IntakeLimits{}, cancel));
  auto prepared = vector::prepare_vector_preview_input(picture.rgba, picture.width, picture.height,
                                                       picture.source_width, picture.source_height, record.path,
                                                       cancel);
  took_ms = ms_since(start);
  return prepared;
}

// The picture's place in a canvas of width × height: fitted and centred.
vector::PreviewTarget fitted(std::uint32_t picture_width, std::uint32_t picture_height, std::uint32_t width,
                             std::uint32_t height) {
  const float scale = std::min(static_cast<float>(width) / static_cast<float>(picture_width),
                               static_cast<float>(height) / static_cast<float>(picture_height));
  const float w = static_cast<float>(picture_width) * scale, h = static_cast<float>(picture_height) * scale;
  return {(static_cast<float>(width) - w) / 2, (static_cast<float>(height) - h) / 2, w, h};
}

// The SVG's own size from its root's width and height.
std::pair<std::uint32_t, std::uint32_t> svg_size(const std::string& svg) {
  auto number = [&](const char* name) -> std::uint32_t {
    const std::size_t at = svg.find(name);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint32_t>(std::strtoul(svg.c_str() + at + std::string(name).size(), nullptr, 10));
  };
  return {number("width=\""), number("height=\"")};
}

int trace_mode(const char* image, const std::string& preset) {
  double open_ms = 0;
  auto prepared = prepared_source(image, open_ms);
  if (!prepared) return fail(core::error_text(prepared.error()));
  const Clock::time_point start = Clock::now();
  auto trace = vector::trace_vector_preview(*prepared, vz::vectorize_preset_params(preset), image,
                                            core::new_cancel_flag());
  const double trace_ms = ms_since(start);
  if (!trace) return fail(core::error_text(trace.error()));
  std::ofstream(preset + ".svg", std::ios::binary) << trace->svg;
  std::fprintf(stderr, "%s %ux%u: open %.1f ms, trace %.1f ms, %llu paths\n", preset.c_str(), prepared->width,
               prepared->height, open_ms, trace_ms, static_cast<unsigned long long>(trace->paths));
  return 0;
}

int render_mode(const char* path, std::uint32_t width, std::uint32_t height) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string svg = text.str();
  const auto [w, h] = svg_size(svg);
  if (w == 0 || h == 0) return fail("no width and height in the SVG");
  const Clock::time_point start = Clock::now();
  auto pixels = vector::render_vector_preview(svg, width, height, fitted(w, h, width, height), path,
                                              core::new_cancel_flag());
  if (!pixels) return fail(core::error_text(pixels.error()));
  std::fprintf(stderr, "render %ux%u: %.1f ms\n", width, height, ms_since(start));
  return 0;
}

// The editor's update of one slider message while a trace runs (the wait
// restarted, the running trace cancelled), and the view built for it: what
// the interface thread does per message. Milliseconds each.
std::pair<double, double> message_ms(const vz::SourceHandle& source) {
  desktop::editor::EditorState state =
      desktop::editor::editor_state_new({std::filesystem::path("/photos/logo.png")}, {}, std::nullopt);
  state.vectorize = desktop::editor::vectorize_state_new();
  state.vectorize->source = source;
  vz::VectorizeTasks tasks;
  tasks.debounce = [](std::uint64_t, std::uint64_t, core::CancelFlag) { return desktop::editor::EditorTask::none(); };
  tasks.source = [](vz::SourceJob) { return desktop::editor::EditorTask::none(); };
  tasks.trace = [](vz::TraceJob) { return desktop::editor::EditorTask::none(); };
  tasks.render = [](vz::RenderRequest, core::CancelFlag) { return desktop::editor::EditorTask::none(); };
  constexpr int kMessages = 2000;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    (void)vz::vectorize_handle_message(state, vz::SetParam{"filter_speckle", static_cast<double>(i % 16)}, tasks);
  }
  const double update = ms_since(start) / kMessages;
  const desktop::look::Theme theme = desktop::look::app_palette(1, 0);
  constexpr int kViews = 200;
  const Clock::time_point view_start = Clock::now();
  for (int i = 0; i < kViews; ++i) {
    const auto element = desktop::editor::vectorize::vectorize_view_element(state, theme, {1040, 680});
    if (element.children.empty() && element.props.id == "never") std::puts("");
  }
  return {update, ms_since(view_start) / kViews};
}

int change_mode(const char* image, int count, char** presets) {
  double open_ms = 0;
  auto prepared = prepared_source(image, open_ms);
  if (!prepared) return fail(core::error_text(prepared.error()));
  const auto source = std::make_shared<const vector::PreparedVectorPreview>(std::move(*prepared));
  const auto [update_ms, view_ms] = message_ms(source);
  std::printf("source %ux%u prepared in %.1f ms; one slider message: update %.4f ms, view built %.3f ms\n",
              source->width, source->height, open_ms, update_ms, view_ms);
  constexpr std::uint32_t kWidth = 2560, kHeight = 1440;
  for (int i = 0; i < count; ++i) {
    const std::string preset = presets[i];
    const Clock::time_point start = Clock::now();
    auto trace = vector::trace_vector_preview(*source, vz::vectorize_preset_params(preset), image,
                                              core::new_cancel_flag());
    const double trace_ms = ms_since(start);
    if (!trace) return fail(core::error_text(trace.error()));
    const Clock::time_point render_start = Clock::now();
    auto pixels = vector::render_vector_preview(trace->svg, kWidth, kHeight,
                                                fitted(source->width, source->height, kWidth, kHeight), image,
                                                core::new_cancel_flag());
    const double render_ms = ms_since(render_start);
    if (!pixels) return fail(core::error_text(pixels.error()));
    std::printf("%-10s trace %7.1f ms  render %7.1f ms  last change to screen 250 + %.1f = %.1f ms (%llu paths)\n",
                preset.c_str(), trace_ms, render_ms, trace_ms + render_ms, 250 + trace_ms + render_ms,
                static_cast<unsigned long long>(trace->paths));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "trace" && argc == 4) return trace_mode(argv[2], argv[3]);
  if (mode == "render" && argc == 5) {
    return render_mode(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                       static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  }
  if (mode == "change" && argc >= 4) return change_mode(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: desktop_vectorize_bench trace <image> <preset>\n"
               "       desktop_vectorize_bench render <svg> <width> <height>\n"
               "       desktop_vectorize_bench change <image> <preset>...\n");
  return 2;
}
