// The JPEG decoder's two other roads over arbitrary bytes, each against the
// plain decode of the same bytes in memory: the streamed decode that hands
// its rows out through a row feed as they become final, and the decode in
// bands of rows side by side (every band's decoder reading the data from the
// start). Where the plain decode gives a picture, both give the same pixels;
// none crashes, races, reads outside the bytes or allocates past the budget.
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include <jpeglib.h>

#include "core/imaging/jpeg_bands.h"
#include "core/imaging/jpeg_decompressor.h"
#include "core/imaging/row_feed.h"
#include "core/imaging/source_decoders.h"
#include "platform/files/unique_fd.h"

namespace {

using namespace quorvanta::core;

IntakeLimits small_limits() {
  IntakeLimits limits;
  limits.max_input_bytes = 1 << 24;
  limits.max_decode_alloc_bytes = 64 << 20;
  limits.max_image_side = 2048;
  return limits;
}

BufferedSource memory_source(std::span<const std::uint8_t> bytes) {
  quorvanta::platform::UniqueFd fd(::memfd_create("fuzz", MFD_CLOEXEC));
  if (!bytes.empty() && ::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    __builtin_trap();
  }
  ::lseek(fd.get(), 0, SEEK_SET);
  return new_buffered_source(kImageIoBufferCapacity, BoundedSource("/in/image.jpg", std::move(fd),
                                                                   MonotonicInstant::max(), new_cancel_flag(),
                                                                   bytes.size()));
}

// The streamed decode: the feed's pixels when the decoder started the feed,
// else the pixels it returned.
void check_streamed(std::span<const std::uint8_t> bytes, const DecodedImage& plain) {
  BufferedSource source = memory_source(bytes);
  RowFeed feed;
  auto streamed = open_image_decoder(source, "jpg", small_limits(), "/in/image.jpg", {}, &feed);
  feed.finish();
  if (!streamed) return;
  const PixelImage& pixels = feed.wait_started() ? feed.pixels() : streamed->pixels;
  if (feed.retired()) __builtin_trap();  // nobody read the rows
  if (pixels.width != plain.pixels.width || pixels.height != plain.pixels.height ||
      pixels.layout != plain.pixels.layout || pixels.bytes() != plain.pixels.bytes()) {
    __builtin_trap();
  }
}

struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t row_unit = 0;
  J_COLOR_SPACE colour_space = JCS_RGB;
  int components = 0;
};

// Reads the header into `frame`; false on a libjpeg error. Nothing with a
// destructor lives in this frame across the error jump.
bool read_frame(JpegDecompressor* dec, std::span<const std::uint8_t> bytes, Frame* frame, bool* multiple) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) return false;
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) return false;
  jpeg_calc_output_dimensions(cinfo);
  *multiple = jpeg_has_multiple_scans(cinfo) != FALSE;
  frame->width = cinfo->output_width;
  frame->height = cinfo->output_height;
  frame->row_unit = static_cast<std::uint32_t>(cinfo->max_v_samp_factor * cinfo->min_DCT_scaled_size);
  frame->colour_space = cinfo->out_color_space;
  frame->components = cinfo->output_components;
  return true;
}

// What the bands need to know of a single-scan image decoded without colour
// conversion; nothing for any other.
std::optional<Frame> single_scan_frame(std::span<const std::uint8_t> bytes) {
  JpegDecompressor dec;
  if (!dec.valid()) return std::nullopt;
  Frame frame;
  bool multiple = true;
  if (!read_frame(&dec, bytes, &frame, &multiple) || multiple || frame.row_unit == 0) return std::nullopt;
  return frame;
}

// The bands: two to four, cut on rows of blocks (the first input byte picks
// how many).
void check_bands(std::span<const std::uint8_t> bytes, const DecodedImage& plain, std::uint32_t bands) {
  const std::optional<Frame> frame = single_scan_frame(bytes);
  if (!frame || frame->width != plain.pixels.width || frame->height != plain.pixels.height) return;
  const std::uint32_t units = (frame->height + frame->row_unit - 1) / frame->row_unit;
  if (units < 2) return;
  bands = std::min(bands, units);
  std::vector<std::uint32_t> edges;
  for (std::uint32_t i = 0; i < bands; ++i) edges.push_back(units * i / bands * frame->row_unit);
  edges.push_back(frame->height);
  const std::size_t stride = std::size_t{frame->width} * static_cast<std::size_t>(frame->components);
  std::vector<std::uint8_t> pixels(stride * frame->height);
  JpegBandTarget target;
  target.pixels = pixels.data();
  target.stride = stride;
  target.width = frame->width;
  target.height = frame->height;
  target.colour_space = frame->colour_space;
  target.max_memory = small_limits().max_decode_alloc_bytes;
  const EncodedInput checks(bytes);
  if (decode_jpeg_bands(bytes, checks, edges, target)) return;
  if (pixels != plain.pixels.bytes()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t bands = 2 + data[0] % 3;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  auto plain = decode_image_bytes(bytes, "jpg", small_limits(), "/in/image.jpg");
  if (!plain) return 0;
  if (image_decoded_bytes(plain->pixels) > small_limits().max_decode_alloc_bytes) __builtin_trap();
  check_streamed(bytes, *plain);
  if (!plain->colour_converted) check_bands(bytes, *plain, bands);
  return 0;
}
