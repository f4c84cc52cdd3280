// A video redaction window over the test host: a loaded 320 × 240 frame of
// a video whose duration, frame rate and shown time the test chooses.
#pragma once

#include "desktop/editor/editor_update.h"
#include "desktop/editor/redaction/redact_message.h"
#include "desktop/editor/video_redact/video_redact.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor::testing {

// Owns one editor window entry and lets a test set it up and drive it. `open` must run first,
// because the accessors and message helpers look up the entry it stores. Messages go through the
// real `editor_update`, while `add_boxes` and `select_with_span` write to the model directly and
// so bypass the message rules and the undo history.
class VideoRedactHostTest : public HostTest {
 public:
  static constexpr std::uint32_t kWidth = 320, kHeight = 240;
  ui::WindowId window = ui::WindowId::unique();

  VideoRedactHostTest() { seams = default_editor_seams(); }

  // Replaces any earlier entry for the same window, so a loop can call it once per case and start
  // from fresh state. The default time of 0.2 s is frame 5 at 25 fps.
  EditorState& open(double duration = 2.0, std::optional<double> rate = 25.0, double time = 0.2) {
    EditorState state = loaded_state(kWidth, kHeight, "mp4", "/videos/clip.mp4");
    state.redact = RedactState{};
    state.video_redact = VideoRedactState{};
    VideoCropState video;
    video.frame_loaded = true;
    video.frame_time = time;
    state.video_crop = video;
    set_video(state, duration, rate);
    editors.insert_or_assign(window, std::move(state));
    return at();
  }

  // The loaded video's information, as the frame source keeps it.
  static void set_video(EditorState& s, double duration, std::optional<double> rate) {
    jobs::MediaSourceInfo info;
    info.record.path = "/videos/clip.mp4";
    info.record.file_name = "clip.mp4";
    info.info.video = engines::media::PreviewVideo{rate, kWidth, kHeight};
    info.info.duration_seconds = duration;
    s.video_crop->frame_width = kWidth;
    s.video_crop->frame_height = kHeight;
    s.video_crop->duration = duration;
    s.video_crop->frame_rate = rate;
    s.video_crop->media_info = std::move(info);
  }
  static void forget_video(EditorState& s) {
    s.video_crop->media_info.reset();
    s.video_crop->duration.reset();
    s.video_crop->frame_rate.reset();
  }

  EditorState& at() { return editors.at(window); }
  redact::RedactState& model() { return at().redact->model; }

  // The returned task is passed back, not run here, so a requested frame never arrives by itself.
  EditorTask send(Message m) { return editor_update(host, window, std::move(m)); }
  EditorTask redact(redact::RedactMessage m) { return send(msg::Redact{std::move(m)}); }
  EditorTask own(VideoRedactMessage m) { return send(msg::VideoRedact{std::move(m)}); }

  // A box drawn from one corner to the other and released.
  void draw(double x, double y, double w, double h) {
    // The press lands on the top left corner and the drag on the opposite one: `draw(20, 20, 60,
    // 40)` drags to (80, 60).
    redact(redact::Press{{x, y}, 0, HandleKind::None});
    redact(redact::Drag{{x + w, y + h}});
    redact(redact::Release{});
  }
  void add_boxes(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      core::RedactRegion box;
      // Ten boxes to a row: number 49 sits at (270, 160) and ends at (290, 180), which leaves the
      // frame's lower right corner free.
      box.rect = core::ParamRect{static_cast<double>(i % 10) * 30, static_cast<double>(i / 10) * 40, 20, 20};
      model().regions.push_back(box);
    }
  }
  void select_with_span(double start, double end) {
    core::RedactRegion box;
    box.rect = core::ParamRect{10, 10, 40, 30};
    box.time_range = core::ParamTimeRange{start, end};
    model().regions.push_back(box);
    model().selected = model().regions.size() - 1;
    // The box was added without a message, so the time fields have to be filled by hand.
    video_redact::video_redact_sync_time_texts(at());
  }
  // `field` names the text field that holds the keyboard; without it the key goes by `focused_id`.
  void key(ui::Key::Named named, std::uint32_t modifiers = 0, std::optional<std::string> field = std::nullopt) {
    ui::Key k;
    k.named = named;
    send(msg::KeyWithFocus{std::move(field), k, modifiers});
  }
};

}  // namespace quorvanta::desktop::editor::testing
