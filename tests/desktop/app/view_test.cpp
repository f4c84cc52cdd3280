#include <gtest/gtest.h>

#include "app_fixture.h"
#include "desktop/app/builders.h"
#include "desktop/app/palette.h"
#include "desktop/app/view.h"
#include "desktop/hud/hud_view.h"

namespace quorvanta::desktop::app {
namespace {

using testing::AppTest;

TEST_F(AppTest, WindowTitlesFollowTheWindowKind) {
  const WindowId dup_folders = WindowId::unique(), dup_photos = WindowId::unique(),
                 one_file = WindowId::unique(), no_files = WindowId::unique(),
                 verify = WindowId::unique(), trim = WindowId::unique(), meta = WindowId::unique(),
                 other_editor = WindowId::unique();
  app_->duplicates_windows[dup_folders] = DuplicatesWindow{1, 0, 0};
  app_->duplicates_windows[dup_photos] = DuplicatesWindow{0, 3, 5};
  app_->checksum_windows[one_file].files = {"/home/u/report.pdf"};
  app_->checksum_windows[no_files];
  app_->checksum_windows[verify].checksum_file = Path("/home/u/SHA256SUMS");
  app_->editors[trim].trim = TrimPart{"clip.mp4", false, 0};
  app_->editors[meta].metadata_title = "Edit metadata · a.jpg";
  app_->editors[other_editor].tool = "tool.image.redact";
  const WindowId settings = open_settings();

  const std::vector<std::pair<WindowId, std::string>> cases = {
      {dup_folders, "Duplicates · 1 folder"},   {dup_photos, "Duplicates · 5 photos"},
      {one_file, "Checksums · report.pdf"},     {no_files, "Checksums · 0 files"},
      {verify, "Verify · SHA256SUMS"},          {settings, "Quorvanta Settings"},
      {trim, "Trim · clip.mp4"},                {meta, "Edit metadata · a.jpg"},
      {other_editor, "Quorvanta"},              {main(), "Quorvanta"},
      {WindowId::unique(), "Quorvanta"},
  };
  for (const auto& [id, title] : cases) EXPECT_EQ(app_window_title(*app_, id), title);
}

TEST_F(AppTest, UnknownWindowsShowThePanelOrTheResults) {
  const Element panel = app_view(*app_, WindowId::unique());
  ASSERT_NE(panel.find("panel-drop-area"), nullptr);
  // Until the panel takes files, it offers no button that would do nothing.
  EXPECT_EQ(panel.find("panel-choose-files"), nullptr);
  EXPECT_EQ(panel.find("panel-shutdown"), nullptr);

  const WindowId settings = open_settings();
  app_->results_shown = true;
  const Element results = app_view(*app_, main());
  ASSERT_NE(results.find("hud-results"), nullptr);
  EXPECT_EQ(results.find("results-back")->on_press, Message(msg::ShowPanel{}));
  EXPECT_NE(app_view(*app_, settings).find("settings-page"), nullptr);
}

TEST_F(AppTest, ShutdownShowsTheWaitingText) {
  handle(msg::QuitRequested{});
  const Element panel = app_view(*app_, main());
  const Element* text = panel.find("panel-shutdown");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->props.text, "Canceling jobs and waiting for workers to finish…");
}

TEST_F(AppTest, HudShowsTheWheelFailureNotice) {
  handle(msg::WheelSubmitResult{std::unexpected(std::string("Drop operation: native file URLs changed during the drag"))});
  ASSERT_TRUE(app_->hud_window);
  const Element hud = app_view(*app_, *app_->hud_window);
  EXPECT_EQ(hud.find("hud-title")->props.text, "Couldn’t complete wheel action");
  EXPECT_EQ(hud.find("hud-mark")->children[0].props.text, hud::glyph_text(hud::kGlyphCircleAlert));
  EXPECT_NE(hud.find("hud-status")->props.text.find("native file URLs"), std::string::npos);
}

TEST(ThemeTest, AppearanceAndDesktopSchemeChooseThePalette) {
  EXPECT_TRUE(app_palette(0, 2).dark);
  EXPECT_FALSE(app_palette(0, 1).dark);
  EXPECT_FALSE(app_palette(1, 2).dark);
  EXPECT_TRUE(app_palette(2, 0).dark);
  EXPECT_EQ(app_palette(2, 0).name, "Quorvanta Dark");
  EXPECT_NEAR(app_palette(1, 0).background.r, 0.968627f, 1e-5);
}

TEST(ThemeTest, ButtonColoursByKindAndState) {
  const Theme light = app_palette(1, 0), dark = app_palette(2, 0);
  EXPECT_EQ(style_button_colors(dark, ButtonStatus::Disabled, 0, false).border.width, 1);
  EXPECT_EQ(style_button_colors(light, ButtonStatus::Disabled, 0, false).border.width, 0);
  const AppPalette lp = app_theme_palette(light);
  EXPECT_EQ(style_button_colors(light, ButtonStatus::Hovered, 2, false).background, lp.accent_hover);
  EXPECT_EQ(style_button_colors(light, ButtonStatus::Idle, 2, true).border.color, lp.on_accent);
  EXPECT_EQ(style_button_colors(light, ButtonStatus::Idle, 7, true).border.color, lp.accent);
  EXPECT_FALSE(style_button_colors(light, ButtonStatus::Idle, 5, false).background);
  EXPECT_EQ(style_button_colors(light, ButtonStatus::Idle, 0, false).border.radius, 8);
  const ButtonStyle shelf = style_shelf_row(light, ButtonStatus::Idle, true, true);
  EXPECT_EQ(shelf.background, lp.accent_soft);
  EXPECT_EQ(shelf.border.width, 2);
  EXPECT_EQ(style_status_badge(light, "Unknown").background, lp.surface_muted);
}

TEST(IconTest, IconsResolveThroughTheFontsOwnMap) {
  EXPECT_EQ(icon_glyph(72).name, "chevron-down");
  EXPECT_EQ(icon_glyph(72).code_point, 0xE06D);
  EXPECT_EQ(icon_glyph(0).code_point, 0xE377);
  EXPECT_EQ(icon_glyph(79).code_point, 0xE193);
  for (std::size_t i = 0; i < kIconCount; ++i) EXPECT_NE(icon_glyph(i).code_point, 0u) << i;
  EXPECT_EQ(icon_text(72), "\xEE\x81\xAD");
  EXPECT_EQ(lucide_icon(72).props.font.family, "lucide");
  EXPECT_EQ(ui_styled_text("x", 2).props.font.weight, ui::FontWeight::SemiBold);
  EXPECT_EQ(ui_styled_text("x", 4).props.font.weight, ui::FontWeight::Medium);
}

}  // namespace
}  // namespace quorvanta::desktop::app
