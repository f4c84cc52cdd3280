// The real quorvanta-desktop on its own display: a picture dragged with a
// modifier held onto a wheel slot opens that operation's window, which is
// saved as a screenshot (under the build tree's test-shots folder) and is
// not blank; the program then quits with status 0.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/desktop/driver/ramp_photo.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("driver-" + name + ".png");
}

struct DropCase {
  std::string name;
  Modifier modifier;
  std::string operation;
  std::string title;
  std::optional<WindowSize> size;
};

class WheelDropWindow : public ::testing::TestWithParam<DropCase> {};

TEST_P(WheelDropWindow, OpensTheOperationsWindow) {
  const DropCase& c = GetParam();
  TempDir files;
  const std::filesystem::path photo = write_photo(files, "photo.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";

  const auto dropped = desktop.drag_to_operation({photo}, c.modifier, c.operation);
  ASSERT_TRUE(dropped) << dropped.error();
  const auto window = desktop.wait_for_window(c.title, c.size);
  ASSERT_TRUE(window) << window.error();

  const std::filesystem::path shot = shot_path(c.name);
  const auto saved = desktop.screenshot(*window, shot);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_GT(png_colour_count(shot), 1u) << shot << " is blank";

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(
    Drops, WheelDropWindow,
    ::testing::Values(
        // The crop editor is the program's 1040 × 680 window titled with its
        // operation and file; the main window is 1060 × 820.
        DropCase{"crop", Modifier::Ctrl, "tool.image.crop", "Crop · photo.png", WindowSize{1040, 680}},
        DropCase{"checksums", Modifier::Alt, "action.checksums", "Checksums · photo.png", std::nullopt},
        // On the Tools wheel's second page for a PNG: reached by dwelling on More.
        DropCase{"duplicates", Modifier::Ctrl, "tool.image.duplicates", "Duplicates · 1 photo", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A conversion on the Convert wheel's second page (reached by dwelling on
// More) writes its output beside the source.
TEST(WheelDropConversion, SecondPageConversionWritesBesideTheSource) {
  TempDir files;
  const std::filesystem::path photo = write_photo(files, "photo.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto dropped = desktop.drag_to_operation({photo}, Modifier::Shift, "convert.png.svg");
  ASSERT_TRUE(dropped) << dropped.error();
  const std::filesystem::path svg = files / "photo.svg";
  desktop.wait_until([&] { return std::filesystem::exists(svg); });
  EXPECT_TRUE(std::filesystem::exists(svg)) << ::testing::PrintToString(files.listing()) << desktop.log();
  EXPECT_NE(read_file(svg).find("<svg"), std::string::npos);
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
}

// The slot comes from the program's settings: here Ctrl opens the Actions
// wheel, and learned uses put two other actions first, which moves
// "Checksums" to another slot than it has by default.
TEST(WheelDropSettings, KeysAndLearnedOrderOfTheSettingsPlaceTheSlot) {
  TempDir files;
  const std::filesystem::path photo = write_photo(files, "photo.png");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto learned = [&](const char* operation) {
    return std::string(R"({"count": 5000000, "last_used": )") + std::to_string(now) +
           R"(, "operation": ")" + operation + R"(", "source": "png", "wheel": "actions"})";
  };
  const std::string settings = R"({"keys": {"command": "actions", "control": "tools"}, "learned_order": [)" +
                               learned("action.floating_shelf") + ", " + learned("action.copy") + "]}";
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto dropped = desktop.drag_to_operation({photo}, Modifier::Ctrl, "action.checksums");
  ASSERT_TRUE(dropped) << dropped.error();
  const auto window = desktop.wait_for_window("Checksums · photo.png");
  EXPECT_TRUE(window) << window.error();
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
}

// An operation the wheel does not offer is refused before anything is
// dragged, naming what the wheel offers.
TEST(DesktopDriverRoute, OperationMissingFromTheWheelIsAnError) {
  TempDir files;
  const std::filesystem::path photo = write_photo(files, "photo.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto dropped = desktop.drag_to_operation({photo}, Modifier::Alt, "tool.image.crop");
  ASSERT_FALSE(dropped);
  EXPECT_NE(dropped.error().find("tool.image.crop is not on the Actions wheel, which offers "),
            std::string::npos)
      << dropped.error();
  EXPECT_NE(dropped.error().find("action.checksums"), std::string::npos) << dropped.error();
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace quorvanta::testing
