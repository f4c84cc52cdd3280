// Shift press to the painted wheel in the real program on a private Xvfb:
// a drag is started, Shift is pressed 0.3 s in, and the time runs until a
// row through the wheel's disc shows what a settled wheel shows there. The
// median and the worst of each round of drags, on an idle machine and with
// every core kept busy by other processes; goals 30 ms and 100 ms. Never
// run by CTest.
//
//   build/release/bin/desktop_wheel_shift_bench [drags] [program]
//
// `program` is another build of quorvanta-desktop to measure the same way
// (an older one, side by side with this one); this build's by default.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/inputs/tiny_png.h"
#include "tests/support/cpu_load.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_client.h"

namespace {

using namespace std::chrono_literals;
using quorvanta::platform::XReply;
using quorvanta::platform::test::XClient;
using quorvanta::platform::test::XdndSource;
using Clock = std::chrono::steady_clock;

// A row across the middle of the disc, inside it wherever the wheel sits.
constexpr std::int16_t kRowX = 118, kRowY = 218;
constexpr std::uint16_t kRowWidth = 200;

std::optional<std::string> row(XClient& client, xcb_window_t wheel) {
  XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      client.c(), xcb_get_image(client.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, wheel, kRowX, kRowY, kRowWidth, 1, ~0u),
      nullptr));
  if (!image) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(xcb_get_image_data(image.get())),
                     static_cast<std::size_t>(xcb_get_image_data_length(image.get())));
}

bool viewable(XClient& client, xcb_window_t window) {
  XReply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
      client.c(), xcb_get_window_attributes(client.c(), window), nullptr));
  return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

struct Bench {
  quorvanta::testing::DesktopDriver& driver;
  XClient& client;
  xcb_window_t wheel;
  std::string uri;
  std::string painted;  // the row of a settled wheel
  std::optional<std::chrono::microseconds> mapped_after;  // of the last drag

  // One drag; the time from Shift to the painted row, none when it never
  // came. With `settle`, the row is taken as the painted one after a second.
  std::optional<std::chrono::microseconds> drag(bool settle) {
    client.move_pointer(640, 450);
    client.button(true);
    std::optional<std::chrono::microseconds> took;
    {
      XdndSource source(driver.display(), quorvanta::platform::test::SourceOptions{.data = uri});
      client.move_pointer(643, 451);
      std::this_thread::sleep_for(300ms);
      client.key(quorvanta::platform::test::kShiftL, true);
      const auto pressed = Clock::now();
      mapped_after.reset();
      for (const auto until = pressed + 5s; Clock::now() < until;) {
        if (settle) {
          if (viewable(client, wheel)) {
            std::this_thread::sleep_for(1s);
            if (auto r = row(client, wheel)) painted = *r;
            took = std::chrono::microseconds(0);
            break;
          }
        } else if (!mapped_after && viewable(client, wheel)) {
          mapped_after = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pressed);
        } else if (row(client, wheel) == painted) {
          took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pressed);
          break;
        }
        std::this_thread::sleep_for(500us);
      }
      client.key(quorvanta::platform::test::kShiftL, false);
      client.button(false);
    }
    for (const auto until = Clock::now() + 5s; viewable(client, wheel) && Clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);
    return took;
  }

  void round(const char* name, int drags) {
    std::vector<double> ms, mapped;
    int missed = 0;
    for (int i = 0; i < drags; ++i) {
      if (auto t = drag(false)) {
        ms.push_back(static_cast<double>(t->count()) / 1000.0);
        if (mapped_after) mapped.push_back(static_cast<double>(mapped_after->count()) / 1000.0);
      } else {
        ++missed;
      }
    }
    std::sort(ms.begin(), ms.end());
    std::sort(mapped.begin(), mapped.end());
    if (ms.empty()) {
      std::printf("%s: no painted wheel in %d drags\n", name, drags);
      return;
    }
    std::printf("%s: %zu drags, median %.1f ms, worst %.1f ms, %d without a painted wheel", name, ms.size(),
                ms[ms.size() / 2], ms.back(), missed);
    if (!mapped.empty()) std::printf(" (mapped: median %.1f ms, worst %.1f ms)", mapped[mapped.size() / 2], mapped.back());
    std::printf("\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int drags = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  quorvanta::testing::TempDir dir;
  const auto png = dir.write("holiday.png", quorvanta::testing::tiny_png());
  const std::string program = argc > 2 ? argv[2] : QV_DESKTOP_BINARY;
  quorvanta::testing::DesktopDriver driver(quorvanta::testing::DesktopLaunch{.program = program});
  if (!driver.ok()) {
    std::fprintf(stderr, "%s\n", driver.error().c_str());
    return 1;
  }
  auto wheel = driver.wheel_window();
  if (!wheel) {
    std::fprintf(stderr, "%s\n", wheel.error().c_str());
    return 1;
  }
  XClient client(driver.display());
  Bench bench{driver, client, *wheel, "file://" + png.string() + "\r\n", {}, {}};
  if (!bench.drag(true) || bench.painted.empty()) {
    std::fprintf(stderr, "the wheel never showed\n%s\n", driver.log().c_str());
    return 1;
  }
  bench.round("idle", drags);
  {
    const quorvanta::testing::CpuLoad load;
    std::printf("(%zu busy processes)\n", load.size());
    bench.round("every core busy", drags);
  }
  (void)driver.stop();
  return 0;
}
