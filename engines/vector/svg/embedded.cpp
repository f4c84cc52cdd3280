/*
 * Decodes data URLs and bounds what an embedded raster image may cost before its pixels are
 * decoded. An image passes through twice: the driver first decodes its URL, checks it and stores
 * it under its decoded bytes, then the build callback decodes the URL again and answers from that
 * map, refusing what it does not find. Callbacks cannot return an error, so they record it in the
 * ResourceAccount, where the first one is kept. They hold references to the account, the map and
 * the job check, which must therefore outlive the build.
 */
#include "engines/vector/svg/embedded.h"

#include <array>
#include <limits>

#include "core/fonts/database.h"
#include "core/imaging/source_decoders.h"
#include "core/job/limits.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Holds the sum at the maximum, since a wrapped total would look small and pass a budget test.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return b > kMaxU64 - a ? kMaxU64 : a + b; }

std::unexpected<core::Error> damaged(const std::filesystem::path& path) {
  return std::unexpected(vector_error(ErrorKind::DecodeFailed, path, kEmbeddedImageDamagedText));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Callers use the same -1 for a digit that is missing, so one test covers both cases.
  return -1;
}

// Base64 digit values; 64 marks a blank that is skipped, 65 "=", 255 any
// other byte.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
  std::array<std::uint8_t, 256> t{};
  // Filled first, so a byte not set below stays 255 and makes decode_base64 give up.
  t.fill(255);
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  for (const char c : {'\t', '\n', '\f', '\r', ' '}) t[static_cast<unsigned char>(c)] = 64;
  t['='] = 65;
  return t;
}();


// Base64 with blanks skipped anywhere and strict padding and leftover bits.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view body) {
  // Room for the largest result: n digits give at most n * 6 / 8 bytes, so 7 characters need 5
  // bytes and get 6. The surplus is cut off after the loop.
  std::vector<std::uint8_t> out(body.size() / 4 * 3 + 3);
  std::size_t written = 0;
  std::uint32_t bits = 0;
  int bit_count = 0;
  std::uint64_t significant = 0;  // non-blank characters, padding included
  std::uint64_t group = 0;        // characters of the current (last) group
  int padding = 0;
  for (const char c : body) {
    const std::uint8_t v = kBase64Values[static_cast<unsigned char>(c)];
    if (v < 64) {
      if (padding > 0) return std::nullopt;  // data after "="
      ++significant;
      // Runs 1, 2, 3, 4, 1 and so on. After the loop, 4 means a full last group and 0 means there
      // were no digits.
      group = group == 4 ? 1 : group + 1;
      bits = (bits << 6) | v;
      bit_count += 6;
      // At most 6 bits wait from earlier digits, so bits never holds more than 12. In "TQ==", T is
      // 19 and Q is 16, which makes 1232; the upper 8 bits are 77, the letter M, and 4 zero bits
      // stay behind.
      if (bit_count >= 8) {
        bit_count -= 8;
        out[written++] = static_cast<std::uint8_t>(bits >> bit_count);
        // Removes the bits just written, so that what is left after the loop is only the unused
        // tail tested below.
        bits &= (1u << bit_count) - 1;
      }
      continue;
    }
    if (v == 64) continue;
    if (v == 255) return std::nullopt;
    ++significant;
    if (++padding > 2) return std::nullopt;
  }
  out.resize(written);
  const bool leftover_zero = bits == 0;
  // Padding may be left out altogether: "TQ" decodes like "TQ==". A single digit in the last group
  // is refused, as its 6 bits cannot fill a byte.
  if (padding == 0) {
    if (group == 1) return std::nullopt;
    if ((group == 2 || group == 3) && !leftover_zero) return std::nullopt;
    return out;
  }
  // Padding that is present must complete the group: "TQ=" has 3 significant characters and is
  // refused.
  if (significant % 4 != 0) return std::nullopt;
  if (padding == 1 && group != 3) return std::nullopt;
  if (padding == 2 && group != 2) return std::nullopt;
  // "TR==" ends here: R is 17, so the 4 unused bits hold 1 instead of 0.
  if (!leftover_zero) return std::nullopt;
  return out;
}

struct SignatureEntry {
  RasterSignature format;
  std::string_view bytes;  // '?' marks a byte that is not compared
  // Where this is false, "?" is an ordinary byte, as in "#?RADIANCE".
  bool any_marks = false;
};

// Patterns with a zero byte need their length spelled out, because a view made from a plain
// literal ends at the first zero. The first matching entry decides.
constexpr std::array<SignatureEntry, 22> kSignatures = {{
    {RasterSignature::Png, std::string_view("\x89PNG\r\n\x1a\n", 8)},
    {RasterSignature::Jpeg, std::string_view("\xff\xd8\xff", 3)},
    {RasterSignature::Gif, "GIF89a"},
    {RasterSignature::Gif, "GIF87a"},
    {RasterSignature::Webp, "RIFF????WEBP", true},
    {RasterSignature::Tiff, std::string_view("MM\0*", 4)},
    {RasterSignature::Tiff, std::string_view("II*\0", 4)},
    {RasterSignature::Dds, "DDS "},
    {RasterSignature::Bmp, "BM"},
    {RasterSignature::Ico, std::string_view("\0\0\1\0", 4)},
    {RasterSignature::RadianceHdr, "#?RADIANCE"},
    {RasterSignature::Avif, std::string_view("\0\0??ftypavif", 12), true},
    {RasterSignature::OpenExr, std::string_view("\x76\x2f\x31\x01", 4)},
    {RasterSignature::Qoi, "qoif"},
    {RasterSignature::Pnm, "P1"},
    {RasterSignature::Pnm, "P2"},
    {RasterSignature::Pnm, "P3"},
    {RasterSignature::Pnm, "P4"},
    {RasterSignature::Pnm, "P5"},
    {RasterSignature::Pnm, "P6"},
    {RasterSignature::Pnm, "P7"},
    {RasterSignature::Farbfeld, "farbfeld"},
}};

bool matches(const SignatureEntry& entry, std::span<const std::uint8_t> bytes) {
  // Rules out short input, which keeps bytes[i] in range below.
  if (bytes.size() < entry.bytes.size()) return false;
  for (std::size_t i = 0; i < entry.bytes.size(); ++i) {
    if (entry.any_marks && entry.bytes[i] == '?') continue;
    if (static_cast<std::uint8_t>(entry.bytes[i]) != bytes[i]) return false;
  }
  return true;
}

// Empty for formats that are recognised but not accepted when embedded. A BMP is thus known not to
// be SVG, and embedded_raster_size then refuses it as damaged.
std::string_view decoder_format(RasterSignature s) {
  switch (s) {
    case RasterSignature::Png: return "png";
    case RasterSignature::Jpeg: return "jpg";
    case RasterSignature::Gif: return "gif";
    case RasterSignature::Webp: return "webp";
    default: return {};
  }
}

// The default stands for PNG alone: embedded_raster_size has already refused every signature that
// has no decoder name.
CheckedImageKind checked_kind(RasterSignature s) {
  switch (s) {
    case RasterSignature::Jpeg: return CheckedImageKind::Jpeg;
    case RasterSignature::Gif: return CheckedImageKind::Gif;
    case RasterSignature::Webp: return CheckedImageKind::Webp;
    default: return CheckedImageKind::Png;
  }
}

// Stops a header-only read once the header has been seen.
constexpr std::string_view kHeaderSeenMarker = "embedded image header read";

}  // namespace

// Takes "data:image/png;base64,TQ==" apart at the first comma: the header is "image/png;base64"
// and the body "TQ==", giving the media type image/png and the single byte 77. The result owns its
// data and does not view the text.
core::Result<DataUrl> decode_data_url(std::string_view text, const std::filesystem::path& path) {
  if (text.size() < 5 || !text.starts_with("data:")) return damaged(path);
  const std::size_t comma = text.find(',', 5);
  if (comma == std::string_view::npos) return damaged(path);
  const std::string_view header = text.substr(5, comma - 5);
  const std::string_view body = text.substr(comma + 1);

  // Percent escapes are rare in base64 bodies: without one the body is used
  // as it is.
  std::string decoded;
  const bool escaped = body.find('%') != std::string_view::npos;
  if (escaped) decoded.reserve(body.size());
  for (std::size_t i = 0; escaped && i < body.size(); ++i) {
    if (body[i] != '%') {
      decoded.push_back(body[i]);
      continue;
    }
    // Running past the end counts as a bad digit, so a body ending in "%4" is damaged. "%4D" gives
    // 4 * 16 + 13 = 77.
    const int hi = i + 1 < body.size() ? hex_value(body[i + 1]) : -1;
    const int lo = i + 2 < body.size() ? hex_value(body[i + 2]) : -1;
    if (hi < 0 || lo < 0) return damaged(path);
    decoded.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }

  bool base64 = false;
  for (std::size_t start = 0;;) {
    const std::size_t end = header.find(';', start);
    const std::string_view part = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Any part between semicolons can switch base64 on, in upper or lower case. Blanks are not
    // trimmed, so " base64" does not match.
    if (core::fonts::ascii_lower(part) == "base64") base64 = true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  DataUrl result;
  // Without a semicolon the whole header is the media type. "data:,hi" has an empty one and yields
  // the two bytes of "hi".
  const std::string_view media = header.substr(0, header.find(';'));
  result.media_type = core::fonts::ascii_lower(media);
  if (base64) {
    // Escapes are undone before base64 is read, so padding written as "%3D" arrives here as "=".
    auto bytes = decode_base64(escaped ? std::string_view(decoded) : body);
    if (!bytes) return damaged(path);
    result.bytes = std::move(*bytes);
  } else {
    const std::string_view plain = escaped ? std::string_view(decoded) : body;
    result.bytes.assign(plain.begin(), plain.end());
  }
  return result;
}

std::optional<RasterSignature> match_raster_signature(std::span<const std::uint8_t> bytes) {
  for (const SignatureEntry& entry : kSignatures) {
    if (matches(entry, bytes)) return entry.format;
  }
  return std::nullopt;
}

core::Error accounting_failed_error(const std::filesystem::path& path) {
  return vector_error(ErrorKind::DecodeFailed, path, kAccountingFailedText);
}

core::Error embedded_decode_error(const core::Error& decoder_failure, const std::filesystem::path& path) {
  // Only the kind tells a limit from damage; the text is the same for both, and the decoder's own
  // message is dropped.
  const ErrorKind kind =
      decoder_failure.kind == ErrorKind::LimitsExceeded ? ErrorKind::LimitsExceeded : ErrorKind::DecodeFailed;
  return vector_error(kind, path, kEmbeddedImageDamagedText);
}

core::Result<void> account_resources(ResourceAccount& account, std::uint64_t bytes,
                                     std::uint64_t instances, std::uint64_t budget,
                                     const std::filesystem::path& path) {
  std::optional<core::Error> failure;
  const bool usable = account.with_lock([&](ResourceAccount::State& state) {
    // An error recorded earlier is returned again, and nothing more is charged.
    if (state.first_error) {
      failure = *state.first_error;
      return;
    }
    state.totals.bytes = add_saturating(state.totals.bytes, bytes);
    state.totals.instances = add_saturating(state.totals.instances, instances);
    // A total equal to its limit still passes. On failure the amounts stay added, and the error
    // goes to the caller without being stored as first_error.
    if (state.totals.bytes > budget || state.totals.instances > kAccountInstanceLimit) {
      failure = repetition_error(path);
    }
  });
  if (!usable) return std::unexpected(accounting_failed_error(path));
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

void record_first_error(ResourceAccount& account, core::Error error) {
  account.with_lock([&](ResourceAccount::State& state) {
    // Later errors are often consequences of the first, so they do not replace it.
    if (!state.first_error) state.first_error = std::move(error);
  });
}

core::Result<EmbeddedRasterSize> embedded_raster_size(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& path) {
  const auto signature = match_raster_signature(bytes);
  const std::string_view format = signature ? decoder_format(*signature) : std::string_view{};
  // Covers both bytes without a known signature and formats that decoder_format leaves empty.
  if (format.empty()) return damaged(path);

  // The header alone: no side limit, a bounded allocation, and the read ends
  // as soon as the size is known.
  core::IntakeLimits header_limits;
  header_limits.max_input_bytes = kMaxU64;
  header_limits.max_decode_alloc_bytes = kMaxU64;
  header_limits.max_image_side = std::numeric_limits<std::uint32_t>::max();
  std::optional<core::DecodeHeader> header;
  const auto header_read = core::decode_image_bytes(
      bytes, format, header_limits, path, 0, [&](const core::DecodeHeader& h) -> core::Result<void> {
        // The header is copied out before the error is returned, because that error is what ends
        // the read.
        header = h;
        return std::unexpected(core::error_new(ErrorKind::Cancelled, kHeaderSeenMarker, path, ""));
      });
  // Success would mean the callback did not stop the decoder, and an empty header means the read
  // failed before the size was known. The expected outcome is an error together with a header.
  if (header_read || !header) return damaged(path);
  return EmbeddedRasterSize{header->width, header->height};
}

core::Result<CheckedImage> check_embedded_raster(std::span<const std::uint8_t> bytes,
                                                 ResourceAccount& account, std::uint64_t budget,
                                                 const std::filesystem::path& path,
                                                 const SvgJobCheck& job_check) {
  const auto signature = match_raster_signature(bytes);
  const std::string_view format = signature ? decoder_format(*signature) : std::string_view{};
  const EmbeddedRasterSize header = QV_TRY(embedded_raster_size(bytes, path));
  const std::uint64_t w = header.width;
  const std::uint64_t h = header.height;
  const std::uint64_t area = w * h;
  // From an area of 2^60 on, times 16 would overflow 64 bits, so the maximum is used instead. An
  // image of 1000 by 500 pixels in 40,000 bytes gives 8,000,000 + 40,000 = 8,040,000.
  const std::uint64_t estimate =
      add_saturating(area >= (std::uint64_t{1} << 60) ? kMaxU64 : area * 16, bytes.size());
  if (w == 0 || h == 0 || w > kEmbeddedSideLimit || h > kEmbeddedSideLimit || estimate > budget) {
    return std::unexpected(vector_error(ErrorKind::LimitsExceeded, path, kEmbeddedImageSizeText));
  }
  // Charged before the full decode, so an image that the account cannot take never has its pixels
  // decoded.
  QV_TRY(account_resources(account, estimate, 0, budget, path));

  core::IntakeLimits decode_limits;
  decode_limits.max_input_bytes = kMaxU64;
  decode_limits.max_decode_alloc_bytes = budget;
  decode_limits.max_image_side = kEmbeddedSideLimit;
  auto decoded = core::decode_image_bytes(bytes, format, decode_limits, path);
  if (!decoded) return std::unexpected(embedded_decode_error(decoded.error(), path));
  if (job_check) QV_TRY(job_check());
  // The estimate was based on the header's size, so pixels of another size would make the charge
  // wrong.
  if (decoded->pixels.width != w || decoded->pixels.height != h) return damaged(path);

  CheckedImage image;
  image.kind = checked_kind(*signature);
  // Keeps the encoded bytes and lets the pixels go. A copy is needed because bytes only views the
  // caller's buffer, which the driver moves from afterwards.
  image.bytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  return image;
}

ImageCallback refuse_external_image_callback(ResourceAccount& account, const std::filesystem::path& path) {
  // Refuses whatever it is asked for. The path is copied into the callback, while the account is
  // only referenced.
  return [&account, path](std::string_view) -> std::optional<LoadedImage> {
    record_first_error(account, vector_error(ErrorKind::DecodeFailed, path, kExternalImageText));
    return std::nullopt;
  };
}

ImageCallback resolve_embedded_image_callback(ResourceAccount& account, const CheckedImageMap& images,
                                              const SvgJobCheck& job_check,
                                              const std::filesystem::path& path) {
  return [&account, &images, &job_check, path](std::string_view href) -> std::optional<LoadedImage> {
    if (job_check) {
      // A failed job check is recorded like any other error, so the driver finds it after the
      // build.
      if (auto checked = job_check(); !checked) {
        record_first_error(account, std::move(checked.error()));
        return std::nullopt;
      }
    }
    const auto url = decode_data_url(href, path);
    // A URL that does not decode and one whose bytes were never checked end the same way, as a
    // damaged image.
    const auto found = url ? images.find(url->bytes) : images.end();
    if (found == images.end()) {
      record_first_error(account, vector_error(ErrorKind::DecodeFailed, path, kEmbeddedImageDamagedText));
      return std::nullopt;
    }
    const CheckedImage& image = found->second;
    if (image.kind == CheckedImageKind::Svg) {
      // A copy of the tree: the caller owns what it is handed.
      auto copy = std::make_shared<const Tree>(*image.tree);
      return LoadedImage{copy, copy->width, copy->height};
    }
    // Raster bytes are shared, not copied: each use of the image holds the same constant buffer.
    return LoadedImage{image.bytes, static_cast<float>(image.width), static_cast<float>(image.height)};
  };
}

}  // namespace quorvanta::vector::svg
