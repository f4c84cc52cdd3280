/*
 * Builds a PDF from images, one page per image or per directory of a TIFF, and writes it straight
 * into the staged file. images_to_pdf takes the inputs in the order asked, recognises each by its
 * bytes, and prepare_page either keeps a JPEG's own data or decodes to samples. Decoded samples
 * are compressed by DeflateWorkers while the next page is prepared, and one pending page at a time
 * is finished and written, so pages and failures keep their order. Object numbers follow from the
 * page index, with the page tree written last. The finished file is loaded again to take the page
 * sizes for the deferred check, and failures are turned into refusals on the way out.
 */
#include "engines/pdf/pdf_from_images.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include <fmt/format.h>
#include <zlib.h>

#include "core/error/refusal.h"
#include "core/format/signature_sniffer.h"
#include "core/imaging/bounded_io.h"
#include "core/imaging/encode_bands.h"
#include "core/imaging/jpeg_metadata.h"
#include "core/imaging/jxl_decode.h"
#include "core/imaging/source_decoders.h"
#include "core/output/staging.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_file_writer.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/texts/pdf_refusal_text.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_restructure.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;
using core::PdfBudget;
using Bytes = std::span<const std::uint8_t>;

namespace {

constexpr std::string_view kNoDecoder = "image decoder is not available for this format";
constexpr std::string_view kIccMismatch = "ICC profile does not match decoded image color space";

// The size test guards the memcmp. Prefixes with a zero byte inside must be passed as a
// string_view with an explicit length, because a plain literal would end at the first zero.
bool starts_with(Bytes bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Neither reader checks bounds, so callers must have tested the size first. The bytes 01 2C give
// 300.
std::uint32_t be16(Bytes b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::uint32_t be32(Bytes b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }

// The values index kFormats in prepare_page, so the order of the first five must match that list.
// Jxl stands last because it takes another decoding path and has no entry there.
enum class ImageKind : std::uint8_t { Jpeg, Png, Webp, Bmp, Tiff, Jxl };

// The format of an input, or the refusal of one no decoder here reads.
core::Result<ImageKind> recognise(Bytes bytes, const fs::path& path) {
  // Signature sniffing and the SVG search see at most the first 64 KiB; an `<svg` that begins
  // later is not found.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 65536));
  if (const auto sniffed = core::sniff_signature(head); sniffed && sniffed->format.as_str() == "jxl") {
    return ImageKind::Jxl;
  }
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageKind::Png;
  if (starts_with(bytes, "\xFF\xD8\xFF")) return ImageKind::Jpeg;
  // RIFF is a container shared by other formats, so the form type at bytes 8 to 11 must be WEBP as
  // well.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    return ImageKind::Webp;
  }
  if (starts_with(bytes, "BM")) return ImageKind::Bmp;
  if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4))) {
    return ImageKind::Tiff;
  }
  // From here on the input cannot be used, and the tests decide which error it gets: a known
  // format without a decoder here is UnsupportedInput, bytes that match nothing are DecodeFailed.
  bool unsupported = starts_with(bytes, "GIF8") || starts_with(bytes, "DDS ") ||
                     starts_with(bytes, std::string_view("\0\0\1\0", 4)) || starts_with(bytes, "#?RADIANCE") ||
                     starts_with(bytes, "#?RGBE") || starts_with(bytes, "\x76\x2F\x31\x01") ||
                     starts_with(bytes, "farbfeld") || starts_with(bytes, "qoif");
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') unsupported = true;
  // Files of this family open with a box whose type stands at byte 4 and whose main brand stands
  // at byte 8, hence the 12 bytes needed.
  if (bytes.size() >= 12 && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0) {
    // AVIF, and HEIC/HEIF, which no decoder of this engine reads either.
    static constexpr std::string_view kBrands[] = {"avif", "avis", "heic", "heix", "hevc", "hevx", "heim",
                                                   "heis", "hevm", "hevs", "mif1", "msf1"};
    const std::string_view brand(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    for (std::string_view known : kBrands) unsupported = unsupported || brand == known;
  }
  if (!unsupported) {
    // SVG text: an XML or svg start after optional byte-order mark and space.
    std::string_view text = head;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n')) {
      text.remove_prefix(1);
    }
    // An XML declaration alone is not enough, as other XML files have one too; `<svg` must also
    // occur in the head.
    unsupported = text.starts_with("<svg") || (text.starts_with("<?xml") && head.find("<svg") != std::string_view::npos);
  }
  if (unsupported) return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, path, kNoDecoder));
  return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "The image format could not be determined."));
}

// At the default of 72 dots per inch one pixel becomes one point. ifd_offset has a meaning for
// TIFF pages alone, while prepare_page may replace the resolution or exchange its two axes.
struct ImagePageEntry {
  std::uint64_t ifd_offset = 0;
  double dpi_x = 72;
  double dpi_y = 72;
};

// What the frame header tells about a JPEG that can go into the PDF undecoded. `inverted` is set
// for four-component files with an Adobe segment, whose samples the page then reads the other way
// round.
struct JpegPassthrough {
  std::uint8_t components = 0;
  bool inverted = false;
};

// The unit stands at byte 7 and the densities at 8 and 10. Unit 1 is dots per inch; unit 2 is dots
// per centimetre, so 118 becomes 299.72. Other units give no physical size and are passed over, as
// is a zero density.
std::optional<std::pair<double, double>> jfif_resolution(Bytes bytes) {
  for (const auto& [marker, payload] : jpeg_segments(bytes)) {
    if (marker != 0xE0 || payload.size() < 12 || !starts_with(payload, std::string_view("JFIF\0", 5))) continue;
    const std::uint8_t units = payload[7];
    if (units != 1 && units != 2) continue;
    const double factor = units == 2 ? 2.54 : 1.0;
    const double x = be16(payload, 8) * factor;
    const double y = be16(payload, 10) * factor;
    if (x > 0 && y > 0) return std::pair{x, y};
  }
  return std::nullopt;
}

// The PNG chunk walk shared by the resolution and EXIF readers: calls
// `visit` with each chunk's type and data until it answers true.
template <class Visit>
void walk_png_chunks(Bytes bytes, Visit&& visit) {
  // Starts behind the 8-byte signature. Each step covers 4 bytes of length, 4 of type, the data
  // and 4 of checksum, so a 13-byte first chunk leads from 8 to 33. A chunk whose data would run
  // past the end stops the walk; the checksum is skipped, not compared.
  if (bytes.size() < 16) return;
  std::uint64_t p = 8;
  while (p + 8 <= bytes.size()) {
    const std::uint64_t length = be32(bytes, p);
    if (p + 8 + length > bytes.size()) return;
    const std::string_view type(reinterpret_cast<const char*>(bytes.data()) + p + 4, 4);
    if (visit(type, bytes.subspan(p + 8, length))) return;
    p += 12 + length;
  }
}

// Unit byte 1 means pixels per metre: 11811 times 0.0254 is just under 300 dots per inch. A chunk
// with another unit or a zero value is passed over and the walk goes on.
std::optional<std::pair<double, double>> phys_resolution(Bytes bytes) {
  std::optional<std::pair<double, double>> found;
  walk_png_chunks(bytes, [&](std::string_view type, Bytes data) {
    if (type != "pHYs" || data.size() != 9 || data[8] != 1) return false;
    const double x = be32(data, 0) * 0.0254;
    const double y = be32(data, 4) * 0.0254;
    if (x > 0 && y > 0) found = std::pair{x, y};
    return found.has_value();
  });
  return found;
}

// The EXIF block (TIFF-structured) of a JPEG, PNG or WebP input; empty when
// there is none.
Bytes exif_block(Bytes bytes, ImageKind kind) {
  // The result is a view into the input, so it must not outlive those bytes. A JPEG's block still
  // carries its "Exif" prefix, which without_exif_prefix takes off.
  Bytes block;
  if (kind == ImageKind::Jpeg) {
    for (const auto& [marker, payload] : jpeg_segments(bytes)) {
      if (marker == 0xE1 && starts_with(payload, std::string_view("Exif\0\0", 6))) return payload;
    }
  } else if (kind == ImageKind::Png) {
    walk_png_chunks(bytes, [&](std::string_view type, Bytes data) {
      if (type != "eXIf") return false;
      block = data;
      return true;
    });
  } else if (kind == ImageKind::Webp) {
    // The chunks follow the 12-byte file header. Sizes are little-endian, and an odd size is
    // followed by a padding byte: a chunk of 5 data bytes takes 8 + 5 + 1 = 14.
    std::uint64_t p = 12;
    while (p + 8 <= bytes.size()) {
      const std::uint64_t size = bytes[p + 4] | (bytes[p + 5] << 8) | (bytes[p + 6] << 16) |
                                 (std::uint64_t{bytes[p + 7]} << 24);
      if (p + 8 + size > bytes.size()) break;
      if (std::memcmp(bytes.data() + p, "EXIF", 4) == 0) return bytes.subspan(p + 8, size);
      p += 8 + size + (size & 1);
    }
  }
  return block;
}

Bytes without_exif_prefix(Bytes block) {
  if (starts_with(block, std::string_view("Exif\0\0", 6))) return block.subspan(6);
  return block;
}

// Reads the first directory of the block. A block that is damaged or gives no usable resolution
// yields nothing, and the caller keeps the value it had.
std::optional<std::pair<double, double>> exif_resolution(Bytes block) {
  const auto tiff = TiffStructure::open(without_exif_prefix(block));
  if (!tiff) return std::nullopt;
  const auto first = tiff->first_ifd_offset();
  if (!first) return std::nullopt;
  const auto directory = tiff->ifd_entries(*first);
  if (!directory) return std::nullopt;
  return tiff->resolution(*directory);
}

// The pages of a TIFF file: its directory chain, checked for cycles and
// limits, with each page's resolution.
core::Result<std::vector<ImagePageEntry>> tiff_pages(Bytes bytes, const PdfBudget& budget, const fs::path& path) {
  const auto tiff = TiffStructure::open(bytes);
  const auto first = tiff ? tiff->first_ifd_offset() : std::nullopt;
  if (!first) return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "invalid TIFF IFD"));
  std::vector<ImagePageEntry> pages;
  std::set<std::uint64_t> visited;
  std::uint64_t offset = *first;
  // A next offset of 0 ends the chain. The deadline is tested for each directory, so a long chain
  // cannot hold the job past it.
  while (offset != 0) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    // An offset seen before means the chain leads back into itself, as in A to B to A, and
    // following it further would add the same pages again.
    if (!visited.insert(offset).second) {
      return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "cyclic TIFF page chain"));
    }
    const auto directory = tiff->ifd_entries(offset);
    if (!directory) return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "invalid TIFF page directory"));
    // Directories with too many entries are turned away before tag lookups walk through them.
    if (directory->count > budget.entry_limit) {
      return std::unexpected(core::pdf_error(ErrorKind::LimitsExceeded, path, "TIFF entry limit exceeded"));
    }
    const auto dpi = tiff->resolution(*directory).value_or(std::pair{72.0, 72.0});
    pages.push_back(ImagePageEntry{offset, dpi.first, dpi.second});
    QV_TRY(core::pdf_check_page_count(budget, pages.size(), path));
    // The offset field is 8 bytes wide in BigTIFF and 4 in classic TIFF.
    const auto next = tiff->read_uint(tiff->next_field(*directory), tiff->big() ? 8 : 4);
    if (!next) return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "invalid TIFF next page offset"));
    offset = *next;
  }
  // When the first offset is 0 the loop does not run, and this is the one place where the empty
  // list meets the page count check.
  QV_TRY(core::pdf_check_page_count(budget, pages.size(), path));
  return pages;
}

// Points the header's first-directory field at `offset`, so that a decoder
// reads that page as the file's first image.
void point_tiff_header(std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
  // Writes into the buffer in place and checks no sizes: the bytes must have passed tiff_pages
  // first. The version 43 sits in byte 2 or 3 depending on byte order and marks BigTIFF, whose
  // field is 8 bytes at position 8 instead of 4 at position 4. Offset 0x1234 is written 34 12 00
  // 00 in a little-endian classic file.
  const bool little = bytes[0] == 'I';
  const bool big = bytes[2] == 43 || bytes[3] == 43;
  const std::size_t at = big ? 8 : 4;
  const std::size_t width = big ? 8 : 4;
  for (std::size_t i = 0; i < width; ++i) {
    const std::uint8_t byte = static_cast<std::uint8_t>(offset >> (8 * i));
    bytes[at + (little ? i : width - 1 - i)] = byte;
  }
}

// The shortest text of a single-precision number: an integer when integral.
std::string number_text(float value) {
  // 612.0 becomes "612" and 0.5 stays "0.5". The size limit keeps the cast within the integer's
  // range, and the fixed format is needed because PDF numbers have no exponent form.
  if (value == std::trunc(value) && std::fabs(value) < 1e15F) return std::to_string(static_cast<std::int64_t>(value));
  char buffer[128];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

// The PDF being written, straight into the staged file through the output
// budget: only the bytes of the text around the objects wait in a small
// buffer, image data goes to the file as it is given. Keeps the objects'
// offsets for the cross-reference table.
class ImagePdfWriter {
 public:
  // The second header line holds four bytes above 127, which tells tools that the file is binary.
  ImagePdfWriter(int fd, const PdfBudget& budget, const fs::path& path) : sink_(fd, budget, path) {
    text_ += "%PDF-1.7\n%\x80\x80\x80\x80\n\n";
  }

  core::Result<void> dictionary_object(std::uint32_t number,
                                       const std::vector<std::pair<std::string, std::string>>& entries) {
    begin(number);
    append_dictionary(entries);
    text_ += "\nendobj\n";
    return flush_when_full();
  }

  // Length is taken from the data, so entries must not bring their own. The line break before
  // `endstream` is not part of that length.
  core::Result<void> stream_object(std::uint32_t number, std::vector<std::pair<std::string, std::string>> entries,
                                   Bytes data) {
    begin(number);
    entries.insert(entries.begin(), {"Length", std::to_string(data.size())});
    append_dictionary(entries);
    text_ += "\nstream\n";
    // Large data goes to the file directly, without a copy in the text buffer. The buffered text
    // has to be flushed first, or the data would land ahead of its own dictionary.
    if (data.size() >= kTextBuffer) {
      QV_TRY(flush());
      QV_TRY(write(data));
    } else {
      text_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    text_ += "\nendstream\nendobj\n";
    return flush_when_full();
  }

  // The cross-reference table over every number up to the highest, and the
  // trailer; then everything is in the file.
  core::Result<void> finish() {
    // The table covers 0 up to the highest number used, so numbers left out between objects need
    // entries too. A writer without objects still has entry 0.
    const std::uint32_t size = offsets_.empty() ? 1 : offsets_.rbegin()->first + 1;
    // Taken before the word `xref` is appended, because startxref must point at that word.
    const std::uint64_t xref = offset();
    fmt::format_to(std::back_inserter(text_), "xref\n0 {}\n", size);
    std::vector<std::uint32_t> free_numbers;
    for (std::uint32_t n = 1; n < size; ++n) {
      if (!offsets_.contains(n)) free_numbers.push_back(n);
    }
    std::size_t next_free = 0;
    for (std::uint32_t n = 0; n < size; ++n) {
      if (n == 0 || !offsets_.contains(n)) {
        const std::uint32_t following = next_free < free_numbers.size() ? free_numbers[next_free] : 0;
        if (n != 0) ++next_free;
        fmt::format_to(std::back_inserter(text_), "{:010} {:05} f \n", following, n == 0 ? 65535 : 0);
      } else {
        // Entries have a fixed width of 20 bytes, with a space before the line break to fill it,
        // because readers find an entry by multiplying.
        fmt::format_to(std::back_inserter(text_), "{:010} 00000 n \n", offsets_.at(n));
      }
      QV_TRY(flush_when_full());
    }
    fmt::format_to(std::back_inserter(text_), "trailer\n<<\n/Size {}\n/Root 1 0 R\n>>\nstartxref\n{}\n%%EOF\n", size,
                   xref);
    return flush();
  }

  // The position in the finished file: what the sink has written plus the text still waiting.
  // Leaving out the waiting part would make the recorded offsets too small.
  std::uint64_t offset() const { return sink_.written() + text_.size(); }

 private:
  static constexpr std::size_t kTextBuffer = 65536;

  void begin(std::uint32_t number) {
    // Must come before the object's header text is appended, as the table points at the object
    // number itself.
    offsets_[number] = offset();
    fmt::format_to(std::back_inserter(text_), "{} 0 obj\n", number);
  }
  // Keys are given without their slash and values are copied as they stand, so a value must
  // already be PDF syntax, with its own slash when it is a name.
  void append_dictionary(const std::vector<std::pair<std::string, std::string>>& entries) {
    text_ += "<<\n";
    for (const auto& [key, value] : entries) {
      text_ += '/';
      text_ += key;
      text_ += ' ';
      text_ += value;
      text_ += '\n';
    }
    text_ += ">>";
  }
  core::Result<void> write(Bytes data) {
    // Pieces of at most 8,192 bytes: the budget sees cancellation and the
    // deadline between them.
    for (std::size_t at = 0; at < data.size(); at += core::kPdfIoStep) {
      auto written = sink_.write_all(data.subspan(at, std::min(core::kPdfIoStep, data.size() - at)));
      if (!written) return std::unexpected(core::pdf_io_error(written.error(), sink_.path()));
    }
    return {};
  }
  core::Result<void> flush() {
    // The text is cleared once the write has succeeded; a failure ends in the returned error.
    QV_TRY(write(Bytes(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size())));
    text_.clear();
    return {};
  }
  core::Result<void> flush_when_full() { return text_.size() >= kTextBuffer ? flush() : core::Result<void>{}; }

  core::BudgetedPdfFileWriter sink_;
  std::string text_;
  std::map<std::uint32_t, std::uint64_t> offsets_;
};

std::string reference(std::uint64_t number) { return std::to_string(number) + " 0 R"; }

// The pixels of one page as the PDF stores them: colour samples, and the
// alpha plane when there is one; 16-bit samples big-endian.
struct PagePixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 3;
  std::uint8_t bits = 8;
  std::vector<std::uint8_t> colour;
  std::vector<std::uint8_t> alpha;  // empty without alpha
};

// Takes the image over and separates colour from alpha, because PDF keeps alpha in an image of its
// own. Samples that are not two bytes wide are treated as 8-bit, so floating-point layouts must be
// refused before this call.
PagePixels split_pixels(core::PixelImage&& image) {
  PagePixels page;
  page.width = image.width;
  page.height = image.height;
  const std::uint32_t channels = core::layout_channels(image.layout);
  const bool alpha = core::layout_has_alpha(image.layout);
  const std::uint32_t colour = alpha ? channels - 1 : channels;
  page.components = colour == 1 ? 1 : 3;
  page.bits = core::layout_sample_bytes(image.layout) == 2 ? 16 : 8;
  // Computed in 64 bits, since the product of two 32-bit sides may not fit in 32.
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (page.bits == 8) {
    std::vector<std::uint8_t>& samples = image.bytes();
    if (!alpha) {
      // Gray or RGB samples are already what the PDF stores.
      page.colour = std::move(samples);
      page.colour.resize(pixels * colour);
      return page;
    }
    page.colour.resize(pixels * colour);
    page.alpha.resize(pixels);
    const std::uint8_t* from = samples.data();
    std::uint8_t* to = page.colour.data();
    // The alpha sample comes last in a pixel. Two RGBA pixels, 8 samples, become 6 colour bytes
    // and 2 alpha bytes.
    for (std::uint64_t p = 0; p < pixels; ++p, from += channels, to += colour) {
      for (std::uint32_t c = 0; c < colour; ++c) to[c] = from[c];
      page.alpha[p] = from[colour];
    }
    return page;
  }
  const std::vector<std::uint16_t>& samples = image.words();
  page.colour.resize(pixels * colour * 2);
  if (alpha) page.alpha.resize(pixels * 2);
  const std::uint16_t* from = samples.data();
  std::uint8_t* to = page.colour.data();
  // Samples are written high byte first whatever the machine's order: 0x1234 is stored as 12 34.
  for (std::uint64_t p = 0; p < pixels; ++p, from += channels) {
    for (std::uint32_t c = 0; c < colour; ++c) {
      *to++ = static_cast<std::uint8_t>(from[c] >> 8);
      *to++ = static_cast<std::uint8_t>(from[c]);
    }
    if (alpha) {
      page.alpha[2 * p] = static_cast<std::uint8_t>(from[colour] >> 8);
      page.alpha[2 * p + 1] = static_cast<std::uint8_t>(from[colour]);
    }
  }
  return page;
}

// An ICC header is 128 bytes long and names its colour space in the four bytes at 16; "RGB "
// includes its trailing space. A profile for another colour space than the samples would make a
// viewer misread them, so the page is refused.
core::Result<void> check_profile(Bytes profile, std::uint8_t components, const PdfBudget& budget,
                                 const fs::path& path) {
  QV_TRY(core::pdf_charge_allocation(budget, core::pdf_saturating_mul(8, profile.size()), path));
  const std::string_view expected = components == 1 ? "GRAY" : components == 4 ? "CMYK" : "RGB ";
  if (profile.size() < 128 || std::memcmp(profile.data() + 16, expected.data(), 4) != 0) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, path, kIccMismatch));
  }
  return {};
}

// The ICC profile a JPEG carries in its APP2 chunks, in sequence order.
std::optional<std::vector<std::uint8_t>> jpeg_icc_profile(Bytes bytes) {
  // Byte 12 of a segment is its sequence number, byte 13 the number of chunks, and the profile
  // data begins at 14. The map puts the chunks in sequence whatever their order in the file; of
  // two with the same number the first is kept.
  std::map<std::uint8_t, Bytes> chunks;
  for (const auto& [marker, payload] : jpeg_segments(bytes)) {
    if (marker == 0xE2 && payload.size() > 14 && starts_with(payload, std::string_view("ICC_PROFILE\0", 12))) {
      chunks.emplace(payload[12], payload.subspan(14));
    }
  }
  if (chunks.empty()) return std::nullopt;
  std::vector<std::uint8_t> profile;
  for (const auto& [sequence, chunk] : chunks) profile.insert(profile.end(), chunk.begin(), chunk.end());
  return profile;
}

// A decode from memory of JPEG XL, within the image limits given.
core::Result<core::JxlDecoded> decode_jxl_bytes(Bytes bytes, const core::IntakeLimits& limits,
                                                const core::JobContext& context, const fs::path& path) {
  // The decoder reads from a buffered source over a file descriptor, so the bytes are put into an
  // anonymous memory file that vanishes when its descriptor is closed.
  platform::UniqueFd fd(::memfd_create("quorvanta-jxl", MFD_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(core::error_from_io("read image source", path, core::IoError::from_errno(errno), false));
  }
  std::size_t done = 0;
  // One write may take only part of the bytes, and an interrupted one is tried again.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      return std::unexpected(core::error_from_io("read image source", path, core::IoError::from_errno(errno), false));
    }
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd.get(), 0, SEEK_SET);
  // The source takes over the descriptor, is bounded by the exact byte count, and shares the job's
  // cancel flag. The rewind before this is needed because the writes left the position at the end.
  core::BufferedSource source = core::new_buffered_source(
      core::kImageIoBufferCapacity,
      core::BoundedSource(path, std::move(fd), core::MonotonicInstant::max(), context.cancel, bytes.size(), context.clock));
  return core::decode_jxl_image(source, path, limits, context.cancel);
}

// One image made ready for its page.
struct PageImage {
  std::uint32_t width = 0;  // as stored: a pass-through JPEG's own
  std::uint32_t height = 0;
  std::uint8_t components = 3;
  std::uint8_t bits = 8;
  bool dct = false;
  bool inverted = false;
  // A pass-through JPEG's EXIF orientation, which the page's image matrix
  // applies; decoded pages are stored upright.
  std::uint8_t orientation = 1;
  std::vector<std::uint8_t> data;  // stream content, already filtered
  Bytes content() const { return data; }
  std::vector<std::uint8_t> mask;  // deflated alpha; empty without one
  std::optional<std::vector<std::uint8_t>> profile;  // checked once the samples are compressed
  PagePixels samples;                                // decoded pages: the samples still to compress
  bool decoded = false;
  bool metadata_dropped = false;  // the source held metadata the page leaves out
};
}  // namespace

// Limits, unsupported input and cancellation keep their kind, because they mean something else
// than a broken file; the other kinds become DecodeFailed. The decoder's detail text stays, with
// the path given here.
core::Error image_decode_error(const core::Error& decoder, const fs::path& path) {
  ErrorKind kind = ErrorKind::DecodeFailed;
  if (decoder.kind == ErrorKind::LimitsExceeded || decoder.kind == ErrorKind::UnsupportedInput ||
      decoder.kind == ErrorKind::Cancelled) {
    kind = decoder.kind;
  }
  return core::pdf_error(kind, path, decoder.detail);
}

namespace {

// Image data is deflated in bands of this size on several threads, each band
// primed with the 32 KiB before it, so that the bands joined make one zlib
// stream that compresses as well as a single pass.
constexpr std::size_t kDeflateBand = std::size_t{16} * core::kPdfIoStep;
// MAX_WBITS is zlib's largest window, 15 bits or 32,768 bytes, the farthest back a match can
// reach.
constexpr std::size_t kDeflateWindow = std::size_t{1} << MAX_WBITS;

// The checksum covers this band's input alone, so bands can be worked on in parallel and their
// checksums combined afterwards.
struct DeflatedBand {
  std::vector<std::uint8_t> bytes;  // raw deflate blocks, ending on a byte boundary
  uLong adler = 0;                  // of the band's input
};

// Raw deflate of band `index` of `bytes`, fed in pieces of at most 8,192
// bytes with cancellation and the deadline checked before each; every band
// but the last ends with a sync flush, the last finishes the stream.
// The stream is a raw deflate stream of level 6, freshly started or reset;
// the caller ends it.
core::Result<void> deflate_band_with(z_stream& stream, Bytes bytes, std::size_t index, std::size_t count,
                                     DeflatedBand& band, const PdfBudget& budget, const fs::path& path) {
  // Bands are 131,072 bytes of input. For an input of 300,000 bytes, band 2 runs from 262,144 to
  // 300,000 and is the last one.
  const std::size_t start = index * kDeflateBand;
  const std::size_t end = std::min(bytes.size(), start + kDeflateBand);
  // Priming lets matches reach back into the band before. It works because a reader of the joined
  // stream has just unpacked those same bytes; the first band has nothing before it.
  if (start > 0) {
    const std::size_t primed = std::min(start, kDeflateWindow);
    deflateSetDictionary(&stream, bytes.data() + start - primed, static_cast<uInt>(primed));
  }
  band.bytes.resize(deflateBound(&stream, end - start) + 16);
  stream.next_out = band.bytes.data();
  stream.avail_out = static_cast<uInt>(band.bytes.size());
  // A sync flush ends on a byte boundary without closing the stream, so the next band can simply
  // follow. Z_FINISH marks the final block, which must occur once, in the last band.
  const int ending = index + 1 == count ? Z_FINISH : Z_SYNC_FLUSH;
  std::size_t at = start;
  int status = Z_OK;
  // The body runs at least once, so that an empty input still gets its finishing block.
  do {
    if (auto checked = core::pdf_check_deadline(budget, path); !checked) {
      return std::unexpected(std::move(checked).error());
    }
    const std::size_t chunk = std::min(core::kPdfIoStep, end - at);
    stream.next_in = const_cast<Bytef*>(bytes.data() + at);
    stream.avail_in = static_cast<uInt>(chunk);
    at += chunk;
    const int flush = at == end ? ending : Z_NO_FLUSH;
    while (true) {
      // Output space has run out, so all of the buffer is used. Growing it may move it, which is
      // why next_out is set again from its new start.
      if (stream.avail_out == 0) {
        const std::size_t used = band.bytes.size();
        band.bytes.resize(2 * used);
        stream.next_out = band.bytes.data() + used;
        stream.avail_out = static_cast<uInt>(used);
      }
      status = deflate(&stream, flush);
      if (status != Z_OK) break;
      // Decides when this piece is done. Plain input is done once it is consumed; a sync flush is
      // done when output room is left over, as a full buffer may mean more is waiting. Z_FINISH
      // goes on until deflate reports the stream's end, which leaves the loop one line above.
      if (flush == Z_NO_FLUSH ? stream.avail_in == 0 : flush == Z_SYNC_FLUSH && stream.avail_out > 0) break;
    }
  } while (status == Z_OK && at < end);
  const bool done = ending == Z_FINISH ? status == Z_STREAM_END : status == Z_OK && at == end;
  const std::string message = stream.msg != nullptr ? stream.msg : "compression failed";
  // Cuts the buffer back to the bytes produced, so the joined stream takes in no unused room.
  band.bytes.resize(static_cast<std::size_t>(stream.next_out - band.bytes.data()));
  if (!done) return std::unexpected(core::pdf_error(ErrorKind::EncodeFailed, path, message));
  band.adler = adler32_z(adler32(0, nullptr, 0), bytes.data() + start, end - start);
  return {};
}

// Negative window bits ask for raw deflate, without header or checksum for each band; BandJoiner
// writes both once for the whole stream. After a success the caller owes a deflateEnd.
bool start_deflate(z_stream& stream) {
  stream = z_stream{};
  return deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

// Raw deflate of band `index` on a stream of its own.
core::Result<void> deflate_band(Bytes bytes, std::size_t index, std::size_t count, DeflatedBand& band,
                                const PdfBudget& budget, const fs::path& path) {
  z_stream stream;
  if (!start_deflate(stream)) {
    return std::unexpected(core::pdf_error(ErrorKind::EncodeFailed, path, "zlib could not start"));
  }
  auto done = deflate_band_with(stream, bytes, index, count, band, budget, path);
  // Runs whether the band succeeded or not, so the zlib state is released on both ways out.
  deflateEnd(&stream);
  return done;
}

// Rounds up, with at least one band: 0 and 131,072 bytes give 1, and 131,073 give 2.
std::size_t band_count(std::size_t size) { return std::max<std::size_t>(1, (size + kDeflateBand - 1) / kDeflateBand); }

// The zlib stream of deflated bands: the header of level 6 with the default
// window, the bands in order, the Adler-32 of the whole input. Appends band
// `index` of an input of `size` bytes; `finish` adds the checksum.
class BandJoiner {
 public:
  BandJoiner(std::size_t size, std::size_t count) : size_(size) {
    out_ = {0x78, 0x9C};
    out_.reserve(compressBound(size) + 8 * count + 8);
  }
  void append(std::size_t index, DeflatedBand& band) {
    out_.insert(out_.end(), band.bytes.begin(), band.bytes.end());
    // The last band may be shorter. adler32_combine needs the true input length of the second
    // part, not its compressed size.
    const std::size_t length = std::min(kDeflateBand, size_ - index * kDeflateBand);
    adler_ = adler32_combine(adler_, band.adler, static_cast<z_off_t>(length));
    // The band's buffer is given back as soon as it is copied, so the joined copy and the bands
    // are not all held to the end.
    band.bytes = {};
  }
  std::vector<std::uint8_t> finish() {
    // The zlib format stores the checksum high byte first. The buffer is moved out after this, so
    // finish can be called once.
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(adler_ >> shift));
    return std::move(out_);
  }

 private:
  std::size_t size_;
  std::vector<std::uint8_t> out_;
  uLong adler_ = adler32(0, nullptr, 0);
};

// The deflation of one sample plane on the job's deflate workers; it owns
// the samples until every band is done.
struct DeflateJob {
  std::vector<std::uint8_t> bytes;
  const PdfBudget* budget = nullptr;
  fs::path path;
  std::vector<DeflatedBand> bands;
  std::vector<std::optional<core::Result<void>>> outcomes;  // per band, once done or skipped
  std::size_t settled = 0;
  // Set by the first band that fails, so that bands still queued are settled without being
  // compressed.
  bool failed = false;
};

// The deflate workers of one job: every plane's bands queued in page order
// and taken in that order by threads kept, each with its deflate state, for
// the whole job, so that the bands of the next page start while the last
// ones of a page are still being compressed. The bands and their bytes are
// those of deflate_image_data.
class DeflateWorkers {
 public:
  DeflateWorkers() = default;
  // The threads hold a pointer to this object, so a copy or a move would leave them with the wrong
  // one.
  DeflateWorkers(const DeflateWorkers&) = delete;
  DeflateWorkers& operator=(const DeflateWorkers&) = delete;
  ~DeflateWorkers() {
    {
      // Queued bands are dropped, but a band already in work runs on until it ends or its deadline
      // check stops it. Clearing the threads joins them, while the mutex and the queue they use
      // still exist.
      std::lock_guard lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    changed_.notify_all();
    threads_.clear();
  }

  std::shared_ptr<DeflateJob> submit(std::vector<std::uint8_t> bytes, const PdfBudget& budget, const fs::path& path) {
    auto job = std::make_shared<DeflateJob>();
    job->bytes = std::move(bytes);
    job->budget = &budget;
    job->path = path;
    const std::size_t count = band_count(job->bytes.size());
    job->bands.resize(count);
    job->outcomes.resize(count);
    {
      // The bands enter under one lock, so those of one plane stand together and in order in the
      // queue, which join relies on to find the first failure.
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < count; ++i) queue_.emplace_back(job, i);
      // Threads start with the first plane submitted. A job made of passed-through JPEGs alone
      // starts none.
      if (threads_.empty()) {
        for (std::uint32_t t = 0; t < core::band_threads(); ++t) threads_.emplace_back([this] { work(); });
      }
    }
    // Workers waiting for bands and a caller waiting in join share one condition variable, so
    // waking a single waiter might wake the wrong one.
    changed_.notify_all();
    return job;
  }

  // Waits for every band of `job`; the zlib stream, or the first failure in
  // band order. The samples are released.
  core::Result<std::vector<std::uint8_t>> join(DeflateJob& job) {
    {
      // Once the last band is settled no worker touches the job's bands or samples any more, so
      // the rest is done without the lock.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return job.settled == job.bands.size(); });
    }
    // The joiner takes the input size, so it has to be made before the samples are released on the
    // next line.
    BandJoiner joined(job.bytes.size(), job.bands.size());
    job.bytes = {};
    for (std::size_t i = 0; i < job.bands.size(); ++i) {
      // Bands are taken in index order, so a skipped one comes after the band that failed. This
      // loop therefore meets the failure first and does not append a skipped, empty band.
      QV_TRY(std::move(*job.outcomes[i]));
      joined.append(i, job.bands[i]);
    }
    return joined.finish();
  }

 private:
  void work() {
    // Each thread keeps one zlib state and resets it between bands, which saves allocating it anew
    // for each.
    z_stream stream;
    // A failed start does not end the thread. It is reported as the outcome of the bands this
    // thread takes, because join waits for a result from each band.
    const bool started = start_deflate(stream);
    while (true) {
      std::shared_ptr<DeflateJob> job;
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        std::tie(job, index) = std::move(queue_.front());
        queue_.pop_front();
        if (job->failed) {
          // Counts as settled and as a success; the failure that caused the skip is recorded at
          // its own band.
          job->outcomes[index] = core::Result<void>{};
          ++job->settled;
          changed_.notify_all();
          continue;
        }
      }
      // Compression runs outside the lock, so the other threads can take bands and record outcomes
      // meanwhile.
      core::Result<void> outcome;
      if (!started || deflateReset(&stream) != Z_OK) {
        outcome = std::unexpected(core::pdf_error(ErrorKind::EncodeFailed, job->path, "zlib could not start"));
      } else {
        outcome = deflate_band_with(stream, job->bytes, index, job->bands.size(), job->bands[index], *job->budget,
                                    job->path);
      }
      {
        std::lock_guard lock(mutex_);
        if (!outcome) job->failed = true;
        job->outcomes[index] = std::move(outcome);
        ++job->settled;
      }
      changed_.notify_all();
    }
    if (started) deflateEnd(&stream);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::shared_ptr<DeflateJob>, std::size_t>> queue_;
  bool stop_ = false;
  std::vector<std::jthread> threads_;  // last: joined first
};

}  // namespace

// Does for a single buffer what DeflateWorkers does for a job, with the same band limits and
// stream settings. The bytes are borrowed for the length of the call.
core::Result<std::vector<std::uint8_t>> deflate_image_data(Bytes bytes, const PdfBudget& budget, const fs::path& path) {
  const std::size_t count = band_count(bytes.size());
  std::vector<DeflatedBand> bands(count);
  BandJoiner joined(bytes.size(), count);
  const auto compress = [&](std::uint32_t index) -> core::Result<void> {
    return deflate_band(bytes, index, count, bands[index], budget, path);
  };
  // The joined stream depends on append being called in index order, since the bytes go at the end
  // and the checksums are combined in sequence.
  const auto append = [&](std::uint32_t index) -> core::Result<void> {
    joined.append(index, bands[index]);
    return {};
  };
  if (count == 1) {
    QV_TRY(compress(0));
    QV_TRY(append(0));
  } else {
    QV_TRY(core::run_bands(static_cast<std::uint32_t>(count), compress, append));
  }
  return joined.finish();
}

// Lists the header segments up to the image data or the end marker, as views into the input.
// Damage ends the walk without an error, and the segments found so far are returned, so callers
// must check each payload's size themselves.
std::vector<std::pair<std::uint8_t, Bytes>> jpeg_segments(Bytes bytes) {
  std::vector<std::pair<std::uint8_t, Bytes>> segments;
  std::size_t p = 2;
  while (p < bytes.size()) {
    if (bytes[p] != 0xFF) break;
    while (p < bytes.size() && bytes[p] == 0xFF) ++p;
    if (p >= bytes.size()) break;
    const std::uint8_t marker = bytes[p++];
    // These markers stand alone without a length field; reading one would take two bytes that
    // belong to something else.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) break;
    if (p + 2 > bytes.size()) break;
    // The length counts its own two bytes: 16 means a payload of 14, and less than 2 cannot be
    // right.
    const std::size_t length = be16(bytes, p);
    if (length < 2 || p + length > bytes.size()) break;
    segments.emplace_back(marker, bytes.subspan(p + 2, length - 2));
    p += length;
  }
  return segments;
}

// The byte order has to be set before the first read_uint, which depends on it. Version 42 is
// classic TIFF. Version 43 is BigTIFF, accepted when its offset size is 8 and the field after it
// is 0. The data is borrowed.
std::optional<TiffStructure> TiffStructure::open(Bytes data) {
  if (data.size() < 8) return std::nullopt;
  TiffStructure tiff;
  tiff.data_ = data;
  if (starts_with(data, "II")) {
    tiff.little_ = true;
  } else if (starts_with(data, "MM")) {
    tiff.little_ = false;
  } else {
    return std::nullopt;
  }
  const auto version = tiff.read_uint(2, 2);
  if (version == 42U) return tiff;
  if (version == 43U && tiff.read_uint(4, 2) == 8U && tiff.read_uint(6, 2) == 0U) {
    tiff.big_ = true;
    return tiff;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> TiffStructure::read_uint(std::uint64_t offset, std::size_t n) const {
  // The room left is compared by subtraction, because offset + n could wrap around for an offset
  // read from the file.
  if (n == 0 || n > 8 || offset > data_.size() || data_.size() - offset < n) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Takes the most significant byte first in both orders: for the little-endian bytes 2C 01 it
    // reads 01, then 2C, which gives 300.
    const std::uint64_t byte = data_[offset + (little_ ? n - 1 - i : i)];
    value = (value << 8) | byte;
  }
  return value;
}

std::optional<std::uint64_t> TiffStructure::first_ifd_offset() const {
  if (big_) return data_.size() >= 16 ? read_uint(8, 8) : std::nullopt;
  return read_uint(4, 4);
}

// A Directory is returned only if its whole entry table lies inside the data. The multiplication
// is checked because a BigTIFF count has 64 bits. next_field and entry_at rely on this and compute
// without checks of their own.
std::optional<TiffStructure::Directory> TiffStructure::ifd_entries(std::uint64_t offset) const {
  const auto count = read_uint(offset, big_ ? 8 : 2);
  if (!count) return std::nullopt;
  const std::uint64_t entry = big_ ? 20 : 12;
  const std::uint64_t start = offset + (big_ ? 8 : 2);
  std::uint64_t table = 0;
  if (__builtin_mul_overflow(*count, entry, &table) || start > data_.size() || data_.size() - start < table) {
    return std::nullopt;
  }
  return Directory{offset, *count};
}

// The offset of the next directory follows the last entry. A classic directory at 8 with 10
// entries has it at 8 + 2 + 120 = 130.
std::uint64_t TiffStructure::next_field(const Directory& directory) const {
  return directory.offset + (big_ ? 8 : 2) + directory.count * (big_ ? 20 : 12);
}

// Searches from the front and does not count on the entries being sorted; of entries with the same
// tag the first is used.
std::optional<std::uint64_t> TiffStructure::entry_at(const Directory& directory, std::uint16_t tag) const {
  const std::uint64_t size = big_ ? 20 : 12;
  const std::uint64_t start = directory.offset + (big_ ? 8 : 2);
  for (std::uint64_t i = 0; i < directory.count; ++i) {
    const std::uint64_t at = start + i * size;
    if (read_uint(at, 2) == tag) return at;
  }
  return std::nullopt;
}

// Accepts a single value of type 3 (16-bit), 4 (32-bit) or 5 (a fraction of two 32-bit numbers).
// Other types, several values or a zero denominator give nothing.
std::optional<double> TiffStructure::tag_number(const Directory& directory, std::uint16_t tag) const {
  const auto at = entry_at(directory, tag);
  if (!at) return std::nullopt;
  const auto type = read_uint(*at + 2, 2);
  const auto count = read_uint(*at + 4, big_ ? 8 : 4);
  if (!type || count != 1U) return std::nullopt;
  const std::uint64_t value = *at + (big_ ? 12 : 8);
  if (*type == 3) {
    if (auto v = read_uint(value, 2)) return static_cast<double>(*v);
    return std::nullopt;
  }
  if (*type == 4) {
    if (auto v = read_uint(value, 4)) return static_cast<double>(*v);
    return std::nullopt;
  }
  if (*type == 5) {
    std::uint64_t where = value;
    // A fraction takes 8 bytes. A BigTIFF entry has room for it in place, while a classic entry
    // has 4 bytes, which then hold its offset.
    if (!big_) {
      const auto offset = read_uint(value, 4);
      if (!offset) return std::nullopt;
      where = *offset;
    }
    const auto numerator = read_uint(where, 4);
    const auto denominator = read_uint(where + 4, 4);
    if (!numerator || !denominator || *denominator == 0) return std::nullopt;
    return static_cast<double>(*numerator) / static_cast<double>(*denominator);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> TiffStructure::tag_first_short(const Directory& directory, std::uint16_t tag) const {
  const auto at = entry_at(directory, tag);
  if (!at) return std::nullopt;
  const auto type = read_uint(*at + 2, 2);
  const auto count = read_uint(*at + 4, big_ ? 8 : 4);
  if (type != 3U || !count || *count == 0) return std::nullopt;
  const std::uint64_t value = *at + (big_ ? 12 : 8);
  const std::uint64_t inline_room = big_ ? 8 : 4;
  // Three values take 6 bytes: they fit in a BigTIFF entry's 8-byte field, but in a classic file
  // the field holds an offset to them.
  if (*count * 2 <= inline_room) return read_uint(value, 2);
  const auto offset = read_uint(value, big_ ? 8 : 4);
  if (!offset) return std::nullopt;
  return read_uint(*offset, 2);
}

std::optional<std::pair<double, double>> TiffStructure::resolution(const Directory& directory) const {
  // Tag 296 is the unit, inches when it is absent. The clamp keeps the cast to an integer within
  // range.
  const double unit_value = tag_number(directory, 296).value_or(2.0);
  const auto unit = static_cast<std::uint64_t>(std::clamp(unit_value, 0.0, 4294967295.0));
  double factor = 0;
  if (unit == 2) factor = 1.0;
  // Dots per centimetre are turned into dots per inch: 100 becomes 254. A unit other than 2 or 3
  // gives no physical size.
  if (unit == 3) factor = 2.54;
  if (factor == 0) return std::nullopt;
  const auto x = tag_number(directory, 282);
  const auto y = tag_number(directory, 283);
  if (!x || !y) return std::nullopt;
  const double dx = *x * factor;
  const double dy = *y * factor;
  if (!std::isfinite(dx) || !std::isfinite(dy) || dx <= 0 || dy <= 0) return std::nullopt;
  return std::pair{dx, dy};
}

namespace {

// Decodes (or, for a JPEG the format can carry, passes through) one page.
// `held` is what the job holds meanwhile (the page before, while its samples
// are compressed): the page's own working set is charged on top of it.
core::Result<PageImage> prepare_page(Bytes bytes, ImageKind kind, ImagePageEntry& entry, std::uint64_t held,
                                     core::JobContext& context, const PdfBudget& budget, const fs::path& path) {
  PageImage page;
  core::PixelImage pixels;
  std::uint8_t orientation = 1;
  core::IccBytes profile;
  bool decode = true;
  std::optional<JpegPassthrough> passthrough;

  if (kind == ImageKind::Jpeg) {
    bool adobe = false;
    // A pass of its own, because the frame header may come before the Adobe segment, and the
    // result is needed when the frame header is read.
    for (const auto& [marker, payload] : jpeg_segments(bytes)) {
      if (marker == 0xEE && payload.size() >= 5 && starts_with(payload, "Adobe")) adobe = true;
    }
    for (const auto& [marker, payload] : jpeg_segments(bytes)) {
      // The payload holds the sample depth, height, width and component count. Baseline and
      // progressive frames of 8 bits with 1, 3 or 4 components can be passed through; for other
      // frame types `passthrough` stays empty and the file is decoded.
      if ((marker != 0xC0 && marker != 0xC2) || payload.size() < 6) continue;
      const std::uint8_t components = payload[5];
      if (payload[0] == 8 && (components == 1 || components == 3 || components == 4)) {
        passthrough = JpegPassthrough{components, adobe && components == 4};
        page.height = be16(payload, 1);
        page.width = be16(payload, 3);
      }
      break;
    }
    if (passthrough) {
      // The file goes in as it is, but for its metadata: its header gives
      // all the page needs, its orientation goes into the page's image
      // matrix, and decoding it would only repeat what the viewer does. A
      // file laid out so that its segments cannot be told apart safely is
      // decoded instead.
      QV_TRY(core::pdf_charge_allocation(budget, core::pdf_saturating_add(held, bytes.size()), path));
      // An empty result means the segments could not be taken apart, and `decode` then stays true.
      // The callback lets the deadline stop a long copy.
      auto kept = QV_TRY(core::jpeg_without_metadata(bytes, core::JpegOrientationTag::Drop,
                                                     [&] { return core::pdf_check_deadline(budget, path); }));
      if (kept) {
        page.metadata_dropped = kept->size() != bytes.size();
        page.data = std::move(*kept);
        // Read from the source bytes, because the copy kept for the page has lost its orientation
        // tag.
        page.orientation = core::exif_orientation(without_exif_prefix(exif_block(bytes, kind)));
        decode = false;
      }
    }
  }

  if (kind == ImageKind::Jxl) {
    core::IntakeLimits limits = context.intake_limits;
    limits.max_image_side = budget.max_image_side;
    const std::uint64_t spent = core::pdf_saturating_add(held, bytes.size());
    // The decoder may use what the held pages and the file itself leave of the allowance. The
    // comparison keeps the unsigned subtraction from wrapping and gives 0 when nothing is left.
    limits.max_decode_alloc_bytes = budget.allocation_limit > spent ? budget.allocation_limit - spent : 0;
    core::JxlDecoded decoded = QV_TRY(decode_jxl_bytes(bytes, limits, context, path));
    QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
    core::SourceImage image = core::jxl_collect_notes(std::move(decoded), context);
    // Charged after the decode, from the dimensions it gave: 32 bytes a pixel plus eight times the
    // file size. An image of 4000 by 3000 counts as 384,000,000 bytes before the file's share.
    const std::uint64_t area = std::uint64_t{image.pixels.width} * image.pixels.height;
    QV_TRY(core::pdf_charge_allocation(
        budget,
        core::pdf_saturating_add(core::pdf_saturating_add(held, core::pdf_saturating_mul(32, area)),
                                 core::pdf_saturating_mul(8, bytes.size())),
        path));
    pixels = std::move(image.pixels);
    profile = std::move(image.icc);
    page.metadata_dropped = image.metadata_dropped;
    entry.dpi_x = 72;
    entry.dpi_y = 72;
  } else {
    core::IntakeLimits limits = context.intake_limits;
    limits.max_image_side = budget.max_image_side;
    limits.max_decode_alloc_bytes = budget.allocation_limit / 8;
    // Checks the sides for both kinds of page. The memory charge applies to decoded pages alone,
    // as a passed-through JPEG is not unpacked here.
    const auto admit = [&](std::uint64_t width, std::uint64_t height) -> core::Result<void> {
      if (width < 1 || height < 1 || width > budget.max_image_side || height > budget.max_image_side) {
        return std::unexpected(core::pdf_error(ErrorKind::LimitsExceeded, path, "image dimensions exceed limits"));
      }
      if (!decode) return {};
      return core::pdf_charge_allocation(
          budget,
          core::pdf_saturating_add(
              held, core::pdf_saturating_add(core::pdf_saturating_mul(32, core::pdf_saturating_mul(width, height)),
                                             core::pdf_saturating_mul(8, bytes.size()))),
          path);
    };
    // A usable EXIF resolution replaces the one the caller found in the JFIF or pHYs data. For
    // TIFF and BMP the block is empty and the entry's value stays.
    if (const Bytes block = exif_block(bytes, kind); !block.empty()) {
      if (const auto dpi = exif_resolution(block)) {
        entry.dpi_x = dpi->first;
        entry.dpi_y = dpi->second;
      }
    }
    if (decode) {
      // Keeps the error admit gave inside the decoder's header check, so that it is returned
      // unchanged instead of being reworded as a decoding error.
      std::optional<core::Error> refused;
      const core::HeaderCheck check = [&](const core::DecodeHeader& header) -> core::Result<void> {
        auto admitted = admit(header.width, header.height);
        if (!admitted) refused = admitted.error();
        return admitted;
      };
      static constexpr std::string_view kFormats[] = {"jpg", "png", "webp", "bmp", "tiff"};
      const std::string_view format = kFormats[static_cast<std::size_t>(kind)];
      auto decoded = core::decode_image_bytes(bytes, format, limits, path, 0, check);
      if (!decoded) {
        if (refused) return std::unexpected(std::move(*refused));
        return std::unexpected(image_decode_error(decoded.error(), path));
      }
      pixels = std::move(decoded->pixels);
      orientation = decoded->orientation;
      page.metadata_dropped = decoded->metadata_present;
      // A profile describes the samples as they were stored. After a colour conversion it would be
      // wrong for the page, so it is left out.
      if (!decoded->colour_converted) profile = std::move(decoded->icc);
    } else {
      QV_TRY(admit(page.width, page.height));
      profile = jpeg_icc_profile(bytes);
    }
  }
  QV_TRY(core::pdf_check_deadline(budget, path));

  if (decode) {
    // Orientations 5 to 8 turn the picture a quarter, so the density along its stored width
    // becomes the density along its upright height. This must match apply_orientation below.
    if (orientation >= 5 && orientation <= 8) std::swap(entry.dpi_x, entry.dpi_y);
    pixels = core::apply_orientation(std::move(pixels), orientation);
    // Must come before split_pixels, which knows 8-bit and 16-bit samples only.
    if (pixels.layout == core::PixelLayout::Rgb32F || pixels.layout == core::PixelLayout::Rgba32F) {
      return std::unexpected(
          core::pdf_error(ErrorKind::UnsupportedInput, path, "floating-point TIFF samples are not supported"));
    }
    page.samples = split_pixels(std::move(pixels));
    pixels = {};
    page.width = page.samples.width;
    page.height = page.samples.height;
    page.components = page.samples.components;
    page.bits = page.samples.bits;
    page.decoded = true;
  } else {
    // The pixels stay as stored, but the density is exchanged here and the sides in images_to_pdf.
    // A 3000 by 2000 image of orientation 6 at 300 by 150 dpi thus gives a page of 960 by 720
    // points.
    if (page.orientation >= 5 && page.orientation <= 8) std::swap(entry.dpi_x, entry.dpi_y);
    page.components = passthrough->components;
    page.inverted = passthrough->inverted;
    page.dct = true;
  }
  page.profile = std::move(profile);
  return page;
}

// The matrix that draws an image of `orientation` (EXIF numbering), stored
// as it is, upright on a page of w x h points: the image's unit square, its
// first row at the top, turned and mirrored onto the page.
std::array<float, 6> image_matrix(std::uint8_t orientation, float w, float h) {
  // w and h are the sides of the upright page, already exchanged for a quarter turn. With
  // orientation 6 the image's top left corner (0, 1) goes to (w, h), the page's top right: a
  // quarter turn clockwise.
  switch (orientation) {
    case 2: return {-w, 0, 0, h, w, 0};
    case 3: return {-w, 0, 0, -h, w, h};
    case 4: return {w, 0, 0, -h, 0, h};
    case 5: return {0, -h, -w, 0, w, h};
    case 6: return {0, -h, w, 0, 0, h};
    case 7: return {0, h, w, 0, 0, 0};
    case 8: return {0, h, -w, 0, w, 0};
    default: return {w, 0, 0, h, 0, 0};
  }
}

// Writes the objects of page k.
core::Result<void> write_page(ImagePdfWriter& writer, std::uint32_t k, const PageImage& page, float width,
                              float height) {
  // Six numbers are set aside per page, of which five at most are used. Page 0 has 3 to 7 and page
  // 1 has 9 to 13. The numbers are known in advance, so the page can refer to objects written
  // after it.
  const std::uint32_t base = 6 * k;
  const std::uint32_t page_id = base + 3, image_id = base + 4, mask_id = base + 5, content_id = base + 6,
                      profile_id = base + 7;
  const std::string w = number_text(width);
  const std::string h = number_text(height);
  QV_TRY(writer.dictionary_object(page_id,
                                  {{"Type", "/Page"},
                                   {"Parent", reference(2)},
                                   {"MediaBox", "[0 0 " + w + " " + h + "]"},
                                   {"Contents", reference(content_id)},
                                   {"Resources", "<< /XObject << /Image " + reference(image_id) + " >> >>"}}));
  std::string colour_space = page.components == 1 ? "/DeviceGray" : page.components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
  // A profile takes the place of the plain device colour space. It must suit the component count,
  // which check_profile has settled before the page is written.
  if (page.profile) colour_space = "[/ICCBased " + reference(profile_id) + "]";
  std::vector<std::pair<std::string, std::string>> image = {
      {"Type", "/XObject"},
      {"Subtype", "/Image"},
      {"Width", std::to_string(page.width)},
      {"Height", std::to_string(page.height)},
      {"BitsPerComponent", std::to_string(page.bits)},
      {"Filter", page.dct ? "/DCTDecode" : "/FlateDecode"},
      {"ColorSpace", colour_space}};
  // Each pair maps a component from 1 down to 0, which turns the inverted four-component samples
  // back without touching the JPEG data.
  if (page.inverted) image.emplace_back("Decode", "[1 0 1 0 1 0 1 0]");
  if (!page.mask.empty()) image.emplace_back("SMask", reference(mask_id));
  QV_TRY(writer.stream_object(image_id, std::move(image), page.content()));
  if (!page.mask.empty()) {
    QV_TRY(writer.stream_object(mask_id,
                                {{"Type", "/XObject"},
                                 {"Subtype", "/Image"},
                                 {"Width", std::to_string(page.width)},
                                 {"Height", std::to_string(page.height)},
                                 {"BitsPerComponent", std::to_string(page.bits)},
                                 {"Filter", "/FlateDecode"},
                                 {"ColorSpace", "/DeviceGray"}},
                                page.mask));
  }
  // An upright page of 612 by 792 points gives "612 0 0 792 0 0 cm". q and Q keep the matrix to
  // this one drawing.
  std::string content = "q\n";
  for (const float number : image_matrix(page.orientation, width, height)) content += number_text(number) + " ";
  content += "cm\n/Image Do\nQ";
  QV_TRY(writer.stream_object(content_id, {},
                              Bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
  if (page.profile) {
    QV_TRY(writer.stream_object(
        profile_id, {{"N", std::to_string(page.components == 1 ? 1 : page.components == 4 ? 4 : 3)}}, *page.profile));
  }
  return {};
}

// TIFF samples the PDF cannot carry, known from the directory before any
// decoding.
core::Result<void> refuse_float_tiff(Bytes bytes, std::uint64_t offset, const fs::path& path) {
  // Tag 339 is the sample format, where 3 means floating point, and tag 258 the bits per sample;
  // the first sample's values are used. A directory that cannot be read passes here and is left to
  // the decoder.
  const auto tiff = TiffStructure::open(bytes);
  const auto directory = tiff ? tiff->ifd_entries(offset) : std::nullopt;
  if (!directory) return {};
  const auto format = tiff->tag_first_short(*directory, 339);
  const auto bits = tiff->tag_first_short(*directory, 258);
  if (format == 3U && (!bits || *bits == 32 || *bits == 16 || *bits == 64)) {
    return std::unexpected(
        core::pdf_error(ErrorKind::UnsupportedInput, path, "floating-point TIFF samples are not supported"));
  }
  return {};
}

// The refusal of a failed images-to-PDF job (a refusal stays).
core::Error image_pdf_refusal(const core::Error& error) {
  // Leaving a refusal as it is makes a second pass through this function harmless, so errors may
  // be converted at more than one level.
  if (core::is_refusal(error)) return error;
  return core::refusal(error.kind, error.path, core::image_pdf_refusal_text(error));
}

// The deferred output check, refusing with sentences.
class RefusingCheck final : public core::FileValidator {
 public:
  // The wrapped check runs after build_pdf_from_images has returned, so its errors would otherwise
  // escape the conversion made there.
  explicit RefusingCheck(std::shared_ptr<const core::FileValidator> check) : check_(std::move(check)) {}
  core::Result<void> validate(int fd, const fs::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override {
    auto checked = check_->validate(fd, path, limits, progress);
    if (!checked) return std::unexpected(image_pdf_refusal(checked.error()));
    return checked;
  }

 private:
  std::shared_ptr<const core::FileValidator> check_;
};

core::Result<core::EngineOutput> images_to_pdf(const PdfEngineState& engine, const core::PlannedJob& job,
                                               core::JobContext& context, const PdfBudget& budget) {
  if (job.inputs.empty()) {
    return std::unexpected(core::pdf_error(ErrorKind::InvalidOptions, job.destination, "missing image source"));
  }
  const std::vector<std::uint64_t> order = QV_TRY(permutation_param(job, "order", job.inputs.size()));
  const fs::path& first = job.inputs.front().path;
  const core::FormatId format = QV_TRY(pdf_lookup_output_format("pdf", first));
  const core::PlannedJob* outer = context.plan;
  // Staging reads the plan from the context, so this job stands in for the outer one during the
  // call. The result is unwrapped after the plan is put back, so a failure restores it too.
  context.plan = &job;
  auto staging = core::stage_output_file(context, format.as_str());
  context.plan = outer;
  core::StagedFile staged = QV_TRY(std::move(staging));
  // Pages go into the staged file as they are made: the job holds one page
  // (and the one before while its samples are compressed), never the file.
  ImagePdfWriter writer(staged.file.fd(), budget, staged.file.path());
  // The page tree has the fixed number 2 and is referred to here and by the pages, but is written
  // last, when its kids are known.
  QV_TRY(writer.dictionary_object(1, {{"Type", "/Catalog"}, {"Pages", reference(2)}}));
  std::vector<std::uint32_t> kids;
  std::uint64_t running = 0;
  bool metadata_dropped = false;
  const double n = static_cast<double>(job.inputs.size());

  // A decoded page is compressed on the deflate workers while the next one
  // is decoded, and the next page's bands queue behind its own; its
  // remaining steps run before the next page's, so pages are written, and
  // failures met, in page order.
  struct Pending {
    PageImage page;
    ImagePageEntry entry;
    fs::path path;
    double progress = 0;
    std::uint64_t held = 0;            // its samples and their compressed forms
    std::shared_ptr<DeflateJob> mask;  // the soft mask's deflation, with alpha
    std::shared_ptr<DeflateJob> colour;
  };
  std::optional<Pending> pending;
  // Declared after `pending`: stopped first on the way out.
  DeflateWorkers workers;
  // Hands a decoded page's samples, soft mask first, to the workers.
  const auto compress = [&](Pending& held) {
    PagePixels& samples = held.page.samples;
    // The samples, and as much again at most for what deflate makes of them.
    held.held = core::pdf_saturating_mul(2, core::pdf_saturating_add(samples.colour.size(), samples.alpha.size()));
    // The size held was worked out just above, before the samples are moved away. The mask goes
    // first because complete joins it first.
    if (!samples.alpha.empty()) held.mask = workers.submit(std::move(samples.alpha), budget, held.path);
    held.colour = workers.submit(std::move(samples.colour), budget, held.path);
    samples.alpha = {};
    samples.colour = {};
  };
  // The rest of the page in flight: its compressed samples, its profile, the
  // budget, its size, its objects and the progress.
  const auto complete = [&]() -> core::Result<void> {
    // With nothing pending this does nothing, so it can be called wherever a page might be
    // waiting.
    if (!pending) return {};
    // The page is taken out before the steps that can fail, so a failed page is not finished a
    // second time by the call made after build.
    Pending done = std::move(*pending);
    pending.reset();
    if (done.mask) done.page.mask = QV_TRY(workers.join(*done.mask));
    if (done.colour) done.page.data = QV_TRY(workers.join(*done.colour));
    const PageImage& page = done.page;
    const fs::path& path = done.path;
    if (page.profile) QV_TRY(check_profile(*page.profile, page.components, budget, path));
    // Adds the page's streams and 2,048 bytes for its objects to the running total before writing:
    // 500,000 bytes of image data without mask or profile count as 502,048. A page over the limit
    // is refused before its bytes reach the file.
    std::uint64_t estimate = core::pdf_saturating_add(running, page.content().size());
    estimate = core::pdf_saturating_add(estimate, page.mask.size());
    if (page.profile) estimate = core::pdf_saturating_add(estimate, page.profile->size());
    estimate = core::pdf_saturating_add(estimate, 2048);
    QV_TRY(core::pdf_charge_output_bytes(budget, estimate, path));
    running = estimate;

    // A pass-through JPEG turned a quarter is shown with its sides exchanged.
    const bool quarter = page.orientation >= 5 && page.orientation <= 8;
    // A point is 1/72 inch: 3000 pixels at 300 dpi make 720 points.
    const double width = (quarter ? page.height : page.width) * 72.0 / done.entry.dpi_x;
    const double height = (quarter ? page.width : page.height) * 72.0 / done.entry.dpi_y;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Sides of 2^-150 or less would round to zero as a float. Written with `!(a > b)` so that a
    // NaN is refused too.
    if (!(width > 0x1p-150) || !(height > 0x1p-150) || !std::isfinite(w) || !std::isfinite(h)) {
      return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, path, "invalid image resolution"));
    }
    const auto k = static_cast<std::uint32_t>(kids.size());
    QV_TRY(write_page(writer, k, page, w, h));
    // The page object's number, which must agree with the numbering in write_page.
    kids.push_back(6 * k + 3);
    metadata_dropped = metadata_dropped || page.metadata_dropped;
    if (std::isfinite(done.progress)) {
      core::job_report_fraction(context, core::JobStage::Encode, static_cast<float>(done.progress));
    }
    return {};
  };

  const auto build = [&]() -> core::Result<void> {
    for (const std::uint64_t index : order) {
      const core::IntakeRecord& source = job.inputs[index];
      const fs::path& path = source.path;
      // The mapping lasts for this turn of the loop, and `bytes` is a view of it. What a page
      // keeps beyond the turn has been copied or decoded by then.
      const core::PdfSource mapped = QV_TRY(core::open_pdf_source(budget, source));
      Bytes bytes = mapped->bytes();
      const ImageKind kind = QV_TRY(recognise(bytes, path));
      // A TIFF's pages are read through its header pointed at each in turn:
      // the job's own copy of it.
      std::vector<std::uint8_t> copy;
      std::vector<ImagePageEntry> entries;
      if (kind == ImageKind::Tiff) {
        QV_TRY(core::pdf_charge_allocation(budget, bytes.size(), path));
        copy.assign(bytes.begin(), bytes.end());
        // From here on the view shows the copy, so changes to the copy's header are seen through
        // it. The directories are listed first, while the header still points at the first one.
        bytes = copy;
        entries = QV_TRY(tiff_pages(bytes, budget, path));
      } else {
        ImagePageEntry entry;
        std::optional<std::pair<double, double>> dpi;
        if (kind == ImageKind::Jpeg) dpi = jfif_resolution(bytes);
        if (kind == ImageKind::Png) dpi = phys_resolution(bytes);
        if (dpi) {
          entry.dpi_x = dpi->first;
          entry.dpi_y = dpi->second;
        }
        entries.push_back(entry);
      }
      const double progress = std::min(0.94, 0.2 + 0.6 * static_cast<double>(index + 1) / n);
      for (ImagePageEntry& entry : entries) {
        QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
        // Counts the pages written, the one waiting and the one about to be made, so the limit is
        // met before the decoding work.
        QV_TRY(core::pdf_check_page_count(budget, kids.size() + (pending ? 1 : 0) + 1, path));
        if (kind == ImageKind::Tiff) {
          // Runs before the header is pointed at this page and before decoding, so a float page
          // costs neither.
          QV_TRY(refuse_float_tiff(bytes, entry.ifd_offset, path));
          point_tiff_header(copy, entry.ifd_offset);
        }
        // A JPEG XL decode is allowed what the pages before it leave.
        if (kind == ImageKind::Jxl) QV_TRY(complete());
        const std::uint64_t held = core::pdf_saturating_add(pending ? pending->held : 0, copy.size());
        // prepare_page may change the entry's resolution. The braces evaluate from left to right,
        // so the copy of the entry beside it already has the change.
        Pending next{QV_TRY(prepare_page(bytes, kind, entry, held, context, budget, path)), entry, path, progress,
                     0, {}, {}};
        // The new page's bands are queued before the waiting page is finished, so the workers stay
        // busy while that page is joined and written.
        if (next.page.decoded) compress(next);
        QV_TRY(complete());
        pending.emplace(std::move(next));
        // A pass-through JPEG is written at once: nothing of it waits.
        if (!pending->page.decoded) QV_TRY(complete());
      }
    }
    return {};
  };
  // The page waiting when a later one failed is finished first. If it fails as well, its error is
  // returned, because it comes earlier in page order.
  if (auto built = build(); !built) {
    QV_TRY(complete());
    return std::unexpected(std::move(built).error());
  }
  QV_TRY(complete());
  // Two pages give "[3 0 R 9 0 R]".
  std::string kid_list = "[";
  for (std::size_t i = 0; i < kids.size(); ++i) kid_list += (i == 0 ? "" : " ") + reference(kids[i]);
  kid_list += "]";
  QV_TRY(writer.dictionary_object(2, {{"Type", "/Pages"}, {"Kids", kid_list}, {"Count", std::to_string(kids.size())}}));
  QV_TRY(writer.finish());
  // Added once for the job, however many images lost metadata.
  if (metadata_dropped) core::add_report_note(context, core::ReportNoteCode::MetadataDropped, core::kMetadataDroppedNote);

  // The file read back from the staged file's mapping: the load holds the
  // objects, not the image data.
  if (::lseek(staged.file.fd(), 0, SEEK_SET) < 0) {
    return std::unexpected(
        core::error_from_io("read PDF output", staged.file.path(), core::IoError::from_errno(errno), false));
  }
  {
    // The inner scope lets the mapping and the loaded document go before the staged file is handed
    // on.
    const core::PdfSource written =
        QV_TRY(core::map_pdf_bounded(budget, staged.file.fd(), budget.output_byte_limit, first));
    const core::PdfDocument document = QV_TRY(core::load_pdf_document(written, budget, first));
    std::vector<core::PdfPageGeometry> geometry = QV_TRY(core::pdf_page_geometry_list(document, budget, first));
    // Compares the pages found on reading the file back with those written, so a file that lost or
    // gained pages ends the job here.
    if (geometry.size() != kids.size()) {
      return std::unexpected(core::pdf_error(ErrorKind::ValidationFailed, first, "image PDF page count changed"));
    }
    // The page sizes read back become what the deferred check expects, and its errors pass through
    // RefusingCheck.
    staged.validator = core::CustomValidator{std::make_shared<const RefusingCheck>(
        make_pdf_output_check(engine.pdfium, std::move(geometry), {}, budget))};
  }
  return core::EngineOutput(core::StagedFileOutput{core::NoDetails{}, std::move(staged)});
}

}  // namespace

// The single way in, so that a failure from any step of images_to_pdf reaches the caller as a
// refusal.
core::Result<core::EngineOutput> build_pdf_from_images(const PdfEngineState& engine, const core::PlannedJob& job,
                                                       core::JobContext& context, const PdfBudget& budget) {
  auto built = images_to_pdf(engine, job, context, budget);
  if (!built) return std::unexpected(image_pdf_refusal(built.error()));
  return built;
}

}  // namespace quorvanta::engines::pdf
