// The wheel opens on every drag of the real program while other processes
// keep every core busy: fifty drags for each moment Shift can come (held
// before the drag starts, pressed with its first move, pressed 0.4 s in),
// each begun a moment after the last was let go. A drag passes when the
// wheel window maps after its Shift (a map of its own, seen as MapNotify, not
// a wheel left up from the drag before); the share that mapped and the
// slowest map are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/desktop/inputs/tiny_png.h"
#include "tests/support/cpu_load.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_client.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;
using platform::test::XClient;
using platform::test::XdndSource;

constexpr int kDrags = 50;
// Bounds of the waits for a window that never comes: far beyond any map
// time, so that a slow machine is never taken for a missed wheel.
constexpr auto kMapWait = 10s;
constexpr auto kUnmapWait = 10s;

enum class ShiftAt { BeforeDrag, FirstMove, Later };

std::string_view name_of(ShiftAt at) {
  switch (at) {
    case ShiftAt::BeforeDrag: return "Shift held before the drag";
    case ShiftAt::FirstMove: return "Shift with the first move";
    case ShiftAt::Later: return "Shift 0.4 s into the drag";
  }
  return "";
}

bool viewable(XClient& client, xcb_window_t window) {
  platform::XReply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
      client.c(), xcb_get_window_attributes(client.c(), window), nullptr));
  return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Waits for the window's next MapNotify (UnmapNotify when `mapped` is
// false); how long after `since` it came, or none when the bound ran out.
std::optional<std::chrono::milliseconds> wait_map_event(XClient& client, xcb_window_t window, bool mapped,
                                                        std::chrono::steady_clock::time_point since,
                                                        std::chrono::seconds bound) {
  const std::uint8_t wanted = mapped ? XCB_MAP_NOTIFY : XCB_UNMAP_NOTIFY;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - since > bound) return std::nullopt;
    auto event = client.next_event(100ms);
    if (!event || (event->response_type & 0x7F) != wanted) continue;
    // Both events start with the same fields: the window told and the window.
    if (reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window != window) continue;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
  }
}

// Drops the events that came so far.
void drain(XClient& client) {
  while (client.next_event(0ms)) {
  }
}

class WheelUnderLoad : public ::testing::Test {
 protected:
  struct Tally {
    int mapped = 0;
    std::chrono::milliseconds slowest{0};
    std::vector<std::string> failures;
  };

  // One drag as a hand makes it: button 1 down at the screen's middle, the
  // source takes the drag selection, the pointer moves on in small steps,
  // Shift at the chosen moment; then Shift and the button are let go.
  void drag_once(ShiftAt at, int round, Tally& tally) {
    const int x0 = 500 + (round % 5) * 20, y0 = 400 + (round % 3) * 20;
    client->move_pointer(x0, y0);
    drain(*client);
    if (at == ShiftAt::BeforeDrag) client->key(platform::test::kShiftL, true);
    client->button(true);
    auto shift_pressed = std::chrono::steady_clock::now();
    {
      XdndSource source(driver->display(), platform::test::SourceOptions{.data = uri});
      int step = 0;
      auto move = [&] {
        ++step;
        client->move_pointer(x0 + 3 * step, y0 + step);
      };
      if (at == ShiftAt::FirstMove) {
        client->key(platform::test::kShiftL, true);
        shift_pressed = std::chrono::steady_clock::now();
      }
      move();
      if (at == ShiftAt::Later) {
        const auto until = std::chrono::steady_clock::now() + 400ms;
        while (std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(40ms);
          move();
        }
        client->key(platform::test::kShiftL, true);
        shift_pressed = std::chrono::steady_clock::now();
      }
      const auto mapped = wait_map_event(*client, wheel, true, shift_pressed, kMapWait);
      if (mapped) {
        ++tally.mapped;
        tally.slowest = std::max(tally.slowest, *mapped);
      } else {
        tally.failures.push_back(fmt::format("drag {}: the wheel never mapped", round + 1));
      }
      client->key(platform::test::kShiftL, false);
      client->button(false);
    }
    // A hand starts the next drag a moment after letting go, whether or not
    // the last wheel has gone yet.
    std::this_thread::sleep_for(150ms);
  }

  std::unique_ptr<DesktopDriver> driver;
  std::unique_ptr<XClient> client;
  xcb_window_t wheel = 0;
  std::string uri;
};

TEST_F(WheelUnderLoad, TheWheelMapsOnEveryDragWhileEveryCoreIsBusy) {
  TempDir dir;
  const auto png = dir.write("holiday.png", tiny_png());
  uri = "file://" + png.string() + "\r\n";
  driver = std::make_unique<DesktopDriver>(DesktopLaunch{.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(driver->ok()) << driver->error();
  auto found = driver->wheel_window();
  ASSERT_TRUE(found) << found.error();
  wheel = *found;
  client = std::make_unique<XClient>(driver->display());
  ASSERT_TRUE(client->ok());
  const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(client->c(), wheel, XCB_CW_EVENT_MASK, &structure);
  client->sync();

  const CpuLoad load;
  for (const ShiftAt at : {ShiftAt::BeforeDrag, ShiftAt::FirstMove, ShiftAt::Later}) {
    SCOPED_TRACE(std::string(name_of(at)));
    Tally tally;
    for (int round = 0; round < kDrags; ++round) drag_once(at, round, tally);
    const auto until = std::chrono::steady_clock::now() + kUnmapWait;
    while (viewable(*client, wheel) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    if (viewable(*client, wheel)) tally.failures.push_back("the wheel stayed after the last drag");
    const std::string report = fmt::format("{}: the wheel mapped in {} of {} drags, the slowest after {} ms",
                                           name_of(at), tally.mapped, kDrags, tally.slowest.count());
    std::cout << report << " (" << load.size() << " busy processes)\n";
    RecordProperty(std::string(name_of(at)), report);
    EXPECT_TRUE(tally.failures.empty()) << report << "\n"
                                        << fmt::format("{}", fmt::join(tally.failures, "\n"))
                                        << "\nprogram output:\n"
                                        << driver->log();
  }
  auto stopped = driver->stop();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, 0) << driver->log();
}

}  // namespace
}  // namespace quorvanta::testing
