// The HEIC/AVIF engine on a platform without the system image service: its
// descriptor, and the checks a run makes before it refuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "engines/heic/heic_engine.h"
#include "engines/registry/registry_build.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::heic {
namespace {

using testing::TempDir;

constexpr std::string_view kHeicText = "HEIC requires macOS ImageIO; choose PNG or JPEG on this OS";
constexpr std::string_view kAvifText = "Opening AVIF files is planned for Windows and Linux";

// The start of an ISO media file: an `ftyp` box of the brand, then filler.
std::vector<std::uint8_t> ftyp(std::string_view brand, std::size_t filler = 64) {
  std::vector<std::uint8_t> bytes = {0, 0, 0, 24, 'f', 't', 'y', 'p'};
  bytes.insert(bytes.end(), brand.begin(), brand.end());
  bytes.insert(bytes.end(), {0, 0, 0, 0, 'm', 'i', 'f', '1'});
  bytes.insert(bytes.end(), brand.begin(), brand.end());
  bytes.resize(bytes.size() + filler, 0);
  return bytes;
}

struct HeicRun {
  core::Result<core::EngineOutput> output;
  std::vector<std::string> left;  // what stayed in the destination
};

HeicRun run(const TempDir& dir, std::string_view operation, std::vector<core::IntakeRecord> inputs,
        const std::function<void(core::JobContext&)>& adjust = {}, const core::OperationRecord* record = nullptr) {
  core::PlannedJob plan;
  plan.operation = record != nullptr ? record : core::find_operation(operation);
  plan.inputs = std::move(inputs);
  plan.destination = dir / "out";
  std::filesystem::create_directories(plan.destination);
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  if (adjust) adjust(context);
  HeicRun result{run_heic_conversion(plan, context), {}};
  for (const auto& entry : std::filesystem::directory_iterator(plan.destination)) {
    result.left.push_back(entry.path().filename().string());
  }
  return result;
}

TEST(HeicEngineTest, DescriptorServesNothingAndNamesTwentyOperations) {
  const core::EngineDescriptor descriptor = describe_heic_engine();
  EXPECT_EQ(descriptor.display, "ImageIO (macOS), HEIC quality 0.8, runtime AVIF decoding");
  EXPECT_TRUE(descriptor.operations.empty());
  ASSERT_EQ(descriptor.notes.size(), 20U);
  std::size_t heic = 0;
  std::size_t avif = 0;
  for (const auto& [id, note] : descriptor.notes) {
    if (note == kHeicText) ++heic;
    if (note == kAvifText) ++avif;
    EXPECT_EQ(core::find_operation(id)->output_format.tag, core::OutputFormatTag::Fixed) << id;
  }
  EXPECT_EQ(heic, 13U);
  EXPECT_EQ(avif, 7U);
  for (const char* id : {"convert.heic.svg", "convert.avif.svg", "convert.heic.txt", "convert.png.avif"}) {
    EXPECT_FALSE(descriptor.notes.contains(id)) << id;
  }
  EXPECT_EQ(descriptor.notes.at("convert.avif.heic"), kAvifText);
  EXPECT_EQ(descriptor.notes.at("convert.jxl.heic"), kHeicText);
}

TEST(HeicEngineTest, TheRegistryRoutesNothingToIt) {
  const core::EngineRegistry registry = registry::build_engine_registry(registry::default_engine_config());
  const auto entry = std::find_if(registry.entries.begin(), registry.entries.end(),
                                  [](const auto& e) { return e->engine->engine_id() == "heic-imageio"; });
  ASSERT_NE(entry, registry.entries.end());
  EXPECT_TRUE((*entry)->descriptor.operations.empty());
  EXPECT_EQ((*entry)->descriptor.notes.size(), 20U);
  for (const char* id : {"convert.heic.png", "convert.png.heic", "convert.avif.jpg"}) {
    EXPECT_EQ(core::find_engine_for_operation(registry, *core::find_operation(id)), nullptr) << id;
  }
}

TEST(HeicEngineTest, RequestChecks) {
  TempDir dir;
  testing::write_bytes(dir / "a.heic", ftyp("heic"));
  testing::write_bytes(dir / "b.heic", ftyp("heic"));
  const core::IntakeRecord a = testing::pin(dir / "a.heic");
  const core::IntakeRecord b = testing::pin(dir / "b.heic");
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
    const HeicRun r = run(dir, c.operation, c.inputs, {}, c.record);
    ASSERT_FALSE(r.output.has_value());
    EXPECT_EQ(r.output.error().kind, c.kind);
    EXPECT_EQ(r.output.error().operation, "convert HEIC");
    EXPECT_EQ(r.output.error().detail, c.detail);
  }
}

TEST(HeicEngineTest, SourceChecksComeBeforeTheUnavailability) {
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
  const auto touch = [](const std::filesystem::path& p) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  const auto replace = [](const std::filesystem::path& p) {
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    const auto twin = p.parent_path() / "twin";
    testing::write_bytes(twin, testing::file_bytes(p));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, twin.c_str(), times, 0), 0);
    std::filesystem::rename(twin, p);
  };
  const auto grow = [](const std::filesystem::path& p) {
    std::ofstream(p, std::ios::app | std::ios::binary) << std::string(4096, 'x');
  };
  const auto png_inside = [](const std::filesystem::path& p) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  };
  // The fixture is 88 bytes: over a limit of 50, under one of 100 until it grows.
  const auto limit_50 = [](core::JobContext& c) { c.intake_limits.max_input_bytes = 50; };
  const auto limit_100 = [](core::JobContext& c) { c.intake_limits.max_input_bytes = 100; };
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
      {"HEIC", "convert.heic.png", "heic", {}, {}, {}, core::ErrorKind::UnsupportedConversion, "decode HEIC",
       kHeicText},
      {"AVIF", "convert.avif.jpg", "avif", {}, {}, {}, core::ErrorKind::UnsupportedConversion, "decode AVIF",
       "AVIF requires macOS ImageIO; choose PNG or JPEG on this OS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "photo.img";
    testing::write_bytes(path, ftyp(c.brand));
    const core::IntakeRecord input = testing::pin(path);
    ASSERT_EQ(input.format, core::FormatId(c.brand));
    if (c.before) c.before(path);
    set_heic_read_hook_for_tests(c.while_read);
    const HeicRun r = run(dir, c.operation, {input}, c.limits);
    set_heic_read_hook_for_tests(nullptr);
    ASSERT_FALSE(r.output.has_value());
    EXPECT_EQ(r.output.error().kind, c.kind);
    EXPECT_EQ(r.output.error().operation, c.operation_text);
    EXPECT_EQ(r.output.error().detail, c.detail);
    EXPECT_EQ(r.output.error().path, path);
    EXPECT_TRUE(r.left.empty());
  }
}

TEST(HeicEngineTest, HeicOutputChecksThePixelsThenRefusesWithoutAFile) {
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
  ASSERT_FALSE(plain.output.has_value());
  EXPECT_EQ(plain.output.error().kind, core::ErrorKind::UnsupportedConversion);
  EXPECT_EQ(plain.output.error().operation, "encode HEIC");
  EXPECT_EQ(plain.output.error().detail, kHeicText);
  EXPECT_TRUE(plain.left.empty());
}

}  // namespace
}  // namespace quorvanta::engines::heic
