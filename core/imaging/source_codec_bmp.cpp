// BMP source decoding, streamed from the input: Windows headers (40 to 124
// bytes) and OS/2 v1 (12 bytes) and v2 (16 to 64 bytes) headers; 1-, 2-, 4-
// and 8-bit palettes, RLE8 and RLE4, 16-bit (5-5-5 or bit fields), 24-bit and
// 32-bit (BGRX or bit fields, with an alpha mask when given); bottom-up and
// top-down rows.
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "core/imaging/source_codecs.h"

namespace quorvanta::core {

namespace {

// Values of the header's compression field. Codes 4 and 5 have no name here: they pass the range
// check in decode_bmp_source and then fail as unsupported.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

std::uint32_t le16(const std::uint8_t* b) { return b[0] | (b[1] << 8); }
// The top byte is widened first, because shifted as an int a value of 128 or more would reach the
// sign bit.
std::uint32_t le32(const std::uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
}

Error bmp_invalid(std::string_view operation, const std::filesystem::path& path) {
  return error_new(ErrorKind::DecodeFailed, operation, path, "invalid or truncated BMP image");
}

// One channel of a bit-field pixel, scaled to 8 bits.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  // 0x03E0 gives shift 5 and max 31. A zero mask returns early, as its trailing-zero count of 32
  // is no valid shift for 32 bits; max then stays 0 and operator() must not divide by it.
  explicit Field(std::uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (mask == 0) return 0;
    // 64 bits, since a wide mask times 255 overflows 32. The value never exceeds max, so the
    // result fits a byte.
    const std::uint64_t v = (pixel & mask) >> shift;
    // Adding half of max rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132, where plain
    // division would give 131.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// Sequential reads of the pixel data with a small buffer.
class ByteStream {
 public:
  // Keeps references, so the input and the path must outlive the stream. Reading starts wherever
  // the input stands at the first read.
  ByteStream(EncodedInput& input, const std::filesystem::path& path) : input_(input), path_(path) {}
  // Fills `dest`; false at the end of the input.
  Result<bool> read(std::span<std::uint8_t> dest) {
    // A request may span several refills. When the input ends midway, `dest` is left partly filled
    // and the answer is still false. The input itself runs ahead of the bytes handed out, by up to
    // one buffer.
    while (!dest.empty()) {
      if (at_ == filled_) {
        auto got = input_.read(buffer_);
        if (!got) return std::unexpected(input_read_error(got.error(), "decode image", path_));
        if (*got == 0) return false;
        at_ = 0;
        filled_ = *got;
      }
      const std::size_t n = std::min(dest.size(), filled_ - at_);
      std::memcpy(dest.data(), buffer_.data() + at_, n);
      at_ += n;
      dest = dest.subspan(n);
    }
    return true;
  }

 private:
  EncodedInput& input_;
  const std::filesystem::path& path_;
  std::array<std::uint8_t, 65536> buffer_{};
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

// Header values after decoding: height is the magnitude and its sign lives in top_down. Sides are
// 64-bit so that products such as width times depth do not wrap.
struct BmpFacts {
  std::uint32_t data_offset = 0;
  std::uint32_t header_size = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool top_down = false;
  std::uint32_t bpp = 0;
  std::uint32_t compression = kRgb;
  Field red, green, blue, alpha;
  std::vector<std::uint8_t> palette;  // RGB triples
};

// Decodes RLE8 or RLE4 data; pixels left out by the stream keep palette entry 0.
Result<void> decode_rle(ByteStream& stream, const BmpFacts& f, PixelImage& image, const std::filesystem::path& path) {
  const std::size_t entries = f.palette.size() / 3;
  std::vector<std::uint8_t>& px = image.bytes();
  // The palette has at least one entry here, as the caller refuses an empty one, and RLE images
  // are always three bytes per pixel because only bit fields bring alpha.
  for (std::size_t i = 0; i < px.size(); i += 3) std::memcpy(&px[i], f.palette.data(), 3);
  const bool four = f.compression == kRle4;
  std::uint64_t x = 0;
  std::uint64_t row = 0;  // counted from the bottom
  // The index is checked even for a pixel outside the image. Such a pixel is dropped but x still
  // advances, so an overlong run is clipped at the right edge and does not wrap into the next row.
  auto put = [&](std::uint32_t index) -> Result<void> {
    if (index >= entries) return std::unexpected(bmp_invalid("decode image", path));
    if (x < f.width && row < f.height) {
      std::memcpy(&px[((f.height - 1 - row) * f.width + x) * 3], &f.palette[index * 3], 3);
    }
    ++x;
    return {};
  };
  std::array<std::uint8_t, 2> pair{};
  std::array<std::uint8_t, 256> run{};
  for (;;) {
    // Only the end-of-bitmap code ends the loop well; data that stops before it fails the decode,
    // even if every pixel was set.
    if (!QV_TRY(stream.read(pair))) return std::unexpected(bmp_invalid("decode image", path));
    if (pair[0] > 0) {
      for (std::uint32_t i = 0; i < pair[0]; ++i) {
        // RLE4 alternates the two halves of the byte, high first: the pair 5, 0x12 writes 1, 2, 1,
        // 2, 1.
        QV_TRY(put(four ? (i % 2 == 0 ? pair[1] >> 4 : pair[1] & 15) : pair[1]));
      }
      continue;
    }
    if (pair[1] == 0) {  // end of line
      x = 0;
      ++row;
    } else if (pair[1] == 1) {  // end of bitmap
      return {};
    } else if (pair[1] == 2) {  // delta
      // The two bytes after the code are the offsets to the right and upwards; the pixels jumped
      // over keep the fill colour.
      if (!QV_TRY(stream.read(pair))) return std::unexpected(bmp_invalid("decode image", path));
      x += pair[0];
      row += pair[1];
    } else {  // absolute run, padded to a 16-bit boundary
      // Codes 0 to 2 are taken above, so count is 3 to 255. Five RLE4 pixels need 3 bytes and are
      // padded to 4; 255 RLE8 pixels are padded to 256, exactly the size of `run`.
      const std::uint32_t count = pair[1];
      const std::size_t bytes = four ? (count + 1) / 2 : count;
      const std::size_t padded = (bytes + 1) / 2 * 2;
      if (!QV_TRY(stream.read({run.data(), padded}))) return std::unexpected(bmp_invalid("decode image", path));
      for (std::uint32_t i = 0; i < count; ++i) {
        QV_TRY(put(four ? (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 15) : run[i]));
      }
    }
    // A row equal to the height is allowed, since the topmost row may close with its own end of
    // line before the end of bitmap.
    if (row > f.height) return std::unexpected(bmp_invalid("decode image", path));
  }
}

}  // namespace

// Input is consumed in file order: header, masks, palette, then pixels. Size limits and admission
// come before the pixels are allocated, so a refused image costs no pixel memory.
Result<DecodedImage> decode_bmp_source(EncodedInput& input, const DecodeRequest& request) {
  const std::filesystem::path& path = request.path;
  // Room for the 14-byte file header and the largest info header accepted. The first 18 bytes
  // reach just past the header size field, which says how much more to read.
  std::array<std::uint8_t, 14 + 124> head{};
  const std::size_t got = QV_TRY([&]() -> Result<std::size_t> {
    auto n = input.read_full({head.data(), 18});
    if (!n) return std::unexpected(input_read_error(n.error(), "read BMP header", path));
    return *n;
  }());
  if (got < 18 || head[0] != 'B' || head[1] != 'M') return std::unexpected(bmp_invalid("read BMP header", path));
  BmpFacts f;
  f.data_offset = le32(&head[10]);
  f.header_size = le32(&head[14]);
  const bool os2_v1 = f.header_size == 12;
  // The upper bound keeps the next read inside `head`: 18 + 120 = 138 bytes.
  if (!os2_v1 && (f.header_size < 16 || f.header_size > 124)) return std::unexpected(bmp_invalid("read BMP header", path));
  auto rest = input.read_full({head.data() + 18, f.header_size - 4});
  if (!rest) return std::unexpected(input_read_error(rest.error(), "read BMP header", path));
  if (*rest < f.header_size - 4) return std::unexpected(bmp_invalid("read BMP header", path));
  const std::uint8_t* h = head.data() + 14;
  std::int64_t raw_height = 0;
  if (os2_v1) {
    f.width = le16(h + 4);
    raw_height = static_cast<std::int16_t>(le16(h + 6));
    f.bpp = le16(h + 10);
  } else {
    // A negative width becomes 0 instead of a huge unsigned number.
    f.width = static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int32_t>(le32(h + 4))));
    raw_height = static_cast<std::int32_t>(le32(h + 8));
    f.bpp = le16(h + 14);
    f.compression = f.header_size >= 20 ? le32(h + 16) : kRgb;
  }
  f.top_down = raw_height < 0;
  // raw_height is 64-bit, so negating the lowest 32-bit value does not overflow.
  f.height = static_cast<std::uint64_t>(raw_height < 0 ? -raw_height : raw_height);
  const bool os2_v2 = f.header_size == 64 || (f.header_size >= 16 && f.header_size < 40);
  const bool known_depth = f.bpp == 1 || f.bpp == 2 || f.bpp == 4 || f.bpp == 8 || f.bpp == 16 || f.bpp == 24 || f.bpp == 32;
  if (!known_depth || f.compression > kAlphaBitFields) return std::unexpected(bmp_invalid("read BMP header", path));
  const bool rle = f.compression == kRle8 || f.compression == kRle4;
  const bool fields = f.compression == kBitFields || f.compression == kAlphaBitFields;
  const bool supported = f.compression == kRgb || (f.compression == kRle8 && f.bpp == 8) ||
                         (f.compression == kRle4 && f.bpp == 4) ||
                         (fields && !os2_v2 && (f.bpp == 16 || f.bpp == 32));
  if (!supported) {
    return std::unexpected(error_new(ErrorKind::UnsupportedInput, "read BMP header", path,
                                     "BMP compression or bit depth is unsupported"));
  }
  // decode_rle counts rows from the bottom and never looks at top_down.
  if (rle && f.top_down) return std::unexpected(bmp_invalid("read BMP header", path));
  QV_TRY(check_decoder_dimensions(f.width, f.height, request.limits, "set decoder limits", path));
  // Offset in the file of the next unread byte, kept in step with each read below; it bounds the
  // palette and the pixel data offset.
  std::uint64_t at = 14 + std::uint64_t{f.header_size};
  if (fields) {
    std::array<std::uint8_t, 16> masks{};
    const std::size_t count = f.compression == kAlphaBitFields ? 4 : 3;
    // Headers of 52 bytes or more hold the masks themselves, the alpha mask only from 56. After
    // shorter ones the masks follow as extra bytes: a 40-byte header with three masks moves `at`
    // from 54 to 66.
    if (f.header_size >= 52) {
      std::memcpy(masks.data(), h + 40, f.header_size >= 56 ? 16 : 12);
    } else {
      auto n = input.read_full({masks.data(), count * 4});
      if (!n) return std::unexpected(input_read_error(n.error(), "read BMP header", path));
      if (*n < count * 4) return std::unexpected(bmp_invalid("read BMP header", path));
      at += count * 4;
    }
    f.red = Field(le32(&masks[0]));
    f.green = Field(le32(&masks[4]));
    f.blue = Field(le32(&masks[8]));
    if (count == 4 || f.header_size >= 56) f.alpha = Field(le32(&masks[12]));
  } else if (f.bpp == 16) {
    f.red = Field(0x7C00);
    f.green = Field(0x03E0);
    f.blue = Field(0x001F);
  }
  if (f.bpp <= 8) {
    const std::uint32_t entry = os2_v1 ? 3 : 4;
    const std::uint32_t used = !os2_v1 && f.header_size >= 36 ? le32(h + 32) : 0;
    // The palette may not run into the pixel data. With `at` 54 and data at 118, 4-byte entries
    // leave room for 16, even if the header claims 256. Fewer entries than the depth can index are
    // accepted, hence the index checks while decoding.
    const std::uint64_t room = f.data_offset > at ? (f.data_offset - at) / entry : 0;
    std::uint64_t count = used == 0 ? (std::uint64_t{1} << f.bpp) : used;
    count = std::min<std::uint64_t>({count, 256, room});
    if (count == 0) return std::unexpected(bmp_invalid("read BMP header", path));
    std::vector<std::uint8_t> raw(count * entry);
    auto n = input.read_full(raw);
    if (!n) return std::unexpected(input_read_error(n.error(), "read BMP header", path));
    if (*n < raw.size()) return std::unexpected(bmp_invalid("read BMP header", path));
    at += raw.size();
    f.palette.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
      // Entries are stored blue first; the palette keeps them red first, so pixels can be copied
      // straight from it.
      f.palette[i * 3] = raw[i * entry + 2];
      f.palette[i * 3 + 1] = raw[i * entry + 1];
      f.palette[i * 3 + 2] = raw[i * entry];
    }
  }
  // Pixel data may not begin inside the headers, masks or palette; a gap after them is skipped by
  // the seek.
  if (f.data_offset < at) return std::unexpected(bmp_invalid("read BMP header", path));
  if (auto moved = input.seek(SeekFrom::Start, f.data_offset); !moved) {
    return std::unexpected(input_read_error(moved.error(), "decode image", path));
  }
  const bool has_alpha = f.alpha.mask != 0;
  const PixelLayout layout = has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  QV_TRY(admit_decode_header(request, DecodeHeader{static_cast<std::uint32_t>(f.width),
                                                   static_cast<std::uint32_t>(f.height), layout, 1}));
  DecodedImage out;
  out.pixels = PixelImage::blank(layout, static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height));
  ByteStream stream(input, path);
  if (rle) {
    QV_TRY(decode_rle(stream, f, out.pixels, path));
    return out;
  }
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
  const std::uint64_t row_bytes = ((f.width * f.bpp + 31) / 32) * 4;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
  std::vector<std::uint8_t>& px = out.pixels.bytes();
  const std::size_t channels = has_alpha ? 4 : 3;
  const std::size_t entries = f.palette.size() / 3;
  for (std::uint64_t y = 0; y < f.height; ++y) {
    // A file that ends within any row fails as a whole; no partial image is returned.
    if (!QV_TRY(stream.read(row))) return std::unexpected(bmp_invalid("decode image", path));
    const std::uint64_t dest_row = f.top_down ? y : f.height - 1 - y;
    std::uint8_t* dst = px.data() + dest_row * f.width * channels;
    for (std::uint64_t x = 0; x < f.width; ++x) {
      std::uint8_t* d = dst + x * channels;
      if (f.bpp <= 8) {
        const std::uint64_t bit = x * f.bpp;
        // The leftmost pixel sits in the high bits. For 4-bit pixels x = 3 starts at bit 12, so
        // byte 1 is shifted by 0 and its low half is taken. These depths divide 8, so no pixel
        // straddles two bytes.
        const std::uint32_t index = (row[bit / 8] >> (8 - f.bpp - bit % 8)) & ((1U << f.bpp) - 1);
        if (index >= entries) return std::unexpected(bmp_invalid("decode image", path));
        std::memcpy(d, &f.palette[index * 3], 3);
      } else if (f.bpp == 24) {
        d[0] = row[x * 3 + 2];
        d[1] = row[x * 3 + 1];
        d[2] = row[x * 3];
      } else if (f.bpp == 32 && !fields) {
        d[0] = row[x * 4 + 2];
        d[1] = row[x * 4 + 1];
        d[2] = row[x * 4];
      } else {
        // Reached by 16-bit pixels, with given or default masks, and by 32-bit pixels with bit
        // fields.
        const std::uint32_t pixel = f.bpp == 16 ? le16(&row[x * 2]) : le32(&row[x * 4]);
        d[0] = f.red(pixel);
        d[1] = f.green(pixel);
        d[2] = f.blue(pixel);
        if (has_alpha) d[3] = f.alpha(pixel);
      }
    }
  }
  return out;
}

}  // namespace quorvanta::core
