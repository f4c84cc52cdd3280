// The video redaction editor against its frame budget: the redacted preview
// of a 1080p frame with 50 shown boxes blurred at strength 100 (goal two
// frames, 33 ms, so the boxes follow a drag) and the update of one drag
// step with 50 boxes (goal 2 ms).
#include <benchmark/benchmark.h>

#include <map>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/redaction/redact_message.h"
#include "desktop/editor/redaction/redact_render.h"
#include "desktop/editor/video_redact/video_redact.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::desktop;
using namespace quorvanta::desktop::editor;

// Source size, preview size and the redaction request all use these two values, so the render
// works at 1:1 with no scaling mixed into its time.
constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

// Lays the boxes out in ten columns and five rows, 20 px apart, all inside the frame: the last one
// ends at 1880 × 1030. `i / 10` divides as integers before the multiplication, so box 37 sits in
// column 7, row 3, at (1330, 630).
std::vector<core::RedactRegion> boxes() {
  std::vector<core::RedactRegion> regions;
  for (int i = 0; i < 50; ++i) {
    core::RedactRegion box;
    box.rect = {i % 10 * 190.0, i / 10 * 210.0, 170, 190};
    // Odd boxes carry a time range, so the time filter has work to do; the frame time set in
    // `video_state` must stay within 0.5 to 1.5 s for all 50 to show.
    if (i % 2) box.time_range = core::ParamTimeRange{0.5, 1.5};
    regions.push_back(box);
  }
  return regions;
}

EditorState video_state() {
  EditorState s = editor_state_new({std::filesystem::path("/videos/clip.mp4")}, {}, std::nullopt);
  LoadedSource source;
  source.width = kWidth;
  source.height = kHeight;
  auto picture = std::make_shared<core::PreviewImage>();
  picture->width = kWidth;
  picture->height = kHeight;
  picture->rgba.resize(std::size_t{kWidth} * kHeight * 4);
  // Keeps bits 24 to 31 of each product, which gives a repeatable but uneven picture: byte 1
  // becomes 158, byte 2 becomes 60.
  for (std::size_t i = 0; i < picture->rgba.size(); ++i) picture->rgba[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  source.picture = picture;
  s.preview = std::move(source);
  s.redact = RedactState{};
  s.redact->model.regions = boxes();
  s.redact->model.style = core::RedactStyle::Blur;
  s.video_redact = VideoRedactState{};
  s.video_redact->blur_strength = 100;
  VideoCropState video;
  video.frame_loaded = true;
  video.frame_time = 1.0;
  jobs::MediaSourceInfo info;
  info.info.video = engines::media::PreviewVideo{25.0, kWidth, kHeight};
  info.info.duration_seconds = 2.0;
  video.duration = 2.0;
  video.frame_rate = 25.0;
  video.media_info = info;
  s.video_crop = std::move(video);
  return s;
}

void BM_PreviewOf50BoxesAt1080p(benchmark::State& state) {
  const EditorState s = video_state();
  redact::RedactPreviewRequest r;
  r.pixels = s.preview->picture->rgba;
  r.width = r.source_width = kWidth;
  r.height = r.source_height = kHeight;
  r.regions = video_redact::video_redact_shown_boxes(s);
  r.style = core::RedactStyle::Blur;
  r.per_box_blur = true;
  r.strength = 100;
  // A hidden box would make the blur look cheaper than it is, so a wrong count ends the benchmark
  // before the timed loop.
  if (r.regions.size() != 50) state.SkipWithError("not every box is shown");
  for (auto _ : state) benchmark::DoNotOptimize(redact::redact_render_preview(r));
}

void BM_DragStepWith50Boxes(benchmark::State& state) {
  std::map<ui::WindowId, EditorState> editors;
  const ui::WindowId window = ui::WindowId::unique();
  editors.emplace(window, video_state());
  EditorHost host{editors, nullptr, nullptr, {}, nullptr};
  EditorState& s = editors.at(window);
  // The render stays in flight, so each step measures the update alone.
  s.redact->model.preview_pending = true;
  (void)editor_update(host, window, msg::Redact{redact::Press{{100, 100}, 0, HandleKind::Move}});
  double x = 100;
  for (auto _ : state) {
    // Sweeps x up to 301 and then back to 100, so no step repeats the position before it.
    x = x > 300 ? 100 : x + 1;
    benchmark::DoNotOptimize(editor_update(host, window, msg::Redact{redact::Drag{{x, 120}}}));
  }
  // Without a live gesture the steps would have timed something other than a drag, so the result
  // is reported as an error.
  if (!s.video_redact->pending_gesture) state.SkipWithError("the drag ended");
}

BENCHMARK(BM_PreviewOf50BoxesAt1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStepWith50Boxes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
