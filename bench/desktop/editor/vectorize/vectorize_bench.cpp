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
//     one process: the source prepared once and the editor run as the
//     program runs it: messages through the host's update on this thread,
//     the tasks' work (the 250 ms wait, the trace, the render at
//     2560 × 1440) on the program's task pool, their answers queued back,
//     and after each batch the view built and, once a new render arrived,
//     the compare canvas painted. For each preset: the preset chosen, and
//     while its trace runs a drag of "Filter speckle" (six messages 30 ms
//     apart, ending on the preset's value); the time from the drag's last
//     message to the canvas painted with its trace, beside 250 ms plus that
//     trace and render run alone, and the traces started after the drag's
//     last message (1: nothing stale runs after it). Then the editor's
//     update and view of one slider message while a trace runs (goal: well
//     within a 16 ms frame).
//   desktop_vectorize_bench paint <image> <preset>
//     the compare canvas painted at 2560 × 1440 in Split, as the interface
//     thread paints it: the first paint of each new render (a new picture
//     id) and a repaint of the same render (the divider moved); median and
//     slowest of 20 each.
//
// Never run by CTest; see compare_vectorize.sh.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "desktop/background/task_runner.h"
#include "desktop/editor/editor_state.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/vectorize/vectorize.h"
#include "desktop/editor/vectorize/vectorize_canvas.h"
#include "desktop/editor/vectorize/vectorize_host.h"
#include "desktop/editor/vectorize/vectorize_view.h"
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

// The process's page faults so far (minor: pages first touched).
long page_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// The picture as the editor loads it (its record and 2,048 px preview),
// reduced to the traced size.
struct OpenedSource {
  core::IntakeRecord record;
  core::PreviewImage picture;
  vector::PreparedVectorPreview prepared;
};

core::Result<OpenedSource> open_source(const char* path, double& took_ms) {
  const Clock::time_point start = Clock::now();
  core::PinnedInputs table = core::new_pinned_inputs_default();
  const auto key = QV_TRY(core::inspect_input(table, path, core::IntakeMode::Strict));
  OpenedSource opened{*core::find_pinned_input(table, key), {}, {}};
  const core::CancelFlag cancel = core::new_cancel_flag();
  opened.picture = QV_TRY(
      vector::open_vector_preview(opened.record, desktop::jobs::kEditorPreviewSide, core::IntakeLimits{}, cancel));
  const core::PreviewImage& picture = opened.picture;
  opened.prepared = QV_TRY(vector::prepare_vector_preview_input(picture.rgba, picture.width, picture.height,
                                                                picture.source_width, picture.source_height,
                                                                opened.record.path, cancel));
  took_ms = ms_since(start);
  return opened;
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
  auto opened = open_source(image, open_ms);
  if (!opened) return fail(core::error_text(opened.error()));
  const vector::PreparedVectorPreview* prepared = &opened->prepared;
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

// What the pipeline's tasks did, stamped on the interface thread when each
// task was made (a trace or render started) and on the pool when a trace's
// work ended.
struct PipelineLog {
  struct Start {
    std::uint64_t trace_generation;
    Clock::time_point at;
  };
  std::vector<Start> traces, renders;
  std::mutex ended_mutex;
  std::map<std::uint64_t, Clock::time_point> trace_ended;
  // The process's page faults over each trace's and render's work, by
  // trace (little else runs then).
  std::map<std::uint64_t, long> trace_faults, render_faults;
  // Each render's work on the pool: when it began and ended, by trace.
  std::map<std::uint64_t, std::pair<Clock::time_point, Clock::time_point>> render_work;
};

// The engine's tasks, logged.
vz::VectorizeTasks logged_tasks(PipelineLog& log) {
  const vz::VectorizeTasks real = vz::vectorize_engine_tasks();
  vz::VectorizeTasks tasks = real;
  tasks.trace = [real, &log](vz::TraceJob job) {
    const std::uint64_t generation = job.trace_generation;
    log.traces.push_back({generation, Clock::now()});
    desktop::editor::EditorTask task = real.trace(std::move(job));
    for (auto& action : task.actions()) {
      if (auto* perform = std::get_if<desktop::ui::Action<desktop::editor::Message>::Perform>(&action.value)) {
        perform->work = [work = std::move(perform->work), generation, &log] {
          const long faults = page_faults();
          desktop::editor::Message answer = work();
          const std::lock_guard lock(log.ended_mutex);
          log.trace_ended[generation] = Clock::now();
          log.trace_faults[generation] = page_faults() - faults;
          return answer;
        };
      }
    }
    return task;
  };
  tasks.render = [real, &log](vz::RenderRequest request, core::CancelFlag cancel) {
    const std::uint64_t generation = request.trace_generation;
    log.renders.push_back({generation, Clock::now()});
    desktop::editor::EditorTask task = real.render(std::move(request), std::move(cancel));
    for (auto& action : task.actions()) {
      if (auto* perform = std::get_if<desktop::ui::Action<desktop::editor::Message>::Perform>(&action.value)) {
        perform->work = [work = std::move(perform->work), generation, &log] {
          const Clock::time_point began = Clock::now();
          const long faults = page_faults();
          desktop::editor::Message answer = work();
          const std::lock_guard lock(log.ended_mutex);
          log.render_work[generation] = {began, Clock::now()};
          log.render_faults[generation] = page_faults() - faults;
          return answer;
        };
      }
    }
    return task;
  };
  return tasks;
}

// One vectorize window run as the program's runtime runs it: each message
// through the host's update, Perform work on the program's task pool with
// its answer queued back, emitted messages queued; after each batch the
// view built, and when a new render arrived the compare canvas painted at
// the viewport's size.
class EditorLoop {
 public:
  EditorLoop(const OpenedSource& opened, vz::SourceHandle source, PipelineLog& log, std::uint32_t width,
             std::uint32_t height)
      : canvas_(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied) {
    vz::vectorize_plug_seams(seams_, logged_tasks(log));
    desktop::editor::EditorState state =
        desktop::editor::editor_state_new({desktop::editor::EditorInput(opened.record.path)}, {}, std::nullopt);
    desktop::editor::LoadedSource loaded;
    loaded.record = opened.record;
    loaded.picture = std::make_shared<const core::PreviewImage>(opened.picture);
    loaded.format = "png";
    loaded.width = opened.picture.source_width;
    loaded.height = opened.picture.source_height;
    state.preview = std::move(loaded);
    state.source_name = opened.record.path.filename().string();
    state.viewport_size = {static_cast<float>(width), static_cast<float>(height)};
    state.vectorize = desktop::editor::vectorize_state_new();
    state.vectorize->picture_id = desktop::jobs::next_image_handle_id();
    editors_.insert_or_assign(window_, std::move(state));
    send(vz::SourceLoaded{this->state().source_generation, std::move(source)});
  }
  ~EditorLoop() { pool_.shutdown(); }

  const desktop::editor::EditorState& state() const { return editors_.at(window_); }
  const desktop::editor::VectorizeState& vec() const { return *editors_.at(window_).vectorize; }
  Clock::time_point painted_at() const { return painted_at_; }
  Clock::time_point answer_at() const { return answer_at_; }
  std::uint64_t painted_trace() const { return painted_trace_; }

  // One message and the batch it starts.
  void send(vz::VectorizeMessage message) {
    queue_.push_back(desktop::editor::msg::Vectorize{std::move(message)});
    flush();
  }

  // Takes the pool's answers as they arrive until `done` holds; false when
  // `limit` passed first.
  template <class Done>
  bool run_until(Done done, Clock::duration limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= end) return false;
      wait_for_answers(end);
      flush();
    }
    return true;
  }
  void run_for(Clock::duration span) {
    const Clock::time_point end = Clock::now() + span;
    run_until([end] { return Clock::now() >= end; }, span + std::chrono::seconds(1));
  }

 private:
  using Action = desktop::ui::Action<desktop::editor::Message>;

  void wait_for_answers(Clock::time_point end) {
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, std::min(end, Clock::now() + std::chrono::milliseconds(5)),
                        [this] { return !inbox_.empty(); });
  }

  void execute(desktop::editor::EditorTask task) {
    for (Action& action : task.actions()) {
      if (auto* perform = std::get_if<Action::Perform>(&action.value)) {
        auto spawned = pool_.spawn([this, work = std::move(perform->work)] {
          desktop::editor::Message answer = work();
          {
            const std::lock_guard lock(mutex_);
            inbox_.push_back(std::move(answer));
          }
          arrived_.notify_one();
        });
        if (!spawned && perform->refused) queue_.push_back(perform->refused(spawned.error()));
      } else if (auto* emitted = std::get_if<Action::Emit>(&action.value)) {
        queue_.push_back(std::move(emitted->message));
      } else if (auto* call = std::get_if<Action::Call>(&action.value)) {
        if (auto message = call->call()) queue_.push_back(std::move(*message));
      }
    }
  }

  void flush() {
    {
      const std::lock_guard lock(mutex_);
      while (!inbox_.empty()) {
        queue_.push_back(std::move(inbox_.front()));
        inbox_.pop_front();
      }
    }
    if (queue_.empty()) return;
    while (!queue_.empty()) {
      desktop::editor::Message message = std::move(queue_.front());
      queue_.pop_front();
      execute(desktop::editor::editor_update(host_, window_, std::move(message)));
    }
    frame();
  }

  void frame() {
    const desktop::editor::EditorState& s = state();
    const auto element = vz::vectorize_view_element(s, theme_, {1040, 680});
    if (element.props.id == "never") std::puts("");
    const desktop::editor::VectorizeState& v = *s.vectorize;
    if (!v.rendered_preview || v.rendered_preview->id == painted_image_) return;
    answer_at_ = Clock::now();
    const vz::CompareSnapshot snap = vz::vectorize_compare_snapshot(s, false);
    const desktop::ui::Rect bounds{0, 0, static_cast<double>(canvas_.width()), static_cast<double>(canvas_.height())};
    {
      QPainter painter(&canvas_);
      vz::vectorize_compare_layer_draw(painter, snap, bounds);
      vz::vectorize_canvas_draw(painter, snap, bounds);
    }
    painted_image_ = v.rendered_preview->id;
    painted_trace_ = v.trace_generation;
    painted_at_ = Clock::now();
  }

  std::map<desktop::ui::WindowId, desktop::editor::EditorState> editors_;
  desktop::editor::EditorSeams seams_;
  desktop::editor::EditorHost host_{editors_,
                                    std::make_shared<desktop::inputs::InputRegistry>(),
                                    std::make_shared<const core::EngineRegistry>(core::empty_engine_registry()),
                                    [](const desktop::jobs::PlanSubmitted&,
                                       const std::optional<desktop::editor::EditorOrigin>&) {},
                                    nullptr,
                                    seams_};
  desktop::ui::WindowId window_ = desktop::ui::WindowId::unique();
  desktop::look::Theme theme_ = desktop::look::app_palette(1, 0);
  desktop::background::TaskRunner pool_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<desktop::editor::Message> inbox_;
  std::deque<desktop::editor::Message> queue_;
  QImage canvas_;
  std::uint64_t painted_image_ = 0, painted_trace_ = 0;
  Clock::time_point painted_at_, answer_at_;
};

int change_mode(const char* image, int count, char** presets) {
  double open_ms = 0;
  auto opened = open_source(image, open_ms);
  if (!opened) return fail(core::error_text(opened.error()));
  const auto source = std::make_shared<const vector::PreparedVectorPreview>(opened->prepared);
  const auto [update_ms, view_ms] = message_ms(source);
  std::printf("source %ux%u prepared in %.1f ms; one slider message: update %.4f ms, view built %.3f ms\n",
              source->width, source->height, open_ms, update_ms, view_ms);
  constexpr std::uint32_t kWidth = 2560, kHeight = 1440;
  constexpr auto kLimit = std::chrono::seconds(60);

  PipelineLog log;
  EditorLoop loop(*opened, source, log, kWidth, kHeight);
  // The first trace of the opened picture, drawn.
  if (!loop.run_until([&] { return loop.painted_trace() == loop.vec().trace_generation; }, kLimit)) {
    return fail("the first trace never reached the canvas");
  }
  bool all_fresh = true;
  for (int i = 0; i < count; ++i) {
    const std::string preset = presets[i];
    // The trace and the render alone, for the goal.
    const long faults_before = page_faults();
    const Clock::time_point start = Clock::now();
    auto trace = vector::trace_vector_preview(*source, vz::vectorize_preset_params(preset), image,
                                              core::new_cancel_flag());
    const double trace_ms = ms_since(start);
    if (!trace) return fail(core::error_text(trace.error()));
    const long trace_faults = page_faults() - faults_before;
    const Clock::time_point render_start = Clock::now();
    auto pixels = vector::render_vector_preview(trace->svg, kWidth, kHeight,
                                                fitted(source->width, source->height, kWidth, kHeight), image,
                                                core::new_cancel_flag());
    const double render_ms = ms_since(render_start);
    if (!pixels) return fail(core::error_text(pixels.error()));
    const long render_faults = page_faults() - faults_before - trace_faults;

    // The preset chosen; once its trace runs, the drag.
    const std::size_t traces_before = log.traces.size();
    loop.send(vz::SelectPreset{preset});
    if (!loop.run_until([&] { return log.traces.size() > traces_before; }, kLimit)) {
      return fail(preset + ": the preset's trace never started");
    }
    const std::uint64_t stale = log.traces.back().trace_generation;
    const auto speckle = vz::vectorize_preset_params(preset).at("filter_speckle").as_int();
    const double value = static_cast<double>(speckle.value_or(4));
    for (int step = 5; step > 0; --step) {
      loop.send(vz::SetParam{"filter_speckle", value + step});
      loop.run_for(std::chrono::milliseconds(30));
    }
    const std::size_t traces_at_last = log.traces.size();
    const std::size_t renders_at_last = log.renders.size();
    const Clock::time_point last = Clock::now();
    loop.send(vz::SetParam{"filter_speckle", value});
    const std::uint64_t wanted = loop.vec().trace_generation;
    if (!loop.run_until([&] { return loop.painted_trace() == wanted && loop.painted_at() > last; }, kLimit)) {
      return fail(preset + ": the last change's trace never reached the canvas");
    }
    const double on_screen = std::chrono::duration<double, std::milli>(loop.painted_at() - last).count();
    const std::size_t traces_after = log.traces.size() - traces_at_last;
    const std::size_t renders_after = log.renders.size() - renders_at_last;
    const bool fresh = traces_after == 1 && log.traces.back().trace_generation == wanted;
    all_fresh = all_fresh && fresh;
    const auto since_last = [&](Clock::time_point t) {
      return std::chrono::duration<double, std::milli>(t - last).count();
    };
    const double wait_end = since_last(log.traces.back().at), traced = since_last(log.renders.back().at),
                 answered = since_last(loop.answer_at());
    double stale_end = std::numeric_limits<double>::quiet_NaN(), render_began = stale_end, render_ended = stale_end;
    long pipeline_trace_faults = -1, pipeline_render_faults = -1;
    {
      const std::lock_guard lock(log.ended_mutex);
      if (const auto it = log.trace_ended.find(stale); it != log.trace_ended.end()) stale_end = since_last(it->second);
      if (const auto it = log.trace_faults.find(wanted); it != log.trace_faults.end()) pipeline_trace_faults = it->second;
      if (const auto it = log.render_faults.find(wanted); it != log.render_faults.end()) {
        pipeline_render_faults = it->second;
      }
      if (const auto it = log.render_work.find(wanted); it != log.render_work.end()) {
        render_began = since_last(it->second.first);
        render_ended = since_last(it->second.second);
      }
    }
    std::printf(
        "%-10s last change to screen %.1f ms (goal 250 + trace %.1f + render %.1f = %.1f ms; ours/goal %.2f): "
        "wait ended %.1f, traced %.1f, render ran %.1f to %.1f, answered %.1f, painted %.1f ms; traces started after the last change %zu, "
        "renders %zu%s; the preset's own trace, overtaken by the drag, ended at %+.1f ms (%llu paths); page faults: "
        "trace %ld (alone %ld), render %ld (alone %ld)\n",
        preset.c_str(), on_screen, trace_ms, render_ms, 250 + trace_ms + render_ms,
        on_screen / (250 + trace_ms + render_ms), wait_end, traced, render_began, render_ended, answered, on_screen, traces_after, renders_after,
        fresh ? "" : " STALE WORK", stale_end, static_cast<unsigned long long>(trace->paths), pipeline_trace_faults,
        trace_faults, pipeline_render_faults, render_faults);
  }
  return all_fresh ? 0 : fail("a stale trace ran after the last change");
}


// The compare canvas painted at width × height: the first paint of a new
// render and a repaint with the divider moved, in milliseconds.
int paint_mode(const char* image, const std::string& preset) {
  double open_ms = 0;
  auto opened = open_source(image, open_ms);
  if (!opened) return fail(core::error_text(opened.error()));
  const vector::PreparedVectorPreview& prepared = opened->prepared;
  auto trace = vector::trace_vector_preview(prepared, vz::vectorize_preset_params(preset), image,
                                            core::new_cancel_flag());
  if (!trace) return fail(core::error_text(trace.error()));
  constexpr std::uint32_t kWidth = 2560, kHeight = 1440;
  auto pixels = vector::render_vector_preview(trace->svg, kWidth, kHeight,
                                              fitted(prepared.width, prepared.height, kWidth, kHeight), image,
                                              core::new_cancel_flag());
  if (!pixels) return fail(core::error_text(pixels.error()));
  const auto rendered = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels->bytes));
  const auto picture = std::make_shared<const core::PreviewImage>(opened->picture);

  vz::CompareSnapshot snap;
  snap.vectorize = snap.picture = snap.source = true;
  snap.mode = vz::CompareMode::Split;
  snap.size = {picture->source_width, picture->source_height};
  snap.viewport = {static_cast<float>(kWidth), static_cast<float>(kHeight)};
  snap.source_image = desktop::ui::ImageData{desktop::jobs::next_image_handle_id(), picture->width, picture->height,
                                             std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->rgba)};
  QImage canvas(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32_Premultiplied);
  const desktop::ui::Rect bounds{0, 0, static_cast<double>(kWidth), static_cast<double>(kHeight)};
  const auto paint = [&] {
    const Clock::time_point start = Clock::now();
    QPainter painter(&canvas);
    vz::vectorize_compare_layer_draw(painter, snap, bounds);
    vz::vectorize_canvas_draw(painter, snap, bounds);
    painter.end();
    return ms_since(start);
  };
  const auto summary = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return std::pair{times[times.size() / 2], times.back()};
  };
  constexpr int kRounds = 20;
  std::vector<double> first, again;
  for (int i = 0; i < kRounds; ++i) {
    snap.rendered = desktop::ui::ImageData{desktop::jobs::next_image_handle_id(), kWidth, kHeight, rendered};
    snap.divider = 0.5f;
    first.push_back(paint());
    snap.divider = 0.4f + 0.01f * static_cast<float>(i % 10);
    again.push_back(paint());
  }
  const auto [first_median, first_max] = summary(first);
  const auto [again_median, again_max] = summary(again);
  std::printf("%-10s canvas paint %ux%u: new render %.2f ms (slowest %.2f), repaint %.2f ms (slowest %.2f)\n",
              preset.c_str(), kWidth, kHeight, first_median, first_max, again_median, again_max);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The trace and the render need no Qt: their whole runs, timed beside
  // the command-line tools, leave its start-up out.
  if (mode == "trace" && argc == 4) return trace_mode(argv[2], argv[3]);
  if (mode == "render" && argc == 5) {
    return render_mode(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                       static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  }
  // The compare canvas paints with Qt's raster engine, as the window does.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  if (mode == "paint" && argc == 4) return paint_mode(argv[2], argv[3]);
  if (mode == "change" && argc >= 4) return change_mode(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: desktop_vectorize_bench trace <image> <preset>\n"
               "       desktop_vectorize_bench render <svg> <width> <height>\n"
               "       desktop_vectorize_bench change <image> <preset>...\n"
               "       desktop_vectorize_bench paint <image> <preset>\n");
  return 2;
}
