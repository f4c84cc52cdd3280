// Images to PDF as a job of the PDF engine, over images written byte by byte
// here: page sizes from the recorded resolution, the objects of every page,
// TIFF page chains, soft masks, 16-bit samples, profiles and refusals.
#include "engines/pdf/pdf_from_images.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_save.h"
#include "core/pdf/pdf_stream_decode.h"
#include "engines/pdf/pdf_engine.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::pdf {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace qt = quorvanta::testing;
using Bytes = std::span<const std::uint8_t>;

using quorvanta::testing::pin;

// Writes the low 16 bits, least significant byte first, and drops the rest: 0x1234 becomes 34 12.
void put16le(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes out before the high half, so 8 is written as 08 00 00 00.
void put32le(std::string& out, std::uint32_t v) {
  put16le(out, v & 0xFFFF);
  put16le(out, v >> 16);
}
// PNG stores its integers most significant byte first. The shift is signed because the loop ends
// by going below zero.
void put32be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// One page of a little-endian classic TIFF: 8-bit grey, uncompressed.
struct TiffPage {
  // The defaults describe a valid page, so a test lists only the fields it needs: {4, 2, 0} is 4
  // by 2 pixels without a resolution, and {254, 100, 100, 3} is 100 dots per centimetre.
  std::uint32_t width = 4;
  std::uint32_t height = 2;
  std::uint32_t dpi = 0;        // 0: no resolution tags
  std::uint16_t unit = 2;       // ResolutionUnit
  bool float_samples = false;   // SampleFormat 3 with 32 bits
};

// The pages chained in order; with `cycle` the last directory points back to
// the first.
std::string make_tiff(const std::vector<TiffPage>& pages, bool cycle = false) {
  std::string out = "II*";
  out += '\0';
  // The first directory starts right behind the 8-byte header.
  put32le(out, 8);
  // Where each page's next-directory field and directory lie in `out`, both indexed by page.
  std::vector<std::size_t> next_fields;
  std::vector<std::size_t> starts;
  for (const TiffPage& page : pages) {
    starts.push_back(out.size());
    const std::uint32_t bits = page.float_samples ? 32 : 8;
    const std::uint32_t data_size = page.width * page.height * bits / 8;
    // Each entry is tag, type, count and value. Type 3 is a 16-bit number, 4 a 32-bit number and 5
    // a rational stored elsewhere. The strip offset (273) stays 0 here, since it depends on how
    // many entries the directory ends up with.
    std::vector<std::array<std::uint32_t, 4>> entries = {
        {256, 4, 1, page.width}, {257, 4, 1, page.height}, {258, 3, 1, bits}, {259, 3, 1, 1}, {262, 3, 1, 1},
        {273, 4, 1, 0},          {277, 3, 1, 1},           {278, 4, 1, page.height}, {279, 4, 1, data_size}};
    // TIFF wants the tags of a directory in ascending order, so these follow 279 and the sample
    // format, 339, comes after them.
    if (page.dpi != 0) {
      entries.push_back({282, 5, 1, 0});
      entries.push_back({283, 5, 1, 0});
      entries.push_back({296, 3, 1, page.unit});
    }
    if (page.float_samples) entries.push_back({339, 3, 1, 3});
    const std::size_t table = out.size();
    // Two bytes of entry count, 12 bytes per entry and the 4-byte link. With nine entries and the
    // table at offset 8, the rationals start at 122 and the samples at 138.
    const std::size_t after = table + 2 + entries.size() * 12 + 4;
    const std::size_t rationals = after;
    const std::size_t data = rationals + 16;
    put16le(out, static_cast<std::uint32_t>(entries.size()));
    // Taken by copy, so the offsets are filled in just before the entry is written and `entries`
    // keeps its zeros.
    for (auto entry : entries) {
      if (entry[0] == 273) entry[3] = static_cast<std::uint32_t>(data);
      if (entry[0] == 282) entry[3] = static_cast<std::uint32_t>(rationals);
      if (entry[0] == 283) entry[3] = static_cast<std::uint32_t>(rationals + 8);
      put16le(out, entry[0]);
      put16le(out, entry[1]);
      put32le(out, entry[2]);
      // The value field is four bytes wide. A 16-bit value sits in its first two bytes, and the
      // rest is padding that keeps the entry at 12 bytes.
      if (entry[1] == 3) {
        put16le(out, entry[3]);
        put16le(out, 0);
      } else {
        put32le(out, entry[3]);
      }
    }
    // Remembered before the zero goes out, because this zero is what gets overwritten. Left alone,
    // it ends the chain.
    next_fields.push_back(out.size());
    put32le(out, 0);
    // Horizontal and vertical resolution as dpi/1. They are written even for a page without
    // resolution tags, so the 16 bytes counted in `data` are right in both cases.
    for (int i = 0; i < 2; ++i) {
      put32le(out, page.dpi);
      put32le(out, 1);
    }
    out += std::string(data_size, '\x80');
    // Directories have to begin on an even offset. A 5 by 5 page has 25 sample bytes and gets one
    // byte of padding.
    if (out.size() % 2 != 0) out += '\0';
  }
  // Links each page to the one behind it. The last page is left out and keeps its zero. Replacing
  // exactly four bytes leaves every offset computed so far valid.
  for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
    std::string offset;
    put32le(offset, static_cast<std::uint32_t>(starts[i + 1]));
    out.replace(next_fields[i], 4, offset);
  }
  if (cycle) {
    std::string offset;
    put32le(offset, static_cast<std::uint32_t>(starts[0]));
    out.replace(next_fields.back(), 4, offset);
  }
  return out;
}

// The length counts the data alone, while the checksum covers the type and the data together. An
// empty chunk such as IEND therefore has length 0 but still a checksum over its name.
void png_chunk(std::string& out, std::string_view type, const std::string& data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put32be(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A PNG of `width` x `height` with the given colour type and depth, every
// sample `value`, and the extra chunks before the image data.
// A PNG of the rows in `raw` (filter byte and samples each).
std::string png_of_rows(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth,
                        const std::string& raw, const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32be(header, width);
  put32be(header, height);
  // Depth comes before colour type in the header. The three zero bytes after them select deflate,
  // the standard filter set and no interlacing.
  header += static_cast<char>(depth);
  header += static_cast<char>(colour_type);
  header += std::string(3, '\0');
  png_chunk(out, "IHDR", header);
  // The extra chunks go between IHDR and IDAT, which is where pHYs has to stand to be valid.
  for (const auto& [type, data] : chunks) png_chunk(out, type, data);
  // `size` goes in as the room available and comes back as the bytes used, so the buffer has to be
  // cut to it before it becomes the chunk's data.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(size);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", "");
  return out;
}

std::string make_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth,
                     std::uint8_t value, const std::vector<std::pair<std::string, std::string>>& chunks = {}) {
  // Samples per pixel: grey 1, RGB 3, grey with alpha 2, and 4 for whatever is left, which is
  // meant for RGBA (type 6). A palette image would be counted wrongly here.
  const int channels = colour_type == 0 ? 1 : colour_type == 2 ? 3 : colour_type == 4 ? 2 : 4;
  // One filter byte plus the samples: 6 RGBA pixels of 8 bits give 1 + 24 = 25, and 3 grey pixels
  // of 16 bits give 1 + 6 = 7. The division is exact only when a row fills whole bytes.
  const std::size_t row = 1 + width * channels * depth / 8;
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    // `value` fills bytes, not samples, so at depth 16 a value of 0x12 makes every sample 0x1212.
    raw += std::string(row - 1, static_cast<char>(value));
  }
  return png_of_rows(width, height, colour_type, depth, raw, chunks);
}

// A PNG whose every pixel holds the sample bytes `pixel`.
std::string make_png_of(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth,
                        const std::string& pixel) {
  // `pixel` has to hold exactly channels * depth / 8 bytes, because nothing here checks it against
  // the header. Filter byte 0 leaves the samples of a row as they are.
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    for (std::uint32_t x = 0; x < width; ++x) raw += pixel;
  }
  return png_of_rows(width, height, colour_type, depth, raw, {});
}

// The data of a pHYs chunk with the same density on both axes. Unit 1 means per metre; unit 0
// gives only the pixel aspect ratio.
std::string phys(std::uint32_t per_metre, std::uint8_t unit) {
  std::string data;
  put32be(data, per_metre);
  put32be(data, per_metre);
  data += static_cast<char>(unit);
  return data;
}

// Keeps the reports in the order they arrive, so that a test can look at them once the job is
// over.
struct RecordingSink : core::ProgressSink {
  std::vector<std::pair<core::JobStage, float>> reports;
  void report(core::JobStage stage, float fraction) override { reports.emplace_back(stage, fraction); }
};

// Inputs and output share one temporary directory, so its listing shows whatever a job leaves
// behind. A test writes its images, calls `run`, and passes the result to `load`, which needs the
// context that `run` stored.
class ImagesToPdf : public ::testing::Test {
 protected:
  core::Result<core::EngineOutput> run(std::string_view operation, const std::vector<fs::path>& sources,
                                       core::ParamMap params = {}) {
    // A test may call this several times on the same fixture, so the inputs of the previous job
    // have to go first.
    plan_.inputs.clear();
    for (const fs::path& source : sources) plan_.inputs.push_back(pin(source));
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation(operation);
    plan_.params = std::move(params);
    sink_ = std::make_shared<RecordingSink>();
    // The limits are handed over here, so a test that changes `limits_` has to do it before
    // calling `run`.
    context_ = core::new_job_context(plan_, limits_, core::new_cancel_flag(), sink_);
    return engine_->engine_run(plan_, context_);
  }

  // Reads the staged file back through the project's own loader, under the budget of the job that
  // wrote it. A file that doesn't load is recorded as a failure and gives an empty document, so
  // the checks that follow fail too.
  core::PdfDocument load(const core::EngineOutput& output) {
    const std::string bytes = qt::read_file(std::get<core::StagedFileOutput>(output).file.file.path());
    const core::PdfBudget budget = core::pdf_budget_from_job(context_);
    auto document = core::load_pdf_document(
        Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), budget, "/x/out.pdf");
    EXPECT_TRUE(document) << document.error().detail;
    return document ? std::move(*document) : core::PdfDocument{};
  }

  // The serialized value of `key` in object `number`, generation 0. For a stream the key is looked
  // up in its dictionary. A missing key, or an object that is neither dictionary nor stream, gives
  // "absent", so a test can compare strings without handling null.
  static std::string text(const core::PdfDocument& document, std::uint32_t number, std::string_view key) {
    const core::PdfObject& object = document.objects.at(core::PdfObjectId{number, 0});
    const core::PdfDictionary* dictionary = object.get_if<core::PdfDictionary>();
    if (const auto* stream = object.get_if<core::PdfStream>()) dictionary = &stream->dictionary;
    const core::PdfObject* value = dictionary != nullptr ? dictionary->find(key) : nullptr;
    return value != nullptr ? core::pdf_serialize_object(*value) : "absent";
  }

  // The samples or operators of a stream after its filters are undone, up to 16 MiB. The object
  // has to exist and be a stream, because the pointer is used without a check.
  static std::vector<std::uint8_t> decoded(const core::PdfDocument& document, std::uint32_t number) {
    const auto& stream = *document.objects.at(core::PdfObjectId{number, 0}).get_if<core::PdfStream>();
    auto data = core::pdf_decode_stream_limited(stream, &document, 1 << 24, true);
    EXPECT_TRUE(data);
    return data ? data->bytes : std::vector<std::uint8_t>{};
  }

  qt::TempDir dir_;
  std::shared_ptr<const PdfEngine> engine_ = new_pdf_engine(PdfiumLocations{std::nullopt, std::nullopt, false});
  core::PlannedJob plan_;
  core::EngineLimits limits_;
  core::JobContext context_;
  // Held here as well as by the context, so the reports can still be read after `run` returns.
  std::shared_ptr<RecordingSink> sink_;
};

TEST_F(ImagesToPdf, ThreePageTiffUsesFixedObjectGroupsAndResolutions) {
  const fs::path tiff = dir_.write("three.tif", make_tiff({{4, 2, 0}, {300, 150, 300}, {254, 100, 100, 3}}));
  auto output = run("convert.tiff.pdf", {tiff});
  ASSERT_TRUE(output) << core::error_text(output.error());
  const core::PdfDocument document = load(*output);
  std::vector<std::uint32_t> numbers;
  for (const auto& [id, object] : document.objects) numbers.push_back(id.number);
  // Objects 1 and 2 serve the whole document, then each page owns a block of six numbers starting
  // at 3 + 6k: the page at +0, its image at +1, the soft mask at +2 and the content stream at +3.
  // Numbers a page doesn't need stay unused, so these grey pages leave out 5, 11 and 17.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 9, 10, 12, 15, 16, 18}));
  EXPECT_EQ(text(document, 2, "Kids"), "[3 0 R 9 0 R 15 0 R]");
  // Without resolution tags a pixel counts as one point, as at 72 dots an inch.
  EXPECT_EQ(text(document, 3, "MediaBox"), "[0 0 4 2]");
  // 300 pixels at 300 dots an inch are one inch, or 72 points; 150 pixels are 36.
  EXPECT_EQ(text(document, 9, "MediaBox"), "[0 0 72 36]");
  // 100 dots per centimetre is 254 per inch: 254 pixels are 72 points.
  EXPECT_EQ(text(document, 15, "MediaBox"), "[0 0 72 28.346457]");
  const std::vector<std::uint8_t> content = decoded(document, 12);
  // An image is drawn into the unit square, so the matrix has to scale it to the page's size in
  // points, not in pixels.
  EXPECT_EQ(std::string(content.begin(), content.end()), "q\n72 0 0 36 0 0 cm\n/Image Do\nQ");
  EXPECT_EQ(text(document, 10, "ColorSpace"), "/DeviceGray");
  EXPECT_EQ(text(document, 10, "Filter"), "/FlateDecode");
  EXPECT_EQ(decoded(document, 10), std::vector<std::uint8_t>(300 * 150, 0x80));
}

TEST_F(ImagesToPdf, BrokenTiffChainsAndSamplesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    ErrorKind kind;
    const char* detail;
  };
  std::string cut_next = make_tiff({{4, 2, 0}});
  // Header, entry count and nine entries are whole, but only two of the link's four bytes remain.
  // The file ends at 120 bytes, inside the field that says whether another page follows.
  cut_next.resize(8 + 2 + 9 * 12 + 2);
  const Case cases[] = {
      {"cycle.tif", make_tiff({{4, 2, 0}, {4, 2, 0}}, true), ErrorKind::DecodeFailed,
       "“cycle.tif” has a damaged page list. Export it again and try again."},
      {"float.tif", make_tiff({{4, 2, 0, 2, true}}), ErrorKind::UnsupportedInput,
       "“float.tif” stores floating-point samples, which a PDF can’t hold. Save it with 8- or 16-bit samples and "
       "try again."},
      {"header.tif", std::string("II*\0\xFF\xFF\xFF\x0F", 8) + std::string(16, '\0'), ErrorKind::DecodeFailed,
       "“header.tif” has a damaged page list. Export it again and try again."},
      {"next.tif", cut_next, ErrorKind::DecodeFailed,
       "“next.tif” has a damaged page list. Export it again and try again."},
  };
  // Every case has to fail with its own kind and wording and name the source file, as users see
  // these sentences.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir_.write(c.name, c.bytes);
    auto output = run("convert.tiff.pdf", {source});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, c.kind);
    EXPECT_EQ(output.error().detail, c.detail);
    EXPECT_EQ(output.error().path, source);
    // With each source removed, the empty listing at the end proves that no refused job left a
    // partial file in the destination.
    std::remove(source.c_str());
  }
  EXPECT_TRUE(dir_.listing().empty());
}

TEST_F(ImagesToPdf, PngAlphaDepthAndResolution) {
  // The same density is given once per metre and once without a unit, so the two pages show that
  // the unit byte decides whether the number counts.
  const fs::path alpha = dir_.write("alpha.png", make_png(6, 4, 6, 8, 0x40, {{"pHYs", phys(11811, 1)}}));
  const fs::path deep = dir_.write("deep.png", make_png(3, 2, 0, 16, 0x12, {{"pHYs", phys(11811, 0)}}));
  auto output = run("tool.image.assemble_pdf", {alpha, deep});
  ASSERT_TRUE(output) << core::error_text(output.error());
  const core::PdfDocument document = load(*output);
  // 11811 pixels a metre is 299.9994 dots an inch; the numbers are the
  // shortest that read back as the same single-precision value.
  EXPECT_EQ(text(document, 3, "MediaBox"), "[0 0 1.4400029 0.96000195]");
  // The alpha channel becomes an image of its own in the next object number, with the size and
  // depth of the picture it belongs to.
  EXPECT_EQ(text(document, 4, "SMask"), "5 0 R");
  EXPECT_EQ(text(document, 5, "Width"), "6");
  EXPECT_EQ(text(document, 5, "BitsPerComponent"), "8");
  // 6 by 4 pixels make 24 alpha bytes here and 72 colour bytes in the image itself. A channel left
  // in the wrong stream would change both lengths.
  EXPECT_EQ(decoded(document, 5), std::vector<std::uint8_t>(24, 0x40));
  EXPECT_EQ(decoded(document, 4), std::vector<std::uint8_t>(72, 0x40));
  // Unit 0 is no physical size: 72 dots an inch.
  EXPECT_EQ(text(document, 9, "MediaBox"), "[0 0 3 2]");
  EXPECT_EQ(text(document, 10, "BitsPerComponent"), "16");
  // Six samples of two bytes each: the depth is kept, not reduced to 8 bits.
  EXPECT_EQ(decoded(document, 10), std::vector<std::uint8_t>(12, 0x12));
}

// Colour and alpha samples go to their own streams, each channel in place
// and 16-bit samples high byte first.
TEST_F(ImagesToPdf, SamplesKeepTheirChannelsAndByteOrder) {
  const struct {
    const char* name;
    std::uint8_t colour_type;
    std::uint8_t depth;
    // No byte may be zero, because a string built from a literal ends at the first one. The bytes
    // within a pixel all differ, so a swapped channel or a reversed byte pair shows up.
    std::string pixel;
    std::string colour;  // one pixel of the image stream
    std::string alpha;   // one pixel of the soft mask; empty without one
  } cases[] = {
      {"rgb.png", 2, 8, "\x01\x02\x03", "\x01\x02\x03", ""},
      {"gray-alpha.png", 4, 8, "\x30\xC0", "\x30", "\xC0"},
      {"rgba.png", 6, 8, "\x11\x22\x33\x44", "\x11\x22\x33", "\x44"},
      {"rgba16.png", 6, 16, "\x12\x34\x56\x78\x9A\xBC\xDE\xF0", "\x12\x34\x56\x78\x9A\xBC", "\xDE\xF0"},
      {"gray-alpha16.png", 4, 16, "\x01\x02\xFE\xFD", "\x01\x02", "\xFE\xFD"},
  };
  // The expected stream: one pixel's bytes, once for each of the 3 * 2 pixels.
  const auto repeated = [](const std::string& one, std::size_t times) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
  };
  std::vector<fs::path> inputs;
  for (const auto& c : cases) inputs.push_back(dir_.write(c.name, make_png_of(3, 2, c.colour_type, c.depth, c.pixel)));
  auto output = run("tool.image.assemble_pdf", inputs);
  ASSERT_TRUE(output) << core::error_text(output.error());
  const core::PdfDocument document = load(*output);
  // Inputs become pages in order, so image k is object 6k + 4 and its mask 6k + 5: for rgba16.png,
  // k = 3, these are 22 and 23.
  for (std::uint32_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(document, 6 * k + 4, "BitsPerComponent"), std::to_string(c.depth));
    EXPECT_EQ(decoded(document, 6 * k + 4), repeated(c.colour, 6));
    if (c.alpha.empty()) {
      // An opaque picture must not get a mask object at all, not even a fully opaque one.
      EXPECT_FALSE(document.objects.contains(core::PdfObjectId{6 * k + 5, 0}));
    } else {
      EXPECT_EQ(text(document, 6 * k + 5, "BitsPerComponent"), std::to_string(c.depth));
      EXPECT_EQ(decoded(document, 6 * k + 5), repeated(c.alpha, 6));
    }
  }
}

// Pages large enough for several bands, with and without alpha: while one
// page is still being compressed the next one's bands are queued behind it,
// and every stream is still exactly deflate_image_data of its samples.
TEST_F(ImagesToPdf, BandedPagesAreDeflatedAsOnTheirOwn) {
  constexpr std::uint32_t kWidth = 300, kHeight = 200;
  std::vector<fs::path> inputs;
  std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> expected;  // colour, alpha
  // Not reset between pages, so each page gets different noise and streams mixed up between pages
  // can't compare equal.
  std::uint32_t noise = 7;
  for (int k = 0; k < 4; ++k) {
    // Pages 1 and 3 carry alpha, so streams with and without a mask alternate in the queue.
    const bool alpha = k % 2 == 1;
    const int channels = alpha ? 4 : 3;
    std::string raw;
    std::vector<std::uint8_t> colour, mask;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      raw += '\0';
      for (std::uint32_t x = 0; x < kWidth * channels; ++x) {
        noise = noise * 1103515245U + 12345U;
        // A repeating ramp with a little noise compresses, but not to almost nothing. Sums above
        // 255 wrap, which does no harm because the wrapped byte is both written and expected.
        const auto v = static_cast<std::uint8_t>((x * (k + 3) + y) % 251 + ((noise >> 16) & 7));
        raw += static_cast<char>(v);
        (alpha && x % 4 == 3 ? mask : colour).push_back(v);
      }
    }
    inputs.push_back(dir_.write("p" + std::to_string(k) + ".png",
                                png_of_rows(kWidth, kHeight, alpha ? 6 : 2, 8, raw, {})));
    expected.emplace_back(std::move(colour), std::move(mask));
  }
  auto output = run("tool.image.assemble_pdf", inputs);
  ASSERT_TRUE(output) << core::error_text(output.error());
  const core::PdfDocument document = load(*output);
  // A budget of its own with an hour to spare, so the reference compression doesn't depend on what
  // the job has left.
  core::PdfBudget budget;
  budget.time_left = std::chrono::hours(1);
  budget.started = std::chrono::steady_clock::now();
  // The bytes as stored, still compressed, because the comparison is with the deflated form and
  // not just with the samples.
  const auto content = [&](std::uint32_t number) {
    return document.objects.at(core::PdfObjectId{number, 0}).get_if<core::PdfStream>()->content;
  };
  for (std::uint32_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& [colour, mask] = expected[k];
    // Guards the test itself: 300 * 200 * 3 is 180000 bytes, above the size up to which data is
    // deflated in one piece. The masks, at 60000 bytes, stay below it.
    ASSERT_GT(colour.size(), std::size_t{131072});
    EXPECT_EQ(content(6 * k + 4), *deflate_image_data(colour, budget, "/x/a.png"));
    if (!mask.empty()) {
      EXPECT_EQ(content(6 * k + 5), *deflate_image_data(mask, budget, "/x/a.png"));
    }
  }
}

TEST_F(ImagesToPdf, OrderAndProgress) {
  const fs::path a = dir_.write("a.tif", make_tiff({{5, 5, 0}}));
  const fs::path b = dir_.write("b.tif", make_tiff({{7, 7, 0}}));
  // The order lists input indices, so {1, 0} puts b.tif first. Neither image has a resolution, so
  // each page box equals the pixel size and tells which input it came from.
  auto output = run("tool.image.assemble_pdf", {a, b}, core::ParamMap{{"order", core::ParamValue::of_order({1, 0})}});
  ASSERT_TRUE(output) << core::error_text(output.error());
  const core::PdfDocument document = load(*output);
  EXPECT_EQ(text(document, 3, "MediaBox"), "[0 0 7 7]");
  EXPECT_EQ(text(document, 9, "MediaBox"), "[0 0 5 5]");
  std::vector<float> encode;
  for (const auto& [stage, fraction] : sink_->reports) {
    if (stage == core::JobStage::Encode) encode.push_back(fraction);
  }
  ASSERT_FALSE(encode.empty());
  // The first report of the encoding stage has to stand at 0.8, so the bar doesn't start again
  // from zero when that stage begins.
  EXPECT_FLOAT_EQ(encode.front(), 0.8F);
}

TEST_F(ImagesToPdf, UnsupportedInputsFailTheWholeJob) {
  // A valid image comes first in each job, so a refusal of the second input has to discard work
  // already begun.
  const fs::path good = dir_.write("good.tif", make_tiff({{4, 2, 0}}));
  struct Case {
    const char* name;
    std::string bytes;
    ErrorKind kind;
    const char* detail;
  };
  const Case cases[] = {
      {"x.gif", "GIF89a" + std::string(40, '\0'), ErrorKind::UnsupportedInput,
       "“x.gif” is in a format that can’t be put into a PDF here. Convert it to PNG or JPEG first."},
      {"x.avif", std::string("\0\0\0\x1c" "ftypavif", 12) + std::string(40, '\0'), ErrorKind::UnsupportedInput,
       "“x.avif” is in a format that can’t be put into a PDF here. Convert it to PNG or JPEG first."},
      {"x.heic", std::string("\0\0\0\x18" "ftypheic", 12) + std::string(40, '\0'), ErrorKind::UnsupportedInput,
       "“x.heic” is in a format that can’t be put into a PDF here. Convert it to PNG or JPEG first."},
      {"x.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>",
       ErrorKind::UnsupportedInput,
       "“x.svg” is in a format that can’t be put into a PDF here. Convert it to PNG or JPEG first."},
      {"noise.bin", std::string(64, 'z'), ErrorKind::DecodeFailed,
       "“noise.bin” isn’t a picture Quorvanta can read. Check the file, or export it again as PNG or JPEG."},
  };
  // The recognised formats are refused as unsupported with advice to convert, while bytes that
  // match no format count as a failed decode. In both cases the error names the bad input, not the
  // good one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bad = dir_.write(c.name, c.bytes);
    auto output = run("tool.image.assemble_pdf", {good, bad});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, c.kind) << output.error().detail;
    EXPECT_EQ(output.error().detail, c.detail);
    EXPECT_EQ(output.error().path, bad);
    std::remove(bad.c_str());
  }
  // Only the valid source is left: no PDF holding just the first page was written.
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"good.tif"});
}

TEST_F(ImagesToPdf, AFailureOfAnEarlierPageComesFirst) {
  // The first page is still being compressed when the second input is
  // refused; the first page's own failure, met later in time, is the one
  // reported.
  limits_.max_output_bytes = 2048;
  const fs::path first = dir_.write("first.tif", make_tiff({{40, 30, 0}}));
  const fs::path gif = dir_.write("x.gif", "GIF89a" + std::string(40, '\0'));
  auto output = run("tool.image.assemble_pdf", {first, gif});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().detail, "The PDF would be larger than a job may write. Try fewer images at a time.");
  EXPECT_EQ(output.error().path, first);
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"first.tif", "x.gif"}));
}

TEST(JpegSegments, StopsAtScanAndAtTheFirstMalformedPosition) {
  // Reduces the result to marker and payload length, which is enough to see where the walk
  // stopped. The literals below are split after some escapes because a following letter such as
  // "a" would be read as another hex digit.
  const auto segments = [](std::string bytes) {
    std::vector<std::pair<std::uint8_t, std::size_t>> found;
    const Bytes span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (const auto& [marker, payload] : jpeg_segments(span)) found.emplace_back(marker, payload.size());
    return found;
  };
  using Found = std::vector<std::pair<std::uint8_t, std::size_t>>;
  const std::string soi = "\xFF\xD8";
  // A segment's length counts its own two bytes, so 4 leaves the payload "ab" and 2 leaves none.
  // The extra FF is a fill byte and D0 a marker without a length; both are stepped over without an
  // entry. The walk ends at DA, where the scan begins.
  EXPECT_EQ(segments(soi + std::string("\xFF\xE0\x00\x04" "ab" "\xFF\xFF\xD0\xFF\xE1\x00\x02\xFF\xDA\x00\x04" "xx", 20)),
            (Found{{0xE0, 2}, {0xE1, 0}}));
  // A length of 1 can't even cover the length field, so no segment is reported.
  EXPECT_EQ(segments(soi + std::string("\xFF\xE0\x00\x01", 4)), Found{});
  // Length 9 promises seven payload bytes and three are there. The cut segment is dropped, not
  // shortened.
  EXPECT_EQ(segments(soi + std::string("\xFF\xE0\x00\x09" "abc", 7)), Found{});
  // The segment before the stray "Z" is whole and is kept; only the walk ends there.
  EXPECT_EQ(segments(soi + std::string("\xFF\xE0\x00\x02" "Z", 5)), (Found{{0xE0, 0}}));
}

TEST(DeflateImageData, RoundTripsAndStopsWhenCancelled) {
  core::PdfBudget budget;
  budget.time_left = std::chrono::hours(1);
  budget.started = std::chrono::steady_clock::now();
  budget.cancel = core::new_cancel_flag();
  // Empty, one piece, and sizes deflated in several bands at once (with an
  // odd tail), each a single zlib stream; the small ones exactly as one
  // zlib pass at level 6 writes them.
  for (const std::size_t length : {std::size_t{0}, std::size_t{100000}, std::size_t{131072}, std::size_t{400001}}) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> data(length);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
      noise = noise * 1103515245U + 12345U;
      data[i] = static_cast<std::uint8_t>(i * 7 % 251 + ((noise >> 16) & 3));
    }
    auto packed = deflate_image_data(data, budget, "/x/a.png");
    ASSERT_TRUE(packed);
    // One byte more than expected, so a stream that unpacks to too much shows up as a different
    // size, and the empty case still has a buffer to point to.
    std::vector<std::uint8_t> back(data.size() + 1);
    uLongf size = back.size();
    ASSERT_EQ(uncompress(back.data(), &size, packed->data(), packed->size()), Z_OK);
    back.resize(size);
    EXPECT_EQ(back, data);
    // The reference is the same data packed by zlib in one call.
    std::vector<std::uint8_t> single(compressBound(data.size()));
    uLongf single_size = single.size();
    ASSERT_EQ(compress2(single.data(), &single_size, data.data(), data.size(), 6), Z_OK);
    single.resize(single_size);
    // 131072 bytes is still one piece, so the exact comparison includes it. Above that the bands
    // make the bytes differ, and the result may be at most about one percent larger.
    if (length <= 131072) {
      EXPECT_EQ(*packed, single);
    } else {
      // Bands primed with the data before them lose next to nothing.
      EXPECT_LT(packed->size(), single.size() + single.size() / 100);
    }
  }
  std::vector<std::uint8_t> data(400001, 9);
  // Set only after the loop, since every call above uses the same budget and flag. The data is
  // long enough for several bands, so the cancellation is tested on that path.
  budget.cancel->store(core::CancelState::Requested);
  auto cancelled = deflate_image_data(data, budget, "/x/a.png");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().detail, "cancellation requested");
}

}  // namespace
}  // namespace quorvanta::engines::pdf
