// The trim window while a handle or the playhead is dragged, against its
// 8 ms goal (60 frames a second with room to spare): one step of the drag
// is the timeline message, the canvases' snapshot of the window and the
// painting of the timeline (24 thumbnails, 2,048 waveform buckets, handles,
// playhead), the filmstrip and the 1920 px frame in the preview, at the
// sizes the 1120 × 700 window gives them. For the whole window, the view
// rebuilt, reconciled and rendered. The floor beside them: the frame's
// scaled copy alone, the one piece of work every drag step must do.
// Offscreen Qt; never run by CTest.
//
//   build/release/bin/desktop_trim_bench
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bench/bench_qt.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/editor_view.h"
#include "desktop/editor/timeline/trim_canvas.h"
#include "desktop/look/palette.h"
#include "desktop/ui/reconciler.h"

namespace editor = quorvanta::desktop::editor;
namespace jobs = quorvanta::desktop::jobs;
namespace ui = quorvanta::desktop::ui;
namespace look = quorvanta::desktop::look;

namespace {

// The canvases' sizes in the 1120 × 700 window: the preview above, the
// filmstrip and timeline in the card below.
constexpr int kPreviewW = 1072, kPreviewH = 310, kTimelineW = 1032, kTimelineH = 120;

jobs::ImageHandle picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = static_cast<std::uint8_t>(i / 4 % w);
    rgba[i + 1] = static_cast<std::uint8_t>(i / 4 / w + seed);
    rgba[i + 2] = seed;
    rgba[i + 3] = 255;
  }
  return *jobs::make_image_handle(std::move(rgba), w, h);
}

// A loaded one-hour 1080 × 1920 video: 24 thumbnails (the most a strip
// has), the whole waveform and a 1080 × 1920 frame (1920 px, the most a
// frame has) at the playhead.
editor::EditorState loaded_state() {
  editor::EditorState s = editor::editor_state_new({std::filesystem::path("/v/clip.mp4")}, {}, std::nullopt);
  s.trim = editor::media_timeline_new(false);
  jobs::MediaSourceInfo media;
  media.record.path = "/v/clip.mp4";
  media.record.file_name = "clip.mp4";
  media.info.duration_seconds = 3600;
  media.info.video = quorvanta::engines::media::PreviewVideo{30.0, 1080, 1920};
  media.info.has_audio = true;
  editor::timeline_set_source(*s.trim, media);
  s.source_name = "clip.mp4";
  for (int i = 0; i < 24; ++i) s.trim->timeline_thumbnails.push_back(picture(26, 46, static_cast<std::uint8_t>(i * 9)));
  s.trim->thumbnail_target = 24;
  jobs::WaveformPeaks peaks;
  for (int i = 0; i < 2048; ++i) {
    const float v = static_cast<float>((i * 37) % 100) / 100.0f;
    peaks.push_back({-v, v});
  }
  s.trim->timeline_waveform = std::move(peaks);
  s.trim->current_frame = picture(1080, 1920, 40);
  s.trim->range_start = 600;
  s.trim->range_end = 3000;
  return s;
}

struct Host {
  std::map<ui::WindowId, editor::EditorState> editors;
  editor::EditorSeams seams = editor::default_editor_seams();
  editor::EditorHost host{editors, std::make_shared<quorvanta::desktop::inputs::InputRegistry>(), nullptr, nullptr,
                          nullptr, seams};
  ui::WindowId window = ui::WindowId::unique();
  Host() { editors.emplace(window, loaded_state()); }
  editor::EditorState& state() { return editors.at(window); }
};

void paint(const std::shared_ptr<const ui::CanvasProgram<editor::Message>>& canvas, QImage& target, int w, int h) {
  target.fill(Qt::white);
  QPainter p(&target);
  canvas->paint(p, ui::Rect{0, 0, static_cast<double>(w), static_cast<double>(h)}, std::nullopt,
                canvas->initial_state());
}

// One drag step: the message, the snapshot, the four canvases painted.
void BM_DragStepPaint(benchmark::State& state) {
  Host h;
  const bool handle = state.range(0) == 1;
  QImage preview(kPreviewW, kPreviewH, QImage::Format_ARGB32_Premultiplied);
  QImage timeline(kTimelineW, kTimelineH, QImage::Format_ARGB32_Premultiplied);
  double t = 700;
  for (auto _ : state) {
    t = t > 2900 ? 700 : t + 3.7;
    const editor::TimelineMessage m = handle ? editor::TimelineMessage(editor::timeline::SetRangeStart{t})
                                             : editor::TimelineMessage(editor::timeline::Seek{t});
    benchmark::DoNotOptimize(editor::editor_update(h.host, h.window, editor::msg::Trim{m}));
    auto model = std::make_shared<const editor::TrimCanvasModel>(editor::trim_canvas_model(h.state(), false));
    paint(editor::trim_preview_canvas(model), preview, kPreviewW, kPreviewH);
    paint(editor::trim_overlay_canvas(model), preview, kPreviewW, kPreviewH);
    paint(editor::trim_filmstrip_canvas(model), timeline, kTimelineW, kTimelineH);
    paint(editor::trim_timeline_canvas(model), timeline, kTimelineW, kTimelineH);
    benchmark::DoNotOptimize(preview.constBits());
    benchmark::DoNotOptimize(timeline.constBits());
  }
}
BENCHMARK(BM_DragStepPaint)->Arg(0)->Arg(1)->ArgName("handle")->Unit(benchmark::kMillisecond);

// The same step in the whole window: update, view, reconcile and render.
void BM_DragStepWindow(benchmark::State& state) {
  Host h;
  const look::Theme theme = look::app_palette(1, 0);
  QWidget window;
  window.resize(1120, 700);
  ui::Reconciler reconciler(&window);
  const auto render = [&] {
    reconciler.render(ui::bind_messages<editor::Message>(
        editor::editor_view(h.state(), theme, {1120, 700}), [](editor::Message) {}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  render();
  window.show();
  QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
  double t = 700;
  for (auto _ : state) {
    t = t > 2900 ? 700 : t + 3.7;
    benchmark::DoNotOptimize(
        editor::editor_update(h.host, h.window, editor::msg::Trim{editor::timeline::SetRangeStart{t}}));
    render();
    window.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_DragStepWindow)->Unit(benchmark::kMillisecond);

// The floor: the 1080 × 1920 frame drawn once into its fitted place.
void BM_FloorFrameCopy(benchmark::State& state) {
  const jobs::ImageHandle frame = picture(1080, 1920, 40);
  const QImage source(frame.rgba->data(), 1080, 1920, 1080 * 4, QImage::Format_RGBA8888);
  const ui::Rect r = editor::trim_preview_rect(1080, 1920, kPreviewW, kPreviewH);
  QImage preview(kPreviewW, kPreviewH, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    preview.fill(Qt::white);
    QPainter p(&preview);
    p.drawImage(QRectF(r.x, r.y, r.width, r.height), source);
    p.end();
    benchmark::DoNotOptimize(preview.constBits());
  }
}
BENCHMARK(BM_FloorFrameCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return quorvanta::bench::run_qt_benchmarks(argc, argv); }
