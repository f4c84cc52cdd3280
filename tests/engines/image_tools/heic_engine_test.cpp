// The HEIC/AVIF engine on libheif: its descriptor, the checks a run makes
// before it decodes, and the HEIC source decoder on files libheif writes
// here (turned by irot, with alpha, 10-bit).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <libheif/heif.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/source_decoders.h"
#include "engines/heic/heic_engine.h"
#include "engines/registry/registry_build.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::heic {
namespace {

using testing::TempDir;


// The start of an ISO media file: an `ftyp` box of the brand, then filler.
std::vector<std::uint8_t> ftyp(std::string_view brand, std::size_t filler = 64) {
  // The size field, 24, covers six 4-byte fields: size, `ftyp`, major brand, minor version, and
  // the compatible brands `mif1` and the brand again. It holds only for a brand of four
  // characters. With the default filler of 64 the file is 88 bytes, a figure the byte limit cases
  // below depend on.
  std::vector<std::uint8_t> bytes = {0, 0, 0, 24, 'f', 't', 'y', 'p'};
  bytes.insert(bytes.end(), brand.begin(), brand.end());
  bytes.insert(bytes.end(), {0, 0, 0, 0, 'm', 'i', 'f', '1'});
  bytes.insert(bytes.end(), brand.begin(), brand.end());
  // The filler is zeros outside the `ftyp` box, so the bytes identify as the brand but hold no
  // picture to decode.
  bytes.resize(bytes.size() + filler, 0);
  return bytes;
}

// Pairs the engine's answer with a listing of the destination, so that a failing run can also be
// checked for files it left behind.
struct HeicRun {
  core::Result<core::EngineOutput> output;
  std::vector<std::string> left;  // what stayed in the destination
};

// Runs one conversion through the engine directly, without the registry. A `record` that is not
// null takes the place of the catalog lookup, and the plan keeps just the pointer, so the record
// must outlive the call. The destination is `out` under `dir`; runs that share a `dir` share it,
// and `left` then also lists what earlier runs put there.
HeicRun run(const TempDir& dir, std::string_view operation, std::vector<core::IntakeRecord> inputs,
        const std::function<void(core::JobContext&)>& adjust = {}, const core::OperationRecord* record = nullptr) {
  core::PlannedJob plan;
  plan.operation = record != nullptr ? record : core::find_operation(operation);
  plan.inputs = std::move(inputs);
  plan.destination = dir / "out";
  std::filesystem::create_directories(plan.destination);
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  // The context is adjusted after it is built from the default limits and before the engine sees
  // it, so a case can tighten one limit and keep the rest.
  if (adjust) adjust(context);
  // The conversion finishes in this initializer, before the loop lists the directory; listing
  // first would miss whatever the run leaves.
  HeicRun result{run_heic_conversion(plan, context), {}};
  for (const auto& entry : std::filesystem::directory_iterator(plan.destination)) {
    result.left.push_back(entry.path().filename().string());
  }
  return result;
}

TEST(HeicEngineTest, DescriptorServesWhatLibheifCanDo) {
  const core::EngineDescriptor descriptor = describe_heic_engine();
  EXPECT_TRUE(descriptor.display.starts_with("libheif ")) << descriptor.display;
  EXPECT_TRUE(descriptor.display.ends_with(", HEIC quality 0.8")) << descriptor.display;
  // The display text must name x265, so this expectation depends on the HEVC encoder available to
  // libheif where the test runs.
  EXPECT_NE(descriptor.display.find("x265"), std::string::npos) << descriptor.display;
  EXPECT_EQ(descriptor.operations.size(), 20U);
  for (const char* id : {"convert.heic.jpg", "convert.png.heic", "convert.avif.png", "convert.avif.heic",
                         "convert.heic.pdf"}) {
    EXPECT_TRUE(descriptor.operations.contains(id)) << id;
  }
  EXPECT_TRUE(descriptor.notes.empty());
  // These conversions must be absent altogether: neither offered as operations nor mentioned in
  // the notes.
  for (const char* id : {"convert.heic.svg", "convert.avif.svg", "convert.heic.txt", "convert.png.avif"}) {
    EXPECT_FALSE(descriptor.notes.contains(id) || descriptor.operations.contains(id)) << id;
  }
}

TEST(HeicEngineTest, TheRegistryRoutesItsConversionsToIt) {
  const core::EngineRegistry registry = registry::build_engine_registry(registry::default_engine_config());
  for (const char* id : {"convert.heic.png", "convert.png.heic", "convert.avif.jpg"}) {
    // The lookup result is dereferenced at once, so each id in the list has to exist in the
    // catalog.
    const auto engine = core::find_engine_for_operation(registry, *core::find_operation(id));
    ASSERT_NE(engine, nullptr) << id;
    EXPECT_EQ(engine->engine_id(), "heic-imageio") << id;
  }
}

// Malformed requests are refused with the operation text "convert HEIC". The sources are bare
// `ftyp` headers that could not be decoded, so an engine that decoded first would report a
// different error.
TEST(HeicEngineTest, RequestChecks) {
  TempDir dir;
  testing::write_bytes(dir / "a.heic", ftyp("heic"));
  testing::write_bytes(dir / "b.heic", ftyp("heic"));
  const core::IntakeRecord a = testing::pin(dir / "a.heic");
  const core::IntakeRecord b = testing::pin(dir / "b.heic");
  // A copy of the catalog record is altered, which leaves the shared catalog untouched. It stays
  // alive to the end of the test, as the pointer handed to `run` requires.
  core::OperationRecord listed = *core::find_operation("convert.heic.png");
  listed.output_format.tag = core::OutputFormatTag::List;
  struct Case {
    const char* name;
    std::string_view operation;
    std::vector<core::IntakeRecord> inputs;
    const core::OperationRecord* record;
    core::ErrorKind kind;
    std::string_view detail;
  };
  const Case cases[] = {
      {"no input", "convert.heic.png", {}, nullptr, core::ErrorKind::InvalidOptions, "select one image"},
      {"two inputs", "convert.heic.png", {a, b}, nullptr, core::ErrorKind::UnsupportedConversion,
       "choose a supported HEIC conversion"},
      {"foreign operation", "convert.png.jpg", {a}, nullptr, core::ErrorKind::UnsupportedConversion,
       "choose a supported HEIC conversion"},
      {"no fixed output", "", {a}, &listed, core::ErrorKind::InvalidOptions, "select a fixed output format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the "no fixed output" case the operation id is empty, which does no harm because the
    // record is given and no lookup takes place.
    const HeicRun r = run(dir, c.operation, c.inputs, {}, c.record);
    ASSERT_FALSE(r.output.has_value());
    EXPECT_EQ(r.output.error().kind, c.kind);
    EXPECT_EQ(r.output.error().operation, "convert HEIC");
    EXPECT_EQ(r.output.error().detail, c.detail);
  }
}

// Each case disturbs the source at one point of the run, and the expected operation text tells
// which stage noticed. The hooks are optional: `before` acts between intake and the run,
// `while_read` from inside the engine's read, and `limits` on the job context.
TEST(HeicEngineTest, SourceChecksComeBeforeTheDecode) {
  struct Case {
    const char* name;
    std::string_view operation;
    std::string_view brand;
    std::function<void(const std::filesystem::path&)> before;  // after intake
    std::function<void(const std::filesystem::path&)> while_read;
    std::function<void(core::JobContext&)> limits;
    core::ErrorKind kind;
    std::string_view operation_text;
    std::string_view detail;
  };
  // Changes the modification time but not a byte of the content. UTIME_OMIT leaves the access time
  // as it is. A failed ASSERT inside these lambdas returns from the lambda alone; the test itself
  // carries on.
  const auto touch = [](const std::filesystem::path& p) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  // Swaps in another file with the same bytes, size, access time and modification time, so
  // comparing those is not enough to notice it. The twin is written in the same directory so that
  // the rename stays on one file system and replaces the path in a single step.
  const auto replace = [](const std::filesystem::path& p) {
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    const auto twin = p.parent_path() / "twin";
    testing::write_bytes(twin, testing::file_bytes(p));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, twin.c_str(), times, 0), 0);
    std::filesystem::rename(twin, p);
  };
  // Appends 4096 bytes, taking the fixture from 88 to 4184. The size seen at the start passes the
  // limit of 100, so the excess has to be noticed while the bytes are being read.
  const auto grow = [](const std::filesystem::path& p) {
    std::ofstream(p, std::ios::app | std::ios::binary) << std::string(4096, 'x');
  };
  // Overwrites the first 16 bytes in place: the 8-byte PNG signature, a 4-byte chunk length and
  // `IHDR`. Opening for both in and out avoids truncation, so the length stays 88. The explicit
  // count is needed because the literal contains zero bytes, at which a plain C string would end.
  const auto png_inside = [](const std::filesystem::path& p) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  };
  // The fixture is 88 bytes: over a limit of 50, under one of 100 until it grows.
  const auto limit_50 = [](core::JobContext& c) { c.intake_limits.max_input_bytes = 50; };
  const auto limit_100 = [](core::JobContext& c) { c.intake_limits.max_input_bytes = 100; };
  // The last two cases disturb nothing: they pass the source checks and fail in the decoder. Their
  // expected detail stops at the colon because the comparison is by prefix, leaving the reason
  // that follows unchecked.
  const Case cases[] = {
      {"touched", "convert.heic.png", "heic", touch, {}, {}, core::ErrorKind::SourceChanged, "check HEIC source",
       "source changed since intake; add it again"},
      {"replaced", "convert.heic.png", "heic", replace, {}, {}, core::ErrorKind::SourceChanged, "check HEIC source",
       "source changed since intake; add it again"},
      {"over the byte limit", "convert.heic.jpg", "heic", {}, {}, limit_50, core::ErrorKind::LimitsExceeded,
       "read HEIC source", "input exceeds byte or memory limit; choose a smaller image"},
      {"grows while read", "convert.heic.jpg", "heic", {}, grow, limit_100, core::ErrorKind::LimitsExceeded,
       "read HEIC bytes", "input byte limit exceeded; choose a smaller image"},
      {"signature changed", "convert.avif.png", "avif", {}, png_inside, {}, core::ErrorKind::SourceChanged,
       "sniff ImageIO source", "signature changed since intake; add it again"},
      {"HEIC without an image", "convert.heic.png", "heic", {}, {}, {}, core::ErrorKind::DecodeFailed,
       "decode HEIC", "Cannot read this HEIC image: "},
      {"AVIF without an image", "convert.avif.jpg", "avif", {}, {}, {}, core::ErrorKind::DecodeFailed, "decode AVIF",
       "Cannot read this AVIF image: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps an altered source or a leftover output from reaching the
    // next one.
    TempDir dir;
    // The `.img` extension names neither format, so the format asserted below has to come from the
    // content.
    const auto path = dir / "photo.img";
    testing::write_bytes(path, ftyp(c.brand));
    // Intake must come before the `before` hook, since the engine compares the file with what was
    // recorded here.
    const core::IntakeRecord input = testing::pin(path);
    ASSERT_EQ(input.format, core::FormatId(c.brand));
    if (c.before) c.before(path);
    // The hook outlives the call that sets it. It is cleared right after the run and ahead of the
    // ASSERT, which would leave the test on failure and keep the hook set for later tests.
    set_heic_read_hook_for_tests(c.while_read);
    const HeicRun r = run(dir, c.operation, {input}, c.limits);
    set_heic_read_hook_for_tests(nullptr);
    ASSERT_FALSE(r.output.has_value());
    EXPECT_EQ(r.output.error().kind, c.kind);
    EXPECT_EQ(r.output.error().operation, c.operation_text);
    EXPECT_TRUE(r.output.error().detail.starts_with(c.detail)) << r.output.error().detail;
    EXPECT_EQ(r.output.error().path, path);
    EXPECT_TRUE(r.left.empty());
  }
}

// One picture is converted twice: under a limit that lets the decode through but not the encoder's
// pixels, then under the default limits. The tight run comes first because both share `out`, and
// its check for an empty destination would otherwise see the second run's files.
TEST(HeicEngineTest, HeicOutputChecksTheWorkingSetThenEncodes) {
  TempDir dir;
  testing::write_image(dir / "p.png", testing::pattern_image(core::PixelLayout::Rgb8, 2000, 1000), "png");
  const core::IntakeRecord input = testing::pin(dir / "p.png");
  // 2000 x 1000 x 36 = 72 MB of pixels for the encoder; the decode fits in 60 MB.
  const HeicRun tight = run(dir, "convert.png.heic", {input},
                            [](core::JobContext& c) { c.intake_limits.max_decode_alloc_bytes = 60000000; });
  ASSERT_FALSE(tight.output.has_value());
  EXPECT_EQ(tight.output.error().operation, "prepare HEIC pixels");
  EXPECT_EQ(tight.output.error().detail, "pixel working set exceeds job limits; use a smaller image");
  EXPECT_TRUE(tight.left.empty());
  const HeicRun plain = run(dir, "convert.png.heic", {input});
  ASSERT_TRUE(plain.output.has_value()) << plain.output.error().detail;
  // The output is a variant; `get_if` gives null when it holds another kind, which the ASSERT
  // catches before the pointer is used.
  const auto* staged = std::get_if<core::StagedFileOutput>(&*plain.output);
  ASSERT_NE(staged, nullptr);
  const core::ConversionReport& report = std::get<core::ImageDetails>(staged->details).report;
  EXPECT_EQ(report.format, core::FormatId("heic"));
  EXPECT_EQ(std::pair(report.width, report.height), std::pair(2000U, 1000U));
}

// A HEIC that libheif writes here from `image` (RGB8, RGBA8 or, at 10 bits,
// RGB16 with 10-bit values), with the irot/imir of `orientation`.
std::vector<std::uint8_t> heic_of(const core::PixelImage& image, heif_orientation orientation) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  // This helper returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
  // A failure is recorded and the function goes on.
  EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
  // Lossless coding keeps the decoded samples close to the input, so the tests can compare them
  // within a few levels.
  heif_encoder_set_lossless(encoder, 1);
  const bool alpha = image.layout == core::PixelLayout::Rgba8;
  const bool deep = image.layout == core::PixelLayout::Rgb16;
  heif_image* picture = nullptr;
  // The deep format holds each sample in two bytes, low byte first. The words are copied below as
  // raw memory, which matches this on a little-endian host.
  const heif_chroma chroma = deep ? heif_chroma_interleaved_RRGGBB_LE
                                  : alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
  const int w = static_cast<int>(image.width);
  const int h = static_cast<int>(image.height);
  heif_image_create(w, h, heif_colorspace_RGB, chroma, &picture);
  // The depth is the number of significant bits, not the storage size: 10-bit samples occupy
  // 16-bit words and run from 0 to 1023.
  heif_image_add_plane(picture, heif_channel_interleaved, w, h, deep ? 10 : 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
  // Bytes in one packed source row: 64 pixels take 192 as RGB8, 256 as RGBA8 and 384 as RGB16.
  const std::size_t row = std::size_t{image.width} * core::layout_channels(image.layout) *
                          core::layout_sample_bytes(image.layout);
  const auto* from = deep ? reinterpret_cast<const std::uint8_t*>(image.words().data()) : image.bytes().data();
  // libheif may pad its rows, so the target advances by `stride` and the source by `row`. One copy
  // of the whole plane would skew the picture wherever the two differ.
  for (int y = 0; y < h; ++y) std::memcpy(plane + y * stride, from + y * row, row);
  heif_encoding_options* options = heif_encoding_options_alloc();
  // The pixels are encoded as they stand; the orientation is recorded beside them for the decoder
  // to apply.
  options->image_orientation = orientation;
  EXPECT_EQ(heif_context_encode_image(context, picture, encoder, options, nullptr).code, heif_error_Ok);
  heif_encoding_options_free(options);
  heif_image_release(picture);
  heif_encoder_release(encoder);
  std::vector<std::uint8_t> bytes;
  // The writer is a C callback, so the lambda captures nothing and reaches `bytes` through the
  // user pointer. It appends, which keeps the result right even if the data comes in several
  // pieces.
  heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* out) {
                       auto* v = static_cast<std::vector<std::uint8_t>*>(out);
                       v->insert(v->end(), static_cast<const std::uint8_t*>(data),
                                 static_cast<const std::uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                     }};
  // The encoded picture lives in the context, so it is written out before the context is freed;
  // the image and the encoder are no longer needed by then.
  heif_context_write(context, &writer, &bytes);
  heif_context_free(context);
  return bytes;
}

TEST(HeicSourceDecoderTest, UprightOnceWithAlphaAndDepth) {
  // 64 x 32, a red left half and a blue right half; the top left corner white.
  const auto picture = [](core::PixelLayout layout) {
    core::PixelImage image = core::PixelImage::blank(layout, 64, 32);
    const std::uint32_t channels = core::layout_channels(layout);
    // White is 1023 at 10 bits, although the samples are stored in 16-bit words.
    const std::uint16_t full = layout == core::PixelLayout::Rgb16 ? 1023 : 255;
    for (std::uint32_t y = 0; y < 32; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        const std::size_t at = (std::size_t{y} * 64 + x) * channels;
        const bool corner = x < 8 && y < 8;
        // The fourth value is alpha and reaches the image just for Rgba8, since the loop below
        // stops at the layout's channel count. Pixel (2, 2) becomes white with alpha 0, and pixel
        // (40, 20) becomes blue with alpha 255.
        const std::uint16_t rgba[4] = {static_cast<std::uint16_t>(corner || x < 32 ? full : 0),
                                       static_cast<std::uint16_t>(corner ? full : 0),
                                       static_cast<std::uint16_t>(corner || x >= 32 ? full : 0),
                                       static_cast<std::uint16_t>(x < 16 ? 0 : 255)};
        for (std::uint32_t c = 0; c < channels; ++c) {
          if (layout == core::PixelLayout::Rgb16) {
            image.words()[at + c] = rgba[c];
          } else {
            image.bytes()[at + c] = static_cast<std::uint8_t>(rgba[c]);
          }
        }
      }
    }
    return image;
  };
  struct Case {
    const char* name;
    core::PixelLayout stored;
    heif_orientation orientation;
    core::PixelLayout decoded;
    std::uint32_t width, height;
    // Where the white corner is after the turn, and the sample depth's full value.
    std::uint32_t corner_x, corner_y;
  };
  // A clockwise quarter turn moves (x, y) to (31 - y, x), so (2, 2) lands on (29, 2) and the sides
  // become 32 x 64. A horizontal flip moves it to (63 - 2, 2) = (61, 2). A turn applied twice
  // would give 64 x 32 again and fail the size check.
  const Case cases[] = {
      {"as stored", core::PixelLayout::Rgb8, heif_orientation_normal, core::PixelLayout::Rgb8, 64, 32, 2, 2},
      {"turned 90 clockwise", core::PixelLayout::Rgb8, heif_orientation_rotate_90_cw, core::PixelLayout::Rgb8, 32, 64,
       29, 2},
      {"alpha", core::PixelLayout::Rgba8, heif_orientation_normal, core::PixelLayout::Rgba8, 64, 32, 2, 2},
      {"10 bits turned", core::PixelLayout::Rgb16, heif_orientation_rotate_90_cw, core::PixelLayout::Rgb16, 32, 64,
       29, 2},
      {"mirrored", core::PixelLayout::Rgb8, heif_orientation_flip_horizontally, core::PixelLayout::Rgb8, 64, 32, 61,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = heic_of(picture(c.stored), c.orientation);
    auto decoded = core::decode_image_bytes(bytes, "heic", core::IntakeLimits{}, "/in/p.heic");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().detail;
    EXPECT_EQ(decoded->orientation, 1);  // libheif turned it; nothing is turned again
    EXPECT_EQ(decoded->pixels.layout, c.decoded);
    ASSERT_EQ(std::pair(decoded->pixels.width, decoded->pixels.height), std::pair(c.width, c.height));
    // Bringing each result to Rgba8 lets the same sample checks serve the 8-bit and 10-bit cases.
    const core::PixelImage rgba = core::convert_layout(decoded->pixels, core::PixelLayout::Rgba8);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return &rgba.bytes()[(std::size_t{y} * c.width + x) * 4]; };
    // The margin of 5 levels allows for rounding in the colour conversion. In the alpha case this
    // corner is fully transparent, so the check also requires that colour survives under alpha 0
    // and is not multiplied away.
    for (int channel = 0; channel < 3; ++channel) EXPECT_GE(at(c.corner_x, c.corner_y)[channel], 250) << channel;
    if (c.decoded == core::PixelLayout::Rgba8) {
      // These are stored coordinates, usable here because the alpha case is not turned.
      EXPECT_EQ(at(2, 2)[3], 0);
      EXPECT_EQ(at(40, 20)[3], 255);
    }
  }
  // A cut file fails in the decoder's words; the limits are checked before any pixel.
  const std::vector<std::uint8_t> whole = heic_of(picture(core::PixelLayout::Rgb8), heif_orientation_normal);
  const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  const auto damaged = core::decode_image_bytes(cut, "heic", core::IntakeLimits{}, "/in/p.heic");
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().kind, core::ErrorKind::DecodeFailed);
  EXPECT_TRUE(damaged.error().detail.starts_with("Cannot read this HEIC image: ")) << damaged.error().detail;
  core::IntakeLimits narrow;
  // One less than the picture's width of 64, while its height of 32 still fits, so the width alone
  // breaks the limit.
  narrow.max_image_side = 63;
  const auto wide = core::decode_image_bytes(whole, "heic", narrow, "/in/p.heic");
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().kind, core::ErrorKind::LimitsExceeded);
}

TEST(HeicSourceDecoderTest, LargePicturesArriveWholeRowByRow) {
  // Pictures of a few MiB are handed over from libheif a band of rows at a
  // time: every row must arrive, in its place. Each row has its own grey.
  struct Case {
    const char* name;
    core::PixelLayout layout;
    std::uint32_t width, height;
  };
  // Both pictures come to 3 MiB of samples: 1024 x 1024 x 3 bytes, and 1024 x 512 x 3 samples of
  // two bytes.
  const Case cases[] = {{"8 bits", core::PixelLayout::Rgb8, 1024, 1024},
                        {"10 bits", core::PixelLayout::Rgb16, 1024, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool deep = c.layout == core::PixelLayout::Rgb16;
    // Runs from 40 at the top to 199 at the bottom. The division is integral, so a few
    // neighbouring rows share a level. At height 1024, rows displaced by 32 are off by 32 x 160 /
    // 1024 = 5 levels, just past the tolerance of 4; at height 512 it takes 16 rows.
    const auto grey = [&](std::uint32_t y) { return 40U + y * 160U / c.height; };  // 8-bit levels
    core::PixelImage image = core::PixelImage::blank(c.layout, c.width, c.height);
    // Counts samples, not bytes, so the same index works for `words()` and `bytes()`.
    const std::size_t row = std::size_t{c.width} * 3;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::size_t i = 0; i < row; ++i) {
        if (deep) {
          // Four 10-bit steps make one 8-bit level: the brightest row, 199, is stored as 796, and
          // converting back to Rgb8 returns it to within the tolerance.
          image.words()[y * row + i] = static_cast<std::uint16_t>(grey(y) * 4);
        } else {
          image.bytes()[y * row + i] = static_cast<std::uint8_t>(grey(y));
        }
      }
    }
    auto decoded = core::decode_image_bytes(heic_of(image, heif_orientation_normal), "heic", core::IntakeLimits{},
                                            "/in/p.heic");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().detail;
    // The 10-bit picture must stay Rgb16; a decoder that reduced it to 8 bits could still pass the
    // grey comparison below.
    ASSERT_EQ(decoded->pixels.layout, c.layout);
    const core::PixelImage rgb = core::convert_layout(decoded->pixels, core::PixelLayout::Rgb8);
    int wrong_rows = 0;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::size_t i = 0; i < row; ++i) {
        const int got = rgb.bytes()[y * row + i];
        // `grey` is unsigned, so it is cast before the subtraction; otherwise a sample darker than
        // expected would wrap to a huge value.
        if (std::abs(got - static_cast<int>(grey(y))) > 4) {
          ADD_FAILURE() << "row " << y << " sample " << i << ": " << got << " for " << grey(y);
          ++wrong_rows;
          // One report per row, and the outer loop stops after three bad rows. Without this a
          // misplaced picture could log over three million failures.
          break;
        }
      }
      if (wrong_rows >= 3) break;
    }
  }
}

}  // namespace
}  // namespace quorvanta::engines::heic
