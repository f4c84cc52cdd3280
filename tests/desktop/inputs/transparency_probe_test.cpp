#include "desktop/inputs/transparency_probe.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "core/intake/intake.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::inputs {
namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An opaque white PNG (RGB, or RGBA with the pixel at (0, 0) half transparent).
std::string png(std::uint32_t width, std::uint32_t height, bool alpha) {
  const std::size_t channels = alpha ? 4 : 3;
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.append(width * channels, static_cast<char>(0xFF));
  }
  if (alpha) raw[1 + 3] = static_cast<char>(128);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr += std::string{8, static_cast<char>(alpha ? 6 : 2), 0, 0, 0};
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

class TransparencyProbeTest : public ::testing::Test {
 protected:
  core::IntakeRecord record(const std::filesystem::path& path) {
    auto id = core::inspect_input(table, path.native(), core::IntakeMode::Lenient);
    EXPECT_TRUE(id);
    return table.records.at(*id);
  }
  quorvanta::testing::TempDir dir;
  core::PinnedInputs table = core::new_pinned_inputs_default();
};

TEST_F(TransparencyProbeTest, AlphaPixelsDecideWhenTheImageIsSmallEnough) {
  EXPECT_EQ(probe_input_transparency(record(dir.write("a.png", png(1024, 1024, true)))),
            (TransparencyProbe{1024, 1024, kTransparent}));
  EXPECT_EQ(probe_input_transparency(record(dir.write("b.png", png(1024, 1024, false)))),
            (TransparencyProbe{1024, 1024, kOpaque}));
  EXPECT_EQ(probe_input_transparency(record(dir.write("c.png", png(1025, 1024, true)))),
            (TransparencyProbe{1025, 1024, kUndetermined}));
}

TEST_F(TransparencyProbeTest, FoldersAndOtherFormatsAreNotProbed) {
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(probe_input_transparency(record(dir / "folder")).transparency, kNotProbed);
  EXPECT_EQ(probe_input_transparency(record(dir.write("notes.txt", "hello"))).transparency,
            kNotProbed);
}

}  // namespace
}  // namespace quorvanta::desktop::inputs
