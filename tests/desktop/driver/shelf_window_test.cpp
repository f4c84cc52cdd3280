// The real shelf window on its own display: pictures floated from the
// Actions wheel appear at the pointer inside the work area, Ctrl+A and Ctrl+C
// put them on the clipboard as a file list, Backspace removes the selected
// one and shrinks the window, Pin moves it to the nearest edge, Clear empties
// it and leaves the files alone; a file
// deleted meanwhile shows as missing and stays off the clipboard; a work
// area that cannot be used still shows the shelf; a jittery click selects.
#include <gtest/gtest.h>

#include <QImage>

#include <X11/keysym.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/desktop/driver/drop_target.h"
#include "tests/desktop/driver/window_geometry.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"
#include "platform/x11/uri_list.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

std::filesystem::path write_photo(const TempDir& dir, const std::string& name, int tint) {
  QImage picture(96, 64, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 2, y * 3, tint));
  }
  const std::filesystem::path path = dir / name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("driver-" + name + ".png");
}

using Frame = ScreenBox;

// The clipboard's file list, as a paste into a file manager reads it.
std::string clipboard_uris(const DesktopDriver& d) {
  std::string uris;
  d.wait_until([&] {
    const auto out = shell("timeout 5 xclip -display " + d.display() + " -o -selection clipboard -t text/uri-list");
    if (out) uris = *out;
    return !uris.empty();
  });
  return uris;
}

std::string uri(const std::filesystem::path& p) { return "file://" + p.string(); }

// Waits for the shelf at a size; its frame through xwininfo.
std::expected<DesktopWindow, std::string> shelf_window(DesktopDriver& d, int height) {
  return d.wait_for_window("Quorvanta", WindowSize{280, height});
}

// Row i of the item list, in window coordinates (padding 12, header 88,
// rows of 60 every 64).
constexpr int kRowX = 120;
int row_y(int i) { return 12 + 88 + 30 + 64 * i; }

// Three photo-like pictures in a folder of their own.
struct Pictures {
  TempDir dir;
  std::filesystem::path a = write_photo(dir, "a.png", 60);
  std::filesystem::path b = write_photo(dir, "b.png", 140);
  std::filesystem::path c = write_photo(dir, "c.png", 220);
};

// The clipboard's file list holds each of `present` and none of `absent`.
void expect_clipboard(const DesktopDriver& d, const std::vector<std::filesystem::path>& present,
                      const std::vector<std::filesystem::path>& absent) {
  const std::string copied = clipboard_uris(d);
  for (const auto& p : present) EXPECT_NE(copied.find(uri(p)), std::string::npos) << p << " in " << copied;
  for (const auto& p : absent) EXPECT_EQ(copied.find(uri(p)), std::string::npos) << p << " in " << copied;
}

// The program quits cleanly when asked.
void expect_clean_exit(DesktopDriver& d) {
  const auto status = d.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << d.log();
}

class ShelfWindow : public ::testing::TestWithParam<std::string> {};

TEST_P(ShelfWindow, FloatedFilesCopyRemoveAndPin) {
  const std::string appearance = GetParam();
  const Pictures pictures;
  const auto& [dir, a, b, c] = pictures;
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                         .settings = R"({"appearance": ")" + appearance + R"("})",
                         .window_manager = true});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";

  const auto dropped = desktop.drag_to_operation({a, b, c}, Modifier::Alt, "action.floating_shelf");
  ASSERT_TRUE(dropped) << dropped.error();
  const auto [px, py] = desktop.pointer();
  auto shelf = shelf_window(desktop, 368);
  ASSERT_TRUE(shelf) << shelf.error() << desktop.log();
  const auto area = work_area(desktop);
  ASSERT_TRUE(area) << "openbox publishes a work area";
  const auto frame = inner_box(desktop, shelf->id);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 280);
  EXPECT_EQ(frame->height, 368);
  // Its top-left at the pointer, pushed inside the work area.
  EXPECT_EQ(frame->x, std::clamp(px, area->x, area->x + area->width - 280));
  EXPECT_EQ(frame->y, std::clamp(py, area->y, area->y + area->height - 368));

  desktop.settle(*shelf);
  const auto shot = shot_path("shelf-" + appearance);
  ASSERT_TRUE(desktop.screenshot(*shelf, shot));
  EXPECT_GE(png_colour_count(shot), 16u) << shot << " looks blank";

  desktop.focus(*shelf);
  desktop.press_key('a', {Modifier::Ctrl});
  desktop.press_key('c', {Modifier::Ctrl});
  expect_clipboard(desktop, {a, b, c}, {});

  // One selected, Backspace: two rows left.
  desktop.click(*shelf, kRowX, row_y(1));
  desktop.settle(*shelf);
  ASSERT_TRUE(desktop.screenshot(*shelf, shot_path("shelf-selection-" + appearance)));
  desktop.press_key(XK_BackSpace);
  shelf = shelf_window(desktop, 304);
  ASSERT_TRUE(shelf) << shelf.error();
  const auto smaller = inner_box(desktop, shelf->id);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->height, 304);
  desktop.settle(*shelf);
  ASSERT_TRUE(desktop.screenshot(*shelf, shot_path("shelf-selected-" + appearance)));
  EXPECT_TRUE(std::filesystem::exists(b)) << "removing from the shelf leaves the file alone";

  // Pin (the first header control) goes to the nearest edge of the work
  // area, centred along it.
  const int left = smaller->x - area->x;
  const int right = area->x + area->width - (smaller->x + 280);
  const int top = smaller->y - area->y;
  const int bottom = area->y + area->height - (smaller->y + 304);
  const int horizontal = std::min(left, right);
  Frame want{area->x + (area->width - 280) / 2, area->y + (area->height - 304) / 2, 280, 304};
  if (bottom < std::min(top, horizontal)) {
    want.y = area->y + area->height - 304;
  } else if (top < horizontal) {
    want.y = area->y;
  } else if (right < left) {
    want.x = area->x + area->width - 280;
  } else {
    want.x = area->x;
  }
  desktop.click(*shelf, 28, 12 + 48);
  std::optional<Frame> pinned;
  desktop.wait_until([&] {
    pinned = inner_box(desktop, shelf->id);
    return pinned && pinned->x == want.x && pinned->y == want.y;
  });
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->x, want.x);
  EXPECT_EQ(pinned->y, want.y);
  EXPECT_EQ(pinned->height, 304);
  desktop.settle(*shelf);
  ASSERT_TRUE(desktop.screenshot(*shelf, shot_path("shelf-pinned-" + appearance)));

  // Clear (beside Unpin) empties it down to its smallest height.
  desktop.click(*shelf, 100, 12 + 48);
  shelf = shelf_window(desktop, 240);
  ASSERT_TRUE(shelf) << shelf.error();
  desktop.settle(*shelf);
  ASSERT_TRUE(desktop.screenshot(*shelf, shot_path("shelf-empty-" + appearance)));
  for (const auto& p : {a, b, c}) EXPECT_TRUE(std::filesystem::exists(p)) << p;

  expect_clean_exit(desktop);
}

// How many pixels of the window's picture in the band of item row `i` are
// within a few steps of `colour`.
std::size_t colour_pixels_in_row(const std::filesystem::path& png, int i, QRgb colour) {
  const QImage image(QString::fromStdString(png.string()));
  std::size_t n = 0;
  for (int y = row_y(i) - 30; y < row_y(i) + 30 && y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) < 24 && std::abs(qGreen(p) - qGreen(colour)) < 24 &&
          std::abs(qBlue(p) - qBlue(colour)) < 24) {
        ++n;
      }
    }
  }
  return n;
}

// Drags a shelf row out onto the drop target as a hand does: press, a move
// past the drag distance, steps to the target until it has heard of the
// drag, release there.
void drag_row_to(const DesktopDriver& d, const Frame& shelf, int row, DropTarget& target, int tx, int ty) {
  platform::test::XClient hand(d.display());
  const int x0 = shelf.x + kRowX, y0 = shelf.y + row_y(row);
  hand.move_pointer(x0, y0);
  std::this_thread::sleep_for(50ms);
  hand.button(true);
  for (int step = 1; step <= 6; ++step) {
    hand.move_pointer(x0 + 4 * step, y0);
    std::this_thread::sleep_for(30ms);
  }
  for (int step = 1; step <= 10; ++step) {
    hand.move_pointer(x0 + 24 + (tx - x0 - 24) * step / 10, y0 + (ty - y0) * step / 10);
    std::this_thread::sleep_for(30ms);
  }
  for (int round = 0; round < 100 && target.positions() == 0; ++round) {
    hand.move_pointer(tx + round % 2, ty);
    std::this_thread::sleep_for(50ms);
  }
  hand.button(false);
}

// Files dragged out of the shelf land in another program's window as URIs,
// as files to copy and as their paths' text: the row alone, or the
// selection when the row is in it. The files stay on the shelf and on disk.
TEST(ShelfWindowDragOut, RowsDraggedOutLandInADropTarget) {
  const Pictures pictures;
  const auto& [dir, a, b, c] = pictures;
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .window_manager = true});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820}));
  const auto floated = desktop.drag_to_operation({a, b, c}, Modifier::Alt, "action.floating_shelf");
  ASSERT_TRUE(floated) << floated.error();
  auto shelf = shelf_window(desktop, 368);
  ASSERT_TRUE(shelf) << shelf.error() << desktop.log();
  desktop.settle(*shelf);
  const auto frame = inner_box(desktop, shelf->id);
  ASSERT_TRUE(frame);
  // The target beside the shelf, on whichever side has room.
  const int tx = frame->x > 400 ? 40 : frame->x + frame->width + 40;
  const int ty = 100;
  const std::vector<std::string> forms{"text/uri-list", "x-special/gnome-copied-files", "text/plain"};

  struct Case {
    bool select_all;
    int row;
    std::vector<std::filesystem::path> dragged;
  };
  const Case cases[] = {
      {false, 1, {b}},
      {true, 2, {a, b, c}},
  };
  for (const Case& c : cases) {
    DropTarget target(desktop.display(), tx, ty, 300, 300, forms);
    if (c.select_all) {
      desktop.focus(*shelf);
      desktop.press_key('a', {Modifier::Ctrl});
    }
    drag_row_to(desktop, *frame, c.row, target, tx + 150, ty + 150);
    const auto received = target.wait_for_drop(10s);
    ASSERT_TRUE(received) << "no drop arrived; " << target.positions() << " positions" << desktop.log();
    // The URI list in its standard form, each line ended by CR LF; the files
    // to copy one URI a line.
    std::string uri_list, uris, paths;
    for (const auto& p : c.dragged) {
      uri_list += uri(p) + "\r\n";
      uris += (uris.empty() ? "" : "\n") + uri(p);
      paths += (paths.empty() ? "" : "\n") + p.string();
    }
    auto form = [&](const std::string& name) {
      const auto it = received->find(name);
      return it == received->end() ? std::string("(not offered)") : it->second;
    };
    EXPECT_EQ(form("text/uri-list"), uri_list);
    EXPECT_EQ(form("x-special/gnome-copied-files"), "copy\n" + uris);
    EXPECT_EQ(form("text/plain"), paths);
    // What a file manager does with the list: the files arrive.
    const std::filesystem::path landed = dir / ("landed-" + std::to_string(c.row));
    std::filesystem::create_directory(landed);
    const auto listed = platform::parse_uri_list(form("text/uri-list"));
    ASSERT_TRUE(listed);
    for (const auto& p : *listed) std::filesystem::copy_file(p, landed / p.filename());
    for (const auto& p : c.dragged) EXPECT_TRUE(std::filesystem::exists(landed / p.filename())) << p;
  }
  for (const auto& p : {a, b, c}) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  shelf = shelf_window(desktop, 368);
  ASSERT_TRUE(shelf) << "the shelf keeps its three rows";
  expect_clean_exit(desktop);
}

TEST(ShelfWindowBadInput, AFileDeletedMeanwhileIsMissingAndLeftOffTheClipboard) {
  const Pictures pictures;
  const auto& [dir, a, b, c] = pictures;
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .window_manager = true});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto main_window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(main_window);
  const auto floated = desktop.drag_to_operation({a, b, c}, Modifier::Alt, "action.floating_shelf");
  ASSERT_TRUE(floated) << floated.error();
  auto shelf = shelf_window(desktop, 368);
  ASSERT_TRUE(shelf) << shelf.error();
  desktop.settle(*shelf);
  const QRgb missing_red = qRgb(0xB4, 0x23, 0x18);
  const auto before = shot_path("shelf-before-missing");
  ASSERT_TRUE(desktop.screenshot(*shelf, before));
  EXPECT_EQ(colour_pixels_in_row(before, 1, missing_red), 0u);

  std::filesystem::remove(b);
  // Focus elsewhere, then back on the shelf: it looks at its files again.
  desktop.focus(*main_window);
  std::this_thread::sleep_for(200ms);
  desktop.focus(*shelf);
  const auto after = shot_path("shelf-missing");
  std::size_t red = 0;
  for (int round = 0; round < 50 && red == 0; ++round) {
    std::this_thread::sleep_for(100ms);
    desktop.settle(*shelf);
    ASSERT_TRUE(desktop.screenshot(*shelf, after));
    red = colour_pixels_in_row(after, 1, missing_red);
  }
  EXPECT_GT(red, 20u) << "no \"Missing · …\" line in " << after;
  EXPECT_EQ(colour_pixels_in_row(after, 0, missing_red), 0u);

  desktop.press_key('a', {Modifier::Ctrl});
  desktop.press_key('c', {Modifier::Ctrl});
  expect_clipboard(desktop, {a, c}, {b});

  expect_clean_exit(desktop);
}

TEST(ShelfWindowBadInput, AnUnusableWorkAreaStillShowsTheShelfAndAJitteryClickSelects) {
  const Pictures pictures;
  const auto& [dir, a, b, c] = pictures;
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  // A work area off every monitor: the shelf cannot place itself.
  ASSERT_TRUE(shell("xprop -display " + desktop.display() +
                    " -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '5000, 5000, 100, 100'"));
  const auto floated = desktop.drag_to_operation({a, b, c}, Modifier::Alt, "action.floating_shelf");
  ASSERT_TRUE(floated) << floated.error();
  auto shelf = shelf_window(desktop, 368);
  ASSERT_TRUE(shelf) << shelf.error() << desktop.log();
  desktop.settle(*shelf);
  ASSERT_TRUE(desktop.screenshot(*shelf, shot_path("shelf-unplaced")));
  // The progress window says once why the shelf is where it is.
  std::optional<DesktopWindow> hud;
  for (int round = 0; round < 100 && !hud; ++round) {
    for (const DesktopWindow& w : desktop.windows()) {
      if (w.width == 360) hud = w;
    }
    if (!hud) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(hud) << "no progress window with the placement notice";
  desktop.settle(*hud);
  ASSERT_TRUE(desktop.screenshot(*hud, shot_path("shelf-unplaced-notice")));

  // A press that moves 5 px before its release still selects the row.
  desktop.press_move_release(*shelf, kRowX, row_y(1), 5, 0);
  desktop.press_key('c', {Modifier::Ctrl});
  expect_clipboard(desktop, {b}, {a, c});

  expect_clean_exit(desktop);
}

TEST(ShelfWindowDrops, FilesDroppedOnTheShelfJoinItAndItsHeaderMovesIt) {
  const Pictures pictures;
  const auto& [dir, a, b, c] = pictures;
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .window_manager = true});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto floated = desktop.drag_to_operation({a}, Modifier::Alt, "action.floating_shelf");
  ASSERT_TRUE(floated) << floated.error();
  auto shelf = shelf_window(desktop, 240);
  ASSERT_TRUE(shelf) << shelf.error();

  // Two more dropped on its list, and the first again, which it has.
  const auto dropped = desktop.drop_files(*shelf, {b, c, a}, kRowX, row_y(0));
  ASSERT_TRUE(dropped) << dropped.error();
  shelf = shelf_window(desktop, 368);
  ASSERT_TRUE(shelf) << shelf.error() << desktop.log();
  desktop.focus(*shelf);
  desktop.press_key('a', {Modifier::Ctrl});
  desktop.press_key('c', {Modifier::Ctrl});
  expect_clipboard(desktop, {a, b, c}, {});

  // Dragging the title moves the window with the pointer.
  const auto before = inner_box(desktop, shelf->id);
  ASSERT_TRUE(before);
  // On a loaded machine the window manager can miss one drag, its press or
  // its quick moves, as it would a hand's that let go too soon: a hand drags
  // again.
  std::optional<Frame> after;
  std::string missed;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto moved = desktop.drag_window_by(*shelf, 40, 24, -120, -80);
    if (!moved) {
      missed = moved.error();
      continue;
    }
    for (int round = 0; round < 60; ++round) {
      after = inner_box(desktop, shelf->id);
      if (after && (after->x != before->x || after->y != before->y)) break;
      std::this_thread::sleep_for(50ms);
    }
    if (after && (after->x != before->x || after->y != before->y)) break;
  }
  ASSERT_TRUE(after) << missed;
  EXPECT_NE(after->x, before->x);
  EXPECT_NE(after->y, before->y);

  expect_clean_exit(desktop);
}

INSTANTIATE_TEST_SUITE_P(Themes, ShelfWindow, ::testing::Values("light", "dark"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quorvanta::testing
