// The driver's waits on a machine busier than it has cores, with a program
// that stalls longer than a fixed limit would wait: stress-ng runs four CPU
// workers for every core the whole time; a picture is dropped on the main
// window while the program is stopped for 40 s, and a picture dragged with
// Shift onto a conversion on the Convert wheel's second page (dwelling on
// More) is dropped there. Both drops complete, and the conversion writes its
// output beside the source. (The wheel itself ends a drag older than 60 s, so
// the program is not stopped during that one.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/desktop/driver/ramp_photo.h"
#include "tests/support/cpu_load.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/program_stall.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

// Longer than the program could be kept waiting by a wait of a fixed 30 s.
constexpr auto kStall = 40s;

TEST(DriverUnderLoad, DropsCompleteOnABusyMachineAndAcrossAStoppedProgram) {
  const StressLoad stress(4);
  ASSERT_TRUE(stress.ok()) << stress.error();
  // The workers are running before anything is timed against them.
  ASSERT_TRUE(wait_until([] {
    const MachineLoad seen = machine_load();
    return seen.load > static_cast<double>(seen.cores);
  })) << "stress-ng's " << stress.workers() << " workers did not load the machine";

  TempDir files;
  const std::filesystem::path photo = write_photo(files, "photo.png");
  const std::filesystem::path other = write_photo(files, "other.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  {
    const ProgramStall stall(desktop.pid(), kStall);
    const auto dropped = desktop.drop_on_window(*window, {other});
    ASSERT_TRUE(dropped) << dropped.error() << "\n" << desktop.log();
  }

  const auto converted = desktop.drag_to_operation({photo}, Modifier::Shift, "convert.png.svg");
  ASSERT_TRUE(converted) << converted.error() << "\n" << desktop.log();
  const std::filesystem::path svg = files / "photo.svg";
  ASSERT_TRUE(desktop.wait_until([&] { return std::filesystem::exists(svg); }))
      << ::testing::PrintToString(files.listing()) << desktop.log();
  EXPECT_NE(read_file(svg).find("<svg"), std::string::npos);

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

}  // namespace
}  // namespace quorvanta::testing
