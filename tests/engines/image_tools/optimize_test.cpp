// Lossless PNG optimisation: the chunk invariants (colour chunks back after
// IHDR in source order, text and time chunks kept or removed), transparent
// colours, refusals with nothing staged, the note's form, and the
// pre-publication pixel check.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>
#include <zopfli/deflate.h>
#include <zopfli/util.h>
#include <zopfli/zopfli.h>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/image_encoders.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/lib.h"
#include "engines/imagetools/optimize.h"
#include "engines/imagetools/png_optimizer.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::imagetools {
namespace {

using Bytes = std::vector<std::uint8_t>;
using core::PixelLayout;

// The length field counts the data alone, while the CRC covers type and data, so `type` must have
// four letters. A tIME chunk with 7 data bytes starts 00 00 00 07 and takes 4 + 4 + 7 + 4 = 19
// bytes.
Bytes chunk(std::string_view type, std::string_view data) {
  Bytes out;
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(data.size() >> s));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  // zlib's crc32 returns its start value when given a null buffer, and an empty view may hold a
  // null pointer. Without this guard the CRC already taken over the type could be lost.
  if (!data.empty()) crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
  return out;
}

// A PNG of `image` written at zlib level 0 (so that there is room to gain)
// with extra chunks after IHDR and before IEND.
Bytes png_with(const core::PixelImage& image, std::vector<Bytes> after_ihdr, std::vector<Bytes> before_iend = {}) {
  core::PlannedJob plan;
  core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  auto bytes = imagetools_limited_write(job, "/p.png", [&](core::BufferedOutput& out) -> core::Result<void> {
    QV_TRY(core::encode_png(out, image, {}, "/p.png", core::PngSettings{0, false}));
    return {};
  });
  // EXPECT and not ASSERT: the ASSERT macros return void, which a function that returns Bytes
  // can't do.
  EXPECT_TRUE(bytes);
  auto list = png_chunk_list(*bytes, "/p.png");
  EXPECT_TRUE(list);
  // The eight signature bytes are no part of the chunk list, so they are copied by hand before the
  // chunks.
  Bytes out(bytes->begin(), bytes->begin() + 8);
  for (const auto& c : *list) {
    // An entry of the list is a whole chunk with length, type, data and CRC. The type therefore
    // starts at offset 4, and the entry can be copied through unchanged.
    const std::string_view type(reinterpret_cast<const char*>(c.data() + 4), 4);
    // The extras go in before IEND itself is copied, and those for IHDR after it, so IHDR stays
    // the first chunk and IEND the last.
    if (type == "IEND") {
      for (const Bytes& extra : before_iend) out.insert(out.end(), extra.begin(), extra.end());
    }
    out.insert(out.end(), c.begin(), c.end());
    if (type == "IHDR") {
      for (const Bytes& extra : after_ihdr) out.insert(out.end(), extra.begin(), extra.end());
    }
  }
  return out;
}

// A list that can't be read gives a single made-up entry, so a comparison with the expected types
// fails with a readable message and nothing is dereferenced.
std::vector<std::string> chunk_types(const Bytes& png) {
  std::vector<std::string> types;
  auto list = png_chunk_list(png, "/p.png");
  if (!list) return {"(malformed)"};
  for (const auto& c : *list) types.emplace_back(reinterpret_cast<const char*>(c.data() + 4), 4);
  return types;
}

// Keeps the job context beside the output, because the tests run the staged file's validator later
// with this job's limits and cancel its flag after the engine has returned. `bytes` stays empty
// when the engine refused.
struct Optimized {
  core::Result<core::EngineOutput> output;
  std::vector<core::ReportNote> notes;
  Bytes bytes;  // the staged file
  core::JobContext job;
};

class OptimizePngTest : public ::testing::Test {
 protected:
  // Writes `png` as shot.png, pins it as the single input and runs the engine on it. The staged
  // file stays owned by the returned object, so a test can inspect or alter it and then drop it
  // with reset().
  std::unique_ptr<Optimized> optimize(const Bytes& png, core::ParamMap params = {}) {
    testing::write_bytes(dir_ / "shot.png", png);
    // The plan is a member shared by the calls in one test; starting from a fresh one keeps
    // parameters of an earlier run out of this one.
    plan_ = core::PlannedJob{};
    plan_.inputs = {testing::pin(dir_ / "shot.png", "png")};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation("tool.image.optimize_png");
    plan_.params = std::move(params);
    auto run = std::make_unique<Optimized>(Optimized{
        core::Result<core::EngineOutput>{}, {}, {},
        core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr)});
    run->output = ImageToolsEngine().engine_run(plan_, run->job);
    run->notes = run->job.job_notes;
    if (run->output) {
      const auto& staged = std::get<core::StagedFileOutput>(*run->output).file;
      // A copy of the staged file's content, which stays usable as plain bytes whatever the test
      // then does to the file.
      run->bytes = testing::file_bytes(staged.file.path());
    }
    return run;
  }
  // The order of a directory iterator is unspecified and the names aren't sorted, so compare the
  // result with a list of one name, or sort it first.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
    return names;
  }

  testing::TempDir dir_;
  core::PlannedJob plan_;
};

core::ParamMap params(std::initializer_list<std::pair<const char*, core::ParamValue>> values) {
  core::ParamMap map;
  for (const auto& [k, v] : values) map.emplace(k, v);
  return map;
}

TEST_F(OptimizePngTest, ColourChunksStayAfterIhdrAndMetadataFollowsTheParameter) {
  const core::PixelImage image = testing::pattern_image(PixelLayout::Rgb8, 96, 64);
  // The lengths are passed explicitly because the data holds zero bytes; a view made from the bare
  // literal would end at the first of them.
  const Bytes gama = chunk("gAMA", std::string_view("\0\0\xb1\x8f", 4));
  const Bytes srgb = chunk("sRGB", std::string_view("\0", 1));
  // Ten bytes: the keyword Title, the zero separator that tEXt requires, and the text Mine.
  const Bytes text = chunk("tEXt", std::string_view("Title\0Mine", 10));
  const Bytes time = chunk("tIME", std::string_view("\x07\xea\x01\x02\x03\x04\x05", 7));
  const Bytes exif = chunk("eXIf", std::string_view("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14));
  const Bytes source = png_with(image, {gama, srgb, text, time}, {exif});
  struct Case {
    const char* name;
    core::ParamMap params;
    std::vector<std::string> types;
  };
  // The first case sets no metadata parameter, so it also fixes keeping as the default. There eXIf
  // stays behind IDAT, where the source had it. With "remove", tEXt, tIME and eXIf go, but gAMA
  // and sRGB stay since they affect how the samples are shown. Both lists expect one IDAT chunk.
  const Case cases[] = {
      {"keep", params({{"effort", core::ParamValue::of_choice("fast")}}),
       {"IHDR", "gAMA", "sRGB", "tEXt", "tIME", "IDAT", "eXIf", "IEND"}},
      {"remove",
       params({{"effort", core::ParamValue::of_choice("balanced")}, {"metadata", core::ParamValue::of_choice("remove")}}),
       {"IHDR", "gAMA", "sRGB", "IDAT", "IEND"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = optimize(source, c.params);
    ASSERT_TRUE(run->output) << run->output.error().detail;
    EXPECT_EQ(chunk_types(run->bytes), c.types);
    EXPECT_LT(run->bytes.size(), source.size());
    testing::write_bytes(dir_ / "out.png", run->bytes);
    EXPECT_NE(testing::run_capture("pngcheck '" + (dir_ / "out.png").string() + "'").value_or("").find("OK:"),
              std::string::npos);
    std::filesystem::remove(dir_ / "out.png");
    // The validator that guards publication must accept the untouched staged file;
    // ThePrePublicationCheck covers the opposite, a staged file with other pixels. std::get throws
    // if the engine attached another kind of validator, which fails the test.
    const auto& custom = std::get<core::CustomValidator>(std::get<core::StagedFileOutput>(*run->output).file.validator);
    const auto& staged = std::get<core::StagedFileOutput>(*run->output).file.file;
    EXPECT_TRUE(custom.validator->validate(staged.fd(), staged.path(), run->job.intake_limits, {}));
  }
}

TEST_F(OptimizePngTest, TransparentColoursShrinkOnlyWhenAllowed) {
  // Random colours under alpha 0 in the left half.
  core::PixelImage image = testing::pattern_image(PixelLayout::Rgba8, 128, 64);
  std::uint32_t seed = 7;
  for (std::size_t p = 0; p < 128 * 64; ++p) {
    // Pixels 64 to 127 of a row are skipped, so just the left half gets random colours under zero
    // alpha.
    if (p % 128 >= 64) continue;
    // The samples come from bits 16 to 23 of the generator, as the low bits of such a
    // multiply-and-add sequence repeat after a short period and would compress too well. The fixed
    // seed makes the picture the same on each run.
    for (int c = 0; c < 3; ++c) image.bytes()[p * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    image.bytes()[p * 4 + 3] = 0;
  }
  const Bytes source = png_with(image, {});
  auto kept = optimize(source);
  ASSERT_TRUE(kept->output) << kept->output.error().detail;
  auto decoded = core::decode_image_bytes(kept->bytes, "png", core::IntakeLimits{}, "/p.png");
  ASSERT_TRUE(decoded);
  // By default even the invisible colours must survive bit for bit. The decoded picture is brought
  // back to RGBA first, since the optimiser may have stored it in another colour type.
  EXPECT_EQ(core::convert_layout(decoded->pixels, PixelLayout::Rgba8), image);
  // Here the colours under alpha 0 may change, so the test compares sizes and not pixels: the
  // random bytes of the left half no longer have to be stored.
  auto cleaned = optimize(source, params({{"clean_transparent", core::ParamValue::of_bool(true)}}));
  ASSERT_TRUE(cleaned->output) << cleaned->output.error().detail;
  EXPECT_LT(cleaned->bytes.size(), kept->bytes.size());
}

TEST_F(OptimizePngTest, RefusalsStageNothing) {
  const core::PixelImage image = testing::pattern_image(PixelLayout::Rgb8, 64, 32);
  const Bytes animated = png_with(image, {chunk("acTL", std::string_view("\0\0\0\x01\0\0\0\0", 8))});
  Bytes truncated = png_with(image, {});
  // IEND is 12 bytes long: length, type and CRC with no data. Cutting 5 bytes removes the CRC and
  // the last letter of the type, so the file ends inside a chunk.
  truncated.erase(truncated.end() - 5, truncated.end());
  // A first pass supplies the input for the "already optimized" case: a second run with the same
  // default settings finds nothing more to save and must refuse.
  auto minimal = optimize(png_with(image, {}));
  ASSERT_TRUE(minimal->output);
  const Bytes already = minimal->bytes;
  // Drops the staged output of the first pass, so that the directory listings below show what the
  // refused runs leave and nothing else.
  minimal.reset();
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t output_limit;
    core::ErrorKind kind;
    std::string detail;
  };
  // The limit of 1 << 30 bytes is far above these small pictures, so the first three cases fail
  // for their own reason. The last one allows 100 bytes for a valid picture that could otherwise
  // be optimised.
  const Case cases[] = {
      {"animated", animated, 1 << 30, core::ErrorKind::UnsupportedInput, "Animated PNG isn't supported yet."},
      {"chunk framing", truncated, 1 << 30, core::ErrorKind::EncodeFailed, "Malformed PNG chunks; refusing optimization."},
      {"already optimized", already, 1 << 30, core::ErrorKind::EncodeFailed, "This PNG is already optimized."},
      {"above the output limit", png_with(image, {}), 100, core::ErrorKind::EncodeFailed,
       "encoded image exceeds output limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_bytes(dir_ / "shot.png", c.bytes);
    // The plan is built here and not through optimize(), because that helper runs with default
    // engine limits and these cases need their own output limit.
    plan_ = core::PlannedJob{};
    plan_.inputs = {testing::pin(dir_ / "shot.png", "png")};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation("tool.image.optimize_png");
    core::EngineLimits limits;
    limits.max_output_bytes = c.output_limit;
    core::JobContext job = core::new_job_context(plan_, limits, core::new_cancel_flag(), nullptr);
    auto output = ImageToolsEngine().engine_run(plan_, job);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, c.kind);
    EXPECT_EQ(output.error().detail, c.detail);
    // The listing must hold the source alone, which shows that no partial or temporary file stayed
    // in the destination. The next check shows that the source itself wasn't rewritten.
    EXPECT_EQ(listing(), std::vector<std::string>{"shot.png"});
    EXPECT_EQ(testing::file_bytes(dir_ / "shot.png"), c.bytes);
  }
}

TEST_F(OptimizePngTest, ThePrePublicationCheck) {
  const core::PixelImage pixels = testing::pattern_image(PixelLayout::Rgba8, 64, 48);
  const Bytes source = png_with(pixels, {});
  // Another valid PNG in place of the staged one: one row shorter, or one
  // pixel of the last row changed.
  core::PixelImage one_pixel = pixels;
  // The last RGBA pixel fills the final four bytes, so size - 2 is its blue sample: index 12286 of
  // 12288 here. Flipping the lowest bit is the smallest possible change, at the place a check that
  // stops early would miss.
  one_pixel.bytes()[one_pixel.bytes().size() - 2] ^= 1;
  for (const core::PixelImage& other_pixels : {testing::pattern_image(PixelLayout::Rgba8, 64, 48 - 1), one_pixel}) {
    auto run = optimize(source);
    ASSERT_TRUE(run->output);
    auto& staged = std::get<core::StagedFileOutput>(*run->output).file;
    const auto& custom = std::get<core::CustomValidator>(staged.validator);
    const Bytes other = png_with(other_pixels, {});
    // Both calls use the staged file's own descriptor, so the validator sees the same file with
    // new content. Truncating first removes any tail of the optimised file that is longer than the
    // replacement.
    ASSERT_EQ(::ftruncate(staged.file.fd(), 0), 0);
    ASSERT_EQ(::pwrite(staged.file.fd(), other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    const auto altered = custom.validator->validate(staged.file.fd(), staged.file.path(), run->job.intake_limits, {});
    ASSERT_FALSE(altered);
    EXPECT_EQ(altered.error().detail, "Internal error: optimized PNG pixels changed.");
  }
  auto run = optimize(source);
  ASSERT_TRUE(run->output);
  auto& staged = std::get<core::StagedFileOutput>(*run->output).file;
  // The engine has already succeeded and the staged bytes are untouched, so a refusal now can come
  // just from the validator noticing the cancelled job.
  core::request_cancel(run->job.cancel);
  const auto cancelled = std::get<core::CustomValidator>(staged.validator)
                             .validator->validate(staged.file.fd(), staged.file.path(), run->job.intake_limits, {});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().detail, "cancellation requested");
  // Destroying the run gives up the unpublished staged file, and the directory must then hold the
  // source alone. `staged` refers into the run and must not be used after this line.
  run.reset();
  EXPECT_EQ(listing(), std::vector<std::string>{"shot.png"});
}

// Pictures that lead the optimiser through each of its reductions: a
// photo-like area (noise over gradients, no palette) beside flat panels, so
// that every filter and deflater has something to choose.
core::PixelImage optimizer_picture(PixelLayout layout, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                   bool translucent) {
  // Draws in 16-bit RGBA whatever the layout asked for and converts at the end, so the cases share
  // one drawing. A `levels` of 0 leaves the samples unsnapped.
  core::PixelImage image = core::PixelImage::blank(PixelLayout::Rgba16, width, height);
  // The seed depends on the size alone, so equal arguments give equal pictures and a failure can
  // be repeated.
  std::uint32_t seed = width * 31 + height;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint16_t* p = &image.words()[(std::size_t{y} * width + x) * 4];
      seed = seed * 1103515245 + 12345;
      // A picture one pixel wide has width / 2 = 0 and thus no photo area; it consists of the two
      // flat panels.
      const bool photo = x < width / 2;
      for (int c = 0; c < 3; ++c) {
        // The noise takes other bits of the seed for each channel (shifts of 8, 13 and 18), so the
        // three don't move together. In the flat half, the top third is 52000 in all channels and
        // the rest is 9000, 20000 and 31000.
        std::uint32_t v = photo ? (x * 40000 / width + y * 20000 / height + (seed >> (8 + c * 5)) % 900 + c * 3000)
                                : (y < height / 3 ? 52000 : 9000 + c * 11000);
        // Fewer levels: the samples snap to a grid (a palette, packed grey).
        if (levels > 0) v = (v % 65536) * levels / 65536 * (65535 / std::max(levels - 1, 1U));
        // With 4 levels, 52000 falls in step 52000 * 4 / 65536 = 3 and becomes 3 * 21845 = 65535,
        // while 20000 falls in step 1 and becomes 21845. The max() in the snapping keeps a single
        // level from dividing by zero.
        p[c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 65535));
      }
      // On one diagonal in seven the alpha is 0, 21845 or 43690, depending on the column, so fully
      // and partly transparent pixels both occur.
      p[3] = translucent && (x + y) % 7 == 0 ? static_cast<std::uint16_t>((x % 3) * 21845) : 65535;
    }
  }
  // The red channel is taken as the grey instead of a mix of the three. A picture of 2 levels then
  // holds just 0 and 65535, which is what the 1-bit case needs.
  if (core::layout_is_grey(layout)) {
    core::PixelImage grey = core::PixelImage::blank(PixelLayout::La16, width, height);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
      grey.words()[i * 2] = image.words()[i * 4];
      grey.words()[i * 2 + 1] = image.words()[i * 4 + 3];
    }
    return core::convert_layout(grey, layout);
  }
  return core::convert_layout(image, layout);
}

TEST(OptimizePngPixelsTest, EveryReductionFilterAndEffortKeepsThePixels) {
  struct Case {
    const char* name;
    core::PixelImage image;
    bool allow_grey;
    std::vector<int> colour_types;  // what the optimiser may reach (any when empty)
    std::uint8_t bit_depth;         // 0: any
  };
  // Passing through 8-bit grey makes red, green and blue equal. The same picture then serves two
  // cases: reduced to grey where that is allowed, and kept in colour where it isn't.
  core::PixelImage grey_rgb = optimizer_picture(PixelLayout::L8, 61, 37, 0, false);
  grey_rgb = core::convert_layout(grey_rgb, PixelLayout::Rgb8);
  // The colour types are PNG's own: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. In
  // "16-bit with equal bytes" the samples were widened from 8 bits, so dropping back to 8 loses
  // nothing. The cases of one column and one row leave type and depth open and test the pixels
  // alone.
  const Case cases[] = {
      {"photo RGB", optimizer_picture(PixelLayout::Rgb8, 97, 61, 0, false), true, {2}, 8},
      {"opaque RGBA to RGB", optimizer_picture(PixelLayout::Rgba8, 97, 61, 0, false), true, {2}, 8},
      {"translucent RGBA", optimizer_picture(PixelLayout::Rgba8, 97, 61, 0, true), true, {6}, 8},
      {"palette with tRNS", optimizer_picture(PixelLayout::Rgba8, 90, 40, 5, true), true, {3}, 0},
      {"16-bit colour", optimizer_picture(PixelLayout::Rgb16, 45, 33, 0, false), true, {2}, 16},
      {"16-bit with equal bytes", core::convert_layout(optimizer_picture(PixelLayout::Rgba8, 45, 33, 0, true),
                                                       PixelLayout::Rgba16), true, {6}, 8},
      {"grey from RGB", grey_rgb, true, {0, 3}, 8},
      {"grey kept as RGB", grey_rgb, false, {2, 3}, 8},
      {"grey 1-bit", optimizer_picture(PixelLayout::L8, 77, 21, 2, false), true, {0}, 1},
      {"grey 2-bit", optimizer_picture(PixelLayout::L8, 77, 21, 4, false), true, {0}, 2},
      {"grey 4-bit", optimizer_picture(PixelLayout::L8, 77, 21, 16, false), true, {0}, 4},
      {"grey+alpha 16-bit", optimizer_picture(PixelLayout::La16, 40, 30, 0, true), true, {4}, 16},
      {"one column", optimizer_picture(PixelLayout::Rgb8, 1, 50, 0, false), true, {}, 0},
      {"one row", optimizer_picture(PixelLayout::Rgba8, 70, 1, 0, true), true, {}, 0},
  };
  for (const Case& c : cases) {
    // The presets that png_optimizer_settings picks for fast, balanced and max.
    for (const int preset : {2, 4, 6}) {
      SCOPED_TRACE(std::string(c.name) + " preset " + std::to_string(preset));
      Bytes first;
      // One thread and four: the trials end in another order, the choice
      // and the bytes stay the same.
      for (const std::uint64_t threads : {std::uint64_t{1}, std::uint64_t{4}}) {
        PngOptimizerSettings settings;
        settings.preset = preset;
        settings.allow_grey = c.allow_grey;
        // The exhaustive deflater runs at preset 6 with one thread. Its output may differ from the
        // four-thread run, so it is left out of the byte comparison below; that comparison
        // therefore takes place at presets 2 and 4.
        settings.exhaustive = preset == 6 && threads == 1;
        settings.threads = threads;
        // An hour is far more than these small pictures need, so the deadline can't cut trials
        // short and make the chosen bytes depend on the machine's speed.
        settings.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
        auto optimized = optimize_png_pixels(c.image, {}, settings);
        ASSERT_TRUE(optimized) << optimized.error().detail;
        auto decoded = core::decode_image_bytes(optimized->bytes, "png", core::IntakeLimits{}, "/p.png");
        ASSERT_TRUE(decoded) << decoded.error().detail;
        // Both sides are widened to 16-bit RGBA, which can hold the other layouts without loss, so
        // a change of colour type or depth doesn't count as a difference.
        EXPECT_EQ(core::convert_layout(decoded->pixels, PixelLayout::Rgba16),
                  core::convert_layout(c.image, PixelLayout::Rgba16));
        if (c.bit_depth != 0) {
          // IHDR comes first, so its fields have fixed offsets: 8 signature bytes, 4 of length, 4
          // of type, 4 of width and 4 of height put the bit depth at byte 24 and the colour type
          // at 25.
          EXPECT_EQ(optimized->bytes[24], c.bit_depth) << optimized->trial;
        }
        if (!c.colour_types.empty()) {
          EXPECT_NE(std::find(c.colour_types.begin(), c.colour_types.end(), optimized->bytes[25]), c.colour_types.end())
              << optimized->trial;
        }
        if (settings.exhaustive) continue;
        if (first.empty()) {
          first = optimized->bytes;
        } else {
          EXPECT_EQ(optimized->bytes, first);
        }
      }
    }
  }
}

TEST(OptimizePngPixelsTest, TheExhaustiveDeflaterGivesZopflisOwnBytes) {
  // Filtered-looking rows: runs, small differences and some noise.
  Bytes in(20000);
  std::uint32_t seed = 3;
  for (std::size_t i = 0; i < in.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    // A 1 every 601 bytes stands where a row's filter byte would be. Between them, stretches of 97
    // bytes hold either noise from 0 to 6 or runs of 13 equal bytes.
    in[i] = static_cast<std::uint8_t>(i % 601 == 0 ? 1 : (i / 97) % 3 == 0 ? (seed >> 16) % 7 : (i / 13) % 5);
  }
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  // The reference must use the same iteration and block-splitting settings as zopfli_zlib, as
  // other values can give a different, equally valid stream.
  options.numiterations = 15;
  options.blocksplittingmax = 15;
  const auto never = [] { return false; };
  // One master block: ZopfliCompress's own bytes.
  unsigned char* out = nullptr;
  std::size_t out_size = 0;
  // Zopfli appends to a buffer it allocates with malloc, so it must start as a null pointer with
  // size 0 and be released with free().
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, in.data(), in.size(), &out, &out_size);
  const Bytes whole(out, out + out_size);
  std::free(out);
  // The result has two layers: the outer one reports an error, the inner one is empty when time
  // ran out before a stream was made. Both are tested before the double dereference.
  auto one = zopfli_zlib(in, 4, never, ZOPFLI_MASTER_BLOCK_SIZE);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(**one, whole);
  // Blocks of 6,000 bytes, joined as Zopfli joins its master blocks: one
  // after the other on a shared bit pointer.
  Bytes joined = {0x78, 0xDA};
  out = nullptr;
  out_size = 0;
  // Deflate blocks needn't end on a byte boundary. This holds the bit position in the last output
  // byte, and carrying it from part to part lets the next block start there without padding.
  unsigned char bit = 0;
  // The parts start at 0, 6000, 12000 and 18000, and the last holds 2,000 bytes. The whole input
  // is passed with a start offset, so a part can refer back to bytes before it. The final-block
  // flag is set on the last part alone, or a decoder would stop early.
  for (std::size_t start = 0; start < in.size(); start += 6000) {
    const std::size_t end = std::min(in.size(), start + 6000);
    ZopfliDeflatePart(&options, 2, end == in.size() ? 1 : 0, in.data(), start, end, &bit, &out, &out_size);
  }
  joined.insert(joined.end(), out, out + out_size);
  std::free(out);
  // The zlib trailer is one Adler-32 over the whole uncompressed input, not one per part, stored
  // with the high byte first.
  const uLong adler = adler32(adler32(0, nullptr, 0), in.data(), static_cast<uInt>(in.size()));
  for (int s = 24; s >= 0; s -= 8) joined.push_back(static_cast<std::uint8_t>(adler >> s));
  // The thread count may change the speed but not the bytes: with one thread or four, the parts
  // must be joined in input order.
  for (const std::uint64_t threads : {std::uint64_t{1}, std::uint64_t{4}}) {
    auto parts = zopfli_zlib(in, threads, never, 6000);
    ASSERT_TRUE(parts && *parts);
    EXPECT_EQ(**parts, joined);
  }
  // Too late to start: no stream.
  auto late = zopfli_zlib(in, 2, [] { return true; }, 6000);
  // Running out of time is no error: the call succeeds and holds no stream, which lets a caller
  // tell it from a failure.
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
}

TEST(OptimizePngSettingsTest, EffortsPresetsAndTheExhaustiveDeflater) {
  struct Case {
    const char* effort;
    std::uint64_t pixels;
    int preset;
    bool exhaustive;
  };
  // An empty effort acts as "balanced". "max" keeps preset 6 for large pictures but gives up the
  // exhaustive deflater somewhere between 2,000,000 and 3,000,000 pixels; the exact limit isn't
  // fixed here.
  const Case cases[] = {{"fast", 1000, 2, false},       {"balanced", 1000, 4, false}, {"", 1000, 4, false},
                        {"max", 2000000, 6, true},      {"max", 3000000, 6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.effort) + " " + std::to_string(c.pixels));
    const PngOptimizerSettings s = png_optimizer_settings(c.effort, c.pixels, false, false, 3);
    EXPECT_EQ(s.preset, c.preset);
    EXPECT_EQ(s.exhaustive, c.exhaustive);
    EXPECT_EQ(s.threads, 3u);
  }
  EXPECT_FALSE(png_optimizer_settings("balanced", 10, false, true, 1).allow_grey);
}

TEST(OptimizePngNoteTest, SizesAndPercent) {
  // The units are decimal, and plain bytes have no fraction: 1234567 is 1.23 MB and 999 stays 999
  // B. The percentage is the share saved: 501 of 1500 bytes gives 33.
  EXPECT_EQ(optimize_png_note(1234567, 987654), "1.23 MB → 987.65 kB · 20% smaller · pixels unchanged");
  EXPECT_EQ(optimize_png_note(1500, 999), "1.50 kB → 999 B · 33% smaller · pixels unchanged");
  // No bytes at all, a signature cut after four bytes, and a full signature followed by a single
  // byte that can't be a chunk.
  for (const Bytes& bad : {Bytes{}, Bytes{0x89, 'P', 'N', 'G'}, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}}) {
    const auto list = png_chunk_list(bad, "/p.png");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().detail, "Malformed PNG chunks; refusing optimization.");
  }
  const Bytes empty = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A bare signature is a valid, empty list. png_chunk_list checks the framing and doesn't insist
  // on IHDR or IEND, so callers must not assume a first entry.
  EXPECT_TRUE(png_chunk_list(empty, "/p.png")->empty());
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
