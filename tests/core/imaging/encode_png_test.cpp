// PNG output: the banded road (a megapixel and more, filtered and deflated on
// several threads into one zlib stream) and the single-stream road must both
// write files that libpng, pngcheck and our decoder read back exactly.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/imaging/image_encoders.h"
#include "core/imaging/source_decoders.h"
#include "tests/core/imaging/imaging_fixture.h"

namespace quorvanta::core {
namespace {

// Photo-like samples: smooth ramps with grain, flat runs and pure noise in
// turn, so that every filter wins somewhere.
PixelImage photo_like(PixelLayout layout, std::uint32_t width, std::uint32_t height) {
  PixelImage image = PixelImage::blank(layout, width, height);
  const std::size_t channels = layout_channels(layout);
  std::uint32_t state = 2463534242U;
  const auto noise = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::visit(
      [&](auto& samples) {
        using T = typename std::decay_t<decltype(samples)>::value_type;
        if constexpr (!std::is_same_v<T, float>) {
          const std::uint32_t full = std::numeric_limits<T>::max();
          for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint32_t kind = (y / 7) % 3;
            for (std::uint32_t x = 0; x < width; ++x) {
              for (std::size_t c = 0; c < channels; ++c) {
                std::uint32_t v = 0;
                if (kind == 0) v = (x * 3 + y * 2 + static_cast<std::uint32_t>(c) * 50) * (full / 255) + noise() % 9;
                if (kind == 1) v = (x / 64) * 37 * (full / 255);
                if (kind == 2) v = noise();
                samples[(std::size_t{y} * width + x) * channels + c] = static_cast<T>(v % (full + 1));
              }
            }
          }
        }
      },
      image.samples);
  return image;
}

std::vector<std::uint8_t> encode_to_memory(const PixelImage& image, const RowFeed* feed = nullptr,
                                           Result<IccOutcome>* outcome = nullptr) {
  std::vector<std::uint8_t> bytes;
  BufferedOutput out(kImageIoBufferCapacity, BoundedOutput::to_memory("out.png", bytes, 1ULL << 32, nullptr,
                                                                      MonotonicInstant::max()));
  Result<IccOutcome> encoded = encode_png(out, image, std::nullopt, "out.png", PngSettings{}, feed);
  if (encoded) {
    EXPECT_TRUE(out.flush().has_value());
  }
  if (outcome != nullptr) {
    *outcome = std::move(encoded);
  } else {
    EXPECT_TRUE(encoded.has_value()) << (encoded ? "" : error_text(encoded.error()));
  }
  return bytes;
}

// The chunk types of a PNG in order.
std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& b) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::size_t length = (std::size_t{b[at]} << 24) | (std::size_t{b[at + 1]} << 16) |
                               (std::size_t{b[at + 2]} << 8) | b[at + 3];
    types.emplace_back(reinterpret_cast<const char*>(b.data() + at + 4), 4);
    at += 12 + length;
  }
  return types;
}

struct LibpngRead {
  std::vector<std::uint8_t> rows;  // as libpng gives them: 16-bit samples big-endian
  std::string messages;            // every warning and error
};

struct MemoryReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at;
  LibpngRead* result;
};

void read_memory(png_structp png, png_bytep data, std::size_t size) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->at + size > reader->bytes->size()) png_error(png, "read past the end");
  std::memcpy(data, reader->bytes->data() + reader->at, size);
  reader->at += size;
}

void note_warning(png_structp png, png_const_charp message) {
  static_cast<MemoryReader*>(png_get_error_ptr(png))->result->messages += std::string(message) + "; ";
}

[[noreturn]] void note_error(png_structp png, png_const_charp message) {
  note_warning(png, message);
  png_longjmp(png, 1);
}

bool libpng_rows(png_structp png, png_infop info, LibpngRead* result) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  result->rows.resize(stride * height);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, result->rows.data() + stride * y, nullptr);
  png_read_end(png, info);
  return true;
}

// Reads the file through libpng with CRC and Adler-32 checks on, collecting
// every warning.
LibpngRead read_with_libpng(const std::vector<std::uint8_t>& bytes) {
  LibpngRead result;
  MemoryReader reader{&bytes, 0, &result};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, note_error, note_warning);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &reader, read_memory);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  if (!libpng_rows(png, info, &result)) result.messages += "failed";
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

// The samples of an 8- or 16-bit image as bytes.
std::span<const std::uint8_t> sample_bytes(const PixelImage& image) {
  return std::visit(
      [](const auto& v) { return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(v[0])); },
      image.samples);
}

// Our samples in PNG's byte order.
std::vector<std::uint8_t> png_order(const PixelImage& image) {
  const std::span<const std::uint8_t> samples = sample_bytes(image);
  std::vector<std::uint8_t> b(samples.begin(), samples.end());
  if (layout_sample_bytes(image.layout) == 2) {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  }
  return b;
}

struct PngCase {
  PixelLayout layout;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bands;  // IDAT chunks of the banded road; 0 for one stream
};

class PngRoads : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngRoads, ReadBackExactlyAndCleanly) {
  const PngCase& c = GetParam();
  const PixelImage image = photo_like(c.layout, c.width, c.height);
  const std::vector<std::uint8_t> bytes = encode_to_memory(image);
  const std::vector<std::string> types = chunk_types(bytes);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  if (c.bands > 0) {
    EXPECT_EQ(static_cast<std::uint32_t>(std::count(types.begin(), types.end(), "IDAT")), c.bands);
  }

  const LibpngRead read = read_with_libpng(bytes);
  EXPECT_EQ(read.messages, "");
  EXPECT_TRUE(read.rows == png_order(image));

  auto ours = decode_image_bytes(bytes, "png", IntakeLimits{}, "out.png");
  ASSERT_TRUE(ours.has_value()) << error_text(ours.error());
  EXPECT_EQ(ours->pixels.layout, image.layout);
  EXPECT_TRUE(ours->pixels.samples == image.samples);

  testing::TempDir dir;
  testing::write_bytes(dir / "out.png", bytes);
  const auto checked = testing::run_capture("pngcheck -q '" + (dir / "out.png").string() + "' 2>&1");
  ASSERT_TRUE(checked.has_value()) << "pngcheck refused the file";
  EXPECT_EQ(*checked, "");
}

// One stream below a megapixel and for a single row; the banded road with
// two bands, with a last band of one row and with many, in every layout PNG
// is written in.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngRoads,
    ::testing::Values(PngCase{PixelLayout::Rgb8, 600, 400, 0}, PngCase{PixelLayout::Rgba16, 16000, 1, 0},
                      PngCase{PixelLayout::L8, 4096, 256, 2}, PngCase{PixelLayout::L8, 4096, 257, 3},
                      PngCase{PixelLayout::La8, 1000, 1100, 5}, PngCase{PixelLayout::Rgb8, 1203, 1301, 9},
                      PngCase{PixelLayout::Rgba8, 1024, 1030, 9}, PngCase{PixelLayout::L16, 1030, 1024, 5},
                      PngCase{PixelLayout::La16, 1024, 1024, 8},
                      PngCase{PixelLayout::Rgb16, 1100, 1000, 13}, PngCase{PixelLayout::Rgba16, 1024, 1031, 17}));

// Rows handed over while they are decoded give the same file as a finished
// image; a feed that ends early fails the encode.
TEST(PngBands, RowsFromAFeedGiveTheSameFile) {
  const PixelImage image = photo_like(PixelLayout::Rgb16, 1203, 1301);
  const std::vector<std::uint8_t> whole = encode_to_memory(image);
  for (const std::uint32_t last : {image.height, image.height / 2}) {
    RowFeed feed;
    std::jthread decoder([&] {
      PixelImage& rows = feed.start(image.layout, image.width, image.height, std::nullopt);
      const std::span<const std::uint8_t> from = sample_bytes(image);
      auto* to = const_cast<std::uint8_t*>(sample_bytes(rows).data());
      const std::size_t stride = from.size() / image.height;
      for (std::uint32_t y = 0; y < last; ++y) {
        feed.make_rows(y + 1);
        std::memcpy(to + stride * y, from.data() + stride * y, stride);
        feed.publish(y + 1);
        if (y % 97 == 0) std::this_thread::yield();
      }
      feed.finish();
    });
    ASSERT_TRUE(feed.wait_started());
    Result<IccOutcome> outcome = IccOutcome::None;
    const std::vector<std::uint8_t> fed = encode_to_memory(feed.pixels(), &feed, &outcome);
    if (last == image.height) {
      ASSERT_TRUE(outcome.has_value()) << error_text(outcome.error());
      EXPECT_TRUE(fed == whole);
      EXPECT_TRUE(feed.retired());  // the encoded rows went back as it went
    } else {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error().detail, kRowFeedEnded);
    }
  }
}

}  // namespace
}  // namespace quorvanta::core
