// The settings view mounted on real widgets (offscreen Qt): its toggles
// paint their switch in the theme's colours, on and off, and a click or
// Space on one sends the focused message of its setting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "desktop/look/palette.h"
#include "desktop/settings/settings_view.h"
#include "desktop/ui/node.h"
#include "desktop/ui/reconciler.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::settings {
namespace {

class SettingsPaintTest : public ui::testing::QtTest {
 protected:
  SettingsPaintTest() : reconciler_(&host_) {
    host_.resize(760, 560);
    host_.show();
  }
  void render(const look::Theme& theme) {
    const SettingsView view = settings_view(SettingsViewInput{state_, prefs_, show_progress_, false, theme});
    reconciler_.render(ui::bind_messages<Message>(view.element, [this](Message m) { sent_.push_back(std::move(m)); }));
    QApplication::processEvents();
  }
  QWidget* widget(const char* id) { return reconciler_.widget_by_id(id); }

  SettingsWindowState state_;
  persist::SettingsRecord prefs_ = persist::default_settings();
  bool show_progress_ = true;
  std::vector<Message> sent_;
  QWidget host_;
  ui::Reconciler reconciler_;
};

QColor rgb(const ui::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b); }

TEST_F(SettingsPaintTest, TogglesPaintTheirSwitchInTheThemeColours) {
  for (const std::uint8_t appearance : {1, 2}) {
    const look::Theme theme = look::app_palette(appearance, 0);
    const look::AppPalette p = look::app_theme_palette(theme);
    for (const bool on : {true, false}) {
      show_progress_ = on;
      render(theme);
      QWidget* progress = widget("settings-progress");
      ASSERT_NE(progress, nullptr);
      ASSERT_GE(progress->height(), 30);  // 22 px switch row in a 4 px focus ring
      const QImage picture = progress->grab().toImage();
      // The switch ends 4 px inside the ring; its knob sits at the end it points to.
      const int right = picture.width() - 4;
      const int middle = picture.height() / 2;
      const QColor far_from_knob = picture.pixelColor(on ? right - 30 : right - 6, middle);
      const QColor knob = picture.pixelColor(on ? right - 10 : right - 26, middle);
      EXPECT_EQ(far_from_knob, rgb(on ? p.accent : p.surface_muted)) << int(appearance) << on;
      EXPECT_EQ(knob, rgb(on ? p.on_accent : p.outline)) << int(appearance) << on;
    }
  }
}

TEST_F(SettingsPaintTest, AClickOnAToggleSendsItsSettingWithTheFocus) {
  struct Case {
    std::uint8_t page;
    const char* id;
    std::vector<Message> sent;
  };
  prefs_.most_used_first = true;
  const Case cases[] = {
      {1, "settings-most-used-first", {focused("most-used-first", msg::SetMostUsedFirst{false})}},
      {0, "settings-sound-effects", {}},  // disabled on Linux: sends nothing
  };
  for (const Case& c : cases) {
    sent_.clear();
    state_.page = c.page;
    render(look::app_palette(1, 0));
    QWidget* ring = widget(c.id);
    ASSERT_NE(ring, nullptr) << c.id;
    QWidget* toggle = ring->childAt(ring->width() - 20, ring->height() / 2);
    ASSERT_NE(toggle, nullptr) << c.id;
    EXPECT_EQ(toggle->isEnabled(), !c.sent.empty()) << c.id;
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_EQ(sent_, c.sent) << c.id;
  }
}

}  // namespace
}  // namespace quorvanta::desktop::settings
