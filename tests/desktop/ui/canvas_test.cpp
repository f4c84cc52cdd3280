/*
 * Feeds synthetic Qt input to a mounted canvas and checks the CanvasEvents that come back as
 * messages. A test renders its elements through the Reconciler, the canvas program wraps an event
 * in a Seen, and the bound callback appends it to seen_, which of_type then filters by event type.
 * Rendering ends by processing Qt's pending events, so a test can look widgets up by id right
 * away. seen_ keeps growing over a test, mounting events included, so a test that counts events
 * exactly clears it first or picks a type that has not occurred yet.
 */
#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "desktop/ui/host_window.h"
#include "desktop/ui/operations.h"
#include "desktop/ui/reconciler.h"
#include "qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

// What the canvas saw, with its own press count (its per-canvas state).
struct Seen {
  CanvasEvent event;
  // Real counts start at 1 with the first press. The last test also uses the field as a marker: -1
  // from a canvas without state, and 1000 added by a mapping.
  int presses = 0;
};

// Reports every event; counts presses in its state; asks for a redraw
// 80 ms after a right press, grabs the pointer on a left press and
// releases it on the release, and shows a crosshair while hovered.
class Recorder : public CanvasProgram<Seen> {
 public:
  // The state is a type-erased int. handle() casts to exactly that type and dereferences the
  // result, so storing another type here would leave it with a null pointer.
  CanvasState initial_state() const override { return 0; }
  CanvasReply<Seen> handle(CanvasState& state, const CanvasEvent& e, const Rect&) const override {
    // The pointer form of any_cast reaches the stored value itself, so the increment below is
    // still there at the next event. A copy would keep the count at 0 between calls.
    int& presses = *std::any_cast<int>(&state);
    CanvasReply<Seen> reply;
    if (e.type == CanvasEvent::Type::Pressed) {
      ++presses;
      if (e.button == MouseButton::Right) reply.request.redraw_after = std::chrono::milliseconds(80);
      if (e.button == MouseButton::Left) reply.request.capture = CanvasRequest::Capture::Grab;
    }
    if (e.type == CanvasEvent::Type::Released) reply.request.capture = CanvasRequest::Capture::Release;
    if (e.type == CanvasEvent::Type::Moved) reply.request.cursor = CursorShape::Crosshair;
    // Every event is answered with a message, whether or not it carries a request. The count is
    // read after the increment, so a first press reports 1.
    reply.message = Seen{e, presses};
    return reply;
  }
};

using El = Element<Seen>;

class CanvasTest : public testing::QtTest {
 protected:
  // The window is shown and activated before anything is rendered, because a widget gets the
  // keyboard focus at once only in an active window, and the focus tests read it straight after
  // setFocus().
  CanvasTest() {
    host_ = std::make_unique<HostWindow>(WindowId::unique(), WindowSettings{}, [](RuntimeEvent) {});
    reconciler_ = std::make_unique<Reconciler>(host_.get());
    host_->resize(300, 200);
    host_->show();
    QApplication::setActiveWindow(host_.get());
  }

  // The canvas, and a button beside it to take the focus away.
  void render(std::string id, int width = 200, std::string key = "the-canvas") {
    // The key has a default that stays the same when the id changes. That lets a test render
    // another id onto the same widget and tell what follows the id from what follows the widget.
    std::vector<El> items;
    items.push_back(canvas<Seen>(program_, Length::fixed(static_cast<float>(width)), Length::fixed(100))
                        .id(std::move(id))
                        .key(std::move(key))
                        .focusable(true));
    items.push_back(button<Seen>(text<Seen>("Other"), Seen{}).id("other"));
    // The same program_ goes into each render, while the press count lives in the CanvasState. A
    // count that survives a render was therefore kept by the mounted side, not by the program.
    reconciler_->render(bind_messages<Seen>(column<Seen>(std::move(items)), [this](Seen s) { seen_.push_back(s); }));
    QApplication::processEvents();
  }
  QWidget* canvas_widget(const char* id = "paint") { return reconciler_->widget_by_id(id); }
  // Copies in order of arrival, so back() is the latest event of that type and later input does
  // not change a result already taken.
  std::vector<Seen> of_type(CanvasEvent::Type type) const {
    std::vector<Seen> out;
    for (const Seen& s : seen_) if (s.event.type == type) out.push_back(s);
    return out;
  }

  std::vector<Seen> seen_;  // outlives the window, which reports while it closes
  std::shared_ptr<Recorder> program_ = std::make_shared<Recorder>();
  std::unique_ptr<HostWindow> host_;
  // Declared after the window whose raw pointer it holds, so it is destroyed first, while that
  // window still exists.
  std::unique_ptr<Reconciler> reconciler_;
};

TEST_F(CanvasTest, PointerInputCarriesButtonModifiersAndPosition) {
  render("paint");
  QWidget* w = canvas_widget();
  struct Case {
    Qt::MouseButton button;
    Qt::KeyboardModifiers qt_modifiers;
    MouseButton expected;
    std::uint32_t modifiers;
  };
  const Case cases[] = {
      {Qt::LeftButton, Qt::NoModifier, MouseButton::Left, 0},
      {Qt::RightButton, Qt::ShiftModifier, MouseButton::Right, kShift},
      {Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, MouseButton::Middle, kCtrl | kAlt},
  };
  for (const Case& c : cases) {
    // Cleared for each button, so the counts of one press and one release below belong to this
    // case alone.
    seen_.clear();
    QTest::mousePress(w, c.button, c.qt_modifiers, QPoint(30, 40));
    // Released one pixel away from the press, so a release that merely repeated the press position
    // would show 30 instead of 31.
    QTest::mouseRelease(w, c.button, c.qt_modifiers, QPoint(31, 41));
    const auto pressed = of_type(CanvasEvent::Type::Pressed);
    const auto released = of_type(CanvasEvent::Type::Released);
    ASSERT_EQ(pressed.size(), 1u);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(pressed[0].event.button, c.expected);
    EXPECT_EQ(pressed[0].event.modifiers, c.modifiers);
    EXPECT_EQ(pressed[0].event.position.x, 30);
    EXPECT_EQ(pressed[0].event.position.y, 40);
    EXPECT_EQ(released[0].event.button, c.expected);
    EXPECT_EQ(released[0].event.position.x, 31);
  }
}

TEST_F(CanvasTest, WheelReportsNotchesAndPixels) {
  render("paint");
  QWidget* w = canvas_widget();
  struct Case {
    QPoint pixels, angle;
    Point lines, px;
  };
  // Qt gives wheel angles in eighths of a degree, 120 to a notch: 120 becomes 1 line, -60 becomes
  // -0.5 and 240 becomes 2. Pixel deltas arrive unchanged beside the lines and stay zero when the
  // device sends none.
  const Case cases[] = {
      {QPoint(), QPoint(0, 120), Point{0, 1}, Point{0, 0}},      // a mouse wheel notch
      {QPoint(0, -14), QPoint(0, -60), Point{0, -0.5}, Point{0, -14}},  // a touchpad
      {QPoint(), QPoint(240, 0), Point{2, 0}, Point{0, 0}},      // sideways
  };
  for (const Case& c : cases) {
    seen_.clear();
    QWheelEvent wheel(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), c.pixels, c.angle, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    const auto got = of_type(CanvasEvent::Type::Wheel);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event.wheel_lines, c.lines);
    EXPECT_EQ(got[0].event.wheel_pixels, c.px);
    EXPECT_EQ(got[0].event.modifiers, static_cast<std::uint32_t>(kCtrl));
  }
}

TEST_F(CanvasTest, KeysWhileFocusedSpaceHeldAndFocusLoss) {
  render("paint");
  QWidget* w = canvas_widget();
  w->setFocus();
  QTest::keyPress(w, Qt::Key_Space);
  // The last argument marks an auto-repeat. A held key produces such press and release pairs
  // between the real press and the real release, and this sequence imitates one of them.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(w, &repeat);
  QKeyEvent repeat_release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(w, &repeat_release);
  QTest::keyRelease(w, Qt::Key_Space);
  QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
  const auto pressed = of_type(CanvasEvent::Type::KeyPressed);
  const auto released = of_type(CanvasEvent::Type::KeyReleased);
  // Space, its repeat and Z make three. QTest also sends key events for a modifier such as Ctrl,
  // so the count is a lower bound and Z is read from the back, not from a fixed index.
  ASSERT_GE(pressed.size(), 3u);
  EXPECT_EQ(pressed[0].event.key, Key::of(Key::Named::Space));
  EXPECT_FALSE(pressed[0].event.repeat);
  EXPECT_TRUE(pressed[1].event.repeat);
  EXPECT_EQ(pressed.back().event.key, Key::character("z"));
  EXPECT_EQ(pressed.back().event.modifiers, static_cast<std::uint32_t>(kCtrl));
  // The auto-repeat's own release is not a release of the key.
  ASSERT_GE(released.size(), 1u);
  EXPECT_EQ(released[0].event.key, Key::of(Key::Named::Space));
  // Two releases of Space were sent, one of them an auto-repeat, and only the real one may arrive.
  EXPECT_EQ(std::count_if(released.begin(), released.end(),
                          [](const Seen& s) { return s.event.key == Key::of(Key::Named::Space); }),
            1);

  // Checked before the focus moves, so the single FocusLost below can only come from giving the
  // focus to the other button.
  EXPECT_TRUE(of_type(CanvasEvent::Type::FocusLost).empty());
  reconciler_->widget_by_id("other")->setFocus();
  EXPECT_EQ(of_type(CanvasEvent::Type::FocusLost).size(), 1u);
}

TEST_F(CanvasTest, FocusIsReportedByTheQueryAndTakenByItsId) {
  render("paint");
  auto focused = [&] {
    using Answer = std::optional<std::string>;
    // Both focusable widgets are candidates, and operate() shows the query the mounted tree. The
    // message is an optional holding an optional: the outer one says the query answered at all,
    // the inner one is empty when neither candidate has the focus.
    FocusedCandidateOperation<Answer> query({"other", "paint"}, [](Answer a) { return a; });
    reconciler_->operate(query);
    return *query.finish().message;
  };
  EXPECT_EQ(focused(), std::nullopt);
  // A click gives the canvas the focus, and so does a focus task by its id.
  QTest::mouseClick(canvas_widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(focused(), std::optional<std::string>("paint"));
  // Tab is not kept by the canvas: it moves the focus on to the button that follows it in the
  // column.
  QTest::keyClick(canvas_widget(), Qt::Key_Tab);
  EXPECT_EQ(focused(), std::optional<std::string>("other"));
  reconciler_->widget_by_id("paint")->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(focused(), std::optional<std::string>("paint"));
}

TEST_F(CanvasTest, StateStaysWithTheIdAcrossRenders) {
  render("paint");
  QTest::mouseClick(canvas_widget(), Qt::LeftButton, {}, QPoint(5, 5));
  render("paint");
  QTest::mouseClick(canvas_widget(), Qt::LeftButton, {}, QPoint(5, 5));
  // One click before the second render and one after it. A state rebuilt by rendering would give 1
  // here.
  EXPECT_EQ(of_type(CanvasEvent::Type::Pressed).back().presses, 2);
  // The same widget (matched by key) under another id starts afresh.
  QWidget* before = canvas_widget();
  render("paint-2");
  // Shows that the widget was reused, so the fresh count below comes from the new id and not from
  // a new widget. It also means the pointer is still valid for the click.
  ASSERT_EQ(canvas_widget("paint-2"), before);
  QTest::mouseClick(before, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(of_type(CanvasEvent::Type::Pressed).back().presses, 1);
}

TEST_F(CanvasTest, ResizeCarriesTheNewSize) {
  render("paint", 200);
  // Drops the resizes reported while mounting at 200, so what follows was caused by the change to
  // 240.
  seen_.clear();
  render("paint", 240);
  const auto resized = of_type(CanvasEvent::Type::Resized);
  // Layout may resize a widget more than once on the way, so only the last size is compared. The
  // height stays at 100.
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back().event.width, 240);
  EXPECT_EQ(resized.back().event.height, 100);
}

TEST_F(CanvasTest, ARedrawAskedForArrivesLater) {
  render("paint");
  QTest::mousePress(canvas_widget(), Qt::RightButton, {}, QPoint(5, 5));
  // The right press asked for a redraw after 80 ms. The wait ends as soon as one arrives, and the
  // five seconds are only a ceiling for a slow machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !of_type(CanvasEvent::Type::RedrawRequested).empty(); }, 5000));
  EXPECT_EQ(of_type(CanvasEvent::Type::RedrawRequested).size(), 1u);
}

TEST_F(CanvasTest, CaptureCursorAndTouch) {
  render("paint");
  QWidget* w = canvas_widget();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(QWidget::mouseGrabber(), w);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  // Recorder asks for the crosshair only in its reply to a Moved event, so the pointer has to move
  // before the cursor can be checked.
  QTest::mouseMove(w, QPoint(20, 20));
  EXPECT_EQ(w->cursor().shape(), Qt::CrossCursor);

  // Qt would delete the device with the application, which the tests keep
  // to the end; deleting it unregisters it.
  const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
  QPointingDevice* screen = device.get();
  // Each QTest touch sequence is sent when its temporary dies at the end of the statement, so
  // these three statements make three Touch events, the first and last with both fingers in one
  // event.
  QTest::touchEvent(w, screen).press(0, QPoint(10, 10)).press(1, QPoint(60, 10));
  QTest::touchEvent(w, screen).move(0, QPoint(12, 10)).stationary(1);
  QTest::touchEvent(w, screen).release(0, QPoint(12, 10)).release(1, QPoint(60, 10));
  const auto touches = of_type(CanvasEvent::Type::Touch);
  ASSERT_EQ(touches.size(), 3u);
  ASSERT_EQ(touches[0].event.touches.size(), 2u);
  EXPECT_EQ(touches[0].event.touches[1].position.x, 60);
  EXPECT_EQ(touches[0].event.touches[0].state, TouchPoint::State::Pressed);
  EXPECT_EQ(touches[1].event.touches[0].state, TouchPoint::State::Moved);
  EXPECT_EQ(touches[2].event.touches[0].state, TouchPoint::State::Released);
}

// A canvas written against the plain interface, as the wheel and the HUD
// bars are: `draw` and `on_event` only.
class Plain : public CanvasProgram<Seen> {
 public:
  // -1 cannot be mistaken for a press count. After the mapping below adds 1000 it reads 999.
  std::optional<Seen> on_event(const CanvasEvent& e, const Rect&) const override { return Seen{e, -1}; }
};

TEST_F(CanvasTest, PlainAndMappedCanvasesGetResizesAndTimedRedraws) {
  // Both mapped into the window's message, as the HUD's views are.
  auto view = [&](float width) {
    std::vector<El> layers;
    layers.push_back(canvas<Seen>(std::make_shared<Plain>(), Length::fixed(width), Length::fixed(50)).id("plain"));
    layers.push_back(canvas<Seen>(program_, Length::fixed(width), Length::fixed(50)).id("paint"));
    return column<Seen>(std::move(layers)).map([](Seen s) {
      s.presses += 1000;
      return s;
    });
  };
  auto render_view = [&](float width) {
    reconciler_->render(bind_messages<Seen>(view(width), [this](Seen s) { seen_.push_back(s); }));
    QApplication::processEvents();
  };
  render_view(120);
  seen_.clear();
  render_view(160);
  const auto resized = of_type(CanvasEvent::Type::Resized);
  // One resize for each canvas, in column order: the plain one first, then the stateful one.
  ASSERT_EQ(resized.size(), 2u);
  EXPECT_EQ(resized[0].presses, 999);  // the plain one
  EXPECT_EQ(resized[0].event.width, 160);
  EXPECT_EQ(resized[1].event.width, 160);
  // The mapped stateful canvas keeps its state and its requests.
  QTest::mousePress(reconciler_->widget_by_id("paint"), Qt::RightButton, {}, QPoint(5, 5));
  // The first press counts 1 and the mapping adds 1000. The mapping changes only the outgoing
  // message, never the count in the state.
  EXPECT_EQ(of_type(CanvasEvent::Type::Pressed).back().presses, 1001);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !of_type(CanvasEvent::Type::RedrawRequested).empty(); }, 5000));
}

}  // namespace
}  // namespace quorvanta::desktop::ui
