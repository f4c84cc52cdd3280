// A drag from an XDND source on a private X server, through the gesture
// observer, into the application's update: the wheel opens on the ranked
// conversions, and a drop on a conversion plans and submits the job, whose
// output appears beside the source.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "desktop/app/wheel_window.h"
#include "desktop/app/wheel_gesture.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "tests/desktop/inputs/tiny_png.h"
#include "platform/x11/wheel_handoff.h"
#include "tests/desktop/wheel/wheel_drive.h"
#include "tests/platform/x11/gesture_fixture.h"
#include "tests/support/temp_dir.h"

// Qt's keyword macros clash with member names used here.
#undef emit
#undef slots

namespace quorvanta::desktop::app::testing {
namespace {

namespace g = platform::gesture;
using wheel::wheel_header;
using wheel::WheelHeader;
using Requestors = platform::test::SourceOptions::Requestors;

// Runs against a source that answers any requestor and against one that
// answers only the drop target's windows, as Qt's drag source does.
class WheelDragX11 : public platform::test::GestureFixture,
                     public ::testing::WithParamInterface<Requestors> {
 protected:
  static void SetUpTestSuite() { engines::builtin_raster::install_builtin_raster_engine(); }

  void SetUp() override {
    GestureFixture::SetUp();
    source = dir.write("holiday.png", quorvanta::testing::tiny_png());
    auto engines = std::make_shared<const core::EngineRegistry>(core::builtin_engine_registry());
    app = app_new(std::make_shared<StandInJobPool>(1), std::make_shared<std::atomic<bool>>(false),
                  ui::Sender<Message>(), WindowId::unique(), dir / "settings.json");
    app->wheel.engines = engines;
    app->wheel.measure = fixed_measure;
    app->wheel.submit = running_submitter(engines);
  }

  void TearDown() override {
    app.reset();  // the settings writer finishes before the folder goes
    GestureFixture::TearDown();
  }

  // Feeds every observer message to the application in order until one of
  // kind E has been handled; false when none came within the bounded wait.
  template <class E>
  bool feed_until() {
    for (int round = 0; round < 1000; ++round) {
      const auto history = log.history();
      bool seen = false;
      for (; fed < history.size(); ++fed) {
        seen = seen || std::holds_alternative<E>(history[fed].event);
        handle_all(*app, msg::X11GestureEvent{history[fed]}, true);
      }
      if (seen) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Drags `file` from (600, 400) with button 1 held, opens the Convert
  // wheel with Shift and lets the drag enter it; `before_files` runs once the
  // wheel is asked for and before the drag has entered it. Null when a step
  // failed.
  std::unique_ptr<platform::test::XdndSource> open_convert_wheel(
      const Path& file, const std::function<void()>& before_files = {}) {
    if (!attached) attach();
    attached = true;
    client->move_pointer(600, 400);
    client->button(true);
    auto drag = std::make_unique<platform::test::XdndSource>(
        xvfb->display(), platform::test::SourceOptions{.data = "file://" + file.string() + "\r\n",
                                                       .requestors = GetParam()});
    if (!feed_until<g::Started>()) return nullptr;
    client->key(platform::test::kShiftL, true);
    if (!feed_until<g::ModifierRing>()) return nullptr;
    client->key(platform::test::kShiftL, false);
    if (before_files) before_files();
    drag->enter(wheel);
    if (!feed_until<g::DraggedFiles>()) return nullptr;
    return drag;
  }
  std::unique_ptr<platform::test::XdndSource> open_convert_wheel() {
    return open_convert_wheel(source);
  }

  // Moves onto the first slot and drops there.
  bool drop_on_first_slot(platform::test::XdndSource& drag) {
    const auto [x, y] = slot_root_point(*app, 0, 600, 400);
    client->move_pointer(static_cast<int>(x), static_cast<int>(y));
    sync_observer();
    if (!feed_until<g::Pointer>()) return false;
    drag.position();
    drag.drop();
    return feed_until<g::Dropped>();
  }

  // The header's file name as the wheel window would draw it now.
  std::string drawn_name() const {
    const WheelDrawn drawn = wheel_drawn_session(*app);
    return wheel_header(*drawn.session, drawn.reading, fixed_measure).name;
  }

  quorvanta::testing::TempDir dir;
  Path source;
  std::unique_ptr<App> app;
  std::size_t fed = 0;
  bool attached = false;
};

TEST_P(WheelDragX11, DropOnAConversionSectorWritesTheOutputBesideTheSource) {
  auto drag = open_convert_wheel();
  ASSERT_TRUE(drag);
  const wheel::WheelSession& s = app->wheel.session;
  ASSERT_EQ(s.wheel, wheel::WheelKind::Convert);
  ASSERT_FALSE(s.rings.at(0).slots.empty());
  EXPECT_EQ(wheel::wheel_slot_label(s, 0, false), "JPEG");  // most wanted first

  const auto [x, y] = slot_root_point(*app, 0, 600, 400);
  client->move_pointer(static_cast<int>(x), static_cast<int>(y));
  sync_observer();
  ASSERT_TRUE(feed_until<g::Pointer>());
  drag->position();
  drag->drop();
  ASSERT_TRUE(feed_until<g::Dropped>());
  EXPECT_FALSE(app->hud.notice) << app->hud.notice->status;
  EXPECT_EQ(app->job_list.groups.size(), 1u);
  EXPECT_TRUE(app->hud_window.has_value());  // the HUD follows the submitted job
  EXPECT_TRUE(std::filesystem::exists(dir / "holiday.jpg")) << ::testing::PrintToString(dir.listing());
  client->button(false);
}

// A second drag shows the neutral wheel until its own files arrive: the first
// drag's name, formats and hovered slot are never drawn again.
TEST_P(WheelDragX11, SecondDragNeverDrawsTheFirstDragsFile) {
  auto first = open_convert_wheel();
  ASSERT_TRUE(first);
  EXPECT_EQ(drawn_name(), "holiday.png");
  ASSERT_TRUE(drop_on_first_slot(*first));
  ASSERT_TRUE(std::filesystem::exists(dir / "holiday.jpg"));
  client->button(false);
  first.reset();

  const Path beach = dir.write("beach.png", quorvanta::testing::tiny_png());
  std::optional<WheelDrawn> before;
  auto second = open_convert_wheel(beach, [&] { before = wheel_drawn_session(*app); });
  ASSERT_TRUE(second);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->reading);
  EXPECT_TRUE(before->session->rings.empty());
  const WheelHeader header = wheel_header(*before->session, before->reading, fixed_measure);
  EXPECT_EQ(header.name, "");
  EXPECT_EQ(header.last_run, "Reading files…");

  EXPECT_FALSE(wheel_drawn_session(*app).reading);
  EXPECT_EQ(drawn_name(), "beach.png");
  EXPECT_EQ(wheel::wheel_slot_label(app->wheel.session, 0, false), "JPEG");
  ASSERT_TRUE(drop_on_first_slot(*second));
  EXPECT_TRUE(std::filesystem::exists(dir / "beach.jpg")) << ::testing::PrintToString(dir.listing());
  client->button(false);
}

TEST_P(WheelDragX11, FileChangedDuringTheDragIsRefused) {
  auto drag = open_convert_wheel();
  ASSERT_TRUE(drag);

  dir.write("holiday.png", "not the picture that was dragged");
  const auto [x, y] = slot_root_point(*app, 0, 600, 400);
  client->move_pointer(static_cast<int>(x), static_cast<int>(y));
  sync_observer();
  drag->position();
  drag->drop();
  ASSERT_TRUE(feed_until<g::Dropped>());
  ASSERT_TRUE(app->hud.notice);
  EXPECT_EQ(app->hud.notice->status,
            "Couldn’t process “holiday.png”. The original changed. Add the updated file again.");
  EXPECT_FALSE(std::filesystem::exists(dir / "holiday.jpg"));
  client->button(false);
}

INSTANTIATE_TEST_SUITE_P(Sources, WheelDragX11,
                         ::testing::Values(Requestors::Any, Requestors::TargetOnly),
                         [](const auto& info) {
                           return info.param == Requestors::Any ? "any_requestor" : "target_only";
                         });

}  // namespace
}  // namespace quorvanta::desktop::app::testing
