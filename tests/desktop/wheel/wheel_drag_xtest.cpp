// A drag from an XDND source on a private X server, through the gesture
// observer, into the application's update: the wheel opens on the ranked
// conversions, and a drop on a conversion plans and submits the job, whose
// output appears beside the source.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

class WheelDragX11 : public platform::test::GestureFixture {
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

  // Drags the source from (600, 400) with button 1 held, opens the Convert
  // wheel with Shift and lets the drag enter it; null when a step failed.
  std::unique_ptr<platform::test::XdndSource> open_convert_wheel() {
    attach();
    client->move_pointer(600, 400);
    client->button(true);
    auto drag = std::make_unique<platform::test::XdndSource>(
        xvfb->display(), platform::test::SourceOptions{.data = "file://" + source.string() + "\r\n"});
    if (!feed_until<g::Started>()) return nullptr;
    client->key(platform::test::kShiftL, true);
    if (!feed_until<g::ModifierRing>()) return nullptr;
    client->key(platform::test::kShiftL, false);
    drag->enter(wheel);
    if (!feed_until<g::DraggedFiles>()) return nullptr;
    return drag;
  }

  quorvanta::testing::TempDir dir;
  Path source;
  std::unique_ptr<App> app;
  std::size_t fed = 0;
};

TEST_F(WheelDragX11, DropOnAConversionSectorWritesTheOutputBesideTheSource) {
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

TEST_F(WheelDragX11, FileChangedDuringTheDragIsRefused) {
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
  EXPECT_NE(app->hud.notice->status.find("source changed since intake"), std::string::npos)
      << app->hud.notice->status;
  EXPECT_FALSE(std::filesystem::exists(dir / "holiday.jpg"));
  client->button(false);
}

}  // namespace
}  // namespace quorvanta::desktop::app::testing
