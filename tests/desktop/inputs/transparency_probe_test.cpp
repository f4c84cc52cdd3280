/*
 * Builds small PNG files byte by byte and checks the size and transparency verdict the probe
 * reports for them. The helpers build on each other: big-endian integers go into framed chunks,
 * and the chunks into whole images, so a test decides exactly which alpha data a file holds. The
 * fixture then takes each file through intake, because the probe works on an intake record and not
 * on a path.
 */
#include "desktop/inputs/transparency_probe.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <optional>

#include "core/intake/intake.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::inputs {
namespace {

// PNG stores integers with the highest byte first: 1025 becomes 00 00 04 01.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers the four type letters and the data.
// Mixing up the two ranges gives a chunk that decoders reject.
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
    // Each row starts with a filter byte, 0 for no filter, so a row takes 1 + width × channels
    // bytes.
    raw.push_back(0);
    raw.append(width * channels, static_cast<char>(0xFF));
  }
  // Index 4 skips the filter byte and the R, G and B of the first pixel, and so lands on its
  // alpha.
  if (alpha) raw[1 + 3] = static_cast<char>(128);
  // compressBound gives an upper limit; compress then stores the real length in size, and the
  // resize below cuts the unused tail.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  // Bit depth 8, then colour type 6 for RGBA or 2 for RGB, then zeros for the compression, filter
  // and interlace methods.
  ihdr += std::string{8, static_cast<char>(alpha ? 6 : 2), 0, 0, 0};
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

// A 4 × 4 palette PNG of two colours, pixel (0, 0) the second; with a tRNS
// chunk giving each palette entry's alpha.
std::string palette_png(std::optional<std::string> trns) {
  std::string raw;
  for (int y = 0; y < 4; ++y) {
    raw.push_back(0);
    // One byte per pixel is an index into the palette, so 15 of the 16 pixels use the first colour
    // and one uses the second.
    for (int x = 0; x < 4; ++x) raw.push_back(static_cast<char>(x == 0 && y == 0 ? 1 : 0));
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, 4);
  put32(ihdr, 4);
  ihdr += std::string{8, 3, 0, 0, 0};
  chunk(out, "IHDR", ihdr);
  // Two RGB entries, red and blue. The explicit length is needed because the bytes contain zeros,
  // which would end a plain C string early.
  chunk(out, "PLTE", std::string("\xFF\x00\x00\x00\x00\xFF", 6));
  // PNG requires tRNS after the palette and before the image data.
  if (trns) chunk(out, "tRNS", *trns);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

class TransparencyProbeTest : public ::testing::Test {
 protected:
  // Pins the file in the fixture's table and returns a copy of its record, so later calls that
  // grow the table do not affect it.
  core::IntakeRecord record(const std::filesystem::path& path) {
    auto id = core::inspect_input(table, path.native(), core::IntakeMode::Lenient);
    EXPECT_TRUE(id);
    return table.records.at(*id);
  }
  quorvanta::testing::TempDir dir;
  core::PinnedInputs table = core::new_pinned_inputs_default();
};

// 1024 × 1024 is 1,048,576 pixels and still gets a verdict. One more column makes 1,049,600, and
// the verdict stays undetermined although the first pixel is half transparent; the size is
// reported either way.
TEST_F(TransparencyProbeTest, AlphaPixelsDecideWhenTheImageIsSmallEnough) {
  EXPECT_EQ(probe_input_transparency(record(dir.write("a.png", png(1024, 1024, true)))),
            (TransparencyProbe{1024, 1024, kTransparent}));
  EXPECT_EQ(probe_input_transparency(record(dir.write("b.png", png(1024, 1024, false)))),
            (TransparencyProbe{1024, 1024, kOpaque}));
  EXPECT_EQ(probe_input_transparency(record(dir.write("c.png", png(1025, 1024, true)))),
            (TransparencyProbe{1025, 1024, kUndetermined}));
}

// Logos and icons are mostly palette PNGs whose transparency is a tRNS chunk.
TEST_F(TransparencyProbeTest, APalettePngReadsItsTransparencyChunk) {
  struct Case {
    const char* name;
    std::optional<std::string> trns;
    std::uint8_t transparency;
  };
  // A tRNS chunk may be shorter than the palette, and entries it does not list are opaque. The
  // one-byte case therefore changes the first colour alone.
  const Case cases[] = {
      {"plain.png", std::nullopt, kOpaque},
      {"used.png", std::string("\xFF\x00", 2), kTransparent},      // the second colour, used once, is clear
      {"unused.png", std::string("\xFF\xFF", 2), kOpaque},         // a chunk that makes nothing clear
      {"first.png", std::string("\x80", 1), kTransparent},          // the first colour half clear
  };
  for (const Case& c : cases) {
    EXPECT_EQ(probe_input_transparency(record(dir.write(c.name, palette_png(c.trns)))),
              (TransparencyProbe{4, 4, c.transparency}))
        << c.name;
  }
}

TEST_F(TransparencyProbeTest, FoldersAndOtherFormatsAreNotProbed) {
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(probe_input_transparency(record(dir / "folder")).transparency, kNotProbed);
  EXPECT_EQ(probe_input_transparency(record(dir.write("notes.txt", "hello"))).transparency,
            kNotProbed);
}

}  // namespace
}  // namespace quorvanta::desktop::inputs
