// What the driver types reaches a window as the keys a hand would press:
// xev (x11-utils) as the window, its event log read back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_driver.h"

namespace quorvanta::testing {
namespace {

// The keysym names of the key presses in xev's log, in order.
std::vector<std::string> pressed(const std::string& log) {
  // "KeyPress event, ...\n    state 0x0, keycode 43 (keysym 0x68, h), ..."
  std::vector<std::string> names;
  for (std::size_t at = log.find("KeyPress event"); at != std::string::npos;
       at = log.find("KeyPress event", at + 1)) {
    const std::size_t keysym = log.find("(keysym 0x", at);
    const std::size_t name = log.find(", ", keysym);
    const std::size_t end = log.find(')', name);
    if (keysym == std::string::npos || name == std::string::npos || end == std::string::npos) break;
    names.push_back(log.substr(name + 2, end - name - 2));
  }
  return names;
}

TEST(DriverTyping, TypesCharactersWithShiftWhereTheyNeedIt) {
  DesktopDriver xev({.program = "/usr/bin/xev", .arguments = {"-event", "keyboard"}});
  ASSERT_TRUE(xev.ok()) << xev.error();
  const auto windows = xev.windows();
  ASSERT_FALSE(windows.empty());
  xev.focus(windows.front());
  ASSERT_TRUE(xev.type("Hi, 5!\n"));
  EXPECT_FALSE(xev.type("é"));

  const std::vector<std::string> wanted{"Shift_L", "H",     "i",      "comma", "space",
                                        "5",       "Shift_L", "exclam", "Return"};
  std::vector<std::string> seen;
  for (int round = 0; round < 200 && seen.size() < wanted.size(); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = pressed(xev.log());
  }
  EXPECT_EQ(seen, wanted) << xev.log();
}

}  // namespace
}  // namespace quorvanta::testing
