// The bleep editor's costs against its goals: painting the waveform canvas
// of a one-hour file (2,048 buckets) with 50 passages, one selected and its
// end being dragged (goal under 8 ms a frame), and one update of an edge
// drag's edit (goal under 2 ms a message). Offscreen Qt with the program's
// embedded fonts registered by its own start-up code, so the labels are
// drawn in Inter as a user sees them; never run by CTest.
//
//   build/release/bin/bleep_bench
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

#include "desktop/app/boot.h"
#include "desktop/editor/bleep/bleep_canvas.h"

namespace editor = quorvanta::desktop::editor;
namespace ui = quorvanta::desktop::ui;

namespace {

constexpr double kHour = 3600;

editor::EditorState hour_with_fifty() {
  editor::EditorState s = editor::editor_state_new({std::filesystem::path("/a/talk.wav")}, {}, std::nullopt);
  s.trim = editor::media_timeline_new(true);
  quorvanta::desktop::jobs::MediaSourceInfo media;
  media.record.path = "/a/talk.wav";
  media.info.duration_seconds = kHour;
  media.info.has_audio = true;
  editor::timeline_set_source(*s.trim, media);
  quorvanta::desktop::jobs::WaveformPeaks peaks(2048);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const auto v = static_cast<float>(0.2 + 0.7 * std::fabs(std::sin(static_cast<double>(i) * 0.37)));
    peaks[i].min = -v;
    peaks[i].max = v;
  }
  s.trim->timeline_waveform = std::move(peaks);
  s.bleep = editor::BleepState{};
  for (int i = 0; i < 50; ++i) {
    s.bleep->bleeps.push_back({i * 70.0 + 5, i * 70.0 + 35});
    s.bleep->bleep_ids.push_back(s.bleep->next_bleep_id++);
  }
  s.bleep->selected_bleep = 25;
  return s;
}

ui::CanvasEvent pointer(ui::CanvasEvent::Type type, double x) {
  ui::CanvasEvent e;
  e.type = type;
  e.position = {x, 100};
  if (type != ui::CanvasEvent::Type::Moved) e.button = ui::MouseButton::Left;
  return e;
}

const ui::Rect kCanvas{0, 0, 1072, 420};

void BM_PaintHourWithFiftyPassages(benchmark::State& state) {
  const editor::EditorState s = hour_with_fifty();
  const editor::BleepCanvasModel model = editor::bleep_canvas_model(s, false);
  editor::BleepDrag drag;
  const double end_x = editor::bleep_time_to_x(model, kCanvas.width, s.bleep->bleeps[25].end);
  (void)editor::bleep_waveform_update(drag, model, pointer(ui::CanvasEvent::Type::Pressed, end_x), kCanvas);
  (void)editor::bleep_waveform_update(drag, model, pointer(ui::CanvasEvent::Type::Moved, end_x + 6), kCanvas);
  QImage frame(static_cast<int>(kCanvas.width), static_cast<int>(kCanvas.height), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    editor::bleep_waveform_draw(painter, drag, model, kCanvas);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_PaintHourWithFiftyPassages)->Unit(benchmark::kMillisecond);

// The labels and waveform alone, the part the trim timeline paints too.
void BM_PaintHourRulerOnly(benchmark::State& state) {
  const editor::BleepCanvasModel model = editor::bleep_canvas_model(hour_with_fifty(), false);
  QImage frame(static_cast<int>(kCanvas.width), static_cast<int>(kCanvas.height), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    editor::media_draw_ruler_waveform(painter, model.ruler, false, static_cast<float>(kCanvas.width),
                                      static_cast<float>(kCanvas.height));
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_PaintHourRulerOnly)->Unit(benchmark::kMillisecond);

void BM_UpdateEdgeDrag(benchmark::State& state) {
  editor::EditorState s = hour_with_fifty();
  double to = s.bleep->bleeps[25].end;
  for (auto _ : state) {
    to = to > s.bleep->bleeps[25].start + 20 ? s.bleep->bleeps[25].start + 1 : to + 0.5;
    const editor::BleepMessage edit =
        editor::bleep::BleepCanvasEdit{s.bleep->bleep_ids[25], s.bleep->edit_revision, editor::bleep::EditEnd{to}};
    editor::bleep_update(*s.bleep, edit, *s.trim);
    benchmark::DoNotOptimize(s.bleep->bleeps[25]);
  }
}
BENCHMARK(BM_UpdateEdgeDrag)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quorvanta::desktop::app::register_embedded_fonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
