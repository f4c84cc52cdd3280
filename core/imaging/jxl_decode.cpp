/*
 * Decodes the first frame of a JPEG XL source by driving libjxl's event loop over bytes read in
 * pieces. Each turn hands the pending bytes to the decoder and acts on its status: read more,
 * check the dimensions, or, at the colour encoding event, settle the channels, allocate the pixels
 * and register on_pixels. The checks on size, channels and memory stand before that allocation, so
 * their order matters. From then on the decoder pushes float rows through RowSink into the image.
 * The colour profile is fetched after the loop, and jxl_collect_notes later turns the result's
 * flags into report notes.
 */
#include "core/imaging/jxl_decode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/imaging/jxl_library.h"
#include "core/imaging/source_image.h"

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kHeaderCap = 4194304;

// Sums and products stick at kMax instead of wrapping, so a huge size still compares as over its
// limit rather than coming out small.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }

Error jxl_error(ErrorKind kind, const std::filesystem::path& path, std::string detail) {
  return error_new(kind, "decode JPEG XL", path, std::move(detail));
}

Error damaged(const std::filesystem::path& path) {
  return jxl_error(ErrorKind::DecodeFailed, path, "This JPEG XL file is damaged or incomplete.");
}

// A read failure: the source's own limit (deadline, cancellation, byte
// limit) is reported as itself, anything else as a damaged file.
Error read_failure(const IoError& io, const std::filesystem::path& path) {
  if (auto carried = error_in_io_error(io)) return std::move(*carried);
  return damaged(path);
}

// What on_pixels needs besides the pixels, passed through the decoder as an opaque pointer. `out`
// is borrowed: the image it points to must stay in place until the last callback has run.
struct RowSink {
  PixelImage* out = nullptr;
  std::uint32_t channels = 0;
  bool wide = false;
  bool associated = false;
  bool has_alpha = false;
};

// Called by libjxl with `count` interleaved float pixels of row `y`, starting at column `x`. Runs
// need not be whole rows, so each is placed by its own coordinates.
void on_pixels(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
  auto* sink = static_cast<RowSink*>(opaque);
  const auto* in = static_cast<const float*>(pixels);
  const std::uint32_t ch = sink->channels;
  // Index in samples, not bytes: with width 100 and 4 channels, x = 10 and y = 2 start at (200 +
  // 10) * 4 = 840.
  const std::size_t base = (y * sink->out->width + x) * ch;
  for (std::size_t i = 0; i < count; ++i) {
    const float* px = in + i * ch;
    const float alpha = sink->has_alpha ? px[ch - 1] : 1.0F;
    for (std::uint32_t c = 0; c < ch; ++c) {
      float value = px[c];
      // Alpha is the last channel and must not be divided by itself.
      const bool colour = !sink->has_alpha || c + 1 < ch;
      // Premultiplied colour is divided back out: 0.25 at alpha 0.5 becomes 0.5, stored as 128 in
      // 8 bits. At alpha 0 there is no colour to recover, and writing 0 avoids dividing by zero.
      if (sink->associated && colour) value = alpha > 0.0F ? value / alpha : 0.0F;
      const std::uint16_t sample = jxl_float_to_sample(value, sink->wide);
      if (sink->wide) {
        sink->out->words()[base + i * ch + c] = sample;
      } else {
        sink->out->bytes()[base + i * ch + c] = static_cast<std::uint8_t>(sample);
      }
    }
  }
}

// The caller admits 1 or 3 colour channels plus an optional alpha, so the default case stands for
// 4.
PixelLayout jxl_layout(std::uint32_t channels, bool wide) {
  switch (channels) {
    case 1: return wide ? PixelLayout::L16 : PixelLayout::L8;
    case 2: return wide ? PixelLayout::La16 : PixelLayout::La8;
    case 3: return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
}

}  // namespace

std::uint16_t jxl_float_to_sample(float value, bool wide) {
  const double top = wide ? 65535.0 : 255.0;
  // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it is
  // caught first.
  if (!(value == value)) return 0;  // NaN
  // Rounding comes before clamping: 0.5 in 8 bits is 127.5 and gives 128, while 1.2 gives 306 and
  // is clamped to 255.
  const double scaled = std::round(static_cast<double>(value) * top);
  return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, top));
}

Result<JxlDecoded> decode_jxl_image(BufferedSource& source, const std::filesystem::path& path,
                                    const IntakeLimits& limits, const CancelFlag& cancel) {
  auto check = [&]() { return check_cancel_flag(cancel, path); };
  QV_TRY(check());
  // The length is measured from the current position to the end, and the position is then
  // restored, so a source already advanced is decoded from where it stands.
  const std::uint64_t position = source.stream_position();
  auto end = source.seek(SeekFrom::End, 0);
  if (!end) return std::unexpected(read_failure(end.error(), path));
  if (auto back = source.seek(SeekFrom::Start, static_cast<std::int64_t>(position)); !back) {
    return std::unexpected(read_failure(back.error(), path));
  }
  // Without this the unsigned subtraction below would wrap to an enormous length.
  if (position > *end) return std::unexpected(damaged(path));
  const std::uint64_t input_length = *end - position;
  if (input_length > limits.max_input_bytes) {
    return std::unexpected(jxl_error(ErrorKind::LimitsExceeded, path, "JPEG XL input exceeds byte limit"));
  }

  const auto& library = jxl_library();
  if (!library) {
    return std::unexpected(
        jxl_error(ErrorKind::UnsupportedInput, path, "image codec is unavailable (" + library.error() + ")"));
  }
  const JxlLibrary& jxl = *library;
  // The deleter comes from the same loaded library as the decoder, and every early return below
  // releases the decoder through it.
  std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> dec(jxl.JxlDecoderCreate(nullptr), jxl.JxlDecoderDestroy);
  if (!dec) return std::unexpected(damaged(path));
  if (jxl.JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
      JXL_DEC_SUCCESS) {
    return std::unexpected(damaged(path));
  }

  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> chunk;
  std::uint64_t total_read = 0;
  bool header_done = false;
  std::uint64_t header_consumed = 0;
  std::size_t chunk_size = 256;
  // The smallest of three bounds: with 16 MiB allowed for allocation and a larger input limit, the
  // header may take 2 MiB.
  const std::uint64_t header_budget =
      std::min({limits.max_input_bytes, limits.max_decode_alloc_bytes / 8, kHeaderCap});

  JxlBasicInfo info{};
  JxlDecoded result;
  RowSink sink;
  PixelImage pixels;
  std::uint32_t out_width = 0;
  std::uint32_t out_height = 0;

  // Feeds what is pending, returns the decoder's next event and drops the
  // bytes it consumed.
  auto process = [&]() {
    jxl.JxlDecoderSetInput(dec.get(), pending.data(), pending.size());
    const JxlDecoderStatus status = jxl.JxlDecoderProcessInput(dec.get());
    // Returns how many bytes were not consumed. With 1000 pending and 40 left, 960 are erased and
    // the 40 stay in front, to be offered again with the next read behind them. The release must
    // precede the erase, because the decoder holds a pointer into `pending` until then.
    const std::size_t left = jxl.JxlDecoderReleaseInput(dec.get());
    const std::size_t used = pending.size() - left;
    if (!header_done) header_consumed += used;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    return status;
  };
  auto read_more = [&](std::size_t n) -> Result<std::size_t> {
    chunk.resize(n);
    std::size_t got_total = 0;
    // A read may return fewer bytes than asked for, so only a read of 0 counts as the end.
    while (got_total < n) {
      auto got = source.read({chunk.data() + got_total, n - got_total});
      if (!got) return std::unexpected(read_failure(got.error(), path));
      if (*got == 0) break;
      got_total += *got;
    }
    pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got_total));
    total_read = sat_add(total_read, got_total);
    return got_total;
  };

  for (;;) {
    // Cancellation is noticed between decoder calls, once per turn, not inside one.
    QV_TRY(check());
    const JxlDecoderStatus status = process();
    if (status == JXL_DEC_ERROR) return std::unexpected(damaged(path));
    if (status == JXL_DEC_NEED_MORE_INPUT) {
      if (!header_done) {
        if (total_read >= header_budget) {
          return std::unexpected(
              jxl_error(ErrorKind::LimitsExceeded, path, "JPEG XL header exceeds metadata budget"));
        }
        // Header reads grow from 256 bytes, doubling up to 64 KiB, so a small header costs little
        // reading. The budget still has room here, so n is 0 only when the input is used up.
        const std::uint64_t n = std::min<std::uint64_t>({header_budget - total_read, chunk_size,
                                                         input_length - std::min(total_read, input_length)});
        if (n == 0) return std::unexpected(damaged(path));
        const std::size_t got = QV_TRY(read_more(static_cast<std::size_t>(n)));
        // The measured length promised these bytes, so a short read means a truncated file.
        if (got < n) return std::unexpected(damaged(path));
        chunk_size = std::min<std::size_t>(chunk_size * 2, 65536);
      } else {
        const std::size_t got = QV_TRY(read_more(4096));
        if (got == 0) return std::unexpected(damaged(path));
        // Reached only if the source yields more than the length measured at the start, on which
        // the memory estimate is based.
        if (total_read > input_length) {
          return std::unexpected(jxl_error(ErrorKind::LimitsExceeded, path,
                                           "JPEG XL encoded input or decode working set exceeds allocation limit"));
        }
      }
      continue;
    }
    if (status == JXL_DEC_BASIC_INFO) {
      if (jxl.JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return std::unexpected(damaged(path));
      // Orientations from transpose on exchange the axes: xsize 600 and ysize 400 then give an
      // output 400 wide and 600 high.
      const bool swap = info.orientation >= JXL_ORIENT_TRANSPOSE;
      out_width = swap ? info.ysize : info.xsize;
      out_height = swap ? info.xsize : info.ysize;
      if (out_width < 1 || out_height < 1 || out_width > limits.max_image_side ||
          out_height > limits.max_image_side) {
        return std::unexpected(jxl_error(ErrorKind::LimitsExceeded, path, "JPEG XL dimensions exceed job limits"));
      }
      continue;
    }
    if (status == JXL_DEC_COLOR_ENCODING) {
      header_done = true;
      JxlColorEncoding encoding{};
      // When the profile can't be expressed as an encoding, the call fails, the HDR test is passed
      // over and decoding goes on.
      if (jxl.JxlDecoderGetColorAsEncodedProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoding) ==
              JXL_DEC_SUCCESS &&
          (encoding.transfer_function == JXL_TRANSFER_FUNCTION_PQ ||
           encoding.transfer_function == JXL_TRANSFER_FUNCTION_HLG)) {
        return std::unexpected(jxl_error(ErrorKind::UnsupportedInput, path, "HDR JPEG XL isn't supported yet."));
      }
      bool alpha = false;
      std::uint32_t alpha_bits = 0;
      for (std::uint32_t i = 0; i < info.num_extra_channels; ++i) {
        JxlExtraChannelInfo extra{};
        if (jxl.JxlDecoderGetExtraChannelInfo(dec.get(), i, &extra) != JXL_DEC_SUCCESS) {
          return std::unexpected(damaged(path));
        }
        // The first alpha channel decides depth and premultiplication; further alpha channels are
        // neither used nor flagged.
        if (extra.type == JXL_CHANNEL_ALPHA && !alpha) {
          alpha = true;
          alpha_bits = extra.bits_per_sample;
          sink.associated = extra.alpha_premultiplied != 0;
        } else if (extra.type == JXL_CHANNEL_BLACK) {
          return std::unexpected(jxl_error(ErrorKind::UnsupportedInput, path, "CMYK JPEG XL isn't supported yet."));
        } else if (extra.type != JXL_CHANNEL_ALPHA) {
          result.other_extra_channels = true;
        }
      }
      const std::uint32_t colour = info.num_color_channels;
      if (colour != 1 && colour != 3) {
        return std::unexpected(jxl_error(
            ErrorKind::UnsupportedInput, path,
            fmt::format("Unsupported JPEG XL channel layout: {} color channels, {} rendered channels ({}).", colour,
                        colour + (alpha ? 1 : 0), alpha ? "Graya" : "Gray")));
      }
      // One depth serves all channels, so 8-bit colour with 16-bit alpha is stored as 16-bit
      // throughout.
      const bool wide = info.bits_per_sample > 8 || (alpha && alpha_bits > 8);
      // An estimate made before the image is allocated. For 1000 x 1000 pixels, one extra channel
      // and 1,000,000 input bytes: 48,000,000 + 4,000,000 + 8,388,608 = 56,388,608.
      const std::uint64_t working =
          sat_add(sat_add(sat_mul(sat_mul(out_width, out_height), 32 + 16 * std::uint64_t{info.num_extra_channels}),
                          sat_mul(4, input_length)),
                  8388608);
      if (working > limits.max_decode_alloc_bytes) {
        return std::unexpected(jxl_error(
            ErrorKind::LimitsExceeded, path,
            "JPEG XL decode working set needs " + std::to_string(working) + " bytes; exceeds allocation limit"));
      }
      // The sink must be complete before the callback is registered, since the decoder calls it
      // with this address during later process() turns.
      sink.channels = colour + (alpha ? 1 : 0);
      sink.wide = wide;
      sink.has_alpha = alpha;
      pixels = PixelImage::blank(jxl_layout(sink.channels, wide), out_width, out_height);
      sink.out = &pixels;
      const JxlPixelFormat format{sink.channels, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
      if (jxl.JxlDecoderSetImageOutCallback(dec.get(), &format, on_pixels, &sink) != JXL_DEC_SUCCESS) {
        return std::unexpected(damaged(path));
      }
      continue;
    }
    if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) return std::unexpected(damaged(path));
    // Stopping here leaves later frames of an animation undecoded. Success without this event
    // means no frame came, which the next line treats as damage.
    if (status == JXL_DEC_FULL_IMAGE) break;
    if (status == JXL_DEC_SUCCESS) return std::unexpected(damaged(path));
  }
  QV_TRY(check());
  std::size_t icc_size = 0;
  // The profile describes the samples as delivered, not necessarily the original's. Failing to get
  // one is no error: the image is returned without it.
  if (jxl.JxlDecoderGetICCProfileSize(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &icc_size) ==
          JXL_DEC_SUCCESS &&
      icc_size > 0) {
    std::vector<std::uint8_t> icc(icc_size);
    if (jxl.JxlDecoderGetColorAsICCProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), icc.size()) ==
        JXL_DEC_SUCCESS) {
      result.image.icc = std::move(icc);
    }
  }
  result.first_frame_only = info.have_animation != 0;
  // Moved only now, when no further callback can write through sink.out.
  result.image.pixels = std::move(pixels);
  result.image.format = FormatId("jxl");
  result.image.orientation_applied = info.orientation != JXL_ORIENT_IDENTITY;
  return result;
}

SourceImage jxl_collect_notes(JxlDecoded decoded, JobContext& job) {
  if (decoded.first_frame_only) add_report_note(job, ReportNoteCode::PagesIgnored, "Only the first frame was used.");
  if (decoded.other_extra_channels) {
    add_report_note(job, ReportNoteCode::Other, "JPEG XL extra channels other than alpha were ignored.");
  }
  // A member of a parameter is not moved implicitly on return, so without std::move the image
  // would be copied.
  return std::move(decoded.image);
}

}  // namespace quorvanta::core
