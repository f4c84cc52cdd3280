// The bleep editor's waveform canvas (its gestures, cursor and paint,
// offscreen) and its view found by widget id.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "desktop/editor/bleep/bleep_canvas.h"
#include "desktop/editor/bleep/bleep_view.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/timeline/trim_update.h"
#include "desktop/look/palette.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/editor/timeline/timeline_fixture.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using Type = ui::CanvasEvent::Type;
using namespace bleep;

// A 1016 px wide canvas over 100 s: x = 8 + 10 × t.
const ui::Rect kCanvas{0, 0, 1016, 160};

// Builds an editor with a loaded timeline and the given passages, written straight into the state.
// The ids start at 100 so that they differ from the indexes, and a mix-up of the two shows in the
// tests. The spans should be in order, and selected is an index, not an id.
EditorState window_with(std::vector<BleepSpan> spans, std::optional<std::size_t> selected, double duration = 100) {
  EditorState s = editor_state_new({std::filesystem::path("/v/speech.wav")}, {}, std::nullopt);
  s.source_name = "speech.wav";
  s.trim = testing::loaded_timeline(duration, 0, duration, true, std::nullopt);
  s.bleep = BleepState{};
  for (const BleepSpan& span : spans) {
    s.bleep->bleeps.push_back(span);
    s.bleep->bleep_ids.push_back(100 + s.bleep->next_bleep_id++);
  }
  s.bleep->selected_bleep = selected;
  return s;
}

// The default y of 80 lies in the waveform, below the strip of time labels. Moves carry no button,
// while presses and releases carry the left one.
ui::CanvasEvent pointer(Type type, double x, double y = 80) {
  ui::CanvasEvent e;
  e.type = type;
  e.position = {x, y};
  if (type != Type::Moved) e.button = ui::MouseButton::Left;
  return e;
}

// Gives null when there is no action, when the action has no message, and when the message is of
// another kind. The pointer reaches into the action, so the action must outlive it; most tests
// keep it in a local for that reason.
const BleepMessage* bleep_of(const std::optional<BleepCanvasAction>& a) {
  if (!a || !a->message) return nullptr;
  const auto* m = std::get_if<msg::Bleep>(&a->message->value);
  return m ? &m->message : nullptr;
}

// The same unwrapping for messages that go to the timeline, such as seeks, with the same limit on
// the pointer's life.
const TimelineMessage* timeline_of(const std::optional<BleepCanvasAction>& a) {
  if (!a || !a->message) return nullptr;
  const auto* m = std::get_if<msg::Trim>(&a->message->value);
  return m ? &m->message : nullptr;
}

class BleepCanvas : public ui::testing::QtTest {};

TEST_F(BleepCanvas, PressesGrabTheSelectedEdgeFirst) {
  // [40, 41] selected (x 408..418) with [41.5, 50] beside it (x 423..508).
  const BleepCanvasModel m = bleep_canvas_model(window_with({{40, 41}, {41.5, 50}}, 0), false);
  struct Case {
    double x;
    BleepDrag::Kind kind;
    std::uint64_t target;
  };
  // The edges of the selected passage are at x 408 and 418. 411 is nearer the start; 413 is 5 px
  // from both and goes to the end. 428 lies inside the neighbour but 10 px from the selected end,
  // which wins. 440 is 22 px away, so it takes the neighbour as a whole, and 700 is free space.
  for (const Case& c : {Case{411, BleepDrag::Kind::StartEdge, 100}, Case{413, BleepDrag::Kind::EndEdge, 100},
                        Case{428, BleepDrag::Kind::EndEdge, 100} /* over the neighbour, within 12 px */,
                        Case{440, BleepDrag::Kind::Whole, 101}, Case{700, BleepDrag::Kind::New, 0}}) {
    BleepDrag drag;
    const auto a = bleep_waveform_update(drag, m, pointer(Type::Pressed, c.x), kCanvas);
    const BleepMessage* sent = bleep_of(a);
    ASSERT_TRUE(sent) << c.x;
    // The press claims the pointer, as the moves and the release that follow belong to this drag.
    EXPECT_TRUE(a->captured);
    EXPECT_EQ(drag.kind, c.kind) << c.x;
    const auto& press = std::get<BleepCanvasPress>(*sent);
    // A press on free space still sends a message, with an empty target. The 0 in the case table
    // is a filler and is not compared.
    if (c.kind == BleepDrag::Kind::New) {
      EXPECT_FALSE(press.target) << c.x;
    } else {
      EXPECT_EQ(press.target, c.target) << c.x;
    }
  }
}

TEST_F(BleepCanvas, APressOnAnotherPassageSelectsAndDragsIt) {
  EditorState s = window_with({{10, 20}, {40, 50}}, 0);
  BleepDrag drag;
  auto m = bleep_canvas_model(s, false);
  // x 458 is 45 s, the middle of the second passage and far from any edge.
  const auto press = bleep_waveform_update(drag, m, pointer(Type::Pressed, 458), kCanvas);
  ASSERT_TRUE(bleep_of(press));
  // The press has to be applied before the drag goes on, because an edit is accepted only for the
  // selected passage.
  bleep_update(*s.bleep, *bleep_of(press), *s.trim);
  EXPECT_EQ(s.bleep->selected_bleep, 1u);
  m = bleep_canvas_model(s, false);  // the view rebuilt after the press
  // Selecting leaves the revision alone, so the drag still fits the rebuilt model.
  EXPECT_TRUE(bleep_drag_valid(drag, m));
  (void)bleep_waveform_update(drag, m, pointer(Type::Moved, 558), kCanvas);
  // 100 px to the right is 10 s, so 40 to 50 becomes 50 to 60. The edit reaches the state with the
  // release.
  const auto release = bleep_waveform_update(drag, m, pointer(Type::Released, 558), kCanvas);
  ASSERT_TRUE(bleep_of(release));
  bleep_update(*s.bleep, *bleep_of(release), *s.trim);
  EXPECT_NEAR(s.bleep->bleeps[1].start, 50, 1e-9);
  EXPECT_NEAR(s.bleep->bleeps[1].end, 60, 1e-9);
}

TEST_F(BleepCanvas, SmallMovesEditNothingAndClicksSeek) {
  const BleepCanvasModel m = bleep_canvas_model(window_with({{10, 20}}, 0), false);
  BleepDrag drag;
  (void)bleep_waveform_update(drag, m, pointer(Type::Pressed, 700), kCanvas);
  EXPECT_FALSE(bleep_waveform_update(drag, m, pointer(Type::Moved, 701.5), kCanvas)) << "inside the dead zone";
  const auto release = bleep_waveform_update(drag, m, pointer(Type::Released, 701.5), kCanvas);
  ASSERT_TRUE(timeline_of(release));
  // The seek uses the place of the press: (700 - 8) / 10 = 69.2. The release at 701.5 would have
  // given 69.35.
  EXPECT_NEAR(std::get<timeline::Seek>(*timeline_of(release)).time, 69.2, 1e-9) << "the click's own place";

  BleepDrag on_passage;
  (void)bleep_waveform_update(on_passage, m, pointer(Type::Pressed, 150), kCanvas);
  // A click on a passage sends TimelinePressed in place of a seek, so selecting a passage does not
  // ask the playhead to jump.
  EXPECT_EQ(*timeline_of(bleep_waveform_update(on_passage, m, pointer(Type::Released, 151), kCanvas)),
            TimelineMessage(timeline::TimelinePressed{}));

  // The label strip seeks, clamped later by the timeline.
  BleepDrag strip;
  const auto seek = bleep_waveform_update(strip, m, pointer(Type::Pressed, 2, 10), kCanvas);
  ASSERT_TRUE(timeline_of(seek));
  // x 2 is left of the track: (2 - 8) / 10 = -0.6 s. The canvas sends it as it is, and
  // timeline_apply_message brings it to 0.
  EXPECT_LT(std::get<timeline::Seek>(*timeline_of(seek)).time, 0);
  EditorState s = window_with({}, std::nullopt);
  timeline_apply_message(*s.trim, *timeline_of(seek));
  EXPECT_EQ(s.trim->playhead, 0);
}

TEST_F(BleepCanvas, NewPassagesPreviewClippedAndNothingWithoutMedia) {
  EditorState s = window_with({{30, 40}}, std::nullopt);
  const BleepCanvasModel m = bleep_canvas_model(s, false);
  BleepDrag drag;
  (void)bleep_waveform_update(drag, m, pointer(Type::Pressed, 508), kCanvas);   // 50 s
  (void)bleep_waveform_update(drag, m, pointer(Type::Moved, 208), kCanvas);     // back to 20 s
  // The drag runs from 50 back to 20 across the passage 30 to 40. It began after that passage, so
  // the preview keeps the part from 40 + 0.05 to 50. The second member of the result is the span
  // to show.
  const auto shown = bleep_preview_edit(*m.bleep, drag, bleep_drag_edit(drag, m, kCanvas.width), m.duration);
  ASSERT_TRUE(shown);
  EXPECT_NEAR(shown->second.start, 40.05, 1e-9);
  EXPECT_NEAR(shown->second.end, 50, 1e-9);
  const auto release = bleep_waveform_update(drag, m, pointer(Type::Released, 208), kCanvas);
  bleep_update(*s.bleep, *bleep_of(release), *s.trim);
  ASSERT_EQ(s.bleep->bleeps.size(), 2u);
  // This compares exactly, without a tolerance: what the user saw during the drag must be the very
  // numbers that get stored.
  EXPECT_EQ(s.bleep->bleeps[1], shown->second) << "stored as shown";

  // Over 10 s a pixel is 0.01 s: a 5 px drag is too short to show or add.
  EditorState short_file = window_with({}, std::nullopt, 10);
  const BleepCanvasModel ten = bleep_canvas_model(short_file, false);
  BleepDrag tiny;
  (void)bleep_waveform_update(tiny, ten, pointer(Type::Pressed, 508), kCanvas);
  (void)bleep_waveform_update(tiny, ten, pointer(Type::Moved, 513), kCanvas);
  EXPECT_FALSE(bleep_preview_edit(*ten.bleep, tiny, bleep_drag_edit(tiny, ten, kCanvas.width), ten.duration));
  const auto too_short = bleep_waveform_update(tiny, ten, pointer(Type::Released, 513), kCanvas);
  // The release still sends its message for the 0.05 s drag; the minimum length is enforced again
  // in bleep_update, which adds nothing.
  ASSERT_TRUE(bleep_of(too_short));
  bleep_update(*short_file.bleep, *bleep_of(too_short), *short_file.trim);
  EXPECT_TRUE(short_file.bleep->bleeps.empty());

  EditorState loading = window_with({}, std::nullopt);
  // The timeline is replaced by one without media while the bleep state stays, as in a window that
  // is still loading.
  loading.trim = media_timeline_new(true);
  BleepDrag none;
  EXPECT_FALSE(bleep_waveform_update(none, bleep_canvas_model(loading, false), pointer(Type::Pressed, 300), kCanvas));
  EXPECT_FALSE(bleep_waveform_update(none, bleep_canvas_model(loading, false), pointer(Type::Released, 300), kCanvas));
}

TEST_F(BleepCanvas, AChangeElsewhereAbandonsTheDrag) {
  EditorState s = window_with({{10, 20}}, 0);
  BleepDrag drag;
  (void)bleep_waveform_update(drag, bleep_canvas_model(s, false), pointer(Type::Pressed, 208), kCanvas);
  (void)bleep_waveform_update(drag, bleep_canvas_model(s, false), pointer(Type::Moved, 300), kCanvas);
  // The drag holds the revision from its press. After this change the two differ, and the release
  // gives no action, so the typed start is not overwritten.
  bleep_update(*s.bleep, SetBleepStart{12}, *s.trim);  // a typed start raises the revision
  EXPECT_FALSE(bleep_waveform_update(drag, bleep_canvas_model(s, false), pointer(Type::Released, 300), kCanvas));
  // With the drag abandoned, the cursor follows what lies under the pointer. x 300 is 29.2 s,
  // outside the passage.
  EXPECT_EQ(bleep_waveform_cursor(drag, bleep_canvas_model(s, false), kCanvas, ui::Point{300, 80}),
            ui::CursorShape::Crosshair);
  // The typed start at 12 s is at x 128, 7 px from the pointer. The old start at x 108 would be 27
  // px away, too far for the resize cursor.
  EXPECT_EQ(bleep_waveform_cursor(drag, bleep_canvas_model(s, false), kCanvas, ui::Point{135, 80}),
            ui::CursorShape::ResizeHorizontal);
}

TEST_F(BleepCanvas, SelectedPassageHandlesAndTheDragPreview) {
  for (const bool dark : {false, true}) {
    EditorState s = window_with({{10, 20}, {50, 60}}, 0);
    const BleepCanvasModel m = bleep_canvas_model(s, dark);
    QImage image(1016, 160, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    BleepDrag drag;
    (void)bleep_waveform_update(drag, m, pointer(Type::Pressed, 208), kCanvas);  // the end edge at 20 s
    (void)bleep_waveform_update(drag, m, pointer(Type::Moved, 308), kCanvas);    // dragged to 30 s
    // The drag is passed to the painter beside the model, so the picture shows the dragged end
    // although no passage has changed yet.
    bleep_waveform_draw(painter, drag, m, kCanvas);
    painter.end();
    const QColor passage = dark ? QColor(0x90, 0xB0, 0xFF) : QColor(0x24, 0x57, 0xD6);
    // Handles sit outside the passage, so the start's is sampled left of x 108 and the end's right
    // of x 308.
    EXPECT_EQ(image.pixelColor(108 - 5, 60), passage) << "the start handle";
    EXPECT_EQ(image.pixelColor(308 + 5, 60), passage) << "the end handle where the drag is";
    // x 213 is now inside the stretched passage, where the tint over the waveform differs from the
    // solid handle colour.
    EXPECT_NE(image.pixelColor(208 + 5, 60), passage) << "not where the end was";
    EXPECT_NE(image.pixelColor(508 + 5, 60), passage) << "an unselected passage has no handle";
  }
}

// An hour's waveform (2,048 buckets over 1,056 px) under passages, in both
// themes: each pixel column spans the loudest of the buckets it covers, the
// bars and the passages' tint blend as the accent at 0.3 and 0.16 in either
// order, the outlines sit on whole pixels and the labels are drawn.
TEST_F(BleepCanvas, AnHourOfWaveformUnderPassagesPaintsEveryColumn) {
  constexpr int kW = 1072, kH = 420;
  // The track is 1072 - 16 = 1056 px wide with 8 px on each side. The waveform band runs from row
  // 24 to row 414, with the zero line at 219.
  constexpr double kSpan = kW - 16, kBandTop = 24, kBandHeight = kH - 30;
  for (const bool dark : {false, true}) {
    EditorState s = window_with({{600, 900}, {2000, 2100}}, std::nullopt, 3600);
    jobs::WaveformPeaks peaks(2048);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      // Multiplying by 37 scatters the heights, so neighbouring buckets differ and reading a wrong
      // one shows. Values stay between 0.1 and about 0.89.
      const auto v = static_cast<float>(0.1 + 0.8 * static_cast<double>((i * 37) % 100) / 100);
      // The lower half is half as tall as the upper, so swapping minimum and maximum would be
      // noticed.
      peaks[i] = {-v * 0.5f, v};
    }
    s.trim->timeline_waveform = peaks;
    const BleepCanvasModel m = bleep_canvas_model(s, dark);
    const QColor background = dark ? QColor(0x11, 0x14, 0x1A) : QColor(Qt::white);
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    bleep_waveform_draw(painter, BleepDrag{}, m, ui::Rect{0, 0, kW, kH});
    painter.end();

    const QColor track = dark ? QColor(0x2A, 0x30, 0x3B) : QColor(0xF2, 0xF4, 0xF8);
    const QColor accent = dark ? QColor(0x90, 0xB0, 0xFF) : QColor(0x24, 0x57, 0xD6);
    // Plain source-over blending of the accent at opacity a on an opaque colour.
    const auto over = [&](double a, const QColor& under) {
      return QColor::fromRgbF(static_cast<float>(accent.redF() * a + under.redF() * (1 - a)),
                              static_cast<float>(accent.greenF() * a + under.greenF() * (1 - a)),
                              static_cast<float>(accent.blueF() * a + under.blueF() * (1 - a)));
    };
    // Each channel may be off by 2, since blending in 8-bit premultiplied pixels rounds at every
    // step.
    const auto near = [](const QColor& got, const QColor& want) {
      return std::abs(got.red() - want.red()) <= 2 && std::abs(got.green() - want.green()) <= 2 &&
             std::abs(got.blue() - want.blue()) <= 2;
    };
    // Where bar and tint overlap, 0.7 × 0.84 = 0.588 of the track colour remains, whichever is
    // painted first.
    const QColor bar = over(0.3, track), tint = over(0.16, track), tinted_bar = over(0.16, bar);
    // Turns seconds into a pixel column as the canvas should: 600 s gives 8 + 176 = 184 and 900 s
    // gives 8 + 264 = 272.
    const auto x_of = [&](double t) { return static_cast<int>(std::lround(8 + kSpan * t / 3600)); };
    const int in_first = x_of(600), out_first = x_of(900);

    // Every seventh column is sampled, starting at x 11 because the playhead covers the area
    // around x 8.
    for (int c = 3; c < static_cast<int>(kSpan); c += 7) {  // clear of the playhead at 0
      const int x = 8 + c;
      const bool inside = x > in_first && x < out_first - 1;
      // Skips the outline columns 184 and 271 and the column just outside each, which are checked
      // separately below.
      if (!inside && x >= in_first - 1 && x <= out_first) continue;
      // The second passage is left out entirely; the first already covers the tinted case.
      if (x >= x_of(2000) - 1 && x <= x_of(2100)) continue;
      // The range takes in buckets that a column covers only in part. Column 3 spans 5.8 to 7.8 in
      // bucket units, so buckets 5, 6 and 7 count.
      const auto first = static_cast<std::size_t>(std::floor(c / kSpan * 2048));
      const auto last = static_cast<std::size_t>(std::ceil((c + 1) / kSpan * 2048));
      // The limits start at the opposite ends of the range, so the first bucket replaces both.
      float lo = 1, hi = -1;
      for (std::size_t i = first; i < std::min<std::size_t>(last, 2048); ++i) {
        lo = std::min(lo, peaks[i].min);
        hi = std::max(hi, peaks[i].max);
      }
      // Maps a level of 1 to the top of the band and -1 to its bottom. A peak of 0.8 gives 24 +
      // 0.2 × 195 = row 63, and a low of -0.4 gives 24 + 1.4 × 195 = row 297.
      const auto top = static_cast<int>(std::lround(kBandTop + (1 - hi) * kBandHeight / 2));
      const auto bottom = static_cast<int>(std::lround(kBandTop + (1 - lo) * kBandHeight / 2));
      const QColor on = inside ? tinted_bar : bar, off = inside ? tint : track;
      EXPECT_TRUE(near(image.pixelColor(x, top), on)) << "column " << x << " top row " << top;
      // bottom is exclusive: the last painted row is the one above it, and the row at bottom must
      // show what lies behind the bar.
      EXPECT_TRUE(near(image.pixelColor(x, bottom - 1), on)) << "column " << x << " bottom row " << bottom - 1;
      if (top - 1 > 30) {
        EXPECT_TRUE(near(image.pixelColor(x, top - 1), off)) << "column " << x << " above the bar";
      }
      if (bottom < kH - 12) {
        EXPECT_TRUE(near(image.pixelColor(x, bottom), off)) << "column " << x << " below the bar";
      }
    }
    // The outline on the passage's first and last pixel columns.
    EXPECT_EQ(image.pixelColor(in_first, 200), accent);
    // The end at 900 s maps to column 272, which is exclusive, so the outline takes column 271 and
    // leaves 272 free.
    EXPECT_EQ(image.pixelColor(out_first - 1, 200), accent);
    EXPECT_NE(image.pixelColor(in_first - 1, 200), accent);
    EXPECT_NE(image.pixelColor(out_first, 200), accent);
    // Nothing past the track's end; the labels 0:00 and 30:00 drawn, none between.
    EXPECT_EQ(image.pixelColor(kW - 4, 200), background);
    // Looks for any pixel in the top 15 rows, above the band, that is not exactly the background.
    // It finds that a label was drawn, not what it says.
    const auto inked = [&](int x0, int x1) {
      for (int y = 0; y < 15; ++y) {
        for (int x = x0; x < x1; ++x) {
          if (image.pixelColor(x, y) != background) return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(inked(8, 40));
    // 1800 s is at x 536, so this window of 38 px surrounds the middle label.
    EXPECT_TRUE(inked(x_of(1800) - 14, x_of(1800) + 24));
    EXPECT_FALSE(inked(60, 150));
  }
}

// ---- the view, by widget id ----

class BleepView : public ui::testing::QtTest {
 protected:
  look::Theme theme = look::app_palette(1, 0);
  // Joins an element's own text with that of its children, depth first. A label built from several
  // pieces can then be compared as one string.
  static std::string texts(const EditorElement& e) {
    std::string all = e.props.text;
    for (const auto& child : e.children) all += texts(child);
    return all;
  }
  // Finds the child layer of the section that holds the remove button and returns its left
  // padding, which is what positions the button. -1 means that no layer has one.
  static double left_padding(const EditorElement& section) {
    for (const auto& layer : section.children) {
      if (layer.find(kBleepRemoveId)) return layer.props.padding.left;
    }
    return -1;
  }
};

TEST_F(BleepView, ControlsTakeTwoRowsBelow1060) {
  const EditorState s = window_with({}, std::nullopt);
  // The children of the controls element are its rows, so their count shows which layout was
  // chosen; 1060 itself already gets the single row.
  EXPECT_EQ(bleep_view(s, theme, 1059).find(kBleepControlsId)->children.size(), 2u);
  EXPECT_EQ(bleep_view(s, theme, 1060).find(kBleepControlsId)->children.size(), 1u);
}

TEST_F(BleepView, EmptyListSummaryHintsAndSave) {
  EditorState s = window_with({}, std::nullopt);
  s.output_name_label = "speech bleeped.wav beside the original";
  EditorElement v = bleep_view(s, theme, 1120);
  EXPECT_EQ(v.find(kBleepTitleId)->props.text, "Bleep · speech.wav");
  // The label ends in "beside the original", but the summary shows just the file name.
  EXPECT_EQ(texts(*v.find(kBleepSummaryId)), "0 bleeps · 0.0 s · saves as speech bleeped.wav");
  EXPECT_FALSE(v.find(kBleepSaveId)->props.enabled);
  EXPECT_EQ(v.find(kBleepHintId)->props.text, kBleepKeysHint) << "B, I and O work from the start";
  EXPECT_FALSE(v.find(kBleepRemoveId));
  s.trim->keys_active = false;
  // Typing in a time field turns the keys off, so a hint about keys would be wrong then.
  EXPECT_EQ(bleep_view(s, theme, 1120).find(kBleepHintId)->props.text, kBleepDragHint) << "while a time is typed";

  s.trim->keys_active = true;
  // The state is written directly here, so the list of ids must be set along with the passages to
  // keep the two in step.
  s.bleep->bleeps = {{1, 2}};
  s.bleep->bleep_ids = {0};
  v = bleep_view(s, theme, 1120);
  EXPECT_EQ(texts(*v.find(kBleepSummaryId)), "1 bleep · 1.0 s · saves as speech bleeped.wav");
  EXPECT_EQ(v.find(kBleepHintId)->props.text, kBleepKeysHint);
  EXPECT_TRUE(v.find(kBleepSaveId)->props.enabled);
  // In this editor crop_width_field_id names the field for the start time, and
  // crop_height_field_id is used beside it for the other one.
  EXPECT_FALSE(v.find(crop_width_field_id(s))->props.enabled) << "no passage selected";
  // The limit hint takes precedence over the keys hint, which would otherwise show for a list that
  // is not empty.
  s.bleep->limit_reached = true;
  EXPECT_EQ(bleep_view(s, theme, 1120).find(kBleepHintId)->props.text, kBleepLimitHint);
}

TEST_F(BleepView, TheRemoveButtonStaysInTheSection) {
  // The section of a 1120 px window is 1072 px wide.
  EditorState end = window_with({{90, 100}}, 0);
  // The passage ends at 8 + 1056 = 1064. There the button would run out of the section, so the
  // padding stops at 1072 - 40 = 1032.
  EXPECT_DOUBLE_EQ(left_padding(*bleep_view(end, theme, 1120).find(kBleepSectionId)), 1072 - 40);
  EditorState near_left = window_with({{0, 1}}, 0);
  // At the other side the padding does not go below 8, the left margin of the track.
  EXPECT_DOUBLE_EQ(left_padding(*bleep_view(near_left, theme, 1120).find(kBleepSectionId)), 8);
}

TEST_F(BleepView, ARefusedSaveShowsItsReasonUntilTheNextChange) {
  EditorState s = window_with({{0, 0.05}}, 0);
  // The reason is put into the state by hand, so the view is tested without going through a save.
  s.bleep->save_hint = std::string(kBleepCheckText);
  const EditorElement v = bleep_view(s, theme, 1120);
  ASSERT_TRUE(v.find(kBleepSaveHintId));
  EXPECT_EQ(v.find(kBleepSaveHintId)->props.text, kBleepCheckText);
  EXPECT_EQ(v.find(kBleepSaveHintId)->props.text_color, ui::Color::rgb8(0xB4, 0x23, 0x18));
  // Any accepted change will do: the passage is still too short, yet the hint goes, because it
  // reported on an earlier attempt.
  bleep_update(*s.bleep, SetBleepSound{BleepSound::Silence}, *s.trim);
  EXPECT_FALSE(bleep_view(s, theme, 1120).find(kBleepSaveHintId));
}

TEST_F(BleepView, WhileSavingTheControlsRest) {
  EditorState s = window_with({{1, 2}}, 0);
  s.saving = true;
  const EditorElement v = bleep_view(s, theme, 1120);
  EXPECT_EQ(texts(*v.find(kBleepSaveId)), "Saving bleeped copy…");
  for (const std::string& id : {std::string(kBleepToneId), std::string(kBleepResetId), std::string(kBleepStepBackId),
                               crop_width_field_id(s), crop_height_field_id(s)}) {
    EXPECT_FALSE(v.find(id)->props.enabled) << id;
  }
  // The remove button is gone altogether, even though a passage is selected, while the other
  // controls stay in place disabled.
  EXPECT_FALSE(v.find(kBleepRemoveId));
}


// ---- the host's routing of the window's keys and buttons ----

class BleepHost : public testing::HostTest {
 protected:
  // The seams have to be set before a test sends its first message. The timeline's is needed too,
  // because keys such as the arrows turn into timeline messages and not bleep ones.
  BleepHost() {
    bleep_plug_seams(seams);
    seams.trim_update = trim_offer;
  }
  // Registers a 10 s editor without passages under a fresh id. The host finds the state again by
  // that id.
  ui::WindowId open() {
    const ui::WindowId window = ui::WindowId::unique();
    editors.insert_or_assign(window, window_with({}, std::nullopt, 10));
    return window;
  }
  // Sends a key with no widget in focus and no modifiers, the case in which the editor's shortcuts
  // apply.
  void key(ui::WindowId w, ui::Key k) { (void)editor_update(host, w, msg::KeyWithFocus{std::nullopt, std::move(k), 0}); }
};

TEST_F(BleepHost, KeysButtonsAndARefusedSave) {
  const ui::WindowId w = open();
  EditorState& s = editors.at(w);
  (void)editor_update(host, w, msg::Save{});
  EXPECT_FALSE(s.saving);
  // A save of an empty list does not start; the error from the check is kept as the hint.
  EXPECT_EQ(s.bleep->save_hint, kBleepDragHint);
  s.trim->playhead = 2;
  key(w, ui::Key::character("i"));
  ASSERT_EQ(s.bleep->bleeps.size(), 1u) << "I works from the start, with no B or click first";
  EXPECT_EQ(s.bleep->bleeps[0], (BleepSpan{2, 3}));
  EXPECT_FALSE(s.bleep->save_hint) << "the next change clears the refusal";
  (void)editor_update(host, w, msg::Bleep{AddBleep{4, 5}});
  ASSERT_EQ(s.bleep->bleeps.size(), 2u);
  key(w, ui::Key::of(ui::Key::Named::ArrowRight));
  // One arrow step is 0.1 s, counted from the playhead at 2, which adding passages has left in
  // place.
  EXPECT_NEAR(s.trim->playhead, 2.1, 1e-9) << "arrows step the timeline";
  (void)editor_update(host, w, msg::KeyWithFocus{crop_width_field_id(s), ui::Key::of(ui::Key::Named::Delete), 0});
  EXPECT_EQ(s.bleep->bleeps.size(), 2u) << "a key in the Start field stays the field's";
  // The same key as before, now without a focused field, reaches the editor and removes a passage.
  key(w, ui::Key::of(ui::Key::Named::Delete));
  EXPECT_EQ(s.bleep->bleeps.size(), 1u);
  (void)editor_update(host, w, msg::Reset{});
  EXPECT_TRUE(s.bleep->bleeps.empty());
  // A status text marks the window as failed; the same kind of message that added a passage above
  // must now change nothing.
  s.status_text = "Broken";
  (void)editor_update(host, w, msg::Bleep{AddBleep{4, 5}});
  EXPECT_TRUE(s.bleep->bleeps.empty()) << "nothing while a failure shows";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
