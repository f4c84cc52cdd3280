/*
 * Checks a traced SVG against its requested size, or paints one into straight-alpha RGBA bytes;
 * both jobs run on the SVG worker and begin with open_svg_safely. The check goes over the same
 * bytes twice: the parsed tree gives the effective size, and a second XML pass keeps the root
 * attributes as written and looks for a path element. Painting draws the tree strip by strip onto
 * a reused canvas, then converts and appends each row, so rows have to come out from top to
 * bottom. A failed job check or a stop request ends the work with an error instead of partial
 * pixels.
 */
#include "engines/vector/svg/traced.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/error/utf8.h"
#include "core/xml/xml_reader.h"
#include "engines/vector/svg/driver.h"
#include "engines/vector/svg/paint.h"
#include "engines/vector/svg/worker.h"
#include "platform/memory/large_buffer.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;

// A request without a check callback counts as passing.
core::Result<void> run_check(const SvgJobCheck& check) {
  if (check) return check();
  return {};
}

// Digits only, one optional leading "+", within 32 bits.
std::optional<std::uint32_t> parse_plain_u32(std::string_view text) {
  // Just one sign is dropped, so "+64" gives 64, while "++64", "64px" and "64.0" are refused at
  // their first non-digit.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint32_t digit = static_cast<std::uint32_t>(c - '0');
    // Tested before multiplying, so value cannot wrap: after 429496729 a digit 5 still fits
    // (4294967295), a digit 6 is refused.
    if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The root element's size attributes and whether a path lies below it.
class TracedShape : public core::xml::XmlHandler {
 public:
  // An unset optional means the root lacks the attribute, which validate_on_worker treats as a
  // mismatch.
  std::optional<std::string> width, height, view_box;
  bool has_path = false;

  // Depth 1 is the root element. Attributes in a namespace are skipped, so a prefixed width cannot
  // stand in for the plain one; a path counts at whatever depth below the root it appears.
  core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
    if (element.depth == 1) {
      for (const auto& a : element.attributes) {
        if (!a.name.namespace_uri.empty()) continue;
        if (a.name.local_name == "width") width = std::string(a.value);
        else if (a.name.local_name == "height") height = std::string(a.value);
        else if (a.name.local_name == "viewBox") view_box = std::string(a.value);
      }
    } else if (element.name.local_name == "path") {
      has_path = true;
    }
    return {};
  }
};

core::Result<void> validate_on_worker(const TracedSvgRequest& request) {
  const std::filesystem::path& path = request.source;
  const Tree tree = QV_TRY(open_svg_safely(request.bytes, path, request.byte_budget, request.fonts_up_front,
                                           request.job_check));
  QV_TRY(run_check(request.job_check));
  const std::string_view text(reinterpret_cast<const char*>(request.bytes.data()), request.bytes.size());
  // The raw bytes are checked as UTF-8 before the XML pass, so an encoding fault is reported with
  // its own text.
  if (const auto fault = core::find_utf8_fault(text)) {
    return std::unexpected(vector_error(ErrorKind::ValidationFailed, path, core::utf8_fault_text(*fault)));
  }
  core::xml::XmlReaderOptions options;
  options.doctype = core::xml::XmlDoctype::Refuse;
  // The reader's own counting limits are lifted because open_svg_safely has already accepted these
  // bytes under the request's budget; a doctype is still refused.
  options.limits.nodes = std::numeric_limits<std::uint64_t>::max();
  options.limits.attributes = std::numeric_limits<std::uint64_t>::max();
  options.limits.input_bytes = std::numeric_limits<std::uint64_t>::max();
  options.limits.content_bytes = std::numeric_limits<std::uint64_t>::max();
  TracedShape shape;
  if (const auto read = core::xml::read_xml(text, options, shape); !read) {
    return std::unexpected(vector_error(ErrorKind::ValidationFailed, path, core::xml::xml_failure_text(read.error())));
  }
  // The view box is compared as text: for 640 by 480 only "0 0 640 480" matches, not "0,0,640,480"
  // or "0 0 640.0 480".
  const std::string expected_box = "0 0 " + std::to_string(request.width) + " " + std::to_string(request.height);
  const auto width = shape.width ? parse_plain_u32(*shape.width) : std::nullopt;
  const auto height = shape.height ? parse_plain_u32(*shape.height) : std::nullopt;
  if (!width || *width != request.width || !height || *height != request.height || !shape.view_box ||
      *shape.view_box != expected_box || !shape.has_path) {
    return std::unexpected(vector_error(ErrorKind::ValidationFailed, path, kTracedSvgShapeText));
  }
  // The written attributes are right at this point; this compares them with the size the parser
  // arrived at, in float precision, where whole numbers above 16777216 may be rounded.
  if (tree.width != static_cast<float>(*width) || tree.height != static_cast<float>(*height)) {
    return std::unexpected(vector_error(ErrorKind::ValidationFailed, path, kTracedSvgSizeText));
  }
  return {};
}

bool stopped(const PreviewRenderRequest& request) {
  return request.stop_requested && request.stop_requested();
}

core::Error cancelled(const std::filesystem::path& path) {
  return vector_error(ErrorKind::Cancelled, path, kPreviewCancelledText);
}

core::Error allocation_failed(const std::filesystem::path& path) {
  return vector_error(ErrorKind::LimitsExceeded, path, kPreviewAllocationText);
}

// Takes over storage for its capacity and returns the finished canvas, or an error and no pixels.
core::Result<core::canvas::RgbaPixels> render_on_worker(const PreviewRenderRequest& request,
                                                        std::vector<std::uint8_t> storage) {
  const std::filesystem::path& path = request.source;
  const Tree tree = QV_TRY(open_svg_safely(request.bytes, path, request.byte_budget, request.fonts_up_front,
                                           request.job_check));
  QV_TRY(run_check(request.job_check));
  if (stopped(request)) return std::unexpected(cancelled(path));
  const std::uint32_t width = request.canvas_width;
  const std::uint32_t height = request.canvas_height;
  // Later code divides by the row size, so zero sizes have to leave here; they share the error of
  // a failed allocation.
  if (width == 0 || height == 0 || width > 536'870'911) return std::unexpected(allocation_failed(path));

  core::canvas::RgbaPixels out;
  // An earlier render's buffer, when given: its bytes go, its pages serve.
  out.bytes = std::move(storage);
  out.bytes.clear();
  out.width = width;
  out.height = height;
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::vector<std::uint8_t> row;
  try {
    // Every row is appended once below, so the buffer is never cleared first.
    out.bytes.reserve(row_bytes * height);
    row.resize(row_bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(allocation_failed(path));
  }
  // A fresh buffer is first written page by page: huge pages spare most faults.
  platform::advise_huge_pages(out.bytes.data(), row_bytes * height);
  // The columns inside the target, [first_column, end_column); everything
  // outside the target is transparent.
  const auto inside_column = [&request](std::uint32_t x) {
    // A column belongs to the target when its centre does, with the right edge excluded: target_x
    // 10.5 and width 2 take columns 10 and 11 (centres 10.5 and 11.5), but not 12.
    const double cx = x + 0.5;
    return cx >= request.target_x && cx < double{request.target_x} + request.target_width;
  };
  // The inside columns are contiguous, so two scans find them. If none is inside, both ends equal
  // width and the copy loops below do nothing.
  std::uint32_t first_column = 0;
  while (first_column < width && !inside_column(first_column)) ++first_column;
  std::uint32_t end_column = first_column;
  while (end_column < width && inside_column(end_column)) ++end_column;

  // The tree is stretched to the target on each axis separately: a tree 1024 wide in a 512 wide
  // target gives sx 0.5, whatever sy is.
  const double sx = request.target_width / tree.width;
  const double sy = request.target_height / tree.height;
  // One strip canvas serves every full strip, cleared between them; only a
  // shorter last strip gets a canvas of its own.
  std::optional<core::canvas::Canvas> strip;
  // k numbers the strips and top is the first canvas row of each; a height of 300 gives strips of
  // 128, 128 and 44 rows.
  for (std::uint32_t k = 0, top = 0; top < height; ++k, top += kPreviewStripRows) {
    if (request.on_strip) request.on_strip(1);
    if (stopped(request)) return std::unexpected(cancelled(path));
    const std::uint32_t rows = std::min(kPreviewStripRows, height - top);
    const std::size_t strip_bytes = row_bytes * rows;
    if (strip_bytes / row_bytes == 0) {
      return std::unexpected(vector_error(ErrorKind::DecodeFailed, path, kPreviewStripText));
    }
    if (strip && strip->height() == rows) {
      // The previous strip's pixels must go, or they would show through wherever this strip paints
      // nothing. The fill bypasses the canvas's drawing calls, so pixels_changed has to follow it.
      const auto used = strip->argb32_pixels();
      std::fill(used.begin(), used.end(), 0u);
      strip->pixels_changed();
    } else {
      auto canvas = core::canvas::Canvas::create(width, rows, kVectorOperation, path);
      if (!canvas) return std::unexpected(allocation_failed(path));
      strip.reset();
      strip.emplace(std::move(*canvas));
    }
    // Moves the drawing up by the rows already done, so row r of strip k shows canvas row 128 * k
    // + r. With target_y 10, strip 2 is offset by 10 - 256 = -246.
    const core::canvas::Matrix transform{sx, 0, 0, sy, request.target_x,
                                         static_cast<double>(request.target_y) - double{kPreviewStripRows} * k};
    QV_TRY(paint_tree_onto(*strip, tree, transform, PaintScope::TracedOnly, path));
    // Premultiplied native ARGB32 into straight RGBA bytes, transparent
    // outside the target.
    const auto pixels = strip->argb32_pixels();
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t y = top + r;
      const double cy = y + 0.5;
      // The row buffer is shared by all rows; clearing it leaves rows and columns outside the
      // target transparent.
      std::fill(row.begin(), row.end(), 0);
      if (cy >= request.target_y && cy < double{request.target_y} + request.target_height) {
        const std::uint32_t* src = pixels.data() + std::size_t{width} * r;
        for (std::uint32_t x = first_column; x < end_column; ++x) {
          const std::uint32_t p = src[x];
          // Swaps red and blue and keeps green and alpha: 0x80402010 becomes 0x80102040, which a
          // little-endian machine stores as the bytes 40 20 10 80, in R, G, B, A order.
          std::uint32_t rgba = ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16) | (p & 0xFF000000u);
          if constexpr (std::endian::native == std::endian::big) rgba = std::byteswap(rgba);
          std::memcpy(row.data() + std::size_t{x} * 4, &rgba, 4);
        }
        for (std::uint32_t x = first_column; x < end_column; ++x) {
          const std::uint32_t a = src[x] >> 24;
          // Alpha 0 would divide by zero below, and at 255 the premultiplied and straight values
          // are equal.
          if (a == 0 || a == 255) continue;
          std::uint8_t* px = row.data() + std::size_t{x} * 4;
          for (int c = 0; c < 3; ++c) {
            // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. The cap covers a channel larger than its alpha, whose quotient
            // would not fit a byte.
            px[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (px[c] * 255u + a / 2) / a));
          }
        }
      }
      out.bytes.insert(out.bytes.end(), row.begin(), row.end());
    }
  }
  // Catches a stop that came in during the last strip, so it is not answered with a finished
  // picture.
  if (stopped(request)) return std::unexpected(cancelled(path));
  return out;
}

}  // namespace

// The request is captured by reference, so it has to outlive the work on the worker.
core::Result<void> validate_traced_svg(const TracedSvgRequest& request) {
  return run_svg_worker([&] { return validate_on_worker(request); }, request.source);
}

core::Result<core::canvas::RgbaPixels> render_svg_preview_pixels(const PreviewRenderRequest& request,
                                                                 std::vector<std::uint8_t> storage) {
  // The storage is moved when the lambda runs, so the lambda is good for one run; a second would
  // find the buffer emptied.
  return run_svg_worker([&] { return render_on_worker(request, std::move(storage)); }, request.source);
}

}  // namespace quorvanta::vector::svg
