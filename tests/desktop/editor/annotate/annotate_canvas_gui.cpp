// The annotation canvas painted offscreen into a picture and probed pixel by
// pixel, and its input turned into messages without any window.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "desktop/app/boot.h"
#include "desktop/editor/annotate/annotate.h"
#include "desktop/editor/annotate/annotate_canvas.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

namespace am = annotate_msg;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The default colour for items built here. Red at full strength and a lower green and blue keep it
// clear of the blue selection colour, so a probe can tell an item from its selection box.
constexpr AnnotationColor kRed{0xFF, 0x3B, 0x30};

// The fixture keeps no state between tests: its helpers are static, so each test builds its own
// model, changes only the fields it cares about, and paints it or feeds it events.
class AnnotateCanvas : public ui::testing::QtTest {
 protected:
  // This hides the base class's static set-up, so the base has to be called by name. The embedded
  // fonts are registered once for the suite, before the tests that count painted letter and digit
  // pixels.
  static void SetUpTestSuite() {
    ui::testing::QtTest::SetUpTestSuite();
    app::register_embedded_fonts();
  }

  // A 1000 × 800 picture shown at scale 1 from the canvas's corner.
  static AnnotateCanvasModel model() {
    // The flags mark the editor as open and loaded. One test below sets `saving` on this model and
    // sees its gesture dropped.
    AnnotateCanvasModel m;
    m.has_annotate = true;
    m.loaded = true;
    m.image = ImageSize{1000, 800};
    // Scale 1 with no offset makes picture and canvas coordinates the same numbers, so probes and
    // presses can reuse an item's own coordinates.
    m.view = ViewTransform{1, 0, 0};
    m.viewport = {1000, 800};
    return m;
  }

  // Only the colour of the style is set; stroke, text size and fill stay at their defaults.
  // Nothing checks that the geometry suits the kind, so the caller has to pair them, such as a
  // Segment with an Arrow.
  static AnnotationItem item(AnnotationGeometry geometry, AnnotationKind kind, AnnotationColor color = kRed) {
    AnnotationItem i;
    i.geometry = std::move(geometry);
    i.kind = kind;
    i.style.color = color;
    return i;
  }

  // Paints the top-left 400 × 300 of the canvas unless told otherwise, so whatever a test probes
  // must lie within that. The white ground is what translucent colours blend with and what
  // "nothing drawn" looks like.
  static QImage paint(const AnnotateCanvasModel& m, int width = 400, int height = 300) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    annotate_canvas_draw(painter, m, ui::Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
    // The painter has to let go of the image before it is returned, because a QImage must not be
    // handed on while a painter is still active on it.
    painter.end();
    return image;
  }

  // Drawn over in the selection colour, at least in part (a 1 px line
  // between two pixel rows covers each by half).
  static bool tinted(QColor px) { return px.red() < 200 && px.blue() > px.red() + 60; }

  // Compares channel by channel and ignores alpha. The default tolerance takes up rounding;
  // callers widen it where smoothed edges may mix in, and narrow it where the exact blend matters.
  static bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  }
};

const QColor kWhite(255, 255, 255);
// The selection and focus colour. Half covering white it gives about (145, 171, 234), which
// `tinted` still accepts: red is under 200 and blue is 89 above it.
const QColor kAccent(0x24, 0x57, 0xD6);

TEST_F(AnnotateCanvas, ArrowHeadIsFourStrokesLongAndWide) {
  // The head's path on its own, then as painted: from (20, 100) to (120, 100)
  // at width 8 the head runs back to x = 88 and 16 px to each side.
  const QPainterPath head = annotate_arrow_head_path({100, 0}, {68, 0}, {0, 16});
  // Elements 1 and 2 are the corners of the base: its middle (68, 0) plus and minus the sideways
  // vector (0, 16).
  ASSERT_EQ(head.elementCount(), 4);
  EXPECT_EQ(QPointF(head.elementAt(1)), QPointF(68, 16));
  EXPECT_EQ(QPointF(head.elementAt(2)), QPointF(68, -16));

  AnnotateCanvasModel m = model();
  m.items.push_back(item(geometry::Segment{{20, 100}, {120, 100}}, AnnotationKind::Arrow));
  const QImage image = paint(m);
  const QColor red(kRed.red, kRed.green, kRed.blue);
  // At x = 90 the head is 30 px behind its tip and so about 15 px wide to each side. A probe 13 px
  // off the axis is inside it, yet well outside the line, which covers only 4 px to each side.
  EXPECT_TRUE(near(image.pixelColor(90, 113), red, 40)) << "inside the head, outside the line";
  EXPECT_TRUE(near(image.pixelColor(90, 87), red, 40));
  EXPECT_TRUE(near(image.pixelColor(86, 113), kWhite)) << "behind the head's base";
  // Ten pixels behind the tip the head reaches only about 5 px to each side, so 10 px off the axis
  // is already outside the slanted edge.
  EXPECT_TRUE(near(image.pixelColor(110, 110), kWhite)) << "outside the head's side";
  EXPECT_TRUE(near(image.pixelColor(60, 100), red));

  // A line gets no head.
  m.items[0].kind = AnnotationKind::Line;
  EXPECT_TRUE(near(paint(m).pixelColor(90, 113), kWhite));
}

TEST_F(AnnotateCanvas, BoxesFillAndOutlineByKindAndPreset) {
  struct Case {
    AnnotationKind kind;
    // Preset 0 leaves a rectangle empty, 1 fills it opaquely and 2 tints it with alpha 64. A
    // highlight is tinted with alpha 102 even at preset 0.
    std::uint64_t fill;
    int inside_alpha;  // of the item colour over white, in 255ths
    bool outlined;
  };
  for (const Case c : {Case{AnnotationKind::Highlight, 0, 102, false}, Case{AnnotationKind::Rectangle, 2, 64, true},
                       Case{AnnotationKind::Rectangle, 1, 255, true}, Case{AnnotationKind::Rectangle, 0, 0, true}}) {
    AnnotateCanvasModel m = model();
    AnnotationItem box = item(geometry::Box{{100, 100, 100, 80}}, c.kind);
    box.style.fill = c.fill;
    m.items.push_back(box);
    const QImage image = paint(m);
    // Source-over blending on white in whole numbers. For the highlight, green is (59 * 102 + 255
    // * 153) / 255 = 176 and blue comes to 172, while red stays 255.
    auto blend = [](int colour, int alpha) { return (colour * alpha + 255 * (255 - alpha)) / 255; };
    const QColor inside(blend(kRed.red, c.inside_alpha), blend(kRed.green, c.inside_alpha),
                        blend(kRed.blue, c.inside_alpha));
    EXPECT_TRUE(near(image.pixelColor(150, 140), inside, 3)) << static_cast<int>(c.kind) << " fill " << c.fill;
    // The left edge: an opaque outline, or the same tint as the inside.
    const QColor edge = image.pixelColor(100, 140);
    // The outline is 8 px wide and centred on the edge, so column 100 lies in the middle of it.
    // Without an outline the same column is the first one inside the box.
    if (c.outlined) {
      EXPECT_TRUE(near(edge, QColor(kRed.red, kRed.green, kRed.blue), 3)) << static_cast<int>(c.kind);
    } else {
      EXPECT_TRUE(near(edge, inside, 3)) << "a highlight has no outline";
    }
  }
}

TEST_F(AnnotateCanvas, TallTranslucentFillsAreEvenFromTopToBottom) {
  // Filled in bands of rows: no row is left out or blended twice.
  for (const auto& [kind, fill] : {std::pair{AnnotationKind::Highlight, 0}, {AnnotationKind::Rectangle, 2}}) {
    AnnotateCanvasModel m = model();
    // The fractional offset puts the box between pixel rows, from about y = 10.97 to 280.97, so
    // rows cannot line up with the box by luck.
    m.view = ViewTransform{1, 0.5, 0.37};
    AnnotationItem box = item(geometry::Box{{100.3, 10.6, 120, 270}}, kind);
    box.style.fill = static_cast<std::uint64_t>(fill);
    m.items.push_back(box);
    const QImage image = paint(m);
    // One row serves as the reference for the rest. It must differ from white first, or a canvas
    // that drew nothing would pass as perfectly even.
    const QRgb inside = image.pixel(160, 20);
    EXPECT_NE(inside, qRgb(255, 255, 255));
    // Rows 20 to 274 stay clear of the smoothed ends and of the rectangle's outline, whose inner
    // edges are near 15 and 277. Equality is exact, so a single row blended twice fails.
    for (int y = 20; y < 275; ++y) ASSERT_EQ(image.pixel(160, y), inside) << static_cast<int>(kind) << " row " << y;
  }
}

// The digit colour depends on the badge's own colour: white, the red and the blue take black
// digits, and black takes white ones.
TEST_F(AnnotateCanvas, BadgeDigitsContrastWithTheBadge) {
  struct Case {
    AnnotationColor color;
    QColor digits;
  };
  for (const Case c : {Case{{0xFF, 0xFF, 0xFF}, Qt::black}, Case{{0xFF, 0x3B, 0x30}, Qt::black},
                       Case{{0x00, 0x7A, 0xFF}, Qt::black}, Case{{0x00, 0x00, 0x00}, Qt::white}}) {
    AnnotateCanvasModel m = model();
    AnnotationItem badge = item(geometry::Badge{7, {150, 150}}, AnnotationKind::Number, c.color);
    badge.style.text_size = 2;  // 60 px across
    m.items.push_back(badge);
    const QImage image = paint(m);
    const QColor fill(c.color.red, c.color.green, c.color.blue);
    int digit_pixels = 0;
    // The probed square reaches 15 px from the centre each way, so its corners are about 21 px out
    // and inside the 30 px radius. The white ground therefore never counts as a white digit.
    for (int y = 135; y < 165; ++y) {
      for (int x = 135; x < 165; ++x) digit_pixels += near(image.pixelColor(x, y), c.digits, 30);
    }
    EXPECT_GT(digit_pixels, 20) << fill.name().toStdString();
  }
}

// A preview counts as current when its revision equals the model's. The canvas then skips the
// items, while the selection box, handles and focus ring are still painted on top.
TEST_F(AnnotateCanvas, CurrentPreviewLeavesItemsToThePictureButKeepsTheChrome) {
  AnnotateCanvasModel m = model();
  m.items.push_back(item(geometry::Box{{100, 100, 100, 80}}, AnnotationKind::Rectangle));
  // An opaque fill makes the centre of the box solid red whenever the canvas draws the item
  // itself, which the probes at (150, 150) rely on.
  m.items.back().style.fill = 1;
  m.selection = 0;
  m.canvas_focused = true;
  m.revision = 4;
  m.shown_preview_revision = 4;
  // One opaque white pixel, four bytes of 255, so red inside the box can come only from the item
  // and not from the preview.
  m.preview = jobs::make_image_handle(std::vector<std::uint8_t>(4, 255), 1, 1);
  ASSERT_TRUE(m.preview);
  const QImage image = paint(m);
  EXPECT_TRUE(near(image.pixelColor(150, 150), kWhite)) << "the item is in the preview, not drawn again";
  // The probe sits on the left edge, 20 px below the corner, so that the corner's handle does not
  // cover the thin line.
  EXPECT_TRUE(tinted(image.pixelColor(100, 120))) << "selection box";
  EXPECT_TRUE(near(image.pixelColor(100, 100), kWhite, 10)) << "a handle's white square";
  EXPECT_TRUE(near(image.pixelColor(1, 150), kAccent, 40)) << "focus ring";
  EXPECT_TRUE(near(image.pixelColor(4, 150), kWhite, 10)) << "the ring is 2 px";

  // An older preview is not current: the item is drawn.
  m.shown_preview_revision = 3;
  EXPECT_TRUE(near(paint(m).pixelColor(150, 150), QColor(kRed.red, kRed.green, kRed.blue)));
}

TEST_F(AnnotateCanvas, TextBeingEditedIsLeftToTheEntry) {
  AnnotateCanvasModel m = model();
  AnnotationItem text = item(geometry::Text{{50, 50}, "MMMM"}, AnnotationKind::Text, {0, 0, 0});
  // A dark plate behind the text would be counted as letters, so it is turned off and the letters
  // are black.
  text.style.text_background = false;
  text.style.text_size = 2;  // 60 px
  m.items.push_back(text);
  m.selection = 0;
  auto dark_pixels = [](const QImage& image) {
    int n = 0;
    for (int y = 60; y < 150; ++y) {
      // Counts only nearly black pixels. The selection box crosses this area, since its lower edge
      // is at y = 140, but its colour has a grey value of about 89 and does not count.
      for (int x = 60; x < 200; ++x) n += qGray(image.pixel(x, y)) < 60;
    }
    return n;
  };
  EXPECT_GT(dark_pixels(paint(m)), 200) << "the text as drawn";
  // This is an index and not a flag: 0 names the first item as the one being typed, and an unset
  // value means that no text is being edited.
  m.text_edit = 0;
  const QImage editing = paint(m);
  EXPECT_EQ(dark_pixels(editing), 0);
  const AnnotationRect bounds = annotation_item_bounds(text, 1000, 800);
  // The bounds start 0.3 of the text size outside the anchor, at 50 - 18 = 32 on both axes. Going
  // 20 px along the top edge keeps the probe away from the corner handle.
  EXPECT_TRUE(tinted(editing.pixelColor(static_cast<int>(bounds.x) + 20, static_cast<int>(bounds.y))))
      << "its selection box";
}

TEST_F(AnnotateCanvas, SelectedMagnifierShowsRimAndSourceHandles) {
  AnnotateCanvasModel m = model();
  // Radius 50 around (250, 150) puts the rim handle at (300, 150). The source runs from 40 to 100
  // on both axes, with its edge middles at 70.
  m.items.push_back(item(geometry::Loupe{50, {250, 150}, {40, 40, 60, 60}}, AnnotationKind::Magnifier));
  m.selection = 0;
  const QImage image = paint(m);
  // The rim handle: a 10 px white square at (300, 150) with an accent edge.
  EXPECT_TRUE(near(image.pixelColor(300, 150), kWhite, 10));
  // The square reaches 5 px from its centre, so 3 px out is still white, and x = 305 falls on the
  // accent edge.
  EXPECT_TRUE(near(image.pixelColor(303, 153), kWhite, 10));
  EXPECT_TRUE(tinted(image.pixelColor(305, 150)));
  // Eight 6 px squares filled with the accent on the source's corners and edges.
  for (const auto& [x, y] : {std::pair{40, 40}, {70, 40}, {100, 40}, {100, 70}, {100, 100}, {70, 100}, {40, 100},
                            {40, 70}}) {
    // A 6 px square reaches 3 px from its centre. Two pixels out on both diagonals is inside, and
    // the later probe 5 px out is not.
    EXPECT_TRUE(near(image.pixelColor(x + 2, y + 2), kAccent, 10)) << x << "," << y;
    EXPECT_TRUE(near(image.pixelColor(x - 2, y - 2), kAccent, 10)) << x << "," << y;
  }
  EXPECT_FALSE(near(image.pixelColor(70 + 5, 40 + 5), kAccent, 10)) << "the squares are 6 px";
}

// ---- input ----

ui::CanvasEvent press(double x, double y, ui::MouseButton button = ui::MouseButton::Left) {
  ui::CanvasEvent e;
  e.type = ui::CanvasEvent::Type::Pressed;
  e.position = {x, y};
  e.button = button;
  return e;
}
// Starts from a press so that button and position are filled in alike and only the type differs.
ui::CanvasEvent release(double x, double y, ui::MouseButton button = ui::MouseButton::Left) {
  ui::CanvasEvent e = press(x, y, button);
  e.type = ui::CanvasEvent::Type::Released;
  return e;
}
ui::CanvasEvent move(double x, double y) {
  ui::CanvasEvent e;
  e.type = ui::CanvasEvent::Type::Moved;
  e.position = {x, y};
  return e;
}
// Scrolls along the second axis only. Positive lines zoom in, as the wheel test shows.
ui::CanvasEvent wheel(double x, double y, double lines) {
  ui::CanvasEvent e;
  e.type = ui::CanvasEvent::Type::Wheel;
  e.position = {x, y};
  e.wheel_lines = {0, lines};
  return e;
}

// The same size as the model's viewport and with its corner at the origin, so event positions need
// no shifting.
const ui::Rect kBounds{0, 0, 1000, 800};

// The reach is inclusive, and half a pixel more misses. The line is hit up to 12 px from its
// middle, the 40 px badge up to 20 + 4 = 24 px from its centre, and the loupe up to 50 + 4 = 54
// px.
TEST_F(AnnotateCanvas, HitReachAtScaleOne) {
  struct Case {
    AnnotationItem item;
    ui::Point reached, missed;
  };
  const std::vector<Case> cases = {
      {item(geometry::Segment{{100, 100}, {300, 100}}, AnnotationKind::Line), {200, 112}, {200, 112.5}},
      {item(geometry::Badge{1, {500, 400}}, AnnotationKind::Number), {524, 400}, {524.5, 400}},
      {item(geometry::Loupe{50, {500, 400}, {0, 0, 10, 10}}, AnnotationKind::Magnifier), {554, 400}, {554.5, 400}},
  };
  for (const Case& c : cases) {
    const std::vector<AnnotationItem> items{c.item};
    const ViewTransform t{1, 0, 0};
    EXPECT_EQ(annotate_hit_test(items, std::nullopt, {1000, 800}, t, c.reached), (AnnotateHit{0, 0, 0}))
        << static_cast<int>(c.item.kind);
    // A handle value of 255 means that nothing was hit, while 0 in the check above is the item
    // itself.
    EXPECT_EQ(annotate_hit_test(items, std::nullopt, {1000, 800}, t, c.missed).handle, 255)
        << static_cast<int>(c.item.kind);
  }
}

TEST_F(AnnotateCanvas, HitFindsSelectedHandlesAndTheLoupeSource) {
  // The rim handle is at (450, 300), so the probe 2 px beyond it still takes hold. The source
  // spans 100 to 200 on both axes, which puts (200, 150) on its right edge.
  const std::vector<AnnotationItem> items{
      item(geometry::Loupe{50, {400, 300}, {100, 100, 100, 100}}, AnnotationKind::Magnifier)};
  const ViewTransform t{1, 0, 0};
  EXPECT_EQ(annotate_hit_test(items, 0, {1000, 800}, t, {452, 300}), (AnnotateHit{0, 4, 0})) << "the rim";
  // Handle 5 is the magnifier's source, and the last value tells which part of it: 2 for the right
  // edge, 8 for the inside.
  EXPECT_EQ(annotate_hit_test(items, 0, {1000, 800}, t, {200, 150}), (AnnotateHit{0, 5, 2})) << "right edge";
  EXPECT_EQ(annotate_hit_test(items, 0, {1000, 800}, t, {150, 150}), (AnnotateHit{0, 5, 8})) << "inside";
  EXPECT_EQ(annotate_hit_test(items, std::nullopt, {1000, 800}, t, {150, 150}).handle, 255) << "only when selected";
}

// A double click edits only when the tool is Select, the item is a text and the second press comes
// soon enough: 250 ms passes and 301 ms does not.
TEST_F(AnnotateCanvas, DoubleClickOnATextEditsItWithSelectOnly) {
  AnnotateCanvasModel m = model();
  m.items.push_back(item(geometry::Text{{100, 100}, "Hi"}, AnnotationKind::Text));
  m.items.push_back(item(geometry::Box{{300, 300, 100, 100}}, AnnotationKind::Rectangle));
  const Clock::time_point t0{};
  struct Case {
    AnnotationKind tool;
    ui::Point at;
    milliseconds gap;
    bool edits;
  };
  for (const Case c : {Case{AnnotationKind::Select, {110, 120}, milliseconds(250), true},
                       Case{AnnotationKind::Select, {110, 120}, milliseconds(301), false},
                       Case{AnnotationKind::Select, {350, 350}, milliseconds(100), false},
                       Case{AnnotationKind::Arrow, {110, 120}, milliseconds(100), false}}) {
    m.tool = c.tool;
    // A new state for each case, because the canvas remembers the last press there and would
    // otherwise pair it with the next case's first one.
    AnnotateCanvasState s;
    AnnotateCanvasAnswer first = annotate_canvas_update(m, s, press(c.at.x, c.at.y), kBounds, t0);
    ASSERT_TRUE(first.message);
    const auto* p = std::get_if<msg::Annotate>(&first.message->value);
    ASSERT_TRUE(p && std::holds_alternative<am::Press>(p->message.value));
    annotate_canvas_update(m, s, release(c.at.x, c.at.y), kBounds, t0 + milliseconds(20));
    // The gap runs from the first press and not from the release 20 ms after it. Landing 3 px away
    // still counts as the same spot.
    AnnotateCanvasAnswer second = annotate_canvas_update(m, s, press(c.at.x + 3, c.at.y), kBounds, t0 + c.gap);
    const Message edit = msg::Annotate{AnnotateMessage{am::EditText{0}}};
    EXPECT_EQ(second.message == edit, c.edits) << static_cast<int>(c.tool) << " " << c.gap.count();
    // The press is captured whether or not it turns into an edit.
    EXPECT_TRUE(second.captured);
  }
}

TEST_F(AnnotateCanvas, ASecondPressBeforeTheRedrawSeesTheTextTheFirstMade) {
  // Both presses of a quick double click with the Text tool reach the canvas
  // built before the first one's message was handled.
  EditorState state = testing::loaded_state(1000, 800);
  state.annotate = AnnotateState{};
  state.annotate->tool = AnnotationKind::Text;
  state.view_transform = ViewTransform{1, 0, 0};
  // The cell has to be refreshed before the snapshot is taken and the count is read, so that the
  // count belongs to exactly this snapshot.
  annotate_refresh_canvas_cell(state);
  const AnnotateCanvasModel snapshot = annotate_canvas_model(state, look::app_palette(1, 0));
  const std::uint64_t refreshes = state.annotate->canvas_cell->refreshes;
  AnnotateCanvasState s;
  const Clock::time_point t0{};
  const AnnotateCanvasAnswer first = annotate_canvas_update(snapshot, s, press(200, 200), kBounds, t0);
  ASSERT_TRUE(first.message);
  annotate_update(*state.annotate, std::get<msg::Annotate>(first.message->value).message, 1000, 800);
  // The refresh moves the cell's count past the one noted with the snapshot. That difference makes
  // `annotate_current_model` return the cell's items, here one text, in place of the empty
  // snapshot.
  annotate_refresh_canvas_cell(state);
  EXPECT_EQ(annotate_current_model(snapshot, refreshes, state.annotate->canvas_cell.get()).items.size(), 1u);
  const AnnotateCanvasModel current = annotate_current_model(snapshot, refreshes, state.annotate->canvas_cell.get());
  const AnnotateCanvasAnswer second = annotate_canvas_update(current, s, press(201, 200), kBounds, t0 + milliseconds(40));
  EXPECT_EQ(second.message, Message(msg::Annotate{AnnotateMessage{am::EditText{0}}}));
  // A snapshot taken after the cell's last refresh is read as it is.
  EXPECT_TRUE(annotate_current_model(snapshot, state.annotate->canvas_cell->refreshes, state.annotate->canvas_cell.get())
                  .items.empty());
}

TEST_F(AnnotateCanvas, DoubleClickThatPlacesATextKeepsTypingIt) {
  // Both presses can arrive before the model has handled the first: the
  // second still names the text the first placed.
  AnnotateCanvasModel m = model();
  // The box takes index 0, so the text placed by the first press will get index 1. The canvas has
  // to work that out from the number of items, as this model never receives the text.
  m.items.push_back(item(geometry::Box{{300, 300, 100, 100}}, AnnotationKind::Rectangle));
  m.tool = AnnotationKind::Text;
  AnnotateCanvasState s;
  const Clock::time_point t0{};
  ASSERT_TRUE(annotate_canvas_update(m, s, press(100, 100), kBounds, t0).message);
  EXPECT_EQ(annotate_canvas_update(m, s, press(101, 100), kBounds, t0 + milliseconds(30)).message,
            Message(msg::Annotate{AnnotateMessage{am::EditText{1}}}));
  // The model keeps typing the new text when that press arrives.
  AnnotateState state;
  state.tool = AnnotationKind::Text;
  // The same two messages are now applied to a real state. The press hits nothing, hence 255, and
  // places a text at index 0; the edit that follows must neither add a second text nor end the
  // typing.
  annotate_update(state, AnnotateMessage{am::Press{{100, 100}, 0, 255, 0}}, 1000, 800);
  annotate_update(state, AnnotateMessage{am::EditText{0}}, 1000, 800);
  ASSERT_EQ(state.items.size(), 1u);
  ASSERT_TRUE(state.text_edit);
  EXPECT_EQ(state.text_edit->item, 0u);
  // A slow second press places another text.
  const auto third = annotate_canvas_update(m, s, press(100, 100), kBounds, t0 + milliseconds(900));
  ASSERT_TRUE(third.message);
  EXPECT_TRUE(std::holds_alternative<am::Press>(std::get<msg::Annotate>(third.message->value).message.value));
}

TEST_F(AnnotateCanvas, PressOutsideThePictureFinishesATextOrFocuses) {
  AnnotateCanvasModel m = model();
  m.image = {500, 400};  // the picture covers the canvas's top-left quarter
  m.items.push_back(item(geometry::Text{{100, 100}, "Hi"}, AnnotationKind::Text));
  AnnotateCanvasState s;
  // At scale 1 the picture ends at x = 500, so this press is just past its right edge. With no
  // text open it only asks for the focus.
  EXPECT_EQ(annotate_canvas_update(m, s, press(501, 100), kBounds, {}).message, Message(msg::FocusCanvas{}));
  m.text_edit = 0;
  const AnnotateCanvasAnswer answer = annotate_canvas_update(m, s, press(501, 100), kBounds, {});
  // Both presses share one time and place, yet no edit comes of it: outside the picture, an open
  // text is finished and no drag begins.
  EXPECT_EQ(answer.message, Message(msg::Annotate{AnnotateMessage{am::FinishText{}}}));
  EXPECT_TRUE(answer.captured);
  EXPECT_FALSE(s.dragging);
}

TEST_F(AnnotateCanvas, MiddleDragAndSpaceDragPanWithoutZooming) {
  AnnotateCanvasModel m = model();
  m.tool = AnnotationKind::Rectangle;
  m.view = ViewTransform{2, 10, 20};
  ui::CanvasEvent space;
  space.type = ui::CanvasEvent::Type::KeyPressed;
  space.key = ui::Key::of(ui::Key::Named::Space);
  struct Case {
    ui::MouseButton button;
    bool space;
  };
  for (const Case c : {Case{ui::MouseButton::Middle, false}, Case{ui::MouseButton::Left, true}}) {
    AnnotateCanvasState s;
    // The held Space key is remembered in the canvas state, so it must arrive before the press. It
    // makes the left button pan where the Rectangle tool would otherwise draw.
    if (c.space) annotate_canvas_update(m, s, space, kBounds, {});
    EXPECT_EQ(annotate_canvas_update(m, s, press(100, 100, c.button), kBounds, {}).message,
              Message(msg::FocusCanvas{}));
    const AnnotateCanvasAnswer moved = annotate_canvas_update(m, s, move(130, 90), kBounds, {});
    // The cursor moved by (30, -10), which is added to the offset (10, 20) to give (40, 10). The
    // scale of 2 stays and does not multiply the movement.
    EXPECT_EQ(moved.message, Message(msg::ViewChanged{ViewTransform{2, 40, 10}, {1000, 800}}));
    EXPECT_EQ(annotate_canvas_interaction(m, s, kBounds, ui::Point{130, 90}), ui::CursorShape::Grabbing);
    // Letting go sends the same Release message that a drawing drag would, and ends the pan.
    EXPECT_EQ(annotate_canvas_update(m, s, release(130, 90, c.button), kBounds, {}).message,
              Message(msg::Annotate{AnnotateMessage{am::Release{}}}));
    EXPECT_FALSE(s.panning);
  }
}

TEST_F(AnnotateCanvas, WheelWaitsForTheDragToEnd) {
  AnnotateCanvasModel m = model();
  m.tool = AnnotationKind::Rectangle;
  AnnotateCanvasState s;
  const AnnotateCanvasAnswer pressed = annotate_canvas_update(m, s, press(100, 100), kBounds, {});
  EXPECT_EQ(pressed.message,
            Message(msg::Annotate{AnnotateMessage{am::Press{{100, 100}, 0, 255, 0}}}));
  EXPECT_EQ(annotate_canvas_update(m, s, move(150, 140), kBounds, {}).message,
            Message(msg::Annotate{AnnotateMessage{am::Drag{{150, 140}}}}));
  // Zooming in mid-drag would move the picture under the shape being drawn, so the wheel gives no
  // message until the button is released.
  EXPECT_FALSE(annotate_canvas_update(m, s, wheel(150, 140, 1), kBounds, {}).message);
  annotate_canvas_update(m, s, release(150, 140), kBounds, {});
  const AnnotateCanvasAnswer zoom = annotate_canvas_update(m, s, wheel(150, 140, 1), kBounds, {});
  ASSERT_TRUE(zoom.message);
  const auto* changed = std::get_if<msg::ViewChanged>(&zoom.message->value);
  ASSERT_TRUE(changed);
  // One line scales by e^0.15, about 1.162. Keeping picture point 150 under the cursor then needs
  // a horizontal offset of about -24.3.
  EXPECT_NEAR(changed->view.scale, std::exp(0.15), 1e-9);
  // The point under the cursor stays put.
  EXPECT_NEAR((150 - changed->view.offset_x) / changed->view.scale, 150, 1e-9);
}

TEST_F(AnnotateCanvas, OnlyTheFirstTwoFingersPinch) {
  AnnotateCanvasModel m = model();
  AnnotateCanvasState s;
  // Sends one finger per event, so the canvas has to remember the other finger's position from
  // earlier events.
  auto touch = [&](int id, ui::TouchPoint::State state, double x, double y) {
    ui::CanvasEvent e;
    e.type = ui::CanvasEvent::Type::Touch;
    e.touches.push_back(ui::TouchPoint{id, {x, y}, state});
    return annotate_canvas_update(m, s, e, kBounds, {});
  };
  using State = ui::TouchPoint::State;
  EXPECT_EQ(touch(1, State::Pressed, 100, 100).message, Message(msg::FocusCanvas{}));
  touch(2, State::Pressed, 200, 100);
  touch(3, State::Pressed, 300, 100);
  EXPECT_EQ(s.touches.size(), 2u);
  EXPECT_FALSE(touch(3, State::Moved, 400, 100).message) << "the third finger is not tracked";
  // The fingers were 100 px apart, at x = 100 and 200, and are now 200 px apart, so the scale
  // doubles from 1 to 2.
  const AnnotateCanvasAnswer pinch = touch(2, State::Moved, 300, 100);
  ASSERT_TRUE(pinch.message);
  EXPECT_NEAR(std::get<msg::ViewChanged>(pinch.message->value).view.scale, 2.0, 1e-9);
  // Lifting a tracked finger ends the pinch, and the third finger, still down, does not take its
  // place.
  touch(1, State::Released, 100, 100);
  EXPECT_FALSE(touch(2, State::Moved, 350, 100).message) << "one finger does not pinch";
}

TEST_F(AnnotateCanvas, ResizeReportsTheNewSizeOnce) {
  AnnotateCanvasModel m = model();
  AnnotateCanvasState s;
  ui::CanvasEvent resized;
  resized.type = ui::CanvasEvent::Type::Resized;
  // The new size is taken from the bounds and compared with the model's viewport. The message
  // therefore repeats until the model holds the new size.
  const ui::Rect wider{0, 0, 1200, 800};
  EXPECT_EQ(annotate_canvas_update(m, s, resized, wider, {}).message, Message(msg::ViewportResized{{1200, 800}}));
  m.viewport = {1200, 800};  // the host stored it
  EXPECT_FALSE(annotate_canvas_update(m, s, resized, wider, {}).message);
}

TEST_F(AnnotateCanvas, BusyOrUnloadedEditorDropsTheGesture) {
  AnnotateCanvasModel m = model();
  m.tool = AnnotationKind::Rectangle;
  AnnotateCanvasState s;
  annotate_canvas_update(m, s, press(100, 100), kBounds, {});
  ASSERT_TRUE(s.dragging);
  // Saving starts between two events of a drag. The next event gives no message and also clears
  // the drag, so the gesture cannot resume halfway once saving ends.
  m.saving = true;
  EXPECT_FALSE(annotate_canvas_update(m, s, move(120, 120), kBounds, {}).message);
  EXPECT_FALSE(s.dragging);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
