// Press areas: a press, a movement and a release become a click, a drag or
// nothing as the program says, in the program alone and in the mounted
// widget (whose child never sees the pointer).
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "desktop/ui/press_area.h"
#include "desktop/ui/reconciler.h"
#include "qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

enum Msg { kPress = 1, kClick = 2, kDrag = 3 };

// Builds only what a press area is tested with here. The other event fields keep their defaults.
CanvasEvent event(CanvasEvent::Type type, double x, double y, MouseButton button = MouseButton::Left) {
  CanvasEvent e;
  e.type = type;
  e.position = Point{x, y};
  e.button = button;
  return e;
}

struct Step {
  CanvasEvent::Type type;
  double x, y;
  MouseButton button = MouseButton::Left;
};

// One run of pointer steps and the messages it must produce, in order. An empty list means the
// steps must come to nothing.
struct PressCase {
  const char* name;
  bool with_drag;
  std::vector<Step> steps;
  std::vector<int> messages;
};

class PressProgramCases : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressProgramCases, TurnsPointerStepsIntoMessages) {
  const PressCase& c = GetParam();
  // No press message is given, so a button going down stays silent and the list holds only clicks
  // and drags.
  const auto program = press_program<int>(std::nullopt, kClick, c.with_drag ? std::optional<int>(kDrag) : std::nullopt);
  // One state for the whole case: it is what links a release to the press and movement before it.
  CanvasState state = program->initial_state();
  std::vector<int> got;
  for (const Step& s : c.steps) {
    // The area is 200 × 60 with its corner at the origin, so a release at (10, 90) lies below it.
    const CanvasReply<int> reply = program->handle(state, event(s.type, s.x, s.y, s.button), Rect{0, 0, 200, 60});
    if (reply.message) got.push_back(*reply.message);
  }
  EXPECT_EQ(got, c.messages);
}

using T = CanvasEvent::Type;

// A move of 3 px stays a click, while (3, 4) is exactly 5 px from the press and already drags.
// Moving on to (30, 30) adds no second drag, and the release after a drag sends no click.
INSTANTIATE_TEST_SUITE_P(
    Steps, PressProgramCases,
    ::testing::Values(
        PressCase{"three_px_is_a_click", true, {{T::Pressed, 10, 10}, {T::Moved, 13, 10}, {T::Released, 13, 10}}, {kClick}},
        PressCase{"five_px_drags_and_the_release_selects_nothing", true,
                  {{T::Pressed, 10, 10}, {T::Moved, 13, 14}, {T::Moved, 30, 30}, {T::Released, 30, 30}}, {kDrag}},
        // Where nothing can be dragged out the press stays a click.
        PressCase{"without_drag_five_px_is_a_click", false,
                  {{T::Pressed, 10, 10}, {T::Moved, 15, 10}, {T::Released, 15, 10}}, {kClick}},
        PressCase{"released_outside_is_nothing", false, {{T::Pressed, 10, 10}, {T::Released, 10, 90}}, {}},
        PressCase{"other_buttons_are_ignored", false,
                  {{T::Pressed, 10, 10, MouseButton::Right}, {T::Released, 10, 10, MouseButton::Right}}, {}},
        PressCase{"focus_loss_ends_the_press", false, {{T::Pressed, 10, 10}, {T::FocusLost, 0, 0}, {T::Released, 10, 10}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PressProgram, PressMessageGoesOutOnTheButtonGoingDown) {
  const auto program = press_program<int>(kPress, std::nullopt, std::nullopt);
  CanvasState state = program->initial_state();
  const CanvasReply<int> reply = program->handle(state, event(T::Pressed, 1, 1), Rect{0, 0, 10, 10});
  EXPECT_EQ(reply.message, kPress);
  // With neither a click nor a drag to wait for, the press leaves the pointer capture as it is.
  EXPECT_EQ(reply.request.capture, CanvasRequest::Capture::Keep);
}

class PressAreaWidgetTest : public testing::QtTest {};

TEST_F(PressAreaWidgetTest, AMountedAreaClicksAfterASmallMoveAndItsChildSeesNothing) {
  QWidget host;
  host.resize(200, 60);
  Reconciler reconciler(&host);
  std::vector<int> sent;
  // The child covers the whole area, so without transparency for the mouse it would be the one to
  // receive real pointer input.
  auto child = container<int>(text<int>("row")).id("row-content").width(Length::fill()).height(Length::fixed(60));
  auto area = press_area<int>(std::move(child), press_program<int>(std::nullopt, kClick, std::nullopt)).id("area");
  reconciler.render(bind_messages<int>(area, [&](int m) { sent.push_back(m); }));
  host.show();
  QApplication::processEvents();
  QWidget* w = reconciler.widget_by_id("area");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(reconciler.widget_by_id("row-content")->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Follows Qt's convention for mouse events: a move names no button of its own and shows the
  // pressed ones only in held, and a release no longer lists the button that went up.
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  send(QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton);
  // 5 px would start a drag if the program had a drag message. It has none, so the release still
  // counts as a click.
  send(QEvent::MouseMove, QPointF(25, 20), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPointF(25, 20), Qt::NoButton);
  EXPECT_EQ(sent, std::vector<int>{kClick});
}

}  // namespace
}  // namespace quorvanta::desktop::ui
