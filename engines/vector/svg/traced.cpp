#include "engines/vector/svg/traced.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "core/error/utf8.h"
#include "core/xml/xml_reader.h"
#include "engines/vector/svg/driver.h"
#include "engines/vector/svg/paint.h"
#include "engines/vector/svg/worker.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;

core::Result<void> run_check(const SvgJobCheck& check) {
  if (check) return check();
  return {};
}

// Digits only, one optional leading "+", within 32 bits.
std::optional<std::uint32_t> parse_plain_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint32_t digit = static_cast<std::uint32_t>(c - '0');
    if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The root element's size attributes and whether a path lies below it.
class TracedShape : public core::xml::XmlHandler {
 public:
  std::optional<std::string> width, height, view_box;
  bool has_path = false;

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
  if (const auto fault = core::find_utf8_fault(text)) {
    return std::unexpected(vector_error(ErrorKind::ValidationFailed, path, core::utf8_fault_text(*fault)));
  }
  core::xml::XmlReaderOptions options;
  options.doctype = core::xml::XmlDoctype::Refuse;
  options.limits.nodes = std::numeric_limits<std::uint64_t>::max();
  options.limits.attributes = std::numeric_limits<std::uint64_t>::max();
  options.limits.input_bytes = std::numeric_limits<std::uint64_t>::max();
  options.limits.content_bytes = std::numeric_limits<std::uint64_t>::max();
  TracedShape shape;
  if (const auto read = core::xml::read_xml(text, options, shape); !read) {
    return std::unexpected(vector_error(ErrorKind::ValidationFailed, path, core::xml::xml_failure_text(read.error())));
  }
  const std::string expected_box = "0 0 " + std::to_string(request.width) + " " + std::to_string(request.height);
  const auto width = shape.width ? parse_plain_u32(*shape.width) : std::nullopt;
  const auto height = shape.height ? parse_plain_u32(*shape.height) : std::nullopt;
  if (!width || *width != request.width || !height || *height != request.height || !shape.view_box ||
      *shape.view_box != expected_box || !shape.has_path) {
    return std::unexpected(vector_error(ErrorKind::ValidationFailed, path, kTracedSvgShapeText));
  }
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

core::Result<core::canvas::RgbaPixels> render_on_worker(const PreviewRenderRequest& request) {
  const std::filesystem::path& path = request.source;
  const Tree tree = QV_TRY(open_svg_safely(request.bytes, path, request.byte_budget, request.fonts_up_front,
                                           request.job_check));
  QV_TRY(run_check(request.job_check));
  if (stopped(request)) return std::unexpected(cancelled(path));
  const std::uint32_t width = request.canvas_width;
  const std::uint32_t height = request.canvas_height;
  if (width == 0 || height == 0 || width > 536'870'911) return std::unexpected(allocation_failed(path));

  core::canvas::RgbaPixels out;
  out.width = width;
  out.height = height;
  const std::size_t row_bytes = std::size_t{width} * 4;
  try {
    out.bytes.assign(row_bytes * height, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(allocation_failed(path));
  }

  const double sx = request.target_width / tree.width;
  const double sy = request.target_height / tree.height;
  for (std::uint32_t k = 0, top = 0; top < height; ++k, top += kPreviewStripRows) {
    if (request.on_strip) request.on_strip(1);
    if (stopped(request)) return std::unexpected(cancelled(path));
    const std::uint32_t rows = std::min(kPreviewStripRows, height - top);
    const std::size_t strip_bytes = row_bytes * rows;
    if (strip_bytes / row_bytes == 0) {
      return std::unexpected(vector_error(ErrorKind::DecodeFailed, path, kPreviewStripText));
    }
    auto canvas = core::canvas::Canvas::create(width, rows, kVectorOperation, path);
    if (!canvas) return std::unexpected(allocation_failed(path));
    const core::canvas::Matrix transform{sx, 0, 0, sy, request.target_x,
                                         static_cast<double>(request.target_y) - double{kPreviewStripRows} * k};
    QV_TRY(paint_tree_onto(*canvas, tree, transform, PaintScope::TracedOnly, path));
    // Premultiplied native ARGB32 into premultiplied RGBA bytes.
    const auto pixels = canvas->argb32_pixels();
    std::uint8_t* dst = out.bytes.data() + row_bytes * top;
    for (const std::uint32_t p : pixels) {
      dst[0] = static_cast<std::uint8_t>(p >> 16);
      dst[1] = static_cast<std::uint8_t>(p >> 8);
      dst[2] = static_cast<std::uint8_t>(p);
      dst[3] = static_cast<std::uint8_t>(p >> 24);
      dst += 4;
    }
  }
  if (stopped(request)) return std::unexpected(cancelled(path));

  for (std::uint32_t y = 0; y < height; ++y) {
    if (stopped(request)) return std::unexpected(cancelled(path));
    std::uint8_t* row = out.bytes.data() + row_bytes * y;
    const double cy = y + 0.5;
    if (cy < request.target_y || cy >= double{request.target_y} + request.target_height) {
      std::fill(row, row + row_bytes, 0);
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = row + std::size_t{x} * 4;
      const double cx = x + 0.5;
      if (cx < request.target_x || cx >= double{request.target_x} + request.target_width) {
        px[0] = px[1] = px[2] = px[3] = 0;
        continue;
      }
      const std::uint32_t a = px[3];
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) {
        px[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (px[c] * 255u + a / 2) / a));
      }
    }
  }
  return out;
}

}  // namespace

core::Result<void> validate_traced_svg(const TracedSvgRequest& request) {
  return run_svg_worker([&] { return validate_on_worker(request); }, request.source);
}

core::Result<core::canvas::RgbaPixels> render_svg_preview_pixels(const PreviewRenderRequest& request) {
  return run_svg_worker([&] { return render_on_worker(request); }, request.source);
}

}  // namespace quorvanta::vector::svg
