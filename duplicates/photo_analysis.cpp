/*
 * Works out what can be known of one photo: sides, bit depth and date from its first bytes, then a
 * 64-bit perceptual hash or a verdict that the picture is flat. perceptual_hash drives it all: it
 * fills the thread's header buffer, passes it to header_analysis, decodes a small picture, and
 * sends that through the greyscale, flatness and DCT steps. HEIF and JPEG XL headers have readers
 * of their own, whose answers replace those of the general decoders. The candidate is inspected
 * again after each stage that reads or computes, so results count only while the file still
 * matches its record.
 */
#include "duplicates/photo_analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include "core/error/result.h"
#include "core/format/signature_sniffer.h"
#include "core/imaging/jxl_library.h"
#include "core/imaging/lanczos.h"
#include "core/imaging/preview.h"
#include "core/imaging/source_decoders.h"
#include "duplicates/exact.h"

namespace quorvanta::duplicates {

namespace {

// The most a header read takes, and the size of each thread's header buffer. Metadata that lies
// beyond this point is not seen by header_analysis.
constexpr std::uint64_t kHeaderBytes = 1048576;
constexpr std::uint64_t kHeaderAllocation = 536870912;
// Deflate's largest expansion: a PNG of n bytes holds at most about 1032 n
// bytes of pixel rows.
constexpr std::uint64_t kLargestExpansion = 1032;
// What the PNG decoder may need for its own tables, whatever the input.
constexpr std::uint64_t kHeaderAllocationFloor = 16777216;
// Both the side asked of the preview decoder and the largest side allowed into the flatness test
// and the hash.
constexpr std::uint32_t kLongestSide = 512;

// A cancelled read has no skip reason of its own: it travels as Unreadable, told apart by its
// detail text.
CandidateFailure canceled() { return {DuplicateSkipReason::Unreadable, std::string("canceled")}; }
CandidateFailure not_decoded(std::string detail) { return {DuplicateSkipReason::NotDecoded, std::move(detail)}; }
CandidateFailure input_limit() { return {DuplicateSkipReason::InputLimit, std::nullopt}; }

// Reads up to `limit` bytes from the start of `fd` in reads of at most 64 KiB;
// with `refuse_longer`, one byte more than the limit is InputLimit.
CandidateResult<std::vector<std::uint8_t>> read_prefix(int fd, std::uint64_t limit, bool refuse_longer,
                                                       const core::CancelFlag& cancel) {
  std::vector<std::uint8_t> bytes;
  // The extra byte tells a file of exactly `limit` bytes from a longer one without reading the
  // rest: with a limit of 100, a 100-byte file passes, while a longer one yields 101 bytes and is
  // refused.
  const std::uint64_t stop = refuse_longer ? limit + 1 : limit;
  std::size_t filled = 0;
  while (filled < stop) {
    if (cancel_requested(cancel)) return std::unexpected(canceled());
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(stop - filled, kSampleBytes));
    // Grown by one chunk at a time and trimmed to what arrived, so memory follows the bytes really
    // read rather than the limit. A short read is no end of file; only a read of 0 bytes is.
    bytes.resize(filled + want);
    const std::size_t got = QV_TRY(duplicates_read_chunk(fd, std::span(bytes.data() + filled, want), cancel));
    filled += got;
    bytes.resize(filled);
    if (got == 0) break;
  }
  if (refuse_longer && bytes.size() > limit) return std::unexpected(input_limit());
  return bytes;
}

// Reads up to `into.size()` bytes from the start of `fd` into `into` in reads
// of at most 64 KiB, stopping at the end of the file: the bytes read.
CandidateResult<std::span<const std::uint8_t>> read_prefix_into(int fd, std::span<std::uint8_t> into,
                                                                const core::CancelFlag& cancel) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    if (cancel_requested(cancel)) return std::unexpected(canceled());
    const std::size_t want = std::min(into.size() - filled, kSampleBytes);
    const std::size_t got = QV_TRY(duplicates_read_chunk(fd, into.subspan(filled, want), cancel));
    if (got == 0) break;
    filled += got;
  }
  // A view into the caller's buffer, not a copy: it is shorter than `into` when the file ends
  // early, and it lasts only until that buffer is written again.
  return into.first(filled);
}

// The header buffer of one analysing thread, reused for every photo it
// analyses: a header read takes no allocation of its own.
std::span<std::uint8_t> header_buffer() {
  // Left uninitialised, so only the part that a read has filled may be looked at. Another header
  // read on the same thread overwrites it, and a header span must not be kept past the analysis
  // that made it.
  thread_local const std::unique_ptr<std::uint8_t[]> buffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(kHeaderBytes);
  return {buffer.get(), kHeaderBytes};
}

std::uint8_t layout_bits(core::PixelLayout layout) {
  switch (layout) {
    case core::PixelLayout::L8:
    case core::PixelLayout::La8:
    case core::PixelLayout::Rgb8:
    case core::PixelLayout::Rgba8: return 8;
    case core::PixelLayout::L16:
    case core::PixelLayout::La16:
    case core::PixelLayout::Rgb16:
    case core::PixelLayout::Rgba16: return 16;
    case core::PixelLayout::Rgb32F:
    case core::PixelLayout::Rgba32F: return 32;
  }
  // Reached only by a value outside the listed layouts; the switch has no default, which lets the
  // compiler point out a layout added later.
  return 8;
}

// What the decoder may allocate to read the header of `size` bytes of a
// `format` picture. A PNG's rows are deflated, so its bytes bound the image
// they can hold (within the floor and the budget of a header read): a tiny
// PNG that declares a huge image is stopped before the decoder sizes a row
// buffer for it, and a header cut from a larger file keeps the whole budget.
// Other formats keep the budget.
std::uint64_t header_allocation(std::size_t size, std::string_view format) {
  if (format != "png") return kHeaderAllocation;
  // For example, 1,000 bytes give 1,032,000, which is raised to the floor of 16,777,216; 100,000
  // bytes give 103,200,000; a full 1 MiB header would give over a billion and is cut to
  // 536,870,912.
  return std::clamp(std::uint64_t{size} * kLargestExpansion, kHeaderAllocationFloor, kHeaderAllocation);
}

// The header of the picture, read by the decoders without decoding pixels:
// the decode is stopped by the header check once the header is known.
std::optional<core::DecodeHeader> read_header(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  const auto format = core::sniff_bytes(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 65536)));
  if (!format) return std::nullopt;
  core::IntakeLimits limits;
  limits.max_decode_alloc_bytes = header_allocation(bytes.size(), format->as_str());
  // The side limit is lifted because only the header is wanted: a picture too large to decode can
  // still have its dimensions reported.
  limits.max_image_side = std::numeric_limits<std::uint32_t>::max();
  std::optional<core::DecodeHeader> seen;
  const core::HeaderCheck stop = [&seen, &path](const core::DecodeHeader& header) -> core::Result<void> {
    // The header is saved before the error is returned. That error is how the decode is stopped,
    // so the decoder's result is discarded below and `seen` alone tells whether a header was
    // found.
    seen = header;
    return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "read image header", path, "header read"));
  };
  (void)core::decode_image_bytes(bytes, format->as_str(), limits, path, 0, stop);
  return seen;
}

std::string preview_failure_text(const core::Error& error) {
  return fmt::format("{}: '{}': {}: {}", error.operation, error.path.string(), core::error_kind_name(error.kind),
                     error.detail);
}

// Yields a default-constructed image when resampling fails; image_perceptual_hash notices this by
// checking the sides it gets back. The flag passed on is never set, so a cancel request does not
// interrupt the resampling.
core::PixelImage resized(const core::PixelImage& image, std::uint32_t width, std::uint32_t height) {
  static const core::CancelFlag never = core::new_cancel_flag();
  auto out = core::resample_lanczos3(image, width, height, never);
  return out ? std::move(*out) : core::PixelImage{};
}

// The 2-D DCT-II of a 16 x 16 block: rows, then columns.
std::array<float, 256> dct_16x16(const std::array<float, 256>& in) {
  // Entry k * 16 + n is the cosine of frequency k at sample n. The table is built once, on first
  // use, and only read afterwards, so threads can share it.
  static const std::array<float, 256> kCos = [] {
    std::array<float, 256> table{};
    for (int k = 0; k < 16; ++k) {
      for (int n = 0; n < 16; ++n) {
        table[k * 16 + n] = static_cast<float>(std::cos(std::numbers::pi / 16.0 * (n + 0.5) * k));
      }
    }
    return table;
  }();
  // No scale factors are applied, so the output is not normalised: a block filled with the value
  // 10 gives 2,560 at index 0 and roughly zero elsewhere. The first index of the output is the
  // vertical frequency, the second the horizontal one.
  std::array<float, 256> rows{};
  for (int y = 0; y < 16; ++y) {
    for (int k = 0; k < 16; ++k) {
      float sum = 0;
      for (int n = 0; n < 16; ++n) sum += in[y * 16 + n] * kCos[k * 16 + n];
      rows[y * 16 + k] = sum;
    }
  }
  std::array<float, 256> out{};
  for (int x = 0; x < 16; ++x) {
    for (int k = 0; k < 16; ++k) {
      float sum = 0;
      for (int n = 0; n < 16; ++n) sum += rows[n * 16 + x] * kCos[k * 16 + n];
      out[k * 16 + x] = sum;
    }
  }
  return out;
}

// Reads a big-endian number of up to 4 bytes; 00 00 01 2C gives 300. Nothing is checked here:
// callers must make sure that `at + bytes` lies within the span.
std::uint32_t read_be(std::span<const std::uint8_t> b, std::size_t at, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | b[at + i];
  return v;
}

// The payload is a view into the bytes that were parsed, so a box must not outlive them; the type
// is a copy.
struct Box {
  std::string type;
  std::span<const std::uint8_t> payload;
};

// The boxes of one container, in order; nothing when one does not fit.
std::optional<std::vector<Box>> read_boxes(std::span<const std::uint8_t> b) {
  std::vector<Box> boxes;
  std::size_t at = 0;
  while (at < b.size()) {
    if (b.size() - at < 8) return std::nullopt;
    // The stored size counts the box's own header: a box of size 20 has an 8-byte header and 12
    // bytes of payload. Size 1 means that a 64-bit size follows the type, and size 0 that the box
    // runs to the end of its container.
    std::uint64_t size = read_be(b, at, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (b.size() - at < 16) return std::nullopt;
      size = (std::uint64_t{read_be(b, at + 8, 4)} << 32) | read_be(b, at + 12, 4);
      header = 16;
    } else if (size == 0) {
      size = b.size() - at;
    }
    // A size below the header length would wrap the subtraction that sizes the payload, and a size
    // of 0 must never get this far or the walk would not advance. Comparing with the bytes left,
    // instead of adding to `at`, cannot overflow.
    if (size < header || size > b.size() - at) return std::nullopt;
    boxes.push_back({std::string(reinterpret_cast<const char*>(&b[at + 4]), 4),
                     b.subspan(at + header, static_cast<std::size_t>(size) - header)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

// Returns the first match as a pointer into `boxes`, valid only while that vector lives unchanged.
const Box* find_box(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

const HeifProperty* find_property(const std::vector<HeifProperty>& properties, std::string_view type) {
  for (const HeifProperty& p : properties) {
    if (p.type == type) return &p;
  }
  return nullptr;
}

}  // namespace

// Collects the properties of the primary item, in the order its associations name them: pitm gives
// the item's id, ipco holds the properties, and ipma links the two by index. Any malformed or
// absent box on that path gives no result at all, while a primary item without associations gives
// an empty list. The payloads are copied, so the result does not depend on `bytes`.
std::optional<std::vector<HeifProperty>> read_heif_item_properties(std::span<const std::uint8_t> bytes) {
  // The top level may end in a box that the header bytes cut short: walk only
  // up to the meta box.
  std::vector<Box> top;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    std::uint64_t size = read_be(bytes, at, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (bytes.size() - at < 16) return std::nullopt;
      size = (std::uint64_t{read_be(bytes, at + 8, 4)} << 32) | read_be(bytes, at + 12, 4);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    // A box that is cut short before meta has been found ends the attempt, since the position of
    // the next box cannot be reached.
    if (size < header || size > bytes.size() - at) return std::nullopt;
    const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    top.push_back({type, bytes.subspan(at + header, static_cast<std::size_t>(size) - header)});
    at += static_cast<std::size_t>(size);
    // Stopping here keeps the image data that usually follows, and is cut off by the header read,
    // from failing the size check.
    if (type == "meta") break;
  }
  const Box* meta = find_box(top, "meta");
  if (meta == nullptr || meta->payload.size() < 4) return std::nullopt;
  // The first 4 bytes of the meta payload are its version and flags; the child boxes start after
  // them.
  const auto inner = read_boxes(meta->payload.subspan(4));
  if (!inner) return std::nullopt;
  const Box* pitm = find_box(*inner, "pitm");
  const Box* iprp = find_box(*inner, "iprp");
  if (pitm == nullptr || iprp == nullptr || pitm->payload.size() < 4) return std::nullopt;
  // Version 0 stores the item id in 2 bytes, later versions in 4.
  const std::size_t id_bytes = pitm->payload[0] == 0 ? 2 : 4;
  if (pitm->payload.size() < 4 + id_bytes) return std::nullopt;
  const std::uint32_t primary = read_be(pitm->payload, 4, id_bytes);
  const auto iprp_boxes = read_boxes(iprp->payload);
  if (!iprp_boxes) return std::nullopt;
  const Box* ipco = find_box(*iprp_boxes, "ipco");
  const Box* ipma = find_box(*iprp_boxes, "ipma");
  if (ipco == nullptr || ipma == nullptr) return std::nullopt;
  const auto properties = read_boxes(ipco->payload);
  if (!properties) return std::nullopt;
  const std::span<const std::uint8_t> m = ipma->payload;
  if (m.size() < 8) return std::nullopt;
  const std::uint8_t version = m[0];
  // The lowest flag bit selects 2-byte associations instead of 1-byte ones for the whole box.
  const bool wide_index = (m[3] & 1) != 0;
  const std::uint32_t count = read_be(m, 4, 4);
  std::size_t pos = 8;
  // An entry takes at least 3 bytes, a 2-byte id and a count, so a declared count that cannot fit
  // is refused before the loop. With 12 bytes left, at most 4 entries are accepted.
  if ((m.size() - pos) / 3 < count) return std::nullopt;
  const std::size_t item_bytes = version == 0 ? 2 : 4;
  std::vector<HeifProperty> out;
  // Each property is taken once, however often the entries name it: the
  // copies then never hold more than the bytes read.
  std::vector<bool> taken(properties->size(), false);
  for (std::uint32_t e = 0; e < count; ++e) {
    if (m.size() - pos < item_bytes + 1) return std::nullopt;
    const std::uint32_t item = read_be(m, pos, item_bytes);
    pos += item_bytes;
    const std::uint8_t associations = m[pos++];
    for (std::uint8_t a = 0; a < associations; ++a) {
      const std::size_t n = wide_index ? 2 : 1;
      if (m.size() - pos < n) return std::nullopt;
      const std::uint32_t raw = read_be(m, pos, n);
      pos += n;
      // The top bit marks a property as essential and is not part of the index. Indexes start at
      // 1: a raw byte of 0x83 gives 3, which is element 2 of `properties`.
      const std::uint32_t index = raw & (wide_index ? 0x7FFFu : 0x7Fu);
      // Associations of other items are still read to keep `pos` in step with the entries, then
      // dropped. Index 0 stands for no property.
      if (item != primary || index == 0) continue;
      if (index > properties->size()) return std::nullopt;
      if (taken[index - 1]) continue;
      taken[index - 1] = true;
      const Box& box = (*properties)[index - 1];
      out.push_back({box.type, std::vector<std::uint8_t>(box.payload.begin(), box.payload.end())});
    }
  }
  return out;
}

// Takes the sides from the ispe property, where 4 bytes of version and flags precede the width and
// the height, and turns them as irot asks. A zero side counts as unknown.
std::optional<PhotoDimensions> heif_dimensions(std::span<const std::uint8_t> bytes) {
  const auto properties = read_heif_item_properties(bytes);
  if (!properties) return std::nullopt;
  const HeifProperty* ispe = find_property(*properties, "ispe");
  if (ispe == nullptr || ispe->payload.size() < 12) return std::nullopt;
  PhotoDimensions d{read_be(ispe->payload, 4, 4), read_be(ispe->payload, 8, 4)};
  if (d.width == 0 || d.height == 0) return std::nullopt;
  const HeifProperty* irot = find_property(*properties, "irot");
  // irot counts quarter turns in its low two bits, so an odd value swaps the sides: 4000 x 3000
  // with a value of 1 or 3 becomes 3000 x 4000, while 0 and 2 leave it alone.
  if (irot != nullptr && !irot->payload.empty() && (irot->payload[0] & 1) != 0) std::swap(d.width, d.height);
  return d;
}

// Asks the JPEG XL library for the basic info only, so no pixels are decoded. Gives nothing when
// the library is not available or the bytes end before the basic info is complete.
std::optional<JxlHeader> jxl_header(std::span<const std::uint8_t> bytes) {
  const auto& library = core::jxl_library();
  if (!library) return std::nullopt;
  const core::JxlLibrary& jxl = *library;
  // The decoder is freed on every return path through the library's own destroy function.
  const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(jxl.JxlDecoderCreate(nullptr), jxl.JxlDecoderDestroy);
  if (!decoder || jxl.JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
      jxl.JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
    return std::nullopt;
  }
  // Says that no more bytes will come, so a header cut short cannot leave the decoder waiting for
  // input; anything but the basic info event is then taken as failure.
  jxl.JxlDecoderCloseInput(decoder.get());
  if (jxl.JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO) return std::nullopt;
  JxlBasicInfo info{};
  if (jxl.JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS || info.xsize == 0 || info.ysize == 0) {
    return std::nullopt;
  }
  // The sides as coded; orientations 5 to 8 swap them on display.
  PhotoDimensions d{info.xsize, info.ysize};
  if (info.orientation >= JXL_ORIENT_TRANSPOSE) std::swap(d.width, d.height);
  return JxlHeader{d, static_cast<std::uint8_t>(info.bits_per_sample)};
}

// In the pixi payload, byte 4 is the channel count and one depth byte per channel follows. The
// greatest depth is reported: 8, 8 and 10 give 10.
std::optional<std::uint8_t> heif_bits_per_channel(std::span<const std::uint8_t> bytes) {
  const auto properties = read_heif_item_properties(bytes);
  if (!properties) return std::nullopt;
  const HeifProperty* pixi = find_property(*properties, "pixi");
  if (pixi == nullptr || pixi->payload.size() < 5) return std::nullopt;
  const std::size_t channels = pixi->payload[4];
  if (channels == 0 || pixi->payload.size() < 5 + channels) return std::nullopt;
  return *std::max_element(pixi->payload.begin() + 5, pixi->payload.begin() + 5 + static_cast<std::ptrdiff_t>(channels));
}

// Keeps the sides and drops any alpha. The samples must be 8-bit, since a pixel is taken to be as
// many bytes long as it has channels.
core::PixelImage luma_image(const core::PixelImage& image) {
  const std::uint32_t channels = core::layout_channels(image.layout);
  core::PixelImage grey = core::PixelImage::blank(core::PixelLayout::L8, image.width, image.height);
  const std::vector<std::uint8_t>& src = image.bytes();
  std::vector<std::uint8_t>& dst = grey.bytes();
  for (std::size_t i = 0; i < dst.size(); ++i) {
    const std::uint8_t* p = src.data() + i * channels;
    if (channels < 3) {
      dst[i] = p[0];
    } else {
      // The weights add up to 10,000 and the 5,000 rounds to nearest: white stays 255, and pure
      // red gives (2126 * 255 + 5000) / 10000 = 54. Integer arithmetic gives the same result on
      // every platform.
      dst[i] = static_cast<std::uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2] + 5000u) / 10000u);
    }
  }
  return grey;
}

// Tells pictures with too little contrast for a meaningful hash. Either test is enough: a low
// overall variance, or a narrow range once the darkest and lightest twentieths are set aside. A
// picture without pixels is flat too.
bool is_flat_image(const core::PixelImage& image) {
  const core::PixelImage grey = luma_image(image);
  const std::vector<std::uint8_t>& px = grey.bytes();
  const std::size_t n = px.size();
  if (n == 0) return true;
  double sum = 0;
  double squares = 0;
  std::array<std::uint64_t, 256> histogram{};
  for (const std::uint8_t v : px) {
    sum += v;
    squares += static_cast<double>(v) * v;
    ++histogram[v];
  }
  const double mean = sum / static_cast<double>(n);
  // Rounding can push the difference slightly below zero for an even picture, hence the clamp. The
  // limit of 16 corresponds to a standard deviation of 4 grey levels.
  const double variance = std::max(0.0, squares / static_cast<double>(n) - mean * mean);
  if (variance < 16.0) return true;
  auto percentile = [&](double fraction) -> int {
    const double raw = std::ceil(fraction * static_cast<double>(n));
    // Converting a double too large for the integer type is undefined, so such a value is replaced
    // by the maximum first.
    const std::uint64_t q = raw >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(raw);
    std::uint64_t cumulative = 0;
    for (int v = 0; v < 256; ++v) {
      cumulative += histogram[v];
      if (cumulative >= q) return v;
    }
    return 255;
  };
  // Catches a plain picture with a few outliers: 98 black and 2 white pixels have a variance near
  // 1,274, yet both percentiles are 0 and the spread is 0.
  const int spread = std::max(0, percentile(0.95) - percentile(0.05));
  return spread < 12;
}

// Shrinks the picture to 16 x 16 whatever its proportions, keeps the 8 x 8 lowest frequencies of
// its DCT, and sets one bit for each that reaches their median. Gives nothing if the resampling
// failed.
std::optional<std::uint64_t> image_perceptual_hash(const core::PixelImage& image) {
  const core::PixelImage small = resized(luma_image(image), 16, 16);
  if (small.width != 16 || small.height != 16) return std::nullopt;
  std::array<float, 256> values{};
  for (std::size_t i = 0; i < 256; ++i) values[i] = small.bytes()[i];
  const std::array<float, 256> freq = dct_16x16(values);
  std::array<float, 64> low{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) low[y * 8 + x] = freq[y * 16 + x];
  }
  std::array<float, 64> sorted = low;
  std::sort(sorted.begin(), sorted.end());
  // With 64 values the median is the mean of the two middle ones. As equality also sets a bit
  // below, at least 32 bits of a hash are set.
  const float median = (sorted[31] + sorted[32]) / 2;
  std::uint64_t hash = 0;
  for (int i = 0; i < 64; ++i) {
    // Each row of frequencies fills one byte, the lowest row in the most significant byte, with
    // column 0 in that byte's lowest bit: i = 0 sets bit 56, i = 7 bit 63 and i = 63 bit 7. Hashes
    // made with another order would not be comparable.
    if (low[i] >= median) hash |= std::uint64_t{1} << ((7 - i / 8) * 8 + i % 8);
  }
  return hash;
}

// Padding to 16 digits keeps leading zeros, so 0x1f becomes 000000000000001f and all texts have
// the same length.
std::string hash_text(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

// Needs only the first bytes of the file, and leaves empty whatever they do not reveal. `format`
// decides which special reader runs, whereas read_header goes by the signature in the bytes.
PhotoAnalysis header_analysis(std::span<const std::uint8_t> header, std::string_view format,
                              const std::filesystem::path& path) {
  PhotoAnalysis analysis;
  analysis.date_taken = core::exif_date_taken(core::find_exif_block(header));
  if (const auto decoded = read_header(header, path)) {
    PhotoDimensions d{decoded->width, decoded->height};
    // Orientations 5 to 8 include a quarter turn, so the sides are swapped to match the picture as
    // displayed.
    if (decoded->orientation >= 5 && decoded->orientation <= 8) std::swap(d.width, d.height);
    analysis.dimensions = d;
    analysis.bits_per_channel = layout_bits(decoded->layout);
  }
  if (format == "heic" || format == "avif") {
    // Assigned even when empty: for these formats an answer from the general decoders is not kept
    // as a fallback. The JPEG XL branch differs, replacing the values only when its own reader
    // succeeds.
    analysis.dimensions = heif_dimensions(header);
    analysis.bits_per_channel = heif_bits_per_channel(header);
  }
  if (format == "jxl") {
    if (const auto jxl = jxl_header(header)) {
      analysis.dimensions = jxl->dimensions;
      analysis.bits_per_channel = jxl->bits_per_sample;
    }
  }
  return analysis;
}

// On success, exactly one of a flat mark and a hash is set, unless only metadata was asked for,
// when neither is. Failures carry the reason for which the photo is to be skipped.
CandidateResult<PhotoAnalysis> perceptual_hash(const DuplicateCandidate& candidate,
                                               const DuplicateScanOptions& options, DuplicateScanLimits limits,
                                               const core::CancelFlag& cancel) {
  const DuplicatePhoto& photo = candidate.photo;
  const std::uint64_t budget = limits.max_decode_alloc_bytes;
  PhotoAnalysis analysis;
  std::span<const std::uint8_t> header;
  {
    platform::UniqueFd fd = QV_TRY(duplicates_open_candidate(candidate, cancel));
    const auto n = static_cast<std::size_t>(std::min({photo.size, budget, kHeaderBytes}));
    // The view outlives the descriptor closed at the end of this block because it points into the
    // thread's buffer, and it is used again below to detect animation.
    header = QV_TRY(read_prefix_into(fd.get(), header_buffer().first(n), cancel));
  }
  // Must come after the read and before the header is interpreted, so that bytes of a file changed
  // meanwhile are not used.
  QV_TRY(duplicates_inspect_candidate(candidate, cancel));
  analysis = header_analysis(header, photo.format, photo.path);
  if (options.metadata_only) return analysis;

  const std::uint64_t read_limit = std::min(limits.max_input_bytes, budget);
  core::PixelImage picture;
  // An animated WebP (its VP8X chunk's animation flag) is compared by its first frame.
  const bool animated_webp = photo.format == "webp" && core::webp_declares_animation(header);
  if (photo.format == "gif" || animated_webp) {
    std::vector<std::uint8_t> bytes;
    {
      platform::UniqueFd fd = QV_TRY(duplicates_open_candidate(candidate, cancel));
      // The whole file is needed here, and the limit is enforced on the bytes that arrive rather
      // than on the recorded size.
      bytes = QV_TRY(read_prefix(fd.get(), read_limit, true, cancel));
    }
    core::IntakeLimits gif_limits = limits;
    auto decoded = animated_webp ? core::decode_webp_first_frame(bytes, limits, photo.path)
                                 : core::decode_image_bytes(bytes, "gif", gif_limits, photo.path);
    if (!decoded) return std::unexpected(not_decoded(decoded.error().detail));
    picture = std::move(decoded->pixels);
  } else {
    // The preview decoder reads the descriptor itself, so the recorded size has to be tested
    // before the file is handed over.
    if (photo.size > read_limit) return std::unexpected(input_limit());
    platform::UniqueFd fd = QV_TRY(duplicates_open_candidate(candidate, cancel));
    // Releasing the descriptor passes its ownership to the decoder; it must not be used or closed
    // here afterwards.
    auto preview = core::decode_preview_desktop(fd.release(), photo.path, kLongestSide, limits, cancel);
    if (!preview) {
      // Tested first, because a decode that stopped on request also comes back as an error and
      // would otherwise be recorded as an undecodable photo.
      if (cancel_requested(cancel)) return std::unexpected(canceled());
      return std::unexpected(not_decoded(preview_failure_text(preview.error())));
    }
    // Rows are taken as tightly packed RGBA: 512 x 384 needs 786,432 bytes. A shorter buffer is
    // refused, since later steps index by the sides alone, and surplus bytes are trimmed off.
    const std::uint64_t needed = std::uint64_t{preview->width} * 4 * preview->height;
    if (needed > preview->rgba.size()) return std::unexpected(not_decoded("invalid preview layout"));
    picture.layout = core::PixelLayout::Rgba8;
    picture.width = preview->width;
    picture.height = preview->height;
    preview->rgba.resize(static_cast<std::size_t>(needed));
    picture.samples = std::move(preview->rgba);
  }
  QV_TRY(duplicates_inspect_candidate(candidate, cancel));
  if (!analysis.dimensions) analysis.dimensions = PhotoDimensions{picture.width, picture.height};

  const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
  // Budgets 16 bytes of working space per pixel on top of the picture itself: 512 x 512 RGBA needs
  // 4,194,304 + 1,048,576 = 5,242,880. Both steps saturate at the maximum, because a wrapped sum
  // could look small enough to pass the budget.
  std::uint64_t required = pixels >= (std::uint64_t{1} << 60) ? std::numeric_limits<std::uint64_t>::max() : pixels * 16;
  const std::uint64_t pixel_bytes = core::image_decoded_bytes(picture);
  required = required > std::numeric_limits<std::uint64_t>::max() - pixel_bytes ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : required + pixel_bytes;
  if (required > budget) return std::unexpected(not_decoded("perceptual transform exceeds allocation budget"));
  // First frames of GIF and animated WebP arrive at full size, so they are brought down here to
  // the bound that previews are asked to meet.
  if (std::max(picture.width, picture.height) > kLongestSide) {
    const core::FittedSize size = core::fit_within_side(picture.width, picture.height, kLongestSide);
    picture = resized(picture, size.width, size.height);
  }
  if (is_flat_image(picture)) {
    analysis.flat = true;
  } else {
    analysis.hash = image_perceptual_hash(picture);
    if (!analysis.hash) return std::unexpected(not_decoded("perceptual transform failed"));
  }
  // A last look after the computation: a file that changed during it is reported as a failure
  // instead of returning a hash.
  QV_TRY(duplicates_inspect_candidate(candidate, cancel));
  return analysis;
}

}  // namespace quorvanta::duplicates
