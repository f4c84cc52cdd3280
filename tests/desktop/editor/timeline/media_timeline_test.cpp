// The media timeline without a window: time arithmetic, the field texts,
// the keyboard map, late answers and the range map of the trim tools.
#include "desktop/editor/timeline/trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/catalog/operation_catalog.h"
#include "core/params/validate_params.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/timeline/trim_update.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/editor/timeline/timeline_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::loaded_timeline;
using testing::media_info;
using Named = ui::Key::Named;

// The default of 10 s at 30 frames a second puts whole seconds and tenths on the frame grid.
// Passing no rate stands for a video whose frame rate is unknown.
MediaTimeline video(double duration = 10, std::optional<double> rate = 30) {
  MediaTimeline t = media_timeline_new(false);
  timeline_set_source(t, media_info(duration, rate));
  return t;
}

TEST(MediaTimeline, SnapsStartDownAndEndUpToTheFrameGrid) {
  MediaTimeline t = video();
  // 3.01 s lies at frame 90.3; rounding down gives frame 90, which is 3.0 s. The playhead goes
  // along with the edited edge.
  timeline_apply_message(t, timeline::SetRangeStart{3.01});
  EXPECT_DOUBLE_EQ(t.range_start, 3.0);
  EXPECT_DOUBLE_EQ(t.playhead, 3.0);
  // 3.05 s lies at frame 91.5 and rounds up to frame 92, about 3.067 s. That is less than 0.1 s
  // after the start, so the minimum length pushes the end on to 3.1 s.
  timeline_apply_message(t, timeline::SetRangeEnd{3.05});
  EXPECT_NEAR(t.range_end, 3.1, 1e-9) << "at least 0.1 s after the start";
  // Seeking is not held inside the range: 1.0 s lies before the start at 3.0 s, and the step that
  // follows moves on from there by one frame.
  timeline_apply_message(t, timeline::Seek{1.0});
  timeline_apply_message(t, timeline::StepBy{1.0 / 30});
  EXPECT_NEAR(t.playhead, 1.0 + 1.0 / 30, 1e-9);
  // End and Home lead to the edges of the chosen range, here 3.1 s and 3.0 s, not to those of the
  // 10 s media.
  timeline_apply_message(t, *timeline_key_message(t, ui::Key::of(Named::End), 0));
  EXPECT_DOUBLE_EQ(t.playhead, t.range_end);
  timeline_apply_message(t, *timeline_key_message(t, ui::Key::of(Named::Home), 0));
  EXPECT_DOUBLE_EQ(t.playhead, t.range_start);
}

TEST(MediaTimeline, StepsAndLimitsFollowTheKindOfMedia) {
  MediaTimeline no_rate = video(10, std::nullopt);
  // Without a frame rate a step of 0.1 s takes the place of the frame, and snapping uses the same
  // grid: 1.234567 goes down to 1.2.
  EXPECT_DOUBLE_EQ(timeline_frame_step(no_rate), 0.1);
  timeline_apply_message(no_rate, timeline::SetRangeStart{1.234567});
  EXPECT_NEAR(no_rate.range_start, 1.2, 1e-9);

  MediaTimeline audio = media_timeline_new(true);
  timeline_set_source(audio, media_info(10, std::nullopt, 0, 0, "/a/song.wav", "wav"));
  timeline_apply_message(audio, timeline::SetRangeStart{1.234567});
  EXPECT_DOUBLE_EQ(audio.range_start, 1.234567) << "audio does not snap";
  EXPECT_FALSE(audio.frame_deadline) << "audio asks for no frames";

  MediaTimeline five = video(10, 5);
  // At 5 frames a second the shortest range is one frame, 0.2 s. At 30 a frame lasts only 0.033 s,
  // so 0.1 s applies. A timeline without a source reports 0.
  EXPECT_DOUBLE_EQ(timeline_min_range_length(five), 0.2);
  EXPECT_DOUBLE_EQ(timeline_min_range_length(video()), 0.1);
  EXPECT_DOUBLE_EQ(timeline_min_range_length(media_timeline_new(false)), 0.0);

  MediaTimeline odd = video(9.98765, 30);
  // The media ends at frame 299.63. Rounding up would give 10.0 s, past the end, and rounding down
  // would lose the last part of a frame, so the end of the media itself is taken, compared here
  // without tolerance.
  timeline_apply_message(odd, timeline::SetRangeEnd{9.98765 + 5});
  EXPECT_EQ(odd.range_end, 9.98765) << "the end of the media stays reachable exactly";
  timeline_apply_message(odd, timeline::Seek{std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(odd.playhead, 9.98765) << "a time that is no number keeps the playhead";
}

TEST(MediaTimeline, MovingTheRangeKeepsItsLength) {
  MediaTimeline t = video();
  timeline_apply_message(t, timeline::SetRangeStart{2});
  timeline_apply_message(t, timeline::SetRangeEnd{5});
  const double playhead = t.playhead;
  // The message carries the range as it was when the move began, plus the distance. 2 to 5 moved
  // by 20 would leave the 10 s media, so the move stops at 7 to 10 instead of shortening the
  // range. The move by -100 below stops at 0 to 3 in the same way.
  timeline_apply_message(t, timeline::MoveRange{2, 5, 20});
  EXPECT_NEAR(t.range_end - t.range_start, 3, 1e-9);
  EXPECT_LE(t.range_end, 10 + 1e-9);
  EXPECT_NEAR(t.range_start, 7, 1e-9);
  EXPECT_EQ(t.playhead, playhead) << "the playhead stays";
  timeline_apply_message(t, timeline::MoveRange{7, 10, -100});
  EXPECT_DOUBLE_EQ(t.range_start, 0);
  EXPECT_NEAR(t.range_end, 3, 1e-9);
}

TEST(MediaTimeline, TypedTimesKeepTheTextUntilEnter) {
  // The media lasts 100 s so that 62 s, the time typed below, lies within it.
  MediaTimeline t = video(100);
  // "1:2" already counts as one minute and two seconds, so the range moves to 62 s at once. The
  // text stays as typed, since rewriting it at each keystroke would get in the way of the next
  // one.
  timeline_apply_message(t, timeline::TimeTextEdited{"1:2", true});
  EXPECT_EQ(t.start_text, "1:2");
  EXPECT_DOUBLE_EQ(t.range_start, 62);
  timeline_apply_message(t, timeline::TimeTextSubmitted{true});
  EXPECT_EQ(t.start_text, "1:02.00");

  // Text that is no time leaves the range alone, and submitting it brings back the text of the
  // range still in force.
  timeline_apply_message(t, timeline::TimeTextEdited{"abc", true});
  EXPECT_EQ(t.start_text, "abc");
  EXPECT_DOUBLE_EQ(t.range_start, 62);
  timeline_apply_message(t, timeline::TimeTextSubmitted{true});
  EXPECT_EQ(t.start_text, "1:02.00");
}

TEST(MediaTimeline, KeysActFromTheStartAndRestWhileATimeIsTyped) {
  MediaTimeline t = video();
  const ui::Key i = ui::Key::character("i");
  // timeline_key_message only translates a key; nothing is applied. The playhead therefore stays
  // at 0 through the checks below, even after End has given a Seek to 10.
  EXPECT_EQ(timeline_key_message(t, i, 0), TimelineMessage(timeline::SetRangeStart{0})) << "before any click";
  EXPECT_EQ(timeline_key_message(t, ui::Key::of(Named::End), 0), TimelineMessage(timeline::Seek{10}));
  timeline_apply_message(t, timeline::TimelinePressed{});
  EXPECT_EQ(timeline_key_message(t, i, 0), TimelineMessage(timeline::SetRangeStart{0}));
  EXPECT_EQ(timeline_key_message(t, ui::Key::character("O"), 0), TimelineMessage(timeline::SetRangeEnd{0}));
  // Ctrl and Alt make the letter no timeline key. Shift does count: it turns the arrow's step of
  // one frame into one second.
  EXPECT_FALSE(timeline_key_message(t, i, ui::kCtrl));
  EXPECT_FALSE(timeline_key_message(t, i, ui::kAlt));
  EXPECT_FALSE(timeline_key_message(t, ui::Key::of(Named::ArrowUp), 0));
  EXPECT_EQ(timeline_key_message(t, ui::Key::of(Named::ArrowRight), ui::kShift), TimelineMessage(timeline::StepBy{1.0}));
  EXPECT_EQ(timeline_key_message(t, ui::Key::of(Named::ArrowLeft), 0), TimelineMessage(timeline::StepBy{-1.0 / 30}));

  // Editing a time field switches the keys off, so that letters and arrows belong to the text. The
  // Seek below switches them on again.
  timeline_apply_message(t, timeline::TimeTextEdited{"0:03", true});
  EXPECT_FALSE(timeline_key_message(t, ui::Key::of(Named::ArrowRight), 0)) << "typing took the keys";
  EXPECT_FALSE(timeline_key_message(t, i, 0));
  timeline_apply_message(t, timeline::Seek{4});
  EXPECT_TRUE(timeline_key_message(t, i, 0)) << "the timeline was used again";
}

TEST(MediaTimeline, TheRangeMapPassesTheTrimToolsChecks) {
  for (const bool audio : {false, true}) {
    MediaTimeline t = loaded_timeline(10, 2, 5, audio, audio ? std::nullopt : std::optional<double>(30));
    // The flag is set on both timelines, but only the audio map may carry it.
    t.remove_silence = true;
    const core::ParamMap params = trim_range_param(t);
    EXPECT_EQ(params.contains("remove_silence"), audio);
    const std::string_view id = audio ? "tool.audio.trim" : "tool.video.trim";
    const core::OperationRecord* op = core::find_operation(id);
    ASSERT_NE(op, nullptr);
    // The map is checked against the parameters in the operation catalogue, so a name or range
    // that differs between the timeline and the tool shows up here.
    const auto checked = core::validate_tool_params(id, op->params, params);
    EXPECT_TRUE(checked) << id << ": " << core::error_text(checked.error());
  }
}

// Sends messages through editor_update to an editor whose timeline already has its source. The
// background work it asks for is not run; the tests make up the answers themselves, which lets
// them arrive late or once too often.
class TimelineAnswers : public testing::HostTest {
 protected:
  void SetUp() override {
    // Connects the timeline's own update function to the host, so that the msg::Trim messages sent
    // below reach it.
    seams.trim_update = trim_offer;
    EditorState state = editor_state_new({std::filesystem::path("/v/clip.mp4")}, {}, std::nullopt);
    state.trim = video();
    // Answers carry the generation of the input they were asked for: 4 is the current one here,
    // and the tests use 3 for an answer to an earlier input.
    state.source_generation = 4;
    window = ui::WindowId::unique();
    editors.insert_or_assign(window, std::move(state));
  }
  // Looks the editor up on each call and throws once the window is closed, so whatever is needed
  // after closing has to be copied before.
  MediaTimeline& timeline() { return *editors.at(window).trim; }
  EditorTask send(TimelineMessage m) { return editor_update(host, window, msg::Trim{std::move(m)}); }
  // Four bytes a pixel make 82 x 46 x 4 = 15,088 bytes, all zero.
  static std::shared_ptr<const jobs::MediaFrame> pixels() {
    return std::make_shared<const jobs::MediaFrame>(jobs::MediaFrame{std::vector<std::uint8_t>(82 * 46 * 4), 82, 46});
  }
  ui::WindowId window;
};

TEST_F(TimelineAnswers, LateAndSurplusAnswersChangeNothing) {
  for (int i = 0; i < 25; ++i) (void)send(timeline::ThumbnailLoaded{pixels(), 4});
  EXPECT_EQ(timeline().timeline_thumbnails.size(), 24u) << "the 25th is dropped";
  (void)send(timeline::ThumbnailLoaded{pixels(), 3});
  EXPECT_EQ(timeline().timeline_thumbnails.size(), 24u);

  const auto frame = std::make_shared<const jobs::MediaFrameResult>(jobs::MediaFrame{std::vector<std::uint8_t>(16), 2, 2});
  // Taken before the Seek, which raises the frame generation. A frame is accepted only if both
  // numbers match: the input's generation, 4, and that of the latest frame request.
  const std::uint64_t asked = timeline().frame_generation;
  (void)send(timeline::Seek{2});
  (void)send(timeline::FrameLoaded{frame, 4, asked});
  EXPECT_FALSE(timeline().current_frame) << "an older frame request";
  (void)send(timeline::FrameLoaded{frame, 3, timeline().frame_generation});
  EXPECT_FALSE(timeline().current_frame) << "another input";
  (void)send(timeline::FrameLoaded{frame, 4, timeline().frame_generation});
  ASSERT_TRUE(timeline().current_frame);
  EXPECT_EQ(timeline().current_frame->width, 2u);

  // One failed load is delivered twice. It becomes the status text only with the current
  // generation; an error about the previous input would mislead.
  const auto failed = std::make_shared<const jobs::MediaSourceResult>(std::unexpected(std::string("broken")));
  (void)send(timeline::SourceLoaded{failed, 3});
  EXPECT_FALSE(editors.at(window).status_text) << "an answer for the previous input";
  (void)send(timeline::SourceLoaded{failed, 4});
  EXPECT_EQ(editors.at(window).status_text, "broken");

  // The answer below has the right generation, 4, yet is dropped, because the cancel flag is
  // looked at as well.
  core::request_cancel(timeline().strip_cancel);
  (void)send(timeline::TimelineLoaded{std::make_shared<const jobs::FilmstripResult>(jobs::WaveformPeaks(2048)), 4});
  EXPECT_FALSE(timeline().timeline_waveform) << "the strip was stopped";
}

TEST_F(TimelineAnswers, TheClockStartsOneFrameOnceTheDeadlinePassed) {
  (void)send(timeline::Seek{2});
  ASSERT_TRUE(timeline().frame_deadline);
  const auto due = *timeline().frame_deadline;
  // One millisecond early starts nothing, and a tick exactly on the deadline counts as due.
  // Starting the load clears the deadline, so the later tick does not start a second one.
  EXPECT_EQ(send(timeline::ClockTick{due - std::chrono::milliseconds(1)}).count<ui::Action<Message>::Perform>(), 0u);
  EXPECT_EQ(send(timeline::ClockTick{due}).count<ui::Action<Message>::Perform>(), 1u);
  EXPECT_FALSE(timeline().frame_deadline);
  EXPECT_EQ(send(timeline::ClockTick{due + std::chrono::seconds(1)}).count<ui::Action<Message>::Perform>(), 0u);

  // While a save runs the range must not change, so the edit to 4 s is dropped and the start stays
  // at 0.
  editors.at(window).saving = true;
  (void)send(timeline::SetRangeStart{4});
  EXPECT_DOUBLE_EQ(timeline().range_start, 0) << "edits wait for the save";
}

// Enter saves, and on the whole range (or before the media is in) there is
// nothing to save: the editor stays as it was and its keys and Reset still
// work, and Enter saves once the range cuts something.
TEST_F(TimelineAnswers, EnterBeforeAnyChangeLeavesTheEditorWorking) {
  struct Case {
    const char* name;
    bool audio;
    bool loaded;  // the media is in when Enter is first pressed
  };
  for (const Case c : {Case{"video", false, true}, Case{"sound", true, true}, Case{"still loading", false, false}}) {
    SCOPED_TRACE(c.name);
    EditorState& s = editors.at(window);
    // The rounds share one editor, so what the last one left is put back. The final Enter leaves
    // `saving` set, and with that still on the edits of the next round would be ignored.
    s.trim = media_timeline_new(c.audio);
    s.status_text.reset();
    s.saving = false;
    const auto load = [&] {
      // Width 0 makes media_info leave out the video part, which gives the sound case a file
      // without a picture.
      timeline_set_source(timeline(), media_info(6, c.audio ? std::nullopt : std::optional<double>(30),
                                                 c.audio ? 0 : 640, 360));
    };
    // An empty focus means that no field has the keyboard, so the key goes to the timeline.
    const auto key = [&](ui::Key k, std::uint32_t modifiers = 0) {
      return editor_update(host, window, msg::KeyWithFocus{std::nullopt, std::move(k), modifiers});
    };
    if (c.loaded) load();
    (void)key(ui::Key::of(Named::Enter));
    EXPECT_FALSE(s.status_text) << s.status_text.value_or("");
    EXPECT_FALSE(s.saving) << "nothing to save yet";
    if (!c.loaded) load();
    (void)key(ui::Key::of(Named::ArrowRight), ui::kShift);
    (void)key(ui::Key::character("i"));
    // Shift and the right arrow moved the playhead from 0 to 1 s, and "i" took that as the start.
    EXPECT_DOUBLE_EQ(timeline().range_start, 1) << "the keys still work";
    (void)editor_update(host, window, msg::Reset{});
    EXPECT_DOUBLE_EQ(timeline().range_start, 0) << "Reset still works";
    (void)key(ui::Key::of(Named::End));
    (void)key(ui::Key::of(Named::ArrowLeft), ui::kShift);
    (void)key(ui::Key::character("o"));
    // End went to 6 s, the end of the media after Reset, Shift and the left arrow back to 5 s, and
    // "o" took that as the end.
    EXPECT_DOUBLE_EQ(timeline().range_end, 5);
    (void)key(ui::Key::of(Named::Enter));
    // Enter marks the editor as saving when it hands out the work. The returned task is dropped
    // here, so no file is written.
    EXPECT_TRUE(s.saving) << "a range that cuts something saves";
    EXPECT_FALSE(s.status_text) << s.status_text.value_or("");
  }
}

TEST_F(TimelineAnswers, EditsTakeTheFocusFromTheFieldsAndEscapeCloses) {
  // An edit on the timeline asks for the focus to move there, away from a time field. Typing in a
  // field, below, returns an empty task, so the cursor stays where it is.
  const EditorTask task = send(timeline::SetRangeStart{1});
  const auto* focus = task.find<ui::Action<Message>::FocusWidget>();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->widget_id, "trim-timeline");
  EXPECT_TRUE(send(timeline::TimeTextEdited{"0:01", false}).empty());

  const EditorTask keyed = editor_update(host, window, msg::KeyWithFocus{std::nullopt, ui::Key::character("o"), 0});
  EXPECT_FALSE(keyed.find<ui::Action<Message>::FocusWidget>()) << "keys stay off after typing";
  (void)send(timeline::TimelinePressed{});
  (void)send(timeline::Seek{6});
  (void)editor_update(host, window, msg::KeyWithFocus{std::nullopt, ui::Key::character("o"), 0});
  EXPECT_DOUBLE_EQ(timeline().range_end, 6);
  (void)editor_update(host, window, msg::KeyWithFocus{std::string("crop-1-width"), ui::Key::character("i"), 0});
  // The playhead is at 6 s, so the start would have moved there if the key had reached the
  // timeline.
  EXPECT_DOUBLE_EQ(timeline().range_start, 1) << "a key typed in a field is the field's";

  // Closing removes the editor and its timeline, so the flag is copied now; the copy refers to the
  // same shared state and still shows the cancel afterwards.
  const core::CancelFlag strip = timeline().strip_cancel;
  // The chosen range is a change: Escape asks before it closes, and Discard closes.
  const EditorTask asked = editor_update(host, window, msg::KeyPressed{ui::Key::of(Named::Escape), 0});
  EXPECT_EQ(asked.find<ui::Action<Message>::CloseWindow>(), nullptr);
  ASSERT_TRUE(editors.contains(window));
  EXPECT_TRUE(editors.at(window).discard_question);
  const EditorTask closed = editor_update(host, window, msg::Close{msg::CloseAnswer::Discard});
  EXPECT_NE(closed.find<ui::Action<Message>::CloseWindow>(), nullptr);
  EXPECT_FALSE(editors.contains(window));
  EXPECT_NE(strip->load(), core::CancelState::Running) << "closing stops the filmstrip";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
