// Pixel probes of the wheel drawing, painted into an image offscreen.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

#include "assets/fonts/fonts.h"
#include "core/catalog/operation_catalog.h"
#include "desktop/look/palette.h"
#include "desktop/wheel/wheel_canvas.h"
#include "desktop/ui/widgets.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::wheel {
namespace {

using look::app_palette;
using look::app_theme_palette;

class WheelCanvasTest : public ui::testing::QtTest {
 protected:
  // This static function hides the one in QtTest, so the base set-up has to be called by hand, and
  // it runs before fonts are registered with Qt.
  static void SetUpTestSuite() {
    QtTest::SetUpTestSuite();
    for (const assets::FontFace face : assets::kEmbeddedFonts) {
      const auto bytes = assets::font_bytes(face);
      // fromRawData refers to the bytes without copying them, so the embedded font data must
      // outlive the byte array.
      QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
          reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    engines::builtin_raster::install_builtin_raster_engine();
  }

  // GoogleTest makes a new fixture for each test, so changes to the palette or session do not leak
  // into the next. The session begins with the number 1, which the tests pass again to wheel_shown
  // and wheel_update_hover.
  void SetUp() override {
    palette = app_theme_palette(app_palette(1, 0));
    registry = core::builtin_engine_registry();
    wheel::wheel_begin_session(session, 1, {{"/tmp/photo.png", false}});
  }

  // Fills the middle menu with the first n Tool records of the catalogue, or fewer if it runs out,
  // and leaves the other two empty. Tests call it before wheel_shown.
  void tools(std::size_t n) {
    std::vector<core::Offer> offers;
    for (const core::OperationRecord& record : core::operation_catalog()) {
      if (offers.size() == n) break;
      if (record.op_class == core::OperationClass::Tool) {
        offers.push_back(core::Offer{{&record}, &record, {}, std::nullopt});
      }
    }
    session.menus = std::array<std::vector<core::Offer>, 3>{{{}, offers, {}}};
  }

  // Paints the current session, keys and palette on a transparent ground, so a pixel nothing was
  // drawn on reads as alpha 0. The painter is ended before the image is returned, since an image
  // should not be handed on while it is still being painted.
  QImage paint() {
    QImage image(436, 520, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    wheel_canvas_draw(painter, session, keys, palette);
    painter.end();
    return image;
  }

  // The pixel near the outer edge of slot i, off its label.
  static QColor slot_pixel(const QImage& image, std::size_t i, std::size_t n, double rotation) {
    // Half of one slot's angle. The probe turns by half of that again from slot_angle, clockwise
    // as y grows downwards: 11.25 degrees with eight slots, 30 degrees with three.
    const double half = std::numbers::pi / static_cast<double>(n);
    const double a = wheel::slot_angle(i, n, rotation) + 0.5 * half;
    const double r = 160.0;
    return image.pixelColor(static_cast<int>(std::lround(wheel::kCentre + r * std::cos(a))),
                            static_cast<int>(std::lround(wheel::kCentre + r * std::sin(a))));
  }

  // Allows each channel to differ by 2 of 255, which leaves room for rounding in blending. Alpha
  // is not compared.
  static void expect_colour(const QColor& actual, const ui::Color& expected, const char* what) {
    const QColor e = ui::to_qcolor(expected);
    EXPECT_NEAR(actual.red(), e.red(), 2) << what;
    EXPECT_NEAR(actual.green(), e.green(), 2) << what;
    EXPECT_NEAR(actual.blue(), e.blue(), 2) << what;
  }

  AppPalette palette;
  core::EngineRegistry registry;
  wheel::WheelSession session;
  wheel::WheelKeySettings keys;
};

TEST_F(WheelCanvasTest, HoveredSlotIsAccentAndOthersMuted) {
  tools(8);
  ASSERT_TRUE(wheel::wheel_shown(session, 1, 3, WheelKind::Tools, registry));
  // The layout id is read from the session after wheel_shown, so the hover refers to the layout
  // now on show.
  wheel::wheel_update_hover(session, 1, session.layout_id(), WheelHit::on_slot(2),
                            std::chrono::steady_clock::now());
  const QImage image = paint();
  for (std::size_t i = 0; i < 8; ++i) {
    expect_colour(slot_pixel(image, i, 8, 0.0), i == 2 ? palette.accent : palette.surface_muted,
                  "slot");
  }
  // 26 px below the centre at (218, 218).
  expect_colour(image.pixelColor(218, 244), palette.background, "hub");
}

TEST_F(WheelCanvasTest, OddRingsAreRotated) {
  // Eight tools share one ring in the test above; nine are split over more, and ring_index then
  // selects the ring to draw directly, without any pointer input.
  tools(9);
  ASSERT_TRUE(wheel::wheel_shown(session, 1, 3, WheelKind::Tools, registry));
  session.ring_index = 1;  // the second ring: three slots, rotated by pi/3
  const QImage image = paint();
  for (std::size_t i = 0; i < 3; ++i) {
    expect_colour(slot_pixel(image, i, 3, std::numbers::pi / 3), palette.surface_muted, "slot");
  }
  // Straight up lies between two slots of the rotated ring: the disc shows.
  expect_colour(image.pixelColor(218, 218 - 160), palette.surface, "gap at the top");
}

// With no offers at all wheel_shown still succeeds, and the discs are drawn without slots.
TEST_F(WheelCanvasTest, EmptyWheelShowsTheInnerDisc) {
  session.menus = std::array<std::vector<core::Offer>, 3>{};
  ASSERT_TRUE(wheel::wheel_shown(session, 1, 3, WheelKind::Tools, registry));
  const QImage image = paint();
  expect_colour(image.pixelColor(218 + 100, 218), palette.background, "inner disc");
  // About 153 px from the centre, so outside the inner disc probed at 100 px but still on the
  // larger one.
  expect_colour(image.pixelColor(218 + 150, 218 + 30), palette.surface, "disc");
}

// The shadows are drawn once and kept: a frame after another must still
// show its own header's and palette's shadows, never the last frame's.
TEST_F(WheelCanvasTest, ShadowsFollowTheHeaderAndThePalette) {
  // Starts from a blank session each time, so two frames differ in nothing but the file name and
  // the shadow colour. wheel_shown is not called, as the header and the disc are enough here.
  const auto drawn = [&](const char* file, ui::Color shadow) {
    session = wheel::WheelSession{};
    wheel::wheel_begin_session(session, 1, {{file, false}});
    palette.shadow = shadow;
    return paint();
  };
  const ui::Color red{1, 0, 0, 0.5f}, blue{0, 0, 1, 0.5f};
  const char* narrow = "/tmp/a.png";
  const char* wide = "/tmp/a-holiday-photo-with-a-very-long-name-indeed.png";
  // The order matters: the wide header comes between two equal narrow frames, so a shadow kept
  // from it would make the third differ from the first. The fourth changes the colour alone, which
  // a shadow kept by header size only would miss.
  const QImage first = drawn(narrow, red);
  const QImage widened = drawn(wide, red);
  const QImage again = drawn(narrow, red);
  const QImage bluer = drawn(narrow, blue);
  EXPECT_EQ(first, again);
  // Right of the wide header, past the narrow one's shadow.
  EXPECT_GT(widened.pixelColor(392, 417).alpha(), 0);
  EXPECT_EQ(again.pixelColor(392, 417).alpha(), 0);
  // Beside the disc, in its shadow.
  const QColor warm = again.pixelColor(353, 353), cool = bluer.pixelColor(353, 353);
  // The point is 135 px right of and below the centre, about 191 px away. Alpha is checked first
  // because the colour of an empty pixel would say nothing.
  EXPECT_GT(warm.alpha(), 0);
  EXPECT_GT(warm.red(), warm.blue());
  EXPECT_GT(cool.blue(), cool.red());
}

TEST(WheelTextsTest, KeyHintsNameOtherBoundWheels) {
  // The three kinds belong to Shift, Ctrl and Alt in that order. The hint leaves out the wheel
  // already open, so the Tools wheel names Shift and Alt but not Ctrl.
  wheel::WheelKeySettings keys{0, true, WheelKind::Convert, WheelKind::Tools, WheelKind::Actions};
  EXPECT_EQ(key_hint_text(WheelKind::Tools, keys), "Hold Shift to convert · Alt for file actions");
  // Mode 1 turns the opening word from Hold to Tap.
  keys.trigger_mode = 1;
  EXPECT_EQ(key_hint_text(WheelKind::Actions, keys), "Tap Shift to convert · Ctrl to use tools");
  // Shift opens the wheel already shown and Ctrl opens none. Alt is bound to Recipes, yet that
  // does not count as a shortcut to hint at, so the fallback sentence appears.
  keys = {0, true, WheelKind::Tools, WheelKind::None, WheelKind::Recipes};
  EXPECT_EQ(key_hint_text(WheelKind::Tools, keys), "Enable other wheel shortcuts in Settings.");
}

TEST(WheelTextsTest, SplitTwoLinesBalancesOrGivesUp) {
  // Every byte counts as 10 px whatever the font, so widths can be worked out by hand: "Crop" is
  // 40 and fits in 100.
  const wheel::TextMeasure measure = [](std::string_view t, int, double) {
    return 10.0 * static_cast<double>(t.size());
  };
  EXPECT_EQ(split_two_lines("Crop", 13, 100, measure), std::vector<std::string>{"Crop"});
  // The whole text is 210 px against a limit of 120. Breaking after "the" gives two lines of 100,
  // while breaking after "Remove" would leave 140 on the second.
  EXPECT_EQ(split_two_lines("Remove the background", 13, 120, measure),
            (std::vector<std::string>{"Remove the", "background"}));
  // 120 px of text with no space to break at cannot fit in 60, so there is no result rather than a
  // cut word.
  EXPECT_EQ(split_two_lines("Unsplittable", 13, 60, measure), std::nullopt);
  // The icon depends on the family as well as the verb: compress gives 33 for archives and 22 for
  // PDF. An unknown verb still gets an icon, 56.
  EXPECT_EQ(operation_icon("tool.archive.compress"), 33u);
  EXPECT_EQ(operation_icon("tool.pdf.compress"), 22u);
  EXPECT_EQ(operation_icon("tool.image.unknown_verb"), 56u);
}

}  // namespace
}  // namespace quorvanta::desktop::wheel
