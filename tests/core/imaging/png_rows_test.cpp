// The PNG source decoder's own image-data reader: every filter on every
// sample layout it takes, and files damaged in and after the image data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/imaging/png_filters.h"
#include "core/imaging/source_decoders.h"

namespace quorvanta::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& out, std::uint32_t v) {
  // The shift is signed so that the loop can end at -8; an unsigned one would wrap and never fall
  // below zero.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Frames data as one PNG chunk. The length counts the data alone, while the CRC covers type and
// data, hence the skip over the 4 length bytes. An empty chunk is therefore 12 bytes long.
Bytes chunk(std::string_view type, const Bytes& data) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<std::uint32_t>(::crc32(0, out.data() + 4, static_cast<uInt>(out.size() - 4))));
  return out;
}

// The channel count has to agree with colour_type, because the row stride and the filter distance
// are worked out from channels and not from the colour type.
struct Shape {
  const char* name;
  std::uint8_t colour_type;  // 0 grey, 2 RGB, 4 grey and alpha, 6 RGBA
  std::uint8_t depth;
  std::uint32_t channels;
};

// Nine rows are enough for the default filter choice y % 5 to use every filter type at least once,
// with type 4 on row 4 only.
constexpr std::uint32_t kWidth = 37;
constexpr std::uint32_t kHeight = 9;

// Samples in file order (16-bit big-endian), varied enough that every
// filter predicts badly somewhere.
Bytes samples(const Shape& shape) {
  const std::size_t stride = std::size_t{kWidth} * shape.channels * (shape.depth / 8);
  Bytes out(stride * kHeight);
  // Multiplication binds tighter than ^, so this is (i * 7919) ^ ((i >> 3) * 31), cut to its low
  // byte.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 7919U) ^ (i >> 3) * 31U);
  return out;
}

// Recipe for one test file. The defaults describe a valid 8-bit RGB picture, so a test changes
// only the part it is about.
struct Build {
  Shape shape{"rgb8", 2, 8, 3};
  std::function<int(std::uint32_t)> filter = [](std::uint32_t y) { return static_cast<int>(y % 5); };
  std::uint32_t rows = kHeight;                  // rows compressed into the stream
  std::size_t idat_piece = 1U << 20;             // IDAT chunk size
  std::function<void(Bytes&)> edit_stream = {};  // the zlib stream before it is cut into chunks
  Bytes after_data;                              // chunks between the last IDAT and IEND
};

// Filters the rows, compresses them, and wraps the stream in chunks. rows must not exceed kHeight,
// since samples() holds no more than that, and idat_piece must not be 0, or the loop that cuts the
// stream would not advance.
Bytes build_png(const Build& b) {
  const Bytes raw = samples(b.shape);
  // Filters predict from the byte one whole pixel to the left, so the distance is in bytes: 6 for
  // RGB at 16 bits.
  const std::size_t bpp = b.shape.channels * (b.shape.depth / 8);
  const std::size_t stride = std::size_t{kWidth} * bpp;
  Bytes filtered;
  // PNG defines the row above the first one as all zeros.
  const Bytes zeros(stride, 0);
  for (std::uint32_t y = 0; y < b.rows; ++y) {
    const int type = b.filter(y);
    filtered.push_back(static_cast<std::uint8_t>(type));
    Bytes row(stride);
    // The row above is passed as raw samples, not as filtered output, because a decoder predicts
    // from rows it has already restored.
    png_filter_row(type, raw.data() + y * stride, y == 0 ? zeros.data() : raw.data() + (y - 1) * stride, stride, bpp,
                   row.data());
    filtered.insert(filtered.end(), row.begin(), row.end());
  }
  // compressBound gives the worst-case size for the buffer; compress2 then sets size to the bytes
  // really written, and the stream is cut to that.
  uLongf size = compressBound(static_cast<uLong>(filtered.size()));
  Bytes stream(size);
  EXPECT_EQ(compress2(stream.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 6), Z_OK);
  stream.resize(size);
  // The edit comes before the chunks are made, so their CRCs match the edited bytes and the damage
  // is met by inflate instead of the CRC check.
  if (b.edit_stream) b.edit_stream(stream);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_be32(ihdr, kWidth);
  put_be32(ihdr, kHeight);
  // The three zeros are the compression method, the filter method and no interlacing. The header
  // states kHeight even when fewer rows were compressed.
  ihdr.insert(ihdr.end(), {b.shape.depth, b.shape.colour_type, 0, 0, 0});
  const Bytes head = chunk("IHDR", ihdr);
  png.insert(png.end(), head.begin(), head.end());
  for (std::size_t at = 0; at < stream.size(); at += b.idat_piece) {
    const std::size_t n = std::min(b.idat_piece, stream.size() - at);
    const Bytes idat = chunk("IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                           stream.begin() + static_cast<std::ptrdiff_t>(at + n)));
    png.insert(png.end(), idat.begin(), idat.end());
  }
  png.insert(png.end(), b.after_data.begin(), b.after_data.end());
  const Bytes end = chunk("IEND", {});
  png.insert(png.end(), end.begin(), end.end());
  return png;
}

// The decoded samples as file-order bytes, to compare with samples().
Bytes file_order(const DecodedImage& image, const Shape& shape) {
  if (shape.depth == 8) return image.pixels.bytes();
  Bytes out;
  for (const std::uint16_t w : image.pixels.words()) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w & 0xff));
  }
  return out;
}

Result<DecodedImage> decode(const Bytes& png) {
  return decode_image_bytes(png, "png", IntakeLimits{}, "test.png");
}

TEST(PngRows, EveryFilterOnEveryLayoutGivesTheSamples) {
  const Shape shapes[] = {{"grey8", 0, 8, 1},  {"grey-alpha8", 4, 8, 2}, {"rgb8", 2, 8, 3},
                          {"rgba8", 6, 8, 4},  {"grey16", 0, 16, 1},     {"rgb16", 2, 16, 3},
                          {"rgba16", 6, 16, 4}};
  for (const Shape& shape : shapes) {
    // Rounds 0 to 4 put one filter type on all rows; round 5 leaves the default function of Build
    // in place.
    for (int filter = 0; filter <= 5; ++filter) {  // 5: a different filter on each row
      Build b;
      b.shape = shape;
      if (filter < 5) b.filter = [filter](std::uint32_t) { return filter; };
      auto decoded = decode(build_png(b));
      ASSERT_TRUE(decoded.has_value()) << shape.name << " filter " << filter << ": " << error_text(decoded.error());
      EXPECT_EQ(file_order(*decoded, shape), samples(shape)) << shape.name << " filter " << filter;
    }
  }
}

Bytes orientation_exif(std::uint16_t orientation) {
  // Big-endian TIFF header, one directory with the orientation entry.
  Bytes b = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1};
  // A two-byte value sits at the start of the entry's four-byte value field. Of the six zeros
  // after it, two fill up that field and four say that no further directory follows.
  b.push_back(static_cast<std::uint8_t>(orientation >> 8));
  b.push_back(static_cast<std::uint8_t>(orientation & 0xff));
  b.insert(b.end(), {0, 0, 0, 0, 0, 0});
  return b;
}

// Either function may be empty and is then skipped. make changes the recipe before the file is
// built, damage changes the finished bytes.
struct DamageCase {
  const char* name;
  std::function<void(Build&)> make;
  std::function<void(Bytes&)> damage;  // on the finished file
  const char* refusal;                 // nullptr: decodes to the samples
};

// Gives the position of the first type letter, which is 4 bytes past the start of the chunk, or
// png.size() when there is no match.
std::size_t find(const Bytes& png, std::string_view type) {
  const auto at = std::search(png.begin(), png.end(), type.begin(), type.end());
  return static_cast<std::size_t>(at - png.begin());
}

TEST(PngRows, DamageInAndAfterTheImageDataIsTreatedAsLibpngDoes) {
  // The byte 5 before the IEND letters is the last CRC byte of the IDAT chunk, as the 4 length
  // bytes lie between. Flipping s[1] breaks the zlib header checksum, and 0xff in s[2] selects the
  // reserved deflate block type. A capital first letter marks QRST as critical, a small one marks
  // tEXt as ancillary. The last stream bytes are the Adler-32, which comes after the data of all
  // rows, so the samples are still expected there.
  const DamageCase cases[] = {
      {"IDAT CRC", {}, [](Bytes& p) { p[find(p, "IEND") - 5] ^= 1; }, "IDAT: CRC error"},
      {"cut inside the image data", {}, [](Bytes& p) { p.resize(find(p, "IDAT") + 40); }, "truncated PNG file"},
      {"no IEND", {}, [](Bytes& p) { p.erase(p.end() - 12, p.end()); }, "truncated PNG file"},
      {"zlib header", [](Build& b) { b.edit_stream = [](Bytes& s) { s[1] ^= 1; }; }, {}, "incorrect header check"},
      {"deflate data", [](Build& b) { b.edit_stream = [](Bytes& s) { s[2] = 0xff; }; }, {}, "IDAT: invalid"},
      {"rows missing", [](Build& b) { b.rows = kHeight - 1; }, {}, "Not enough image data"},
      {"filter type 7", [](Build& b) { b.filter = [](std::uint32_t y) { return y == 3 ? 7 : 1; }; }, {},
       "bad adaptive filter value"},
      {"unknown critical chunk after the data", [](Build& b) { b.after_data = chunk("QRST", {1, 2}); }, {},
       "unknown critical chunk"},
      {"damaged ancillary chunk after the data",
       [](Build& b) {
         b.after_data = chunk("tEXt", {'a', 0, 'b'});
         // The last byte belongs to the chunk's CRC, so the text itself stays intact.
         b.after_data[b.after_data.size() - 1] ^= 1;
       },
       {}, nullptr},
      {"wrong Adler-32", [](Build& b) { b.edit_stream = [](Bytes& s) { s.back() ^= 1; }; }, {}, nullptr},
      {"one-byte IDAT chunks", [](Build& b) { b.idat_piece = 1; }, {}, nullptr},
      {"more image data than rows", [](Build& b) { b.after_data = chunk("IDAT", {0, 0, 0}); }, {}, nullptr},
  };
  for (const DamageCase& c : cases) {
    Build b;
    if (c.make) c.make(b);
    Bytes png = build_png(b);
    if (c.damage) c.damage(png);
    auto decoded = decode(png);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(decoded.has_value()) << c.name << ": " << error_text(decoded.error());
      EXPECT_EQ(file_order(*decoded, b.shape), samples(b.shape)) << c.name;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.name;
      // Only a part of the message is compared, so wording around it may differ.
      EXPECT_NE(decoded.error().detail.find(c.refusal), std::string::npos)
          << c.name << ": " << error_text(decoded.error());
    }
  }
}

TEST(PngRows, AnExifChunkAfterTheDataGivesTheOrientationAndOneBeforeItWins) {
  Build after;
  after.after_data = chunk("eXIf", orientation_exif(6));
  auto decoded = decode(build_png(after));
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded.error());
  EXPECT_EQ(decoded->orientation, 6);

  // Two different orientations show which chunk was used: 3 stands before the image data, 6 after
  // it.
  Bytes both = build_png(after);
  const Bytes before = chunk("eXIf", orientation_exif(3));
  // find points at the type letters, so 4 is taken off to insert ahead of the whole IDAT chunk and
  // not between its length and type.
  both.insert(both.begin() + static_cast<std::ptrdiff_t>(find(both, "IDAT") - 4), before.begin(), before.end());
  decoded = decode(both);
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded.error());
  EXPECT_EQ(decoded->orientation, 3);
}

}  // namespace
}  // namespace quorvanta::core
