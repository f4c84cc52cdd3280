/*
 * Turns RGBA pixels into a complete PDF in memory, writes it to the staged file and leaves a check
 * on that file for later. write_pixels_pdf drives this: build_pixels_pdf compresses the rows and
 * lays out five numbered objects, write_vector_output stores the bytes, and the validator is
 * attached last. The same width and height go into the page's MediaBox and into the validator,
 * which parses the file again with the core PDF loader and compares the two. References between
 * objects are fixed text, so the order in which objects are appended matters.
 */
#include "engines/vector/lib/pixels_pdf.h"

#include <zlib.h>

#include <string>

#include <fmt/format.h>

#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_boxes.h"
#include "engines/vector/lib/vector_files.h"

namespace quorvanta::engines::vector {

namespace {

using core::ErrorKind;

core::Error pdf_failure(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return vector_engine_error(kind, path, detail);
}

// Releases only what zlib allocated inside the stream. The z_stream itself is a local variable, so
// the default deleter, which would delete it, cannot be used.
struct DeflateEnd {
  void operator()(z_stream* stream) const { deflateEnd(stream); }
};

class PixelsPdfValidator final : public core::FileValidator {
 public:
  PixelsPdfValidator(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress&) const override {
    const std::vector<std::uint8_t> bytes = QV_TRY(reread_staged_vector_output(fd, path, limits.max_input_bytes));
    core::PdfBudget budget;
    budget.input_byte_limit = limits.max_input_bytes;
    budget.archive_input_byte_limit = limits.max_archive_input_bytes;
    budget.stream_input_byte_limit = limits.max_stream_input_bytes;
    budget.allocation_limit = limits.max_decode_alloc_bytes;
    budget.max_image_side = limits.max_image_side;
    budget.output_byte_limit = limits.max_input_bytes;
    budget.entry_limit = 10'000;
    budget.depth_limit = 128;
    budget.timeout = std::chrono::seconds(300);
    budget.time_left = budget.timeout;
    budget.started = std::chrono::steady_clock::now();
    // Whatever kind of error the loader reports, the caller sees ValidationFailed with the
    // loader's own text.
    const auto invalid = [&](std::string_view detail) {
      return std::unexpected(pdf_failure(ErrorKind::ValidationFailed, path, detail));
    };
    auto document = core::load_pdf_document(bytes, budget, path);
    if (!document) return invalid(document.error().detail);
    auto pages = core::validate_pdf_objects(*document, budget, path);
    if (!pages) return invalid(pages.error().detail);
    // Covers zero pages as well as several, so front() below has an element to return.
    if (pages->size() != 1) return invalid("PDF must have exactly one page");
    auto page = core::pdf_get_dictionary(*document, pages->front());
    if (!page) return invalid(page.error().description);
    auto box = (*page)->get("MediaBox");
    if (!box) return invalid(box.error().description);
    auto entries = (*box)->as_array();
    if (!entries) return invalid(entries.error().description);
    // Both sides are compared as float, so a size that float cannot hold exactly still matches:
    // 16777217 becomes 16777216 on both.
    const float wanted[] = {0, 0, static_cast<float>(width_), static_cast<float>(height_)};
    bool same = (*entries)->size() == 4;
    for (std::size_t i = 0; same && i < 4; ++i) {
      auto number = core::pdf_number_value((**entries)[i], path);
      same = number && static_cast<float>(*number) == wanted[i];
    }
    if (!same) return invalid("PDF page size differs from the rendered SVG size");
    return {};
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace

core::Result<std::vector<std::uint8_t>> build_pixels_pdf(const RgbaPixels& pixels, const std::filesystem::path& path,
                                                         const core::JobContext& context) {
  const std::uint32_t w = pixels.width;
  const std::uint32_t h = pixels.height;
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(pdf_failure(ErrorKind::EncodeFailed, path, "cannot start the image compressor"));
  }
  // Created only after a successful init; from here on, early error returns also end the stream.
  std::unique_ptr<z_stream, DeflateEnd> guard(&stream);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  std::string image;
  std::uint8_t chunk[65536];
  // Compresses one piece of input and drains the output. A completely filled chunk (avail_out 0)
  // means more may be pending, so the loop runs again; 20000 bytes produced leaves avail_out at
  // 45536 and ends it. Only Z_STREAM_ERROR is a failure: after an exactly full chunk the extra
  // call may return Z_BUF_ERROR, which is harmless here.
  const auto feed = [&](std::uint8_t* data, std::size_t size, int flush) -> core::Result<void> {
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(size);
    do {
      stream.next_out = chunk;
      stream.avail_out = sizeof chunk;
      const int status = deflate(&stream, flush);
      if (status == Z_STREAM_ERROR) {
        return std::unexpected(pdf_failure(ErrorKind::EncodeFailed, path, "image compression failed"));
      }
      image.append(reinterpret_cast<const char*>(chunk), sizeof chunk - stream.avail_out);
    } while (stream.avail_out == 0);
    return {};
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    QV_TRY(core::check_job_deadline(context));
    // Widened before multiplying: row 30000 of a 40000-pixel-wide image starts at byte
    // 4,800,000,000, beyond 32 bits.
    const std::uint8_t* rgba = pixels.bytes.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      row[x * 3] = rgba[x * 4];
      row[x * 3 + 1] = rgba[x * 4 + 1];
      row[x * 3 + 2] = rgba[x * 4 + 2];
    }
    QV_TRY(feed(row.data(), row.size(), Z_NO_FLUSH));
  }
  // Rows fed with Z_NO_FLUSH may still sit inside zlib; this call writes them out and adds the
  // stream's end and checksum.
  QV_TRY(feed(nullptr, 0, Z_FINISH));

  std::string pdf;
  pdf.reserve(8192 + image.size());
  pdf += "%PDF-1.7\n%\x80\x80\x80\x80\n\n";
  std::vector<std::size_t> offsets;
  // Appends the next object. Its offset is recorded before its header is written, and its number
  // is the count after that push, so the first call makes object 1. The calls below must stay in
  // the order catalog, pages, page, content, image to match the "2 0 R" to "5 0 R" references.
  const auto object = [&](std::string_view body) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n", offsets.size());
    pdf += body;
    pdf += "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents 4 0 R "
                     "/Resources << /XObject << /Im0 5 0 R >> >> >>",
                     w, h));
  // PDF draws an image into a unit square, so the matrix stretches it to the page: 200 x 100
  // pixels give "200 0 0 100 0 0 cm".
  const std::string content = fmt::format("q\n{} 0 0 {} 0 0 cm\n/Im0 Do\nQ", w, h);
  object(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  object(fmt::format("<< /Length {} /Type /XObject /Subtype /Image /Width {} /Height {} /BitsPerComponent 8 "
                     "/Filter /FlateDecode /ColorSpace /DeviceRGB >>\nstream\n",
                     image.size(), w, h) +
         image + "\nendstream");
  const std::size_t xref = pdf.size();
  // Six entries: the free entry 0 and the five objects. Each must be exactly 20 bytes, which is
  // why a space precedes the newline; the first object, at offset 16, gives "0000000016 00000 n ".
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
  return std::vector<std::uint8_t>(pdf.begin(), pdf.end());
}

core::Result<void> write_pixels_pdf(RgbaPixels pixels, core::StagedFile& staged, const core::JobContext& context) {
  // Copied now because the pixels are released before the validator is built.
  const std::uint32_t width = pixels.width;
  const std::uint32_t height = pixels.height;
  const std::vector<std::uint8_t> bytes = QV_TRY(build_pixels_pdf(pixels, staged.file.path(), context));
  pixels = RgbaPixels{};  // the RGBA copy is not needed while writing
  QV_TRY(write_vector_output(staged.file.fd(), staged.file.path(), bytes, context));
  staged.validator = core::CustomValidator{pixels_pdf_validator(width, height)};
  return {};
}

std::shared_ptr<const core::FileValidator> pixels_pdf_validator(std::uint32_t width, std::uint32_t height) {
  return std::make_shared<const PixelsPdfValidator>(width, height);
}

}  // namespace quorvanta::engines::vector
