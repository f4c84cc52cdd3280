// The decoders against real variants of each format: fixtures written by
// ImageMagick and libvips (or byte by byte here, where no tool writes the
// variant), decoded through load_source_image and compared with libvips's
// decode (`vips autorot`, then `vips copy` to PNG) or with the pixels the
// fixture was written from.
#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "core/imaging/source_image.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::core {
namespace {

using testing::TempDir;

// The static result means the shell is asked once per process, however many variants run. A probe
// that yields no output counts as tools missing, so the tests that need them skip instead of
// failing.
bool tools_present() {
  static const bool present =
      testing::run_capture("command -v vips >/dev/null && command -v convert >/dev/null && echo ok")
          .value_or("")
          .find("ok") != std::string::npos;
  return present;
}

// ASSERT_TRUE returns from this helper only: a failed command marks the test as failed, but the
// caller still goes on to its next line.
void sh(const std::string& command) {
  ASSERT_TRUE(testing::run_capture(command + " 2>&1").has_value()) << command;
}

// Reads a reference through the project's own PNG decoder, so each comparison also relies on that
// decoder. A failed decode is recorded and gives an empty image, which then trips the caller's
// size check.
PixelImage png_pixels(const std::filesystem::path& path) {
  auto decoded = decode_image_bytes(testing::file_bytes(path), "png", IntakeLimits{}, path);
  EXPECT_TRUE(decoded.has_value()) << path;
  return decoded ? std::move(decoded->pixels) : PixelImage{};
}

// Goes through a whole job, as a conversion would: the file is pinned under `format`, a plan is
// made for a PNG output in the same folder, and the plan's first input is decoded. `format` is the
// loader's name, so a .tif file needs "tiff" here.
Result<SourceImage> load(const std::filesystem::path& path, std::string_view format) {
  testing::RasterJob job(testing::pin(path, format), fmt::format("convert.{}.png", format), path.parent_path());
  return load_source_image(job.plan().inputs.front(), job.context());
}

// libvips's view of a file: oriented, written as PNG, read back.
PixelImage vips_pixels(const std::filesystem::path& path) {
  // Both intermediate names are fixed and lie beside the input, so a second call in the same
  // folder overwrites the first call's files.
  const auto oriented = path.parent_path() / "oriented.v";
  const auto ref = path.parent_path() / "vips.png";
  sh(fmt::format("vips autorot '{}' '{}' && vips copy '{}' '{}'", path.string(), oriented.string(),
                 oriented.string(), ref.string()));
  return png_pixels(ref);
}

// Levels are 1/255 of full range whatever the source depth, so 16-bit images can differ by
// fractions: one 16-bit step is 1/257, about 0.004.
struct Difference {
  double max = 0;   // in 8-bit levels
  double mean = 0;
};

// Both images as 16-bit RGBA; colour under fully transparent pixels is not compared.
Difference difference(const PixelImage& ours, const PixelImage& theirs) {
  // A common layout lets grey, RGB and RGBA images of either depth be compared sample by sample.
  // It also hides what layout the decoder chose, which is why the test checks that separately.
  const PixelImage a = convert_layout(ours, PixelLayout::Rgba16);
  const PixelImage b = convert_layout(theirs, PixelLayout::Rgba16);
  Difference d;
  double sum = 0;
  std::size_t count = 0;
  // The count comes from `a` alone and indexes `b` as well, so the caller must have checked that
  // the dimensions agree.
  for (std::size_t p = 0; p < a.words().size() / 4; ++p) {
    // Both sides must be fully transparent for colour to be ignored; a pixel clear on one side
    // only is compared in full. A clear pixel starts at c = 3, so its alpha still adds one zero
    // difference to the count.
    const bool clear = a.words()[p * 4 + 3] == 0 && b.words()[p * 4 + 3] == 0;
    for (std::size_t c = clear ? 3 : 0; c < 4; ++c) {
      // 65535 / 257 = 255, so black against white gives 255 levels. The conversion to double comes
      // before the subtraction, which keeps the sign for abs.
      const double diff = std::abs(double(a.words()[p * 4 + c]) - double(b.words()[p * 4 + c])) / 257.0;
      d.max = std::max(d.max, diff);
      sum += diff;
      ++count;
    }
  }
  // The mean is taken over compared samples, not pixels, and an empty image gives 0 instead of
  // dividing by zero.
  d.mean = count > 0 ? sum / count : 0;
  return d;
}

// Vips compares with libvips's reading of the fixture itself, so any loss in writing the fixture
// is shared by both sides. Source compares with the PNG the fixture was made from, for variants
// that libvips cannot read or reads differently.
enum class Reference : std::uint8_t { Vips, Source };

// Filled by position in variants(), so the order of the fields matters. The defaults ask for an
// exact match with libvips and leave the decoded layout unchecked.
struct Variant {
  std::string name;
  std::string format;  // of the fixture
  // Makes "fixture" from "src.png" (8-bit RGB) or "alpha.png" (8-bit RGBA);
  // {dir} is the folder.
  std::string command;
  Reference reference = Reference::Vips;
  double max_levels = 0;   // largest difference allowed
  double mean_levels = 0;  // mean difference allowed
  std::optional<PixelLayout> layout = std::nullopt;  // the decoded layout, when it matters
  // Ignored for Reference::Vips. It must name the PNG that `command` read, or the comparison is
  // between unrelated pictures.
  std::string source = "src.png";  // for Reference::Source
};

// The fixed seed gives the same picture on each run. 61x47 is a multiple of neither 8 nor 16, so
// packed rows end inside a byte and tiles overhang the edges. The alpha of alpha.png is a vertical
// gradient from black to white, which covers transparent, partial and opaque pixels in one image.
void make_sources(const TempDir& dir) {
  const std::string d = dir.path().string();
  sh(fmt::format("cd '{}' && convert -size 61x47 -seed 7 plasma:fractal -depth 8 src.png && "
                 "convert -size 61x47 -seed 7 plasma:fractal -depth 16 src16.png && "
                 "convert src.png \\( -size 61x47 gradient:black-white \\) -alpha off -compose copy_opacity "
                 "-composite -depth 8 alpha.png && "
                 "convert src.png -colorspace gray -depth 8 grey.png",
                 d));
}

class DecodeVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(DecodeVariants, MatchTheReference) {
  if (!tools_present()) GTEST_SKIP() << "vips or convert missing";
  const Variant& v = GetParam();
  TempDir dir;
  make_sources(dir);
  const auto fixture = dir / ("fixture." + v.format);
  std::string command = v.command;
  // Replaces each occurrence of the five-character marker. The search restarts from the beginning
  // after a replacement, so it ends only because the folder's path does not itself contain the
  // marker.
  for (std::size_t at = command.find("{dir}"); at != std::string::npos; at = command.find("{dir}")) {
    command.replace(at, 5, dir.path().string());
  }
  sh(fmt::format("cd '{}' && {}", dir.path().string(), command));
  // The fixture's extension is "tif", which ImageMagick takes its output format from, while the
  // loader knows the format as "tiff".
  auto ours = load(fixture, v.format == "tif" ? "tiff" : v.format);
  ASSERT_TRUE(ours.has_value()) << ours.error().detail;
  // Checked on the decoder's own output, before difference() widens it to Rgba16: a 16-bit file
  // cut down to 8 bits could otherwise pass within a loose tolerance.
  if (v.layout) {
    EXPECT_EQ(layout_name(ours->pixels.layout), layout_name(*v.layout));
  }
  const PixelImage reference = v.reference == Reference::Vips ? vips_pixels(fixture) : png_pixels(dir / v.source);
  // These must be fatal, since difference() walks both images with one index. They also catch a
  // missed rotation: orientations 5 to 8 turn 61x47 into 47x61.
  ASSERT_EQ(ours->pixels.width, reference.width);
  ASSERT_EQ(ours->pixels.height, reference.height);
  const Difference d = difference(ours->pixels, reference);
  EXPECT_LE(d.max, v.max_levels);
  EXPECT_LE(d.mean, v.mean_levels);
}

std::vector<Variant> variants() {
  std::vector<Variant> out;
  // Listed in the order of the TIFF orientation values 1 to 8, so index o stands for value o + 1;
  // RightTop, at index 5, is value 6.
  const char* orientations[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  for (int o = 0; o < 8; ++o) {
    out.push_back({fmt::format("tiff_orientation_{}", o + 1), "tif",
                   fmt::format("convert src.png -orient {} fixture.tif", orientations[o])});
  }
  // `from` serves both as the input of the command and as the variant's source, so a Source case
  // is compared with the picture it was written from.
  const auto tiff = [&](std::string name, std::string options, Reference ref = Reference::Vips, double max = 0,
                        double mean = 0, std::optional<PixelLayout> layout = std::nullopt,
                        std::string from = "src.png") {
    out.push_back({"tiff_" + name, "tif", fmt::format("convert {} {} fixture.tif", from, options), ref, max, mean,
                   layout, from});
  };
  // In the lossless cases that follow, the layout pins the decoder to the file's own depth and
  // channels: 16-bit samples stay 16-bit, and grey is not widened to RGB.
  tiff("rgb8", "-depth 8", Reference::Vips, 0, 0, PixelLayout::Rgb8);
  tiff("grey8", "-depth 8", Reference::Vips, 0, 0, PixelLayout::L8, "grey.png");
  tiff("grey16", "-colorspace gray -depth 16", Reference::Vips, 0, 0, PixelLayout::L16, "src16.png");
  tiff("rgb16", "-depth 16", Reference::Vips, 0, 0, PixelLayout::Rgb16, "src16.png");
  tiff("rgba16", "-alpha set -depth 16", Reference::Vips, 0, 0, PixelLayout::Rgba16, "alpha.png");
  tiff("grey_alpha8", "-colorspace gray -depth 8", Reference::Vips, 0, 0, PixelLayout::La8, "alpha.png");
  tiff("unassociated_alpha", "-define tiff:alpha=unassociated -depth 8", Reference::Vips, 0, 0,
       PixelLayout::Rgba8, "alpha.png");
  // Un-premultiplying rounds: a colour stored at alpha a comes back within 255 / (2a) of the original.
  tiff("associated_alpha", "-define tiff:alpha=associated -depth 8", Reference::Source, 128, 2,
       PixelLayout::Rgba8, "alpha.png");
  // Samples of one bit, and of four bits in grey4, have no layout of their own and must come out
  // as L8 scaled to the full range.
  tiff("bilevel", "-threshold 50% -type bilevel", Reference::Vips, 0, 0, PixelLayout::L8);
  tiff("min_is_white", "-depth 8 -define tiff:photometric=min-is-white", Reference::Vips, 0, 0,
       PixelLayout::L8, "grey.png");
  tiff("grey4", "-depth 4", Reference::Vips, 0, 0, PixelLayout::L8, "grey.png");
  // Palette images must come out as the colours they look up, so the expected layout is Rgb8 and
  // not a one-channel index.
  tiff("palette8", "-colors 200 -type palette -depth 8", Reference::Vips, 0, 0, PixelLayout::Rgb8);
  tiff("palette4", "-colors 12 -type palette -depth 8", Reference::Vips, 0, 0, PixelLayout::Rgb8);
  tiff("planar", "-depth 8 -interlace plane", Reference::Vips, 0, 0, PixelLayout::Rgb8);
  // 61 = 3 x 16 + 13 and 47 = 2 x 16 + 15, so the 4 by 3 tiles overhang on the right and at the
  // bottom, and the decoder has to drop that padding.
  tiff("tiled", "-depth 8 -define tiff:tile-geometry=16x16", Reference::Vips, 0, 0, PixelLayout::Rgb8);
  // libvips reads no tiled TIFF with separate planes.
  tiff("tiled_planar_alpha", "-depth 8 -interlace plane -define tiff:tile-geometry=16x16", Reference::Source, 0, 0,
       PixelLayout::Rgba8, "alpha.png");
  // Predictor 2 stores each sample as its difference from the same channel of the pixel to its
  // left, so a decoder that skips the summing gets wrong colours right after the first pixel of a
  // row.
  tiff("lzw_predictor", "-depth 8 -compress lzw -define tiff:predictor=2", Reference::Vips, 0, 0,
       PixelLayout::Rgb8);
  // Both sides decode the same lossy data, so the loss itself cancels out; the tolerance is left
  // for differences between the decoders.
  tiff("jpeg_ycbcr", "-depth 8 -compress jpeg", Reference::Vips, 2, 0.5, PixelLayout::Rgb8);
  // With no tolerance, an 8-bit value stored as a float has to return to exactly the same sample
  // when difference() converts it.
  tiff("float", "-depth 32 -define quantum:format=floating-point", Reference::Source, 0, 0, PixelLayout::Rgb32F);
  // Grey float input is expected as three channels, unlike the integer grey cases, which stay at
  // one.
  tiff("float_grey", "-depth 32 -define quantum:format=floating-point", Reference::Source, 0, 0,
       PixelLayout::Rgb32F, "grey.png");
  // CMYK without a profile: our plain formula against libvips's own CMYK profile.
  tiff("cmyk8", "-depth 8 -colorspace CMYK", Reference::Vips, 100, 30, PixelLayout::Rgb8);
  tiff("cmyk16", "-depth 16 -colorspace CMYK", Reference::Vips, 100, 30, PixelLayout::Rgb16, "src16.png");
  tiff("cmyk_jpeg", "-depth 8 -colorspace CMYK -compress jpeg", Reference::Vips, 100, 30, PixelLayout::Rgb8);
  tiff("cmyk_alpha", "-depth 8 -colorspace CMYK", Reference::Vips, 100, 30, PixelLayout::Rgba8, "alpha.png");
  // With the profile embedded both sides run lcms2 on it; libvips exports
  // to its own sRGB profile, we to lcms2's built-in one.
  out.push_back({"tiff_cmyk_profile", "tif", "vips icc_export src.png fixture.tif --output-profile cmyk",
                 Reference::Vips, 32, 2, PixelLayout::Rgb8});
  out.push_back({"tiff_cmyk16_profile", "tif",
                 "vips icc_export src16.png fixture.tif --output-profile cmyk --depth 16", Reference::Vips, 32, 2,
                 PixelLayout::Rgb16});
  // 8-bit CIELab steps by whole a* and b* units; libvips's reading of it lands
  // further from the written pixels than ours, so the source is the reference.
  tiff("lab8", "-depth 8 -colorspace Lab", Reference::Source, 30, 2, PixelLayout::Rgb8);
  // Sixteen bits divide a* and b* far more finely than lab8 does, so libvips can be the reference
  // here, with a small tolerance.
  tiff("lab16", "-depth 16 -colorspace Lab", Reference::Vips, 3, 1, PixelLayout::Rgb16, "src16.png");
  // JPEG: ImageMagick writes CMYK as Adobe's inverted YCCK.
  out.push_back({"jpeg_ycck", "jpg", "convert src.png -colorspace CMYK -quality 95 fixture.jpg", Reference::Vips,
                 100, 30, PixelLayout::Rgb8});
  out.push_back({"jpeg_cmyk_profile", "jpg",
                 "vips icc_export src.png cmyk.v --output-profile cmyk && vips copy cmyk.v fixture.jpg[Q=95]",
                 Reference::Vips, 32, 2, PixelLayout::Rgb8});
  // BMP variants ImageMagick writes.
  const auto bmp = [&](std::string name, std::string options, std::string from = "src.png") {
    // Leaves the other fields at their defaults: an exact match with libvips and no layout check.
    out.push_back({"bmp_" + name, "bmp", fmt::format("convert {} -depth 8 {} fixture.bmp", from, options)});
  };
  // The colour counts steer the index width: 200 colours need 8 bits, 12 fit in 4 and 2 fit in 1.
  bmp("rle8", "-colors 200");
  bmp("palette4", "-colors 12 -compress none");
  bmp("palette1", "-colors 2 -type palette");
  bmp("bgra32", "-alpha set", "alpha.png");
  // Bit fields narrower than 8 bits: we scale to the full range (15 → 255
  // for 4 bits), libvips shifts (15 → 240).
  out.push_back({"bmp_rgb565", "bmp", "convert src.png -depth 8 -define bmp:subtype=RGB565 fixture.bmp",
                 Reference::Vips, 7, 4});
  // The limit of 7 follows from the two readings of a full 5-bit sample: scaling takes 31 to 255,
  // shifting takes it to 248. The 6-bit green of RGB565 differs by at most 3 (255 against 252).
  out.push_back({"bmp_rgb555", "bmp", "convert src.png -depth 8 -define bmp:subtype=RGB555 fixture.bmp",
                 Reference::Vips, 7, 4});
  // Four bits leave a wider gap, 255 against 240, hence the limit of 15.
  out.push_back({"bmp_argb4444", "bmp", "convert alpha.png -depth 8 -define bmp:subtype=ARGB4444 fixture.bmp",
                 Reference::Vips, 15, 8, PixelLayout::Rgba8});
  out.push_back({"bmp_os2_v1", "bmp", "convert src.png -depth 8 BMP2:fixture.bmp"});
  out.push_back({"bmp_os2_v1_palette", "bmp", "convert src.png -depth 8 -colors 100 -type palette BMP2:fixture.bmp"});
  // PNG with its orientation in an eXIf chunk, as libvips writes it.
  out.push_back({"png_exif_orientation", "png",
                 "convert src.png -orient RightTop -depth 8 oriented.jpg && vips copy oriented.jpg fixture.png"});
  return out;
}

// variants() runs when the tests are registered, even where the tools are missing, so it may build
// strings but run no commands. Names become test names and must be unique, made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeVariants, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return info.param.name; });

// ---- Signed TIFF samples (libvips reads them unshifted): written here ----

TEST(SignedTiff, SamplesAreShiftedIntoTheUnsignedRange) {
  for (const std::uint16_t bits : {8, 16}) {
    TempDir dir;
    const auto path = dir / "signed.tif";
    // Seven pixels of three samples make the 21 samples per row used below.
    const PixelImage expected = testing::pattern_image(bits == 8 ? PixelLayout::Rgb8 : PixelLayout::Rgb16, 7, 5);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 7);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 5);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    // This tag alone marks the samples as signed; without it the shifted values would be read as
    // plain unsigned ones.
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (std::uint32_t y = 0; y < 5; ++y) {
      std::vector<std::uint16_t> row16(21);
      std::vector<std::uint8_t> row8(21);
      for (std::size_t i = 0; i < 21; ++i) {
        // The stored value is the sample less half the range, in two's complement.
        if (bits == 8) {
          // Sample 200 is stored as 72, and sample 0 as -128, the byte 0x80. The decoder has to
          // add the half range back to return to the original.
          row8[i] = static_cast<std::uint8_t>(expected.bytes()[y * 21 + i] - 128);
        } else {
          row16[i] = static_cast<std::uint16_t>(expected.words()[y * 21 + i] - 32768);
        }
      }
      void* row = bits == 8 ? static_cast<void*>(row8.data()) : static_cast<void*>(row16.data());
      ASSERT_EQ(TIFFWriteScanline(tif, row, y, 0), 1);
    }
    // Closing writes the directory and flushes the data, so it has to come before load() opens the
    // file.
    TIFFClose(tif);
    auto ours = load(path, "tiff");
    ASSERT_TRUE(ours.has_value()) << ours.error().detail;
    EXPECT_EQ(ours->pixels, expected) << bits;
  }
}

// ---- BMP variants no tool writes, byte by byte ----

struct BmpSpec {
  // Decides the width of the size fields and the place of the masks in bmp_file. The cases fill
  // this struct by position, so the order of the fields matters.
  std::uint32_t header_size = 40;
  std::uint16_t bpp = 24;
  // 0 is uncompressed, 1 is RLE8, 2 is RLE4 and 3 is bit fields described by `masks`.
  std::uint32_t compression = 0;
  std::int32_t width = 5;
  std::int32_t height = 3;  // negative: top-down rows
  std::vector<std::uint8_t> palette;  // BGR0 entries (BGR for the 12-byte header)
  std::vector<std::uint32_t> masks;   // after a 40-byte header, inside larger ones
  std::vector<std::uint8_t> data;
};

// Little-endian, written in place, so both bytes must already exist. Bits above the low 16 are
// dropped, which put32 relies on for its lower half.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// Lays out the file header, the info header, masks, palette and pixel data in that order. Nothing
// is checked for consistency, so the fault cases can use it to write broken images.
std::vector<std::uint8_t> bmp_file(const BmpSpec& s) {
  // From 52 bytes on, the header has room for the three colour masks at its bytes 40 to 51, so
  // they add nothing to the file's length.
  const bool inside = s.header_size >= 52;
  const std::size_t masks_after = inside ? 0 : s.masks.size() * 4;
  // Where the pixel data starts. A 40-byte header with three masks gives 14 + 40 + 12 = 66; a
  // 12-byte header with four 3-byte palette entries gives 14 + 12 + 12 = 38.
  const std::size_t offset = 14 + s.header_size + masks_after + s.palette.size();
  // Zero-filled, so header fields not set below, such as the resolution and the colour count, read
  // as 0.
  std::vector<std::uint8_t> b(offset, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(offset + s.data.size()));
  put32(b, 10, static_cast<std::uint32_t>(offset));
  put32(b, 14, s.header_size);
  // The 12-byte header holds width and height in 16 bits and has no compression field, so the
  // later fields sit at other offsets.
  if (s.header_size == 12) {
    put16(b, 18, static_cast<std::uint32_t>(s.width));
    put16(b, 20, static_cast<std::uint32_t>(s.height));
    put16(b, 22, 1);
    put16(b, 24, s.bpp);
  } else {
    put32(b, 18, static_cast<std::uint32_t>(s.width));
    // The cast keeps the two's complement bits: a height of -3 is stored as 0xFFFFFFFD, which
    // marks top-down rows.
    put32(b, 22, static_cast<std::uint32_t>(s.height));
    put16(b, 26, 1);
    put16(b, 28, s.bpp);
    put32(b, 30, s.compression);
    put32(b, 34, static_cast<std::uint32_t>(s.data.size()));
  }
  for (std::size_t i = 0; i < s.masks.size(); ++i) {
    put32(b, (inside ? 14 + 40 : 14 + s.header_size) + i * 4, s.masks[i]);
  }
  std::copy(s.palette.begin(), s.palette.end(), b.begin() + static_cast<std::ptrdiff_t>(14 + s.header_size + masks_after));
  b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

// Four colours that every sample depth holds exactly, and the index of pixel
// (x, y) counted from the top; one-bit images use the first two.
const std::uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// Shared by the row writers and expected_image, so both describe the same picture. It must be set
// before either of them runs.
std::uint32_t g_colours = 4;
// With four colours the rows from the top are 0 1 2 3 0, then 2 3 0 1 2, then 1 2 3 0 1. The y / 2
// term makes the first and last rows differ; without it they would be equal and an image decoded
// upside down would still pass.
std::uint32_t index_at(std::uint32_t x, std::uint32_t y) { return (x + 2 * y + y / 2) % g_colours; }

PixelImage expected_image(std::uint32_t w, std::uint32_t h) {
  PixelImage image = PixelImage::blank(PixelLayout::Rgb8, w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) std::memcpy(&image.bytes()[(y * w + x) * 3], kColours[index_at(x, y)], 3);
  }
  return image;
}

// Writes all four colours even for one-bit images, which index only the first two. Entries are in
// blue, green, red order, with a zero fourth byte when the entry size is 4.
std::vector<std::uint8_t> palette_entries(std::size_t entry_size) {
  std::vector<std::uint8_t> p;
  for (const auto& c : kColours) {
    p.insert(p.end(), {c[2], c[1], c[0]});
    if (entry_size == 4) p.push_back(0);
  }
  return p;
}

// Packed palette rows, bottom-up unless `top_down`, padded to 4 bytes.
std::vector<std::uint8_t> packed_rows(std::uint32_t w, std::uint32_t h, std::uint32_t bpp, bool top_down) {
  // Rounds the row up to whole 32-bit words: 5 pixels take 4 bytes at 4 bits (20 bits) and 8 bytes
  // at 8 bits (40 bits).
  const std::size_t row = (w * bpp + 31) / 32 * 4;
  std::vector<std::uint8_t> data(row * h, 0);
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint32_t y = top_down ? r : h - 1 - r;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t bit = std::size_t{x} * bpp;
      // The leftmost pixel takes the highest bits: at 2 bits per pixel, x = 1 starts at bit 2 and
      // is shifted left by 8 - 2 - 2 = 4. The OR needs the zero-filled buffer, and `bpp` must
      // divide 8 so that no index crosses a byte.
      data[r * row + bit / 8] |= static_cast<std::uint8_t>(index_at(x, y) << (8 - bpp - bit % 8));
    }
  }
  return data;
}

// Pixels packed by `pack` into 32-bit words (16-bit when `two_bytes`).
std::vector<std::uint8_t> direct_rows(std::uint32_t w, std::uint32_t h, bool two_bytes,
                                      const std::function<std::uint32_t(const std::uint8_t*)>& pack) {
  const std::size_t bytes = two_bytes ? 2 : 4;
  // Five 16-bit pixels are 10 bytes, padded to 12; 32-bit pixels need no padding.
  const std::size_t row = (w * bytes + 3) / 4 * 4;
  std::vector<std::uint8_t> data(row * h, 0);
  for (std::uint32_t r = 0; r < h; ++r) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Rows go out bottom-up, so specs built from this need a positive height.
      const std::uint32_t v = pack(kColours[index_at(x, h - 1 - r)]);
      for (std::size_t i = 0; i < bytes; ++i) data[r * row + x * bytes + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  }
  return data;
}

// RLE of palette rows (bottom-up): runs of equal indices, one line end per row.
std::vector<std::uint8_t> rle_rows(std::uint32_t w, std::uint32_t h, bool four) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint32_t y = h - 1 - r;
    if (four) {
      // Pairs of alternating indices: a run of length 2 repeats both nibbles.
      for (std::uint32_t x = 0; x < w; x += 2) {
        const std::uint32_t n = std::min<std::uint32_t>(2, w - x);
        // With an odd width the last run has length 1 and its low nibble is unused, so 0 fills it.
        const std::uint32_t second = x + 1 < w ? index_at(x + 1, y) : 0;
        data.push_back(static_cast<std::uint8_t>(n));
        // The first row written, y = 2, has indices 1 2 3 0 1 and becomes 2 0x12, 2 0x30, 1 0x10.
        data.push_back(static_cast<std::uint8_t>(index_at(x, y) << 4 | second));
      }
    } else {
      // An absolute run for the first three pixels, single runs after.
      data.insert(data.end(), {0, 3});
      // Three is the shortest absolute run, as 0 followed by 0, 1 or 2 is an escape code. The
      // width must therefore be at least 3.
      for (std::uint32_t x = 0; x < 3; ++x) data.push_back(static_cast<std::uint8_t>(index_at(x, y)));
      data.push_back(0);  // pad to 16 bits
      for (std::uint32_t x = 3; x < w; ++x) data.insert(data.end(), {1, static_cast<std::uint8_t>(index_at(x, y))});
    }
    // 0 0 ends a line, and 0 1 after the last row ends the bitmap.
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  return data;
}

// `spec` is a function so that the rows are built inside the test, after g_colours is set. A
// ready-made BmpSpec would be built at registration, when g_colours is still 4, and the one-bit
// case would get indices that do not fit.
struct WrittenBmp {
  std::string name;
  std::function<BmpSpec()> spec;
  std::uint32_t colours = 4;
};

class WrittenBmps : public ::testing::TestWithParam<WrittenBmp> {};

TEST_P(WrittenBmps, DecodeToTheWrittenPixels) {
  TempDir dir;
  // Has to come before spec() and expected_image(), which both read it through index_at.
  g_colours = GetParam().colours;
  const BmpSpec spec = GetParam().spec();
  testing::write_bytes(dir / "a.bmp", bmp_file(spec));
  auto ours = load(dir / "a.bmp", "bmp");
  ASSERT_TRUE(ours.has_value()) << ours.error().detail;
  const PixelImage expected = expected_image(5, 3);
  // Only colour is compared; the conversion drops any alpha and hides the layout the decoder
  // chose.
  const PixelImage got = convert_layout(ours->pixels, PixelLayout::Rgb8);
  EXPECT_EQ(got, expected);
  // Restores the default for tests that build rows without setting it, such as the fault cases
  // below.
  g_colours = 4;
}

// kColours holds just 0 and 255, which become 0 and 31, so scaling back loses nothing: red is
// 0x7C00 and white 0x7FFF.
std::uint32_t pack555(const std::uint8_t* c) { return (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3); }

INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenBmps,
    ::testing::Values(
        WrittenBmp{"palette1_two_colours",
                   [] {
                     BmpSpec s{40, 1, 0, 5, 3, palette_entries(4), {}, {}};
                     s.data = packed_rows(5, 3, 1, false);
                     return s;
                   },
                   2},
        WrittenBmp{"palette2", [] { return BmpSpec{40, 2, 0, 5, 3, palette_entries(4), {}, packed_rows(5, 3, 2, false)}; }},
        WrittenBmp{"palette4", [] { return BmpSpec{40, 4, 0, 5, 3, palette_entries(4), {}, packed_rows(5, 3, 4, false)}; }},
        WrittenBmp{"palette8_top_down",
                   [] { return BmpSpec{40, 8, 0, 5, -3, palette_entries(4), {}, packed_rows(5, 3, 8, true)}; }},
        WrittenBmp{"rle8", [] { return BmpSpec{40, 8, 1, 5, 3, palette_entries(4), {}, rle_rows(5, 3, false)}; }},
        WrittenBmp{"rle4", [] { return BmpSpec{40, 4, 2, 5, 3, palette_entries(4), {}, rle_rows(5, 3, true)}; }},
        WrittenBmp{"os2_v1_palette4",
                   [] { return BmpSpec{12, 4, 0, 5, 3, palette_entries(3), {}, packed_rows(5, 3, 4, false)}; }},
        WrittenBmp{"os2_v2_palette8",
                   [] { return BmpSpec{64, 8, 0, 5, 3, palette_entries(4), {}, packed_rows(5, 3, 8, false)}; }},
        WrittenBmp{"rgb16_555_plain",
                   [] {
                     // Only colours whose low three bits are zero survive 5-bit samples exactly.
                     return BmpSpec{40, 16, 0, 5, 3, {}, {}, direct_rows(5, 3, true, pack555)};
                   }},
        WrittenBmp{"rgb32_bitfields_after_header",
                   [] {
                     // A 40-byte header has no room for masks, so bmp_file places these three
                     // between the header and the pixel data.
                     return BmpSpec{40, 32, 3, 5, 3, {}, {0x00FF0000, 0x0000FF00, 0x000000FF},
                                    direct_rows(5, 3, false, [](const std::uint8_t* c) {
                                      return std::uint32_t{c[0]} << 16 | c[1] << 8 | c[2];
                                    })};
                   }},
        WrittenBmp{"rgba32_masks_in_rgba_order",
                   [] {
                     // The 56-byte header holds four masks, alpha last. Red sits in the lowest
                     // byte, the reverse of the previous case, so a decoder that assumes a fixed
                     // order swaps red and blue.
                     return BmpSpec{56, 32, 3, 5, 3, {}, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
                                    direct_rows(5, 3, false, [](const std::uint8_t* c) {
                                      return 0xFF000000U | std::uint32_t{c[2]} << 16 | c[1] << 8 | c[0];
                                    })};
                   }},
        WrittenBmp{"rgb32_masks_in_a_v5_header",
                   [] {
                     // Colour fills the upper three bytes and the alpha mask is 0, so the low byte
                     // belongs to no channel.
                     return BmpSpec{124, 32, 3, 5, 3, {}, {0xFF000000, 0x00FF0000, 0x0000FF00, 0},
                                    direct_rows(5, 3, false, [](const std::uint8_t* c) {
                                      // The cast on the red byte matters: 255 << 24 does not fit
                                      // in a signed int.
                                      return std::uint32_t{c[0]} << 24 | std::uint32_t{c[1]} << 16 | c[2] << 8;
                                    })};
                   }}),
    [](const auto& info) { return info.param.name; });

TEST(WrittenBmpFaults, TruncatedRleAndStrayIndicesFailCleanly) {
  std::vector<BmpSpec> faults;
  BmpSpec cut{40, 8, 1, 5, 3, palette_entries(4), {}, rle_rows(5, 3, false)};
  // The six bytes are the last pixel's run (1, index), the line end and the end of bitmap, so the
  // top row is also one pixel short.
  cut.data.erase(cut.data.end() - 6, cut.data.end());  // no end of bitmap
  faults.push_back(cut);
  BmpSpec cut4{40, 4, 2, 5, 3, palette_entries(4), {}, rle_rows(5, 3, true)};
  // The five bytes left are 2 0x12, 2 0x30 and 1, so the data stops between a run length and its
  // indices.
  cut4.data.erase(cut4.data.begin() + 5, cut4.data.end());
  faults.push_back(cut4);
  BmpSpec stray{40, 8, 0, 5, 3, palette_entries(4), {}, packed_rows(5, 3, 8, false)};
  // Byte 2 is the third pixel of the bottom row, at one byte per index.
  stray.data[2] = 9;  // the palette has four entries
  faults.push_back(stray);
  // A run of two pixels with index 7, past the last entry 3, then a proper end of bitmap: the
  // stream is well formed and the index is the first thing wrong.
  BmpSpec stray_rle{40, 8, 1, 5, 3, palette_entries(4), {}, {2, 7, 0, 1}};
  faults.push_back(stray_rle);
  for (const BmpSpec& spec : faults) {
    TempDir dir;
    testing::write_bytes(dir / "a.bmp", bmp_file(spec));
    auto ours = load(dir / "a.bmp", "bmp");
    ASSERT_FALSE(ours.has_value());
    EXPECT_EQ(ours.error().kind, ErrorKind::DecodeFailed);
    EXPECT_EQ(ours.error().detail, "invalid or truncated BMP image");
  }
}

// ---- PNG: the limit on width is a limit, not invalid data ----

std::vector<std::uint8_t> png_chunk(std::string_view type, const std::vector<std::uint8_t>& data) {
  // The length counts the data only, not the type or the checksum, so IEND gets 0. Numbers in PNG
  // are big-endian, unlike in BMP.
  const auto n = static_cast<std::uint32_t>(data.size());
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
         static_cast<std::uint8_t>(n)};
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The checksum covers type and data, so it skips the 4 length bytes. It has to be right, or a
  // decoder could reject the chunk for that instead of for its contents.
  const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + 4, static_cast<uInt>(out.size() - 4));
  out.insert(out.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                         static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
  return out;
}

// A PNG header of the given size and an image-data chunk that is not even
// deflate data: only a refusal before decoding passes it without DecodeFailed.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 13 bytes of IHDR: width, height, depth and colour type, then 0 for compression, filter and
  // interlace method.
  const std::vector<std::uint8_t> ihdr = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                          static_cast<std::uint8_t>(w >> 8),  static_cast<std::uint8_t>(w),
                                          static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                                          static_cast<std::uint8_t>(h >> 8),  static_cast<std::uint8_t>(h),
                                          depth, colour, 0, 0, 0};
  for (const auto& chunk : {png_chunk("IHDR", ihdr), png_chunk("IDAT", {1, 2, 3, 4}), png_chunk("IEND", {})}) {
    b.insert(b.end(), chunk.begin(), chunk.end());
  }
  return b;
}

TEST(PngLimits, AWidthAboveTheLimitIsLimitsExceeded) {
  TempDir dir;
  // 70000 x 10 RGB pixels are only about 2 MB, so the refusal must come from the width and not
  // from the memory needed.
  testing::write_bytes(dir / "a.png", png_header_only(70000, 10, 8, 2));
  auto ours = load(dir / "a.png", "png");
  ASSERT_FALSE(ours.has_value());
  EXPECT_EQ(ours.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(ours.error().detail, "image dimensions exceed decoder limits");
}

TEST(PngLimits, AnImageThatCannotFitIsRefusedBeforeDecoding) {
  TempDir dir;
  // 16000 x 16000 pixels of three 16-bit samples need 1,536,000,000 bytes, although the file
  // itself is tiny.
  testing::write_bytes(dir / "a.png", png_header_only(16000, 16000, 16, 2));
  auto ours = load(dir / "a.png", "png");
  ASSERT_FALSE(ours.has_value());
  // The image data is no deflate stream: only a refusal before decoding
  // gives LimitsExceeded here.
  EXPECT_EQ(ours.error().kind, ErrorKind::LimitsExceeded) << ours.error().detail;
}

}  // namespace
}  // namespace quorvanta::core
