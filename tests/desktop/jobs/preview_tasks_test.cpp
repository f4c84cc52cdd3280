/*
 * Checks the tasks that load pictures for the editors: which decoder and side length are chosen,
 * in which order cancel and registry are looked at, and how refusals are worded. Small generated
 * files and a recording opener take the place of real photos. The last fixture runs the real
 * annotate tool with its temporary folder redirected, so the tests can compare the rendered pixels
 * and see whether anything was left behind.
 */
#include "desktop/jobs/preview_tasks.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/engine/engine_registry.h"
#include "core/intake/intake.h"
#include "desktop/jobs/inspect_tasks.h"
#include "engines/imagetools/lib.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/desktop/jobs/png_header.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::jobs {
namespace {

using quorvanta::testing::TempDir;

// An ISO-BMFF file whose brand names it; intake detects it by its brand.
std::string brand_file(std::string_view brand) {
  std::string box;
  // The box size counts its own header: 4 bytes of size, "ftyp", the brand, 4 zero bytes, "mif1"
  // and the brand again make 24. This holds for brands of four characters, such as "heic"; another
  // length would need another size. The 64 zero bytes lie after the box.
  quorvanta::testing::put_be32(box, 24);
  box += "ftyp";
  box += brand;
  box += std::string(4, '\0');
  box += "mif1";
  box += brand;
  return box + std::string(64, '\0');
}

// A stand-in for the vectorize editor's opener that notes the side it was
// asked for.
struct OpenerSpy {
  // Stays empty until the opener is called, which is how a test sees that the other decoder was
  // used.
  std::optional<std::uint32_t> side;
  VectorPreviewOpener opener() {
    // The returned function holds a pointer to this spy, so the spy has to outlive every call of
    // it.
    return [this](const core::IntakeRecord&, std::uint32_t s, const core::IntakeLimits&, const core::CancelFlag&)
               -> core::Result<core::PreviewImage> {
      side = s;
      core::PreviewImage picture;
      picture.width = picture.height = 1;
      // One pixel of four RGBA bytes, which keeps the buffer in step with the 1 by 1 size.
      picture.rgba.assign(4, 255);
      return picture;
    };
  }
};

TEST(LoadEditorPreviewTask, DecoderAndSideFollowTheEditor) {
  TempDir dir;
  // At 3000 pixels wide the picture exceeds both preview sides, so the decoded width tells whether
  // 2048 or 1600 was used.
  quorvanta::testing::write_image(dir / "wide.png", quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 3000, 30),
                                  "png");
  dir.write("photo.heic", brand_file("heic"));
  dir.write("photo.avif", brand_file("avif"));
  inputs::InputRegistry registry;
  struct Case {
    std::string file;
    EditorFlags flags;
    std::optional<std::uint32_t> opener_side;  // none: decode_preview
    std::uint32_t decoded_width;               // for decode_preview of wide.png
  };
  // PNG goes to the opener just for vectorize. HEIC goes there for each of the three editor flags
  // tried, but not without a flag, and AVIF with colors does not. Colors and add_background ask
  // for 1600, the others for 2048.
  const Case cases[] = {
      {"wide.png", {}, std::nullopt, 2048},
      {"wide.png", {.annotate = true}, std::nullopt, 2048},
      {"wide.png", {.add_background = true}, std::nullopt, 1600},
      {"wide.png", {.colors = true}, std::nullopt, 1600},
      {"wide.png", {.vectorize = true}, 2048, 0},
      {"photo.heic", {.colors = true}, 1600, 0},
      {"photo.heic", {.add_background = true}, 1600, 0},
      {"photo.heic", {.annotate = true}, 2048, 0},
      {"photo.heic", {}, std::nullopt, 0},
      {"photo.avif", {.colors = true}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    OpenerSpy spy;
    const auto result = load_editor_preview_task(PreviewSource{dir / c.file}, core::new_cancel_flag(), registry,
                                                 core::IntakeLimits{}, c.flags, spy.opener());
    EXPECT_EQ(spy.side, c.opener_side) << c.file;
    // A width of 0 marks cases where the result itself is not examined. The HEIC and AVIF files
    // are bare headers with no picture to decode, so there the side noted by the spy is the whole
    // check.
    if (c.decoded_width != 0) {
      ASSERT_TRUE(result.has_value()) << c.file << ": " << core::error_text(result.error().error);
      EXPECT_EQ(result->picture.width, c.decoded_width) << c.file;
      EXPECT_EQ(result->record.path, dir / c.file);
      EXPECT_EQ(result->source_path, dir / c.file);
    }
  }
}

TEST(LoadEditorPreviewTask, CancelRegistryAndMissingIds) {
  TempDir dir;
  quorvanta::testing::write_image(dir / "a.png", quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 8, 8), "png");
  inputs::InputRegistry registry;
  const auto id = registry.register_paths({dir / "a.png"}).value().front();
  const auto by_id = load_editor_preview_task(PreviewSource{id}, core::new_cancel_flag(), registry, {}, {}, {});
  ASSERT_TRUE(by_id.has_value());
  // A source given by id leaves source_path empty, while one given by path repeats it, as the
  // previous test checks.
  EXPECT_FALSE(by_id->source_path.has_value());

  // An ASSERT inside this lambda leaves the lambda alone, so the calls after a failed check still
  // run.
  const auto check = [](const auto& result, core::ErrorKind kind, std::string_view detail) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().error.kind, kind);
    EXPECT_EQ(result.error().error.operation, "load preview");
    EXPECT_EQ(result.error().error.detail, detail);
  };
  // A single input was registered, so an id 1000 higher can't belong to anything.
  check(load_editor_preview_task(PreviewSource{id + 1000}, core::new_cancel_flag(), registry, {}, {}, {}),
        core::ErrorKind::NotFound, "input no longer registered");
  auto canceled = core::new_cancel_flag();
  core::request_cancel(canceled);
  registry.poison();
  // The set flag answers before the (now unusable) registry is touched.
  check(load_editor_preview_task(PreviewSource{id}, canceled, registry, {}, {}, {}), core::ErrorKind::Cancelled,
        "preview canceled");
  check(load_editor_preview_task(PreviewSource{id}, core::new_cancel_flag(), registry, {}, {}, {}),
        core::ErrorKind::InvalidTransition, "registry unavailable");
}

TEST(LoadEditorPreviewTask, ARefusedPictureCarriesItsSize) {
  TempDir dir;
  // The file states 40000 by 30000 pixels but holds none, so the size in the message has to come
  // from the header, without decoding a picture.
  const auto big = dir.write("big.png", quorvanta::testing::png_header_only(40000, 30000));
  inputs::InputRegistry registry;
  const auto result = load_editor_preview_task(PreviewSource{big}, core::new_cancel_flag(), registry, {}, {}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(preview_error_text(result.error()),
            "This image is larger than Quorvanta handles (40000 \u00d7 30000 px; a side may be at most 16384 px).");
  const auto missing = load_editor_preview_task(PreviewSource{dir / "gone.png"}, core::new_cancel_flag(), registry,
                                                {}, {}, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().error.kind, core::ErrorKind::NotFound);
  // 300 bytes of noise named .png are no picture at all.
  std::string noise(300, '\0');
  // A fixed formula keeps the bytes the same on each run. They start 13, 151, 38, which matches no
  // PNG signature, so the .png name is the one thing that speaks for a picture.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  const auto junk = load_editor_preview_task(PreviewSource{dir.write("broken.png", noise)}, core::new_cancel_flag(),
                                             registry, {}, {}, {});
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(preview_error_text(junk.error()), "This file isn't an image Quorvanta can open.");
}

TEST(LoadEditorPreviewTask, SmallPreviewsRefuseBadBuffersAndCancel) {
  // A 2 by 2 RGBA picture needs 16 bytes and this one has 3. It must be turned away like the null
  // pointer, before a prepare step could read past its end.
  auto short_buffer = std::make_shared<const core::PreviewImage>(core::PreviewImage{{0, 0, 0}, 2, 2, {}});
  const std::function<core::Result<int>(const core::PreviewImage&)> prepare = [](const core::PreviewImage&) {
    return core::Result<int>(1);
  };
  EXPECT_EQ(prepare_vector_preview_task<int>(nullptr, prepare).error(), "Couldn\u2019t prepare image preview");
  EXPECT_EQ(prepare_vector_preview_task<int>(short_buffer, prepare).error(), "Couldn\u2019t prepare image preview");

  TempDir dir;
  quorvanta::testing::write_image(dir / "p.png", quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 40, 20), "png");
  const auto photo = quorvanta::testing::pin(dir / "p.png", "png");
  auto cancel = core::new_cancel_flag();
  bool built = false;
  const std::function<std::expected<int, std::string>(core::PreviewImage)> build = [&](core::PreviewImage p) {
    built = true;
    return std::expected<int, std::string>(static_cast<int>(p.width));
  };
  // The same flag serves both calls: unset, the picture arrives at its own width of 40, as it is
  // not enlarged; once set, the task answers with an error that names the file.
  EXPECT_EQ(load_recipe_source_task<int>(photo, {}, cancel, {}, build).value(), 40);
  core::request_cancel(cancel);
  EXPECT_EQ(load_recipe_source_task<int>(photo, {}, cancel, {}, build).error(),
            "Load recipe preview '" + photo.path.string() + "': canceled");

  const auto background = load_background_image_task(dir / "p.png", {}, core::new_cancel_flag(), {});
  ASSERT_TRUE(background.has_value()) << background.error();
  EXPECT_EQ((*background)->width, 40u);
  EXPECT_FALSE(load_background_image_task(dir / "none.png", {}, core::new_cancel_flag(), {}).has_value());
}

// Runs the real annotate tool; TMPDIR points at a folder of the test.
class AnnotationPreviewTask : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // after the setenv below. An unset variable is kept as an empty optional so that TearDown can
    // tell it from an empty value.
    old_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    engines_ = core::builtin_engine_registry();
    core::register_engine(engines_, engines::imagetools::make_image_tools_engine());
  }
  void TearDown() override {
    // The environment belongs to the whole process, so later tests would otherwise inherit a
    // folder that is deleted along with this fixture.
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  static core::ParamMap annotations(std::string json) {
    core::ParamMap params;
    params.emplace("annotations", core::ParamValue::of_text(std::move(json)));
    return params;
  }
  // Two folders, so that files left by the tool show up in tmp_ and anything written beside the
  // photo shows up in photos_.
  TempDir tmp_, photos_;
  std::optional<std::string> old_;
  core::EngineRegistry engines_;
};

TEST_F(AnnotationPreviewTask, RendersThroughTheToolAndLeavesNoFolder) {
  const core::PixelImage photo = quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 2600, 300);
  quorvanta::testing::write_image(photos_ / "photo.png", photo, "png");
  const auto record = quorvanta::testing::pin(photos_ / "photo.png", "png");
  // The untouched photo is decoded at the same preview side, which gives a reference of equal size
  // that can be compared byte by byte.
  const auto before = core::decode_preview(record.path, kEditorPreviewSide, {}, core::new_cancel_flag()).value();
  const auto handle = annotation_preview_task(
      record, annotations(R"([{"type":"arrow","from":[100,40],"to":[2400,260],"color":"#ff0000","width":12}])"),
      engines_, {}, core::new_cancel_flag());
  ASSERT_TRUE(handle.has_value()) << handle.error();
  EXPECT_EQ(handle->width, 2048u);
  EXPECT_EQ(handle->height, before.height);
  const auto& after = *handle->rgba;
  ASSERT_EQ(after.size(), before.rgba.size());
  // Along the arrow (scaled by 2048 / 2600) the pixels turned red.
  std::size_t red = 0, changed = 0;
  // Samples 19 points between the ends of the arrow. At step 10 the photo's point (1250, 150)
  // scales to (984, 118), whose bytes start at (118 * 2048 + 984) * 4 = 970592. The 12 pixel line
  // is still about 9 pixels wide after scaling, so rounding down stays on it.
  for (int step = 1; step < 20; ++step) {
    const double t = step / 20.0;
    const auto x = static_cast<std::size_t>((100 + t * 2300) * 2048.0 / 2600.0);
    const auto y = static_cast<std::size_t>((40 + t * 220) * 2048.0 / 2600.0);
    const std::size_t i = (y * handle->width + x) * 4;
    // Comparing with the reference shows that the arrow made the difference, not a photo that was
    // red there already.
    if (after[i] != before.rgba[i] || after[i + 1] != before.rgba[i + 1]) ++changed;
    if (after[i] > 200 && after[i + 1] < 60 && after[i + 2] < 60) ++red;
  }
  // Two of the 19 points may miss, which leaves room for blended or slightly shifted pixels.
  EXPECT_GE(changed, 17u);
  EXPECT_GE(red, 17u);
  EXPECT_TRUE(tmp_.listing().empty());
  EXPECT_EQ(photos_.listing(), std::vector<std::string>{"photo.png"});
}

// Malformed JSON makes the tool fail, and the task still has to remove its working folder on that
// path.
TEST_F(AnnotationPreviewTask, AFailingToolLeavesNoFolderEither) {
  quorvanta::testing::write_image(photos_ / "photo.png",
                                  quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 64, 64), "png");
  const auto record = quorvanta::testing::pin(photos_ / "photo.png", "png");
  const auto failed = annotation_preview_task(record, annotations("[{not json"), engines_, {}, core::new_cancel_flag());
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().empty());
  EXPECT_TRUE(tmp_.listing().empty());
  ::setenv("TMPDIR", (tmp_ / "missing").c_str(), 1);
  // TMPDIR now names a folder that was never created, so the task stops with its own message
  // before it has a place to render. TearDown puts the variable back.
  EXPECT_EQ(annotation_preview_task(record, annotations("[]"), engines_, {}, core::new_cancel_flag()).error(),
            "Create annotation preview: no temporary directory available");
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
