/*
 * Checks how the look code picks palettes, button styles and icon glyphs. A theme comes from the
 * appearance setting and the desktop's scheme, and the style functions then derive colours and
 * borders from that theme, the button's state and its kind. The contrast helper measures the focus
 * rings against what surrounds them, in the light and the dark palette.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "desktop/look/builders.h"
#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {
namespace {

using ui::ButtonStatus;

TEST(ThemeTest, AppearanceAndDesktopSchemeChooseThePalette) {
  // The first argument is the app's own setting and the second the desktop's. With 0 the desktop
  // decides, 2 giving dark and 1 light; with 1 or 2 the app is light or dark whatever the desktop
  // says.
  EXPECT_TRUE(app_palette(0, 2).dark);
  EXPECT_FALSE(app_palette(0, 1).dark);
  EXPECT_FALSE(app_palette(1, 2).dark);
  EXPECT_TRUE(app_palette(2, 0).dark);
  EXPECT_EQ(app_palette(2, 0).name, "Quorvanta Dark");
  // 0.968627 is 247/255, compared with a tolerance because the channel is a rounded fraction.
  EXPECT_NEAR(app_palette(1, 0).background.r, 0.968627f, 1e-5);
}

TEST(ThemeTest, ButtonColoursByKindAndState) {
  const Theme light = app_palette(1, 0), dark = app_palette(2, 0);
  // The same disabled button gets an outline in the dark theme only.
  EXPECT_EQ(style_button_colors(dark, ButtonStatus::Disabled, 0, false).border.width, 1);
  EXPECT_EQ(style_button_colors(light, ButtonStatus::Disabled, 0, false).border.width, 0);
  const AppPalette lp = app_theme_palette(light);
  EXPECT_EQ(style_button_colors(light, ButtonStatus::Hovered, 2, false).background, lp.accent_hover);
  // The background is optional: an idle button of kind 5 has no fill at all.
  EXPECT_FALSE(style_button_colors(light, ButtonStatus::Idle, 5, false).background);
  EXPECT_EQ(style_button_colors(light, ButtonStatus::Idle, 0, false).border.radius, 8);
  const ButtonStyle shelf = style_shelf_row(light, ButtonStatus::Idle, true, true);
  EXPECT_EQ(shelf.background, lp.accent_soft);
  EXPECT_EQ(shelf.border.width, 2);
  EXPECT_EQ(style_status_badge(light, "Unknown").background, lp.surface_muted);
}

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(Color a, Color b) {
  const auto luminance = [](Color c) {
    // Undoes the sRGB curve, since luminance is a weighted sum of linear light: near-black values
    // are divided by 12.92, the rest follow the power curve.
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double x = luminance(a), y = luminance(b);
  // The lighter colour goes on top, so the order of the arguments doesn't matter. Black and white
  // give 1.05 / 0.05 = 21, two equal colours give 1, and the added 0.05 keeps black from dividing
  // by zero.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The focus ring of every kind stands out from the card and the window it
// sits on (3:1, what a focus mark needs) and is not the button's own fill,
// in both themes.
TEST(ThemeTest, EveryKindShowsItsFocusRing) {
  for (const Theme& theme : {app_palette(1, 0), app_palette(2, 0)}) {
    const AppPalette p = app_theme_palette(theme);
    for (ButtonKind kind = 0; kind <= 7; ++kind) {
      SCOPED_TRACE(::testing::Message() << theme.name << ", kind " << int(kind));
      const ButtonStyle focused = style_button_colors(theme, ButtonStatus::Idle, kind, true);
      EXPECT_EQ(focused.border.width, 2);
      // A kind without a fill shows the card through it, so its ring is compared with the card's
      // colour instead.
      EXPECT_NE(focused.border.color, focused.background.value_or(p.surface)) << "lost in the fill";
      EXPECT_GE(contrast(focused.border.color, p.surface), 3) << "lost in the card";
      EXPECT_GE(contrast(focused.border.color, p.background), 3) << "lost in the window";
    }
    // The last argument is the focus: with it the row has a ring of width 2 and radius 8 in the
    // accent colour, without it no border.
    EXPECT_EQ(style_tool_row(theme, ButtonStatus::Idle, false, true).border,
              (ui::Border{p.accent, 2, 8}));
    EXPECT_EQ(style_tool_row(theme, ButtonStatus::Idle, false, false).border.width, 0);
  }
}

TEST(IconTest, IconsResolveThroughTheFontsOwnMap) {
  EXPECT_EQ(icon_glyph(72).name, "chevron-down");
  EXPECT_EQ(icon_glyph(72).code_point, 0xE06D);
  EXPECT_EQ(icon_glyph(0).code_point, 0xE377);
  EXPECT_EQ(icon_glyph(79).code_point, 0xE193);
  // A zero code point would mean an icon name that the font's map does not hold, so every index is
  // tried.
  for (std::size_t i = 0; i < kIconCount; ++i) EXPECT_NE(icon_glyph(i).code_point, 0u) << i;
  // These three bytes are U+E06D, the chevron's code point from above, in UTF-8.
  EXPECT_EQ(icon_text(72), "\xEE\x81\xAD");
  EXPECT_EQ(lucide_icon<int>(72).props.font.family, "lucide");
  EXPECT_EQ(ui_styled_text<int>("x", 2).props.font.weight, ui::FontWeight::SemiBold);
  EXPECT_EQ(ui_styled_text<int>("x", 4).props.font.weight, ui::FontWeight::Medium);
}

}  // namespace
}  // namespace quorvanta::desktop::look
