// A small photo-like picture for the driver's tests: a colour ramp, written
// as PNG.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

inline std::filesystem::path write_photo(const TempDir& dir, const std::string& name) {
  QImage picture(96, 64, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 2, y * 3, 160));
  }
  const std::filesystem::path path = dir / name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

}  // namespace quorvanta::testing
