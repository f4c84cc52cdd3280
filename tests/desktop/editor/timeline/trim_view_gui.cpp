// The trim editor without a window: the timeline's numbers and gestures,
// the filmstrip tiles, the fitted frame, the time badge (offscreen fonts)
// and the view's parts found by widget id.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/timeline/trim_canvas.h"
#include "desktop/editor/timeline/trim_view.h"
#include "desktop/look/palette.h"
#include "tests/desktop/editor/timeline/timeline_fixture.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using Type = ui::CanvasEvent::Type;
using testing::loaded_timeline;
using testing::media_info;

// Builds the model through the editor state, as a snapshot that a test can copy and change. The
// source runs at 25 frames a second.
TrimCanvasModel model_of(double duration, double start, double end) {
  EditorState state = editor_state_new({std::filesystem::path("/v/clip.mp4")}, {}, std::nullopt);
  state.trim = loaded_timeline(duration, start, end, false, 25);
  return trim_canvas_model(state, false);
}

// The default height of 60 is the middle of the 120 px timeline. A move carries no button, while
// presses and releases use the left one.
ui::CanvasEvent pointer(Type type, double x, double y = 60) {
  ui::CanvasEvent e;
  e.type = type;
  e.position = {x, y};
  if (type != Type::Moved) e.button = ui::MouseButton::Left;
  return e;
}

// The canvas keeps 8 px free on each side, which leaves 1000 px for the media. With 100 s that is
// 10 px a second, so 20 s lies at 8 + 200 = 208.
const ui::Rect kTimeline{0, 0, 1016, 120};

TEST(TrimCanvas, PressesPickAHandleTheKeptPartOrASeek) {
  const TrimCanvasModel m = model_of(100, 20, 60);
  EXPECT_DOUBLE_EQ(trim_time_to_x(m, 1016, 20), 208);
  EXPECT_DOUBLE_EQ(trim_time_to_x(m, 1016, 60), 608);
  struct Case {
    double x, y;
    TimelineMessage expected;
  };
  // 215 is 7 px from the start handle at 208, and 400 lies in the kept part, so neither seeks. 700
  // lies outside it and seeks to (700 - 8) / 10 = 69.2 s. At height 10 even a point above the kept
  // part seeks.
  for (const Case& c : {Case{215, 60, timeline::TimelinePressed{}}, Case{400, 60, timeline::TimelinePressed{}},
                        Case{700, 60, timeline::Seek{69.2}}, Case{400, 10, timeline::Seek{39.2}}}) {
    TimelineDrag drag;
    const TimelineAction a = trim_timeline_event(drag, m, pointer(Type::Pressed, c.x, c.y), kTimeline);
    ASSERT_TRUE(a.message) << c.x;
    EXPECT_TRUE(a.captured);
    // Seek times come from a division and are compared with a tolerance; the other message has no
    // number in it and is compared whole.
    if (const auto* seek = std::get_if<timeline::Seek>(&*a.message)) {
      EXPECT_NEAR(seek->time, std::get<timeline::Seek>(c.expected).time, 1e-9) << c.x;
    } else {
      EXPECT_EQ(*a.message, c.expected) << c.x;
    }
  }
  // The message is the same for a handle and the kept part; what was grabbed is remembered in the
  // drag state, which the later move and release events read.
  TimelineDrag start;
  (void)trim_timeline_event(start, m, pointer(Type::Pressed, 215), kTimeline);
  EXPECT_EQ(start.target, TimelineDrag::Target::Start);
  TimelineDrag kept;
  (void)trim_timeline_event(kept, m, pointer(Type::Pressed, 400), kTimeline);
  EXPECT_EQ(kept.target, TimelineDrag::Target::Kept);

  // A very short range: the nearer handle wins, the end on a tie.
  const TrimCanvasModel short_range = model_of(100, 50, 51);  // xs = 508, xe = 518
  // 510 is 2 px from the start and 8 px from the end. 513 is 5 px from both, so the end takes it.
  // 516 is 2 px from the end.
  for (const auto& [x, target] : {std::pair{510.0, TimelineDrag::Target::Start}, std::pair{513.0, TimelineDrag::Target::End},
                                  std::pair{516.0, TimelineDrag::Target::End}}) {
    TimelineDrag drag;
    (void)trim_timeline_event(drag, short_range, pointer(Type::Pressed, x), kTimeline);
    EXPECT_EQ(drag.target, target) << x;
  }
}

TEST(TrimCanvas, DragsEditAndAClickOnTheKeptPartSeeks) {
  const TrimCanvasModel m = model_of(100, 20, 60);
  TimelineDrag drag;
  (void)trim_timeline_event(drag, m, pointer(Type::Pressed, 400), kTimeline);
  EXPECT_FALSE(trim_timeline_event(drag, m, pointer(Type::Moved, 401), kTimeline).message) << "under 2 px";
  // The press never became a drag, so letting go counts as a click: (401 - 8) / 10 = 39.3 s.
  const TimelineAction released = trim_timeline_event(drag, m, pointer(Type::Released, 401), kTimeline);
  ASSERT_TRUE(released.message);
  EXPECT_NEAR(std::get<timeline::Seek>(*released.message).time, 39.3, 1e-9) << "no edit, the playhead moves";

  (void)trim_timeline_event(drag, m, pointer(Type::Pressed, 400), kTimeline);
  // 50 px to the right are 5 s. The message holds the range from the model and the whole distance
  // since the press.
  const TimelineAction moved = trim_timeline_event(drag, m, pointer(Type::Moved, 450), kTimeline);
  const auto& move = std::get<timeline::MoveRange>(*moved.message);
  EXPECT_EQ(move.start, 20);
  EXPECT_EQ(move.end, 60);
  EXPECT_NEAR(move.delta, 5, 1e-9);
  // After a real drag the release must not seek, or the playhead would jump to where the pointer
  // was let go.
  EXPECT_EQ(*trim_timeline_event(drag, m, pointer(Type::Released, 450), kTimeline).message,
            TimelineMessage(timeline::TimelinePressed{}));

  (void)trim_timeline_event(drag, m, pointer(Type::Pressed, 605), kTimeline);
  // The press was 3 px left of the handle at 608, yet the end lands at (708 - 8) / 10 = 70 s: the
  // handle goes to the pointer and the distance from the grab is not kept.
  EXPECT_NEAR(std::get<timeline::SetRangeEnd>(*trim_timeline_event(drag, m, pointer(Type::Moved, 708), kTimeline).message).time,
              70, 1e-9);

  TrimCanvasModel saving = m;
  saving.saving = true;
  TimelineDrag idle;
  EXPECT_FALSE(trim_timeline_event(idle, saving, pointer(Type::Pressed, 215), kTimeline).message) << "presses do nothing";
}

TEST(TrimCanvas, FilmstripTilesAndTheFittedFrame) {
  TrimCanvasModel m = model_of(10, 0, 10);
  m.thumbnail_target = 13;
  const auto tiles = trim_filmstrip_tiles(m, 1016);
  ASSERT_EQ(tiles.size(), 13u);
  // 1000 px shared by 13 tiles. With one tile for each thumbnail, tile i shows thumbnail i.
  EXPECT_NEAR(tiles[0].rect.width, 76.923, 0.001);
  for (std::size_t i = 0; i < tiles.size(); ++i) EXPECT_EQ(tiles[i].thumbnail, i);
  const auto narrow = trim_filmstrip_tiles(m, 500);
  ASSERT_EQ(narrow.size(), 6u);
  // Six tiles have to stand for 13 thumbnails, so they pick 0, 2, 4, 6, 8 and 10, spread over the
  // media instead of showing just its first six.
  for (std::size_t i = 0; i < narrow.size(); ++i) EXPECT_EQ(narrow[i].thumbnail, 13 * i / 6) << i;

  // 24 px stay free on each side, so the height is 600 - 48 = 552 and the width follows the shape
  // of the picture: 552 x 1080 / 1920 = 310.5. The frame is then centred.
  const ui::Rect portrait = trim_preview_rect(1080, 1920, 800, 600);
  EXPECT_NEAR(portrait.width, 310.5, 1e-9);
  EXPECT_NEAR(portrait.height, 552, 1e-9);
  EXPECT_NEAR(portrait.x, (800 - 310.5) / 2, 1e-9);
  EXPECT_NEAR(portrait.y, 24, 1e-9);
}

using TrimBadge = ui::testing::QtTest;

TEST_F(TrimBadge, AnHourLongFileSizesItsBadgeForTheHourForm) {
  QFont font("Inter");
  font.setPixelSize(12);
  const QFontMetricsF metrics(font);
  // 3900 s is 1:05:00, the first text measured below. The width has to be at least that of the
  // text, or the time would not fit its badge.
  const double hour = trim_badge_text_width(3900);
  EXPECT_GE(hour, metrics.horizontalAdvance("1:05:00.00") - 0.01) << "h:mm:ss.cc";
  EXPECT_GT(hour, trim_badge_text_width(59)) << "longer than m:ss.cc";
  // The width depends on the form of the time and not on its digits, so the badge does not change
  // size while the time runs.
  EXPECT_DOUBLE_EQ(trim_badge_text_width(3900), trim_badge_text_width(3600)) << "the same shape, the same width";

  // The timeline paints its handles in the accent colour and hides them
  // while saving.
  EditorState state = editor_state_new({std::filesystem::path("/v/clip.mp4")}, {}, std::nullopt);
  state.trim = loaded_timeline(100, 20, 60, false, 25);
  for (const bool saving : {false, true}) {
    state.saving = saving;
    auto canvas = trim_timeline_canvas(std::make_shared<const TrimCanvasModel>(trim_canvas_model(state, false)));
    QImage image(1016, 120, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. White makes sure that the handle colour is found only
    // where the canvas painted it.
    image.fill(Qt::white);
    QPainter painter(&image);
    canvas->paint(painter, kTimeline, std::nullopt, canvas->initial_state());
    painter.end();
    // The start edge, 20 s, is at x = 208, and its handle reaches to the left of that, so a point
    // 5 px before the edge lies inside it.
    const QColor handle = image.pixelColor(208 - 5, 100);
    EXPECT_EQ(handle == QColor(0x24, 0x57, 0xD6), !saving) << saving;
  }
}

// ---- the view, by widget id ----

class TrimView : public ui::testing::QtTest {
 protected:
  look::Theme theme = look::app_palette(1, 0);
  // The result points into `root`, so the tree has to be kept in a variable or used up within the
  // same expression. An id that is not there gives null.
  const EditorElement* find(const EditorElement& root, std::string_view id) { return root.find(id); }
  // Joins the element's own text with that of its children, depth first and without separators, so
  // a sentence is found even when the view splits it over several elements.
  static std::string texts(const EditorElement& e) {
    std::string all = e.props.text;
    for (const auto& child : e.children) all += texts(child);
    return all;
  }
};

TEST_F(TrimView, BeforeTheMediaArrives) {
  EditorState s = editor_state_new({std::filesystem::path("/v/clip.mp4")}, {}, std::nullopt);
  s.trim = media_timeline_new(false);
  const EditorElement v = trim_view(s, theme, {1120, 700});
  ASSERT_TRUE(find(v, kTrimLoadPanelId));
  EXPECT_NE(texts(*find(v, kTrimLoadPanelId)).find("Loading clip.mp4…"), std::string::npos);
  // In the trim view the start time field is found under the id that crop_width_field_id gives.
  const EditorElement* start = find(v, crop_width_field_id(s));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->props.placeholder, "—");
  EXPECT_FALSE(start->props.enabled);
  EXPECT_FALSE(find(v, kTrimResetId)->props.enabled);
  EXPECT_FALSE(find(v, kTrimSaveId)->props.enabled);
  EXPECT_FALSE(find(v, kTrimStepBackId)->props.enabled);
  // The summary element exists from the beginning and is merely empty, so looking it up is fine
  // before there is a range to describe.
  EXPECT_TRUE(texts(*find(v, kTrimSummaryId)).empty());
  EXPECT_EQ(find(v, kTrimHintId)->props.text, "Drag the handles to choose the part to keep.");
  EXPECT_EQ(find(v, "trim-title")->props.text, "Trim · clip.mp4");
}

// The hint names the keys whenever they work, the whole range included.
TEST_F(TrimView, TheHintNamesTheKeysWhileTheyWork) {
  constexpr std::string_view kKeys = "I start · O end · ← → step · ⇧ one second";
  constexpr std::string_view kDrag = "Drag the handles to choose the part to keep.";
  struct Case {
    const char* name;
    double start;
    bool keys;
    bool failed;
    std::string_view hint;
  };
  for (const Case& c : {Case{"whole range as opened", 0, true, false, kKeys}, Case{"trimmed", 2, true, false, kKeys},
                        Case{"while a time is typed", 2, false, false, kDrag},
                        Case{"after a failure", 0, true, true, kDrag}}) {
    SCOPED_TRACE(c.name);
    EditorState s = editor_state_new({std::filesystem::path("/v/clip.mp4")}, {}, std::nullopt);
    s.trim = loaded_timeline(10, c.start, 10, false, 30);
    // Set by hand in place of the messages that switch the keys on or off, since the view reads
    // nothing but the state.
    s.trim->keys_active = c.keys;
    if (c.failed) s.status_text = "Broken";
    EXPECT_EQ(find(trim_view(s, theme, {1120, 700}), kTrimHintId)->props.text, c.hint);
  }
}

TEST_F(TrimView, SaveNeedsMoreThanAFrameAndTheSummaryFollowsTheWidth) {
  EditorState s = editor_state_new({std::filesystem::path("/v/clip.mp4")}, {}, std::nullopt);
  // The start is one frame in, 1/30 s, which still counts as the whole range. 0.1 s, set below, is
  // three frames and enables Save.
  s.trim = loaded_timeline(10, 1.0 / 30, 10, false, 30);
  s.output_name_label = "clip trimmed.mp4";
  EXPECT_FALSE(find(trim_view(s, theme, {1120, 700}), kTrimSaveId)->props.enabled) << "one frame in is not a trim";
  s.trim->range_start = 0.1;
  const EditorElement wide = trim_view(s, theme, {1060, 700});
  EXPECT_TRUE(find(wide, kTrimSaveId)->props.enabled);
  EXPECT_TRUE(find(*find(wide, kTrimControlsId), kTrimSummaryId)) << "in the controls row at 1060 px";
  // 10 s less the 0.1 s cut at the start leaves 9.9 s.
  EXPECT_NE(texts(*find(wide, kTrimSummaryId)).find("Keeps 9.9 s of 10.0 s · saves as clip trimmed.mp4"),
            std::string::npos)
      << texts(*find(wide, kTrimSummaryId));
  // One pixel narrower moves the summary out of the controls row. It has to be somewhere else in
  // the view, not lost.
  const EditorElement narrow = trim_view(s, theme, {1059, 700});
  EXPECT_FALSE(find(*find(narrow, kTrimControlsId), kTrimSummaryId)) << "its own line at 1059 px";
  EXPECT_TRUE(find(narrow, kTrimSummaryId));
}

TEST_F(TrimView, FailuresAndTheRunningSave) {
  // With two inputs a failed preview offers to skip to the other file. Once the second is removed
  // below, closing is all that is left to offer.
  EditorState s = editor_state_new({std::filesystem::path("/v/a.mp4"), std::filesystem::path("/v/b.mp4")}, {},
                                   std::nullopt);
  s.source_name = "a.mp4";
  s.trim = media_timeline_new(false);
  s.status_text = "Broken header";
  EditorElement v = trim_view(s, theme, {1120, 700});
  EXPECT_NE(texts(*find(v, kTrimLoadPanelId)).find("Can\u2019t preview a.mp4"), std::string::npos);
  EXPECT_TRUE(find(v, "trim-skip"));
  s.inputs.pop_back();
  v = trim_view(s, theme, {1120, 700});
  EXPECT_TRUE(find(v, "trim-close"));
  EXPECT_FALSE(find(v, "trim-skip"));

  s.status_text.reset();
  s.trim = loaded_timeline(10, 2, 5, true, std::nullopt);
  // A running save changes the button's text and locks everything that would alter the range or
  // the result.
  s.saving = true;
  v = trim_view(s, theme, {1120, 700});
  EXPECT_NE(texts(*find(v, kTrimSaveId)).find("Saving trimmed copy…"), std::string::npos);
  EXPECT_FALSE(find(v, kTrimResetId)->props.enabled);
  EXPECT_FALSE(find(v, kTrimSilenceId)->props.enabled);
  EXPECT_FALSE(find(v, crop_width_field_id(s))->props.enabled);
  s.saving = false;
  // Removing silence does not count as a trim: with 0 to 10 s kept, Save stays off although the
  // box is ticked.
  s.trim->remove_silence = true;
  s.trim->range_start = 0;
  s.trim->range_end = 10;
  v = trim_view(s, theme, {1120, 700});
  EXPECT_FALSE(find(v, kTrimSaveId)->props.enabled) << "silence alone, the whole range kept";
  EXPECT_TRUE(find(v, kTrimSilenceId)->props.checked);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
