// The format families and engine credits: counting rules with a stand-in
// classing, and the real registry with and without FFmpeg.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "desktop/app/settings_window.h"
#include "desktop/settings/family_rows.h"
#include "engines/registry/registry_build.h"

namespace quorvanta::desktop::settings {
namespace {

// The result refers into rows, so the caller must keep rows alive. An unknown name records a
// failure and returns a static empty row, which lets the test run on without a dangling reference.
const FormatFamilyStatus& family(const std::vector<FormatFamilyStatus>& rows, std::string_view name) {
  for (const FormatFamilyStatus& row : rows) {
    if (family_name(row.family) == name) return row;
  }
  static const FormatFamilyStatus none;
  ADD_FAILURE() << "no family " << name;
  return none;
}

// Compares whole lines, so a changed apostrophe or full stop counts as a missing line.
bool has_line(const FormatFamilyStatus& row, std::string_view line) {
  return std::find(row.detail_lines.begin(), row.detail_lines.end(), line) != row.detail_lines.end();
}

TEST(FamilyRows, CountsFollowTheClassingAndAvifIsAlwaysPlanned) {
  // Everything served, but one spreadsheet operation planned for another platform.
  std::string_view planned_id;
  // Takes the first spreadsheet operation from the catalog instead of a fixed id, so the test
  // doesn't depend on what that operation is called.
  for (const core::OperationRecord& r : core::operation_catalog()) {
    if (r.display_group == core::DisplayGroup::Spreadsheet) {
      planned_id = r.id;
      break;
    }
  }
  ASSERT_FALSE(planned_id.empty());
  // This classing ignores the registry, which is why an empty one is enough below. One id is
  // Planned and the rest are Available.
  const StandingOf standing = [&](const core::EngineRegistry&, const core::OperationRecord& r) {
    return r.id == planned_id ? OperationStanding::Planned : OperationStanding::Available;
  };
  const auto rows = settings_family_rows(core::EngineRegistry{}, standing);
  ASSERT_EQ(rows.size(), 6u);
  std::vector<std::string> names;
  for (const auto& row : rows) names.emplace_back(family_name(row.family));
  EXPECT_EQ(names, (std::vector<std::string>{"Images", "PDF", "Spreadsheets", "Documents and text", "Archives",
                                             "Video and audio"}));

  const FormatFamilyStatus& images = family(rows, "Images");
  // The classing calls no image operation planned, so a count above zero has to come from
  // settings_family_rows itself, for AVIF.
  EXPECT_GT(images.planned, 0u);
  EXPECT_EQ(images.detail_lines, (std::vector<std::string>{"Opening AVIF files is planned for Windows and Linux"}));
  // Expected text is built from the row's own counts, so a growing catalog doesn't break it: 12
  // available and 2 planned would read "12 available · 2 planned".
  EXPECT_EQ(settings_available_label(images),
            fmt::format("{} available · {} planned", images.available, images.planned));

  const FormatFamilyStatus& sheets = family(rows, "Spreadsheets");
  EXPECT_EQ(sheets.planned, 1u);
  EXPECT_EQ(sheets.detail_lines, (std::vector<std::string>{"1 isn’t available on Linux yet."}));

  const FormatFamilyStatus& archives = family(rows, "Archives");
  EXPECT_TRUE(archives.detail_lines.empty());
  // With nothing planned the label drops its second half instead of saying "0 planned".
  EXPECT_EQ(settings_available_label(archives), fmt::format("{} available", archives.available));
  EXPECT_FALSE(archives.engine_program_missing);
}

TEST(FamilyRows, CreditsListOnlyRegisteredEngines) {
  EXPECT_TRUE(settings_engine_credits(core::EngineRegistry{}).empty());
}

// Sets the variable just around the build, so the chosen path applies to this registry and is gone
// before the next test builds its own.
core::EngineRegistry real_registry(const char* ffmpeg) {
  ::setenv("QUORVANTA_FFMPEG", ffmpeg, 1);
  core::EngineRegistry registry = engines::registry::build_engine_registry(engines::registry::default_engine_config());
  ::unsetenv("QUORVANTA_FFMPEG");
  return registry;
}

TEST(FamilyRowsWithTheRealRegistry, WithoutFFmpegVideoAndAudioSayItIsMissing) {
  // A path that doesn't exist gives the missing case even on a machine that has FFmpeg installed.
  const core::EngineRegistry engines = real_registry("/nonexistent/ffmpeg");
  const auto rows = settings_family_rows(engines, app::settings_operation_standing);
  const FormatFamilyStatus& media = family(rows, "Video and audio");
  EXPECT_TRUE(has_line(media, "Video and audio need FFmpeg, which isn’t installed.")) << ::testing::PrintToString(media.detail_lines);
  EXPECT_TRUE(media.engine_program_missing);
  EXPECT_GT(media.missing_engine, 0u);
  EXPECT_TRUE(has_line(family(rows, "Images"), "Opening AVIF files is planned for Windows and Linux"));
}

TEST(FamilyRowsWithTheRealRegistry, WithDebiansFFmpegTheLineIsGoneAndItsCreditNamesTheVersion) {
  // Needs a working program at this path; without one the missing line would stay and the test
  // would fail.
  const core::EngineRegistry engines = real_registry("/usr/bin/ffmpeg");
  const auto rows = settings_family_rows(engines, app::settings_operation_standing);
  const FormatFamilyStatus& media = family(rows, "Video and audio");
  EXPECT_FALSE(has_line(media, "Video and audio need FFmpeg, which isn’t installed."));
  EXPECT_FALSE(media.engine_program_missing);
  EXPECT_GT(media.available, 0u);

  const auto credits = settings_engine_credits(engines);
  ASSERT_FALSE(credits.empty());
  // The FFmpeg credit is expected first in the list; the assertion above makes reading index 0
  // valid.
  EXPECT_EQ(credits[0].title, "FFmpeg (Debian’s build)");
  EXPECT_NE(credits[0].display.find("ffmpeg version"), std::string::npos) << credits[0].display;
  for (const EngineCredit& c : credits) EXPECT_FALSE(c.licence.empty()) << c.title;
}

}  // namespace
}  // namespace quorvanta::desktop::settings
