// Pictures of X11 windows for tests and preview scripts: a window's pixels
// saved as PNG, and the number of distinct colours in a PNG (a blank or
// failed paint has one).
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::testing {

// What the server holds of a window: its size, depth and pixels as 32-bit
// words, row after row (`stride` bytes apart).
struct WindowPixels {
  int width = 0, height = 0, depth = 0;
  std::size_t stride = 0;
  std::string bytes;
};
std::expected<WindowPixels, std::string> window_pixels(xcb_connection_t* c, xcb_window_t window);

// Saves what the server holds of `window` (its whole size) to `png`; the
// folder is made when missing.
std::expected<void, std::string> save_window_png(xcb_connection_t* c, xcb_window_t window,
                                                 const std::filesystem::path& png);

// Distinct colours of the picture, counted up to `enough`; 0 when it cannot be read.
std::size_t png_colour_count(const std::filesystem::path& png, std::size_t enough = 16);

// What is wrong with a window's shot in the light or dark appearance: blank,
// or a bottom-right background that is not light (dark); none when fine.
std::optional<std::string> shot_appearance_problem(const std::filesystem::path& png, bool dark);

// A word tesseract reads on a shot, and the middle of its box in the shot's
// pixels.
struct ShotWord {
  std::string text;
  int x = 0, y = 0;
};
// The words read on the shot: two readings one after the other, each in
// reading order, of its grey picture at three times its size (small
// interface text reads better so), plain and with the contrast raised; a
// dark shot is read as its negative. Empty when tesseract cannot run.
std::vector<ShotWord> shot_words(const std::filesystem::path& png);
// Whether the words of `phrase` (split at spaces) are read one after another,
// the punctuation around each word left out.
bool shot_reads(const std::filesystem::path& png, std::string_view phrase);

}  // namespace quorvanta::testing
