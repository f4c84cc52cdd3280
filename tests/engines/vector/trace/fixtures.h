// Images drawn for the tracer's tests and benchmark: flat-colour posters,
// black-on-white drawings, photo-like gradients with grain and pixel art.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/vector/trace/tracer.h"

namespace quorvanta::vector::trace::testing {

// Pixels lie row by row from the top without padding, four bytes each in the order red, green,
// blue, alpha. Pixel (x, y) starts at (y * width + x) * 4; the widening to size_t keeps that
// product from wrapping in 32 bits.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;

  Image(std::uint32_t w, std::uint32_t h, Rgb fill = {255, 255, 255}) : width(w), height(h), rgba(std::size_t{w} * h * 4) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) set(x, y, fill);
  }
  // No bounds are checked here: x must be below width and y below height. An alpha of 0 still
  // stores the colour, and at returns it without saying that the pixel is transparent.
  void set(std::uint32_t x, std::uint32_t y, Rgb c, std::uint8_t a = 255) {
    std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = a;
  }
  Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // The right and bottom limits are exclusive and are clipped to the image, so rect(10, 10, 50,
  // 50, c) fills 40 by 40 pixels. A limit at or before its start draws nothing.
  void rect(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgb c) {
    for (std::uint32_t y = y0; y < y1 && y < height; ++y)
      for (std::uint32_t x = x0; x < x1 && x < width; ++x) set(x, y, c);
  }
  // A pixel belongs to the disc when its centre lies within r, the rim included. The centre may be
  // fractional or outside the image, since every pixel is tested.
  void disc(double cx, double cy, double r, Rgb c) {
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) set(x, y, c);
  }
};

// Deterministic pseudo-random numbers for fixtures.
inline std::uint32_t next_random(std::uint32_t& state) {
  // The unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same
  // everywhere. The low 8 bits are dropped because they repeat after short periods in a generator
  // of this kind.
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A flat-colour poster: eight colours in discs and bars.
inline Image poster(std::uint32_t w, std::uint32_t h) {
  static const Rgb colours[8] = {{230, 57, 70},  {241, 250, 238}, {168, 218, 220}, {69, 123, 157},
                                 {29, 53, 87},   {255, 183, 3},   {33, 158, 188},  {2, 48, 71}};
  Image img(w, h, colours[1]);
  // The layout is drawn for a width of 320 and scales with the width alone. At 80 pixels s is 0.25
  // and the lower bar starts at row 42, cut down from 42.5.
  const double s = w / 320.0;
  img.rect(0, static_cast<std::uint32_t>(170 * s), w, h, colours[4]);
  // The drawing order matters: the smaller disc goes on top of this one, which gives the three
  // nested layers that the stacking test counts.
  img.disc(80 * s, 80 * s, 50 * s, colours[0]);
  img.disc(80 * s, 80 * s, 25 * s, colours[5]);
  img.rect(static_cast<std::uint32_t>(160 * s), static_cast<std::uint32_t>(30 * s), static_cast<std::uint32_t>(300 * s),
           static_cast<std::uint32_t>(150 * s), colours[3]);
  img.disc(230 * s, 90 * s, 40 * s, colours[2]);
  img.rect(static_cast<std::uint32_t>(20 * s), static_cast<std::uint32_t>(190 * s), static_cast<std::uint32_t>(300 * s),
           static_cast<std::uint32_t>(215 * s), colours[6]);
  img.disc(250 * s, 200 * s, 12 * s, colours[7]);
  return img;
}

// A black-on-white drawing: rings, a thick diagonal and a filled blob.
inline Image drawing(std::uint32_t w, std::uint32_t h) {
  Image img(w, h);
  const double s = w / 320.0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Distance from the rings' common centre; each ring is the band of pixels whose distance is
      // close to 70 or 35 scaled units.
      const double r = std::hypot(px - 100 * s, py - 120 * s);
      const bool ring = std::abs(r - 70 * s) < 6 * s || std::abs(r - 35 * s) < 4 * s;
      // Perpendicular distance to a line that starts at (180, 20) and moves 0.6 to the right for
      // each row, in units of s. Dividing by hypot(1, 0.6) turns the horizontal offset into that
      // distance.
      const double line = std::abs((px - 180 * s) - (py - 20 * s) * 0.6) / std::hypot(1.0, 0.6);
      const bool diagonal = line < 5 * s && py > 20 * s && py < 220 * s;
      // An ellipse with half-axes of 40 and 25 scaled units: the offsets are divided by the
      // unscaled axes, so the limit is s and not 1.
      const bool blob = std::hypot((px - 260 * s) / 40, (py - 170 * s) / 25) < s;
      if (ring || diagonal || blob) img.set(x, y, {0, 0, 0});
    }
  return img;
}

// A photo-like image: smooth gradients, soft shapes and grain.
inline Image photo(std::uint32_t w, std::uint32_t h) {
  Image img(w, h);
  // The seed is fixed, so each call with the same size gives the same image; tests that compare
  // bytes rely on it.
  std::uint32_t state = 7;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      const double sky = 1 - v;
      const double sun = std::exp(-(std::pow(u - 0.7, 2) + std::pow(v - 0.3, 2)) * 40);
      const double hill = v > 0.6 + 0.1 * std::sin(u * 9) ? 1 : 0;
      // Grain from -8 to 8, drawn once per pixel and added to all three channels, so it changes
      // brightness rather than hue.
      const double noise = double(next_random(state) % 17) - 8;
      // Clamping comes before the cast, because converting a double that does not fit the byte is
      // undefined. Blue near the top can reach 200 + 50 + 8 = 258 and is held at 255.
      auto c = [&](double k) { return static_cast<std::uint8_t>(std::clamp(k + noise, 0.0, 255.0)); };
      img.set(x, y,
              {c(hill ? 60 + 40 * u : 90 + 120 * sky + 120 * sun), c(hill ? 110 + 50 * v : 140 + 90 * sky + 100 * sun),
               c(hill ? 50 : 200 + 50 * sky - 100 * sun)});
    }
  return img;
}

// 16 × 16 pixel art with 6 colours.
inline Image pixel_art() {
  static const Rgb palette[6] = {{20, 20, 30}, {250, 240, 200}, {220, 40, 40}, {40, 160, 60}, {60, 90, 220}, {250, 200, 0}};
  Image img(16, 16, palette[1]);
  std::uint32_t state = 3;
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      const std::uint32_t r = next_random(state) % 10;
      if (r < 5) img.set(x, y, palette[r < 1 ? 0 : r]);
    }
  return img;
}

}  // namespace quorvanta::vector::trace::testing
