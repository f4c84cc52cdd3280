// The HUD window on a real X server: it opens at the top right corner of the
// screen, 360 px wide and as tall as its rows need, without decorations,
// always on top and with a transparent background; it closes when its last
// row is dismissed.
#include <QApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "desktop/app/boot.h"
#include "desktop/background/task_runner.h"
#include "desktop/hud/hud_layout.h"
#include "desktop/ui/runtime.h"
#include "tests/desktop/hud/hud_scene.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace quorvanta::desktop::app {
namespace {

// The input field of a window's WM_HINTS when its InputHint flag is set;
// -1 without that flag or property.
int wm_input_hint(const std::string& display, xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  int input = -1;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 8) {
    const auto* hints = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    if ((hints[0] & 1U) != 0) input = static_cast<int>(hints[1]);
  }
  std::free(reply);
  xcb_disconnect(c);
  return input;
}

// The colour of one screen pixel as 0xRRGGBB (a 24-bit TrueColor screen).
std::uint32_t screen_pixel(const std::string& display, int x, int y) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::uint32_t pixel = 0;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0U),
      nullptr);
  if (image != nullptr && xcb_get_image_data_length(image) >= 4) {
    std::memcpy(&pixel, xcb_get_image_data(image), 4);
  }
  std::free(image);
  xcb_disconnect(c);
  return pixel & 0xFFFFFFU;
}

template <class Pred>
bool pump(Pred done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

TEST(HudWindowX11, OpensTopRightFramelessOnTopAndSizedToItsRows) {
  quorvanta::testing::XvfbOptions options;
  options.screens = {"1280x900x24"};
  quorvanta::testing::Xvfb xvfb(options);
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "hud_window_x11";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  register_embedded_fonts();
  install_compositing_probe();
  // Under everything, a red window: no compositing manager runs, so around
  // its card the progress window must show this red, not black.
  xcb_connection_t* below = xcb_connect(xvfb.display().c_str(), nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(below)).data;
  const xcb_window_t red = xcb_generate_id(below);
  const std::uint32_t values[] = {0xFF0000U, 1};
  xcb_create_window(below, XCB_COPY_FROM_PARENT, red, screen->root, 0, 0, 1280, 900, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(below, red);
  xcb_flush(below);
  {
    background::TaskRunner runner;
    ui::Runtime<App, Message> runtime(app_program(), runner);
    BootContext context;
    context.pool = std::make_shared<StandInJobPool>(1);
    context.stop = std::make_shared<std::atomic<bool>>(false);
    context.sender = runtime.sender();
    context.monitor_width = [] { return QGuiApplication::primaryScreen()->geometry().width(); };
    auto [state, boot] = app_boot(context);
    App& app = *state;
    runtime.start(std::move(state), std::move(boot));
    quorvanta::testing::TempDir dir;
    testing::stage_hud_scene(app, dir.path(), [&](Message m) { runtime.dispatch(std::move(m)); });

    ASSERT_TRUE(pump([&] { return app.hud_window && runtime.window(*app.hud_window) && app.hud.rows.size() == 2; }));
    QWidget* hud = runtime.window(*app.hud_window);
    ASSERT_TRUE(pump([&] { return hud->isVisible() && hud->pos() == QPoint(1280 - 360, 0); }))
        << hud->pos().x() << "," << hud->pos().y();
    const int height = static_cast<int>(std::ceil(hud::hud_window_height(app.hud, hud::default_text_measure())));
    EXPECT_TRUE(pump([&] { return hud->size() == QSize(360, height); }))
        << hud->width() << "x" << hud->height() << " for " << height;
    EXPECT_GT(height, 200);
    EXPECT_TRUE(hud->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(hud->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(hud->testAttribute(Qt::WA_TranslucentBackground));
    // Shaped like its card: its top right corner (clear of the main window)
    // shows the red window below, the first row the card.
    ASSERT_TRUE(pump([&] { return !hud->mask().isEmpty(); }));
    EXPECT_FALSE(hud->mask().contains(QPoint(359, 0)));
    QTest::qWait(300);  // a few renders: the shape must hold, not wear away
    EXPECT_EQ(screen_pixel(xvfb.display(), 1279, 0), 0xFF0000U);
    EXPECT_NE(screen_pixel(xvfb.display(), 1280 - 180, 40), 0xFF0000U);
    EXPECT_NE(screen_pixel(xvfb.display(), 1280 - 180, 40), 0U);
    // Shown without taking the keyboard from the user's application: the
    // window manager is told the window wants no input focus.
    EXPECT_FALSE(QApplication::activeWindow() == hud);
    EXPECT_EQ(wm_input_hint(xvfb.display(), static_cast<xcb_window_t>(hud->winId())), 0);
    EXPECT_NE(runtime.widget_by_id("hud-progress"), nullptr);
    EXPECT_NE(runtime.widget_by_id("hud-dismiss"), nullptr);

    // Dismissing the saved row shrinks the window; with no row left it closes.
    runtime.dispatch(msg::HudActionMsg{hud::HudMessage::dismiss(jobs::HudRowKey::batch(1))});
    ASSERT_TRUE(pump([&] { return app.hud.rows.size() == 1; }));
    ASSERT_TRUE(pump([&] { return hud->height() < height; }));
    runtime.dispatch(msg::HudActionMsg{hud::HudMessage::dismiss(jobs::HudRowKey::batch(2))});
    EXPECT_TRUE(pump([&] { return !app.hud_window; }));
  }
  xcb_disconnect(below);
}

}  // namespace
}  // namespace quorvanta::desktop::app
