// Lossless WebP through libwebp, streamed through the bounded output. With an
// ICC profile the extended container is written around the encoder's stream:
// RIFF header, VP8X, ICCP, then the encoder's VP8L chunk; the RIFF size is
// patched at the end.
#include <webp/encode.h>

#include <array>
#include <cstring>
#include <limits>

#include "core/imaging/codec_error.h"
#include "core/imaging/image_encoders.h"

namespace quorvanta::core {

namespace {

// "RIFF", a 4-byte size and "WEBP". The same length places the VP8X chunk in our own header and
// sets how much of the encoder's header is dropped.
constexpr std::size_t kRiffHeaderSize = 12;

struct WebpWriteContext {
  BufferedOutput* out = nullptr;
  std::optional<IoError> io;
  std::size_t skip = 0;  // bytes of the encoder's own RIFF header still to drop
};

// Returns 1 to continue and 0 to make WebPEncode stop. The header to drop may arrive split: with
// skip at 12, a 5-byte call writes nothing and leaves 7, then a 20-byte call drops 7 and writes
// 13.
int on_webp_write(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* ctx = static_cast<WebpWriteContext*>(picture->custom_ptr);
  const std::size_t dropped = std::min(size, ctx->skip);
  ctx->skip -= dropped;
  if (size == dropped) {
    return 1;
  }
  auto written = ctx->out->write_all({data + dropped, size - dropped});
  if (!written) {
    ctx->io = std::move(written).error();
    return 0;
  }
  return 1;
}

void put_le32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// VP8X stores its dimensions in three bytes: a width of 1920 is stored as 1919, giving 7F 07 00.
void put_le24(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 3; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string_view webp_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture dimensions";
    case VP8_ENC_ERROR_BAD_WRITE: return "writing the encoded image failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "encoded image too big";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid encoder configuration";
    default: return "WebP encoding failed";
  }
}

// Builds 38 bytes in one block: RIFF header at 0, VP8X at 12, ICCP chunk header at 30. The profile
// follows, and the encoder's stream must come right after it.
IoResult<void> write_extended_header(BufferedOutput& out, const PixelImage& image,
                                     std::span<const std::uint8_t> icc) {
  // Zero-filled, so the reserved VP8X bytes and the not yet known RIFF size need no separate
  // writes.
  std::array<std::uint8_t, kRiffHeaderSize + 18 + 8> head{};
  std::memcpy(head.data(), "RIFF", 4);  // size patched at the end
  std::memcpy(head.data() + 8, "WEBP", 4);
  std::uint8_t* vp8x = head.data() + kRiffHeaderSize;
  std::memcpy(vp8x, "VP8X", 4);
  // A chunk size leaves out its own 8-byte header: 1 flag byte, 3 reserved, 3 for width and 3 for
  // height make 10.
  put_le32(vp8x + 4, 10);
  // One bit announces the ICC chunk, the other alpha, so RGBA pixels give 0x30 and RGB pixels
  // 0x20.
  vp8x[8] = static_cast<std::uint8_t>(0x20 | (layout_has_alpha(image.layout) ? 0x10 : 0));
  put_le24(vp8x + 12, image.width - 1);
  put_le24(vp8x + 15, image.height - 1);
  std::uint8_t* iccp = vp8x + 18;
  std::memcpy(iccp, "ICCP", 4);
  put_le32(iccp + 4, static_cast<std::uint32_t>(icc.size()));
  if (auto ok = out.write_all(head); !ok) return ok;
  if (auto ok = out.write_all(icc); !ok) return ok;
  // RIFF chunks start on even offsets. A 3-byte profile keeps 3 as its chunk size but takes 4
  // bytes in the stream.
  if (icc.size() % 2 != 0) {
    const std::uint8_t pad = 0;
    if (auto ok = out.write_all({&pad, 1}); !ok) return ok;
  }
  return {};
}

// The RIFF size excludes the tag and the size field itself: an image from 0 to 1000 stores 992 at
// offset 4. Offsets are relative to start, so the image need not begin at position 0. The final
// seek puts the stream back at its end.
IoResult<void> patch_riff_size(BufferedOutput& out, std::uint64_t start) {
  const std::uint64_t end = out.stream_position();
  std::array<std::uint8_t, 4> size{};
  put_le32(size.data(), static_cast<std::uint32_t>(end - start - 8));
  if (auto moved = out.seek(SeekFrom::Start, static_cast<std::int64_t>(start + 4)); !moved) {
    return std::unexpected(std::move(moved).error());
  }
  if (auto ok = out.write_all(size); !ok) return ok;
  if (auto moved = out.seek(SeekFrom::Start, static_cast<std::int64_t>(end)); !moved) {
    return std::unexpected(std::move(moved).error());
  }
  return {};
}

// Frees the picture's buffers on every return path; created only after WebPPictureInit has
// succeeded.
struct PictureGuard {
  WebPPicture* picture;
  ~PictureGuard() { WebPPictureFree(picture); }
};

}  // namespace

Result<IccOutcome> encode_webp(BufferedOutput& out, const PixelImage& image, const IccProfile& icc,
                               const std::filesystem::path& path) {
  const auto fail = [&](CodecError error) {
    return std::unexpected(error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path));
  };
  if (image.layout != PixelLayout::Rgb8 && image.layout != PixelLayout::Rgba8) {
    return fail({CodecErrorClass::Other, "lossless WebP takes 8-bit RGB or RGBA pixels", {}});
  }
  // Keeps the profile length within the 32-bit ICCP size field. The total file size is checked
  // separately after encoding.
  if (icc && icc->size() > std::numeric_limits<std::uint32_t>::max() - 64) {
    return fail({CodecErrorClass::Limits, "ICC profile too large for WebP", {}});
  }
  WebPConfig config;
  if (WebPConfigInit(&config) == 0) {
    return fail({CodecErrorClass::Other, "WebP library version mismatch", {}});
  }
  config.lossless = 1;
  config.exact = 1;  // keep the colour under fully transparent pixels: lossless means every sample
  WebPPicture picture;
  if (WebPPictureInit(&picture) == 0) {
    return fail({CodecErrorClass::Other, "WebP library version mismatch", {}});
  }
  PictureGuard guard{&picture};
  // Must be set before the import, together with the dimensions: the import allocates from them,
  // and without use_argb it would convert to YUV and lose exact samples.
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  const bool alpha = image.layout == PixelLayout::Rgba8;
  const int stride = static_cast<int>(image.width * (alpha ? 4 : 3));
  const int imported = alpha ? WebPPictureImportRGBA(&picture, image.bytes().data(), stride)
                             : WebPPictureImportRGB(&picture, image.bytes().data(), stride);
  if (imported == 0) {
    return fail({CodecErrorClass::Limits, std::string(webp_error_text(picture.error_code)), {}});
  }
  WebpWriteContext ctx;
  ctx.out = &out;
  picture.writer = on_webp_write;
  picture.custom_ptr = &ctx;
  // Taken before the first byte goes out, because the size check and the patch both measure from
  // here.
  const std::uint64_t start = out.stream_position();
  if (icc) {
    if (auto ok = write_extended_header(out, image, *icc); !ok) {
      return fail({CodecErrorClass::Io, "writing the encoded image failed", std::move(ok).error()});
    }
    // Our header already opened the container, so the encoder's own RIFF header is discarded and
    // its VP8L chunk lands directly behind the profile.
    ctx.skip = kRiffHeaderSize;
  }
  if (WebPEncode(&config, &picture) == 0) {
    // A recorded stream error outranks libwebp's code, which would only say that a write failed.
    const CodecErrorClass error_class = ctx.io ? CodecErrorClass::Io
                                        : picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY
                                            ? CodecErrorClass::Limits
                                            : CodecErrorClass::Other;
    return fail({error_class, std::string(webp_error_text(picture.error_code)), ctx.io});
  }
  if (icc) {
    // Checked before patch_riff_size narrows the same value to 32 bits.
    if (out.stream_position() - start - 8 > std::numeric_limits<std::uint32_t>::max()) {
      return fail({CodecErrorClass::Limits, "encoded image too big", {}});
    }
    if (auto ok = patch_riff_size(out, start); !ok) {
      return fail({CodecErrorClass::Io, "writing the encoded image failed", std::move(ok).error()});
    }
  }
  return icc_kept(icc);
}

}  // namespace quorvanta::core
