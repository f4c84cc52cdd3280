// The page PNG encoder: every page shape and pattern comes back exactly, as
// a PNG whose chunks, checksums and zlib stream a strict reader accepts.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/job/cancel_flag.h"
#include "ocr/ocr_page_png.h"

namespace quorvanta::ocr {
namespace {

// Encodes pages of many shapes and patterns with encode_page_png and takes the result apart again
// by three independent routes. read_chunks checks the container, zlib inflates the joined IDAT
// data for comparison with the filtered rows, and libpng decodes the whole file back to pixels.
// The patterns are chosen to reach the edges of deflate, such as its longest match and farthest
// distance. Further tests give the encoder an output that fails and pixel buffers that do not
// match the page size.
std::uint32_t be32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// The length and CRC are not kept, because read_chunks has already checked them.
struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits the file into chunks, checking the signature, every length and CRC.
std::vector<Chunk> read_chunks(const std::vector<std::uint8_t>& file) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  EXPECT_GE(file.size(), 8U);
  EXPECT_EQ(std::memcmp(file.data(), kSignature, 8), 0);
  std::size_t at = 8;
  // Twelve bytes is the size of an empty chunk: 4 each for length, type and CRC.
  while (at + 12 <= file.size()) {
    const std::uint32_t length = be32(&file[at]);
    // A length that runs past the end stops the loop before anything is read there; the position
    // then falls short of the file size and the check after the loop reports it.
    if (at + 12 + length > file.size()) break;
    Chunk chunk{std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                          file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))};
    // The CRC covers the type and the data but not the length field, so it starts 4 bytes into the
    // chunk and spans 4 + length bytes.
    const uLong crc = crc32(0, &file[at + 4], 4 + length);
    EXPECT_EQ(be32(&file[at + 8 + length]), crc) << "CRC of chunk " << chunks.size() << " " << chunk.type;
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size()) << "the file ends with a whole chunk";
  return chunks;
}

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t channels) {
  std::vector<std::uint8_t> file;
  // The size limit and the deadline are set so far out that neither can be the reason for a
  // failure here.
  core::BufferedOutput out(8192, core::BoundedOutput::to_memory("page.png", file,
                                                                std::numeric_limits<std::uint64_t>::max(),
                                                                core::new_cancel_flag(),
                                                                std::chrono::steady_clock::now() + std::chrono::hours(1)));
  auto encoded = encode_page_png(out, samples, width, height, channels, "page.png");
  EXPECT_TRUE(encoded) << (encoded ? "" : core::error_text(encoded.error()));
  // The last bytes may still sit in the 8192-byte buffer, so the file is complete only after the
  // flush.
  EXPECT_TRUE(out.flush());
  return file;
}

struct Case {
  std::string name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t channels;
  // Called once for each byte, channel by channel within a pixel, then along the row, then down
  // the page.
  std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, std::uint32_t channel)> sample;
};

// A hash of the position, not a random source, so each run encodes the same bytes. The products
// wrap, which is well defined for unsigned values.
std::uint8_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t channel) {
  std::uint32_t state = (x * 73856093U) ^ (y * 19349663U) ^ (channel * 83492791U);
  state ^= state >> 13;
  state *= 0x5bd1e995U;
  return static_cast<std::uint8_t>(state >> 24);
}

// Alternating black and white runs of 1, 2, 3, ... bytes.
std::vector<std::uint8_t> runs_of_every_length(std::size_t size) {
  // Whole runs are added until the size is reached and the last is then cut. For the 45210 bytes
  // asked for below, runs 1 to 300 fill 45150 and run 301 keeps 60.
  std::vector<std::uint8_t> runs;
  for (std::size_t run = 1; runs.size() < size; ++run) runs.insert(runs.end(), run, run % 2 ? 0x00 : 0xff);
  runs.resize(size);
  return runs;
}

TEST(OcrPagePng, EveryPageComesBackExactly) {
  // In the runs case each row starts 5 bytes later in the pattern, so the third row reads up to
  // index 45199 + 10 = 45209; this is why the pattern is made 2 * 5 bytes longer than a row.
  const std::vector<Case> cases = {
      {"white RGBA page", 300, 200, 4, [](auto, auto, auto) -> std::uint8_t { return 0xff; }},
      {"noise", 97, 41, 4, noise},
      {"grey noise with white runs", 97, 41, 1,
       [](auto x, auto y, auto c) -> std::uint8_t { return (x + y) % 7 == 0 ? noise(x, y, c) : 0xff; }},
      // Runs of every length from 1 to 300 (matches of each length, a
      // remainder of one or two bytes after 258), shifted on every row so
      // that rows only partly repeat.
      {"runs of every length", 45200, 3, 1,
       [runs = runs_of_every_length(45200 + 2 * 5)](auto x, auto y, auto) { return runs[x + y * 5]; }},
      {"one column", 1, 50, 1, [](auto, auto y, auto) -> std::uint8_t { return static_cast<std::uint8_t>(y / 3); }},
      {"one row", 50, 1, 4, [](auto x, auto, auto c) -> std::uint8_t { return static_cast<std::uint8_t>(x / 4 + c); }},
      // Repeated rows at deflate's farthest distance (32768 bytes back: the
      // row and its filter byte), and one byte beyond it.
      {"rows at the farthest distance", 32767, 3, 1, [](auto x, auto, auto c) { return noise(x, 0, c); }},
      {"rows beyond the farthest distance", 32768, 3, 1, [](auto x, auto, auto c) { return noise(x, 0, c); }},
      {"RGBA text-like page", 640, 120, 4,
       [](auto x, auto y, auto c) -> std::uint8_t {
         if (c == 3) return 0xff;
         // Blocks 4 pixels wide in every 9 and 12 rows high in every 30 stand for glyphs on white;
         // alpha is constant, so every fourth byte repeats.
         return (y % 30 < 12 && x % 9 < 4) ? static_cast<std::uint8_t>(x * 13 + y) : 0xff;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t{c.width} * c.height * c.channels);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        for (std::uint32_t channel = 0; channel < c.channels; ++channel) samples.push_back(c.sample(x, y, channel));
      }
    }
    const std::vector<std::uint8_t> file = encode(samples, c.width, c.height, c.channels);

    // Chunks: IHDR first, IDATs, IEND last and empty.
    const std::vector<Chunk> chunks = read_chunks(file);
    // A valid file has at least IHDR, one IDAT and IEND. Stopping here also keeps the indexing
    // below within bounds.
    ASSERT_GE(chunks.size(), 3U);
    ASSERT_EQ(chunks.front().type, "IHDR");
    ASSERT_EQ(chunks.front().data.size(), 13U);
    EXPECT_EQ(be32(&chunks.front().data[0]), c.width);
    EXPECT_EQ(be32(&chunks.front().data[4]), c.height);
    EXPECT_EQ(chunks.front().data[8], 8);
    // Byte 8 of IHDR is the bit depth and byte 9 the colour type: 0 is greyscale, 6 is RGB with
    // alpha.
    EXPECT_EQ(chunks.front().data[9], c.channels == 1 ? 0 : 6);
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());

    // The zlib stream (its Adler-32 checked by zlib) holds each row after a 0 filter byte.
    std::vector<std::uint8_t> stream;
    // Skips the first and last chunk. The data is joined before inflating because one zlib stream
    // may be split anywhere between IDAT chunks.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].type, "IDAT");
      stream.insert(stream.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    const std::size_t row_bytes = std::size_t{c.width} * c.channels;
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      expected.push_back(0);
      expected.insert(expected.end(), samples.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                      samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));
    }
    // The spare byte leaves room for a stream that is one byte too long, which then shows up as a
    // difference in the comparison; a longer one makes uncompress fail.
    std::vector<std::uint8_t> inflated(expected.size() + 1);
    uLongf inflated_size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &inflated_size, stream.data(), stream.size()), Z_OK);
    inflated.resize(inflated_size);
    EXPECT_EQ(inflated, expected);

    // And libpng reads the same pixels.
    png_image read{};
    // libpng refuses the structure unless its version is set and the rest is zero.
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&read, file.data(), file.size()));
    EXPECT_EQ(read.format, c.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA);
    // The format is left as libpng read it from the header, so no conversion takes place and the
    // bytes can be compared directly.
    std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, decoded.data(), 0, nullptr));
    EXPECT_EQ(decoded, samples);
  }
}

TEST(OcrPagePng, AFailingOutputFailsTheEncode) {
  std::vector<std::uint8_t> samples;
  // 480000 bytes of noise hardly compress, so the output overflows the 8192-byte buffer many times
  // and the failure must surface inside the encode, without a flush.
  for (std::uint32_t i = 0; i < 400 * 300 * 4; ++i) samples.push_back(noise(i, 0, 0));
  std::vector<std::uint8_t> file;
  // The deadline is the present moment, so it has passed by the time the encoder writes.
  core::BufferedOutput past(8192, core::BoundedOutput::to_memory("page.png", file,
                                                                 std::numeric_limits<std::uint64_t>::max(),
                                                                 core::new_cancel_flag(), std::chrono::steady_clock::now()));
  auto late = encode_page_png(past, samples, 400, 300, 4, "page.png");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().detail, "image encoder deadline exceeded");

  core::BufferedOutput small(8192, core::BoundedOutput::to_memory("page.png", file, 100, core::new_cancel_flag(),
                                                                  std::chrono::steady_clock::now() + std::chrono::hours(1)));
  EXPECT_FALSE(encode_page_png(small, samples, 400, 300, 4, "page.png")) << "an output limit stops the encode";
}

TEST(OcrPagePng, RefusesPixelsThatDoNotFillThePage) {
  const std::vector<std::uint8_t> samples(40, 0xff);
  struct Shape {
    std::uint32_t width, height, channels;
  };
  // The buffer holds 40 bytes, while these shapes need 30, 36, 44, 0 and 0. Both too many and too
  // few pixels are refused, and so is a page without width or height.
  for (const Shape shape : {Shape{10, 1, 3}, Shape{3, 3, 4}, Shape{11, 1, 4}, Shape{0, 1, 4}, Shape{10, 0, 4}}) {
    std::vector<std::uint8_t> file;
    core::BufferedOutput out(8192, core::BoundedOutput::to_memory("page.png", file,
                                                                  std::numeric_limits<std::uint64_t>::max(),
                                                                  core::new_cancel_flag(),
                                                                  std::chrono::steady_clock::now() + std::chrono::hours(1)));
    const auto encoded = encode_page_png(out, samples, shape.width, shape.height, shape.channels, "page.png");
    ASSERT_FALSE(encoded) << shape.width << " x " << shape.height << " x " << shape.channels;
    EXPECT_EQ(encoded.error().detail, "page pixels do not fill the page");
  }
}

}  // namespace
}  // namespace quorvanta::ocr
