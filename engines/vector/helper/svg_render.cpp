/*
 * Turns a checked request into a file of raw RGBA pixels. The SVG is read into memory once and
 * used twice: the parsed Tree gives the size, the memory estimate and whether there is text, while
 * librsvg draws the same bytes through cairo. The output file is created only when the pixels are
 * complete. Errors from the worker travel as core::Error and end as "limits" or "decode", while
 * failed system calls on the input and output files end as "io".
 */
#include "engines/vector/helper/svg_render.h"

#include <cairo.h>
#include <fcntl.h>
#include <librsvg/rsvg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "engines/vector/helper/svg_fonts.h"
#include "engines/vector/svg/build.h"
#include "engines/vector/svg/driver.h"
#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/render_estimate.h"
#include "engines/vector/svg/renderer_agreement.h"
#include "engines/vector/svg/worker.h"
#include "platform/files/unique_fd.h"
#include "platform/files/write_all.h"

namespace quorvanta::vector::helper {

namespace {

using core::ErrorKind;
using core::dochelper::system_error_text;

Failure io_failure(int error_number) { return svg_helper_failure("io", system_error_text(error_number)); }

core::Error render_error(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return vector::svg::vector_error(kind, path, detail);
}

// These deleters give the C objects of librsvg, cairo and GLib an owner, so every early return
// releases what it holds. unique_ptr does not call a deleter on null, so none of them tests for
// it.
struct HandleFree {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

std::string gerror_text(GError* error) { return error != nullptr && error->message != nullptr ? error->message : ""; }

// librsvg's handle on the document's bytes, read from memory without a base
// file, so no reference can reach outside the document.
core::Result<std::unique_ptr<RsvgHandle, HandleFree>> open_librsvg(std::span<const std::uint8_t> svg_bytes,
                                                                   const std::filesystem::path& path) {
  GError* raw_error = nullptr;
  std::unique_ptr<RsvgHandle, HandleFree> handle(
      rsvg_handle_new_from_data(svg_bytes.data(), svg_bytes.size(), &raw_error));
  // Owned straight after the call, so the error is freed on both the failing and the succeeding
  // path.
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (!handle) {
    return std::unexpected(
        render_error(ErrorKind::DecodeFailed, path, std::string(vector::svg::kCannotParsePrefix) + gerror_text(error.get())));
  }
  return handle;
}

// librsvg draws the same bytes the model was built from, from memory and
// without a base file, so no reference can reach outside the document; its
// own size limits stay in force.
core::Result<void> draw_with_librsvg(std::span<const std::uint8_t> svg_bytes, const vector::svg::Tree& tree,
                                     std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                     const std::filesystem::path& path) {
  std::unique_ptr<RsvgHandle, HandleFree> handle = QV_TRY(open_librsvg(svg_bytes, path));
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  // The pixel buffer is packed at four bytes a pixel with no padding between rows, so cairo must
  // agree to that stride. It answers -1 for a width it cannot handle, which this test refuses as
  // well.
  if (stride != static_cast<int>(width) * 4) {
    return std::unexpected(render_error(ErrorKind::LimitsExceeded, path, kSvgPixelAllocText));
  }
  // The surface draws straight into the caller's pixels without copying them, so the buffer must
  // outlive it.
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create_for_data(
      pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height), stride));
  std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
  // cairo_create returns a context in an error state, not null, when the surface is bad, so this
  // one test covers both objects.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(render_error(ErrorKind::LimitsExceeded, path, kSvgPixelAllocText));
  }
  // Maps the tree's units to whole pixels, with a factor for each axis: a 100 x 50 tree drawn at
  // 200 x 100 pixels is scaled by 2 and 2. The viewport below stays in tree units, because the
  // scale already applies to it.
  cairo_scale(cr.get(), static_cast<double>(static_cast<float>(width) / tree.width),
              static_cast<double>(static_cast<float>(height) / tree.height));
  const RsvgRectangle viewport{0, 0, static_cast<double>(tree.width), static_cast<double>(tree.height)};
  GError* draw_raw = nullptr;
  const gboolean drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &draw_raw);
  std::unique_ptr<GError, GErrorFree> draw_error(draw_raw);
  // Completes any pending drawing, so that the caller can read the pixel bytes directly.
  cairo_surface_flush(surface.get());
  if (!drawn) return std::unexpected(render_error(ErrorKind::DecodeFailed, path, vector::svg::kSvgWorkerFailedText));
  return {};
}

// A document without a view box and an absolute size takes the size of the
// box around its drawing, as rsvg-convert gives it: librsvg's ink box over a
// unit viewport, its width and height (the drawing keeps its place).
core::Result<void> size_by_librsvg_ink(std::span<const std::uint8_t> svg_bytes, vector::svg::Tree& tree,
                                       const std::filesystem::path& path) {
  std::unique_ptr<RsvgHandle, HandleFree> handle = QV_TRY(open_librsvg(svg_bytes, path));
  const RsvgRectangle unit{0, 0, 1, 1};
  RsvgRectangle ink{};
  RsvgRectangle logical{};
  GError* geometry_raw = nullptr;
  const gboolean found = rsvg_handle_get_geometry_for_layer(handle.get(), nullptr, &unit, &ink, &logical, &geometry_raw);
  std::unique_ptr<GError, GErrorFree> geometry_error(geometry_raw);
  // Written as !(x > 0) so that NaN is refused together with zero and negative sizes; x <= 0 would
  // let it through. A document that draws nothing has an empty ink box and ends here too.
  if (!found || !(ink.width > 0) || !(ink.height > 0) || ink.width > 1e9 || ink.height > 1e9) {
    return std::unexpected(render_error(ErrorKind::DecodeFailed, path,
                                        std::string(vector::svg::kCannotParsePrefix) + "the SVG has no valid size"));
  }
  tree.width = static_cast<float>(ink.width);
  tree.height = static_cast<float>(ink.height);
  return {};
}

}  // namespace

// Reads the whole input file, at most request.input_bytes long. The size is tested twice, by fstat
// before reading and by count afterwards, because the file can grow in between.
std::expected<std::vector<std::uint8_t>, Failure> svg_helper_read_input(const SvgHelperRequest& request) {
  // Not waiting for a writer: a FIFO is refused as not regular at once.
  platform::UniqueFd fd(::open(request.input_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::unexpected(io_failure(errno));
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_failure(errno));
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > request.input_bytes) {
    return std::unexpected(svg_helper_failure("limits", kSvgInputNotRegularText));
  }
  // The spare byte lets the read that meets the end of the file run without growing the buffer: a
  // 1000-byte file fills 1000 of 1001 bytes and the next read returns 0. It also keeps the buffer
  // from being empty, so doubling always makes progress.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t held = 0;
  // One byte past the limit is enough to prove the file too long, so reading stops there.
  const std::size_t most = static_cast<std::size_t>(request.input_bytes) + 1;
  while (held < most) {
    // Reached only when the file holds more than fstat reported.
    if (held == bytes.size()) bytes.resize(std::min(most, bytes.size() * 2));
    const ssize_t got = ::read(fd.get(), bytes.data() + held, bytes.size() - held);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_failure(errno));
    }
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  if (held > request.input_bytes) return std::unexpected(svg_helper_failure("limits", kSvgInputTooLongText));
  bytes.resize(held);
  return bytes;
}

// Rewrites cairo's premultiplied ARGB32 pixels in place as straight RGBA bytes. It must run
// exactly once, after the last drawing, since cairo could no longer read the result as its own
// format.
void demultiply_argb_to_rgba(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    std::uint32_t word = 0;
    // cairo keeps a pixel as a 32-bit word in the machine's byte order, so shifting the word finds
    // the channels on either endianness. memcpy makes no demand on the alignment of the buffer.
    std::memcpy(&word, pixels.data() + i, 4);
    const std::uint32_t a = word >> 24;
    std::uint32_t channel[3] = {(word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF};
    // Alpha 0 would divide by zero, and at 255 the colours are already straight.
    if (a != 0 && a != 255) {
      // Adding a / 2 rounds to the nearest value: channel 64 at alpha 128 gives (16320 + 64) / 128
      // = 128. The cap holds a channel larger than its alpha, which would come out above 255.
      for (std::uint32_t& c : channel) c = std::min<std::uint32_t>(255, (255 * c + a / 2) / a);
    }
    pixels[i] = static_cast<std::uint8_t>(channel[0]);
    pixels[i + 1] = static_cast<std::uint8_t>(channel[1]);
    pixels[i + 2] = static_cast<std::uint8_t>(channel[2]);
    pixels[i + 3] = static_cast<std::uint8_t>(a);
  }
}

core::Result<std::vector<std::uint8_t>> render_svg_pixels(const vector::svg::Tree& tree,
                                                          std::span<const std::uint8_t> svg_bytes, std::uint32_t width,
                                                          std::uint32_t height, bool white, std::uint64_t max_alloc,
                                                          const std::filesystem::path& input_path) {
  // Comes before the buffer is allocated, so a render refused by the estimate costs no pixel
  // memory.
  QV_TRY(vector::svg::estimate_svg_render_memory(tree, width, height, max_alloc, input_path));
  if (width == 0 || height == 0 || width > kSvgMaxPixelRowWidth) {
    return std::unexpected(render_error(ErrorKind::LimitsExceeded, input_path, kSvgPixelAllocText));
  }
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  // All bytes 0xFF is opaque white and all bytes 0 is fully transparent in premultiplied ARGB, so
  // the fill is the background that librsvg paints over.
  std::vector<std::uint8_t> pixels(size, white ? 0xFF : 0x00);
  QV_TRY(draw_with_librsvg(svg_bytes, tree, pixels, width, height, input_path));
  demultiply_argb_to_rgba(pixels);
  if (pixels.size() < size) return std::unexpected(render_error(ErrorKind::DecodeFailed, input_path, kSvgPixelLayoutText));
  return pixels;
}

core::Result<SvgRenderResult> svg_worker_render(std::span<const std::uint8_t> svg_bytes,
                                                const SvgHelperRequest& request,
                                                std::span<const std::uint8_t> font_bytes) {
  const std::filesystem::path path(request.input_path);
  // Set before the tree is opened; the matching question at the end of this function is asked on
  // the same thread.
  vector::svg::give_thread_builtin_font(font_bytes);
  SvgRenderResult result;
  {
    vector::svg::Tree tree =
        QV_TRY(vector::svg::open_svg_for_renderer(svg_bytes, path, request.max_alloc, vector::svg::SvgJobCheck{}));
    // Must precede svg_render_size, which works from the width and height that this call replaces.
    if (tree.sized_by_content) QV_TRY(size_by_librsvg_ink(svg_bytes, tree, path));
    const vector::svg::RenderSize size = QV_TRY(vector::svg::svg_render_size(
        tree.width, tree.height, request.scale, request.max_dimension, request.max_alloc, path));
    // The limit itself is allowed: with max_pixels at 64,000,000, 8000 x 8000 passes and 8001 x
    // 8000 is refused.
    if (static_cast<std::uint64_t>(size.width) * size.height > request.max_pixels) {
      return std::unexpected(render_error(ErrorKind::LimitsExceeded, path, kSvgPixelLimitText));
    }
    // Done before drawing, when the font is needed, and only for documents with text. The result
    // is ignored because false is also the normal answer when fontconfig already has fonts.
    if (vector::svg::tree_contains_text(tree)) offer_builtin_font_to_fontconfig(font_bytes);
    result.pixels = QV_TRY(render_svg_pixels(tree, svg_bytes, size.width, size.height, request.white,
                                             request.max_alloc, path));
    result.width = size.width;
    result.height = size.height;
  }
  result.built_in_font_used = vector::svg::thread_uses_builtin_font();
  return result;
}

// LimitsExceeded is the one kind with a code of its own; every other kind is reported as "decode".
Failure svg_render_failure(const core::Error& error) {
  return svg_helper_failure(error.kind == ErrorKind::LimitsExceeded ? "limits" : "decode", error.detail);
}

SvgHelperResponse svg_helper_render_request(const SvgHelperRequest& request,
                                            std::span<const std::uint8_t> font_bytes) {
  try {
    // The frame has already checked a request it read, but this covers direct callers and an
    // output path that has been taken since.
    if (auto refused = svg_helper_check_request(request)) return svg_failure_response(std::move(*refused));
    auto bytes = svg_helper_read_input(request);
    if (!bytes) return svg_failure_response(std::move(bytes).error());
    // The lambda refers to locals and parameters of this function, so it must not be run after the
    // function returns.
    auto rendered = vector::svg::run_svg_worker(
        [&]() -> core::Result<SvgRenderResult> { return svg_worker_render(*bytes, request, font_bytes); },
        std::filesystem::path(request.input_path));
    if (!rendered) return svg_failure_response(svg_render_failure(rendered.error()));
    // O_EXCL makes the open fail if anything, even a symbolic link, has appeared at the path since
    // the check, so no existing file is overwritten. Opening only now means that a failed render
    // leaves no output file.
    platform::UniqueFd out(
        ::open(request.output_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!out) return svg_failure_response(io_failure(errno));
    const std::string_view data(reinterpret_cast<const char*>(rendered->pixels.data()), rendered->pixels.size());
    if (auto written = platform::write_all(out.get(), data); !written) {
      return svg_failure_response(io_failure(written.error().raw_os_error()));
    }
    // close can be the first call to report that data was not stored, so its result counts.
    // release keeps UniqueFd from closing the descriptor again, and EINTR is passed over because
    // Linux has already freed the descriptor by then.
    if (::close(out.release()) != 0 && errno != EINTR) return svg_failure_response(io_failure(errno));
    SvgHelperResponse response;
    response.width = rendered->width;
    response.height = rendered->height;
    if (rendered->built_in_font_used) response.warnings.emplace_back(kSvgBuiltinFontWarning);
    return response;
  } catch (...) {
    // A throw from any step above, such as a failed allocation under the address-space cap, still
    // gives the caller a response.
    return svg_failure_response(svg_helper_failure("decode", vector::svg::kSvgWorkerFailedText));
  }
}

}  // namespace quorvanta::vector::helper
