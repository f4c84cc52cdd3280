// The add-background preview: scheduling with a composer that only counts
// its calls, rendering with the tool's own preview composition, and the
// road from a PNG handed to the host to its first preview and a background
// picture picked in a fake dialog.
#include <gtest/gtest.h>

#include "desktop/editor/editor_open.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/desktop/editor/backdrop/backdrop_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

namespace bm = backdrop_msg;

// Follows preview renders from a settings change to the picture shown. A change either starts a
// background task or leaves a pending request, and `running_key` (generation, revision) decides
// whether an answer still counts. The scheduling tests play the worker by hand: `work` runs the
// tasks and withholds their answers, `answer_running` supplies an answer without rendering, and
// the fixture's `run` does both in a loop. The rendering tests call `backdrop_render_preview`
// directly with requests from `request_for` and watch the counters of the cache.
class BackdropPreview : public testing::BackdropHost {
 protected:
  // Answers for whatever render is marked as running, success or failure. The image id is the
  // revision, as with the counting composer, so a test can tell which request a shown preview
  // belongs to. The composer is not called, so `renders` stays as it is.
  EditorTask answer_running(bool ok = true) {
    const auto [generation, revision] = backdrop().running_key;
    jobs::ImageResult result = ok ? jobs::ImageResult(jobs::ImageHandle{revision, 1, 1, nullptr})
                                  : jobs::ImageResult(std::unexpected(std::string("Render failed")));
    return send(bm::PreviewReady{generation, revision, std::move(result)});
  }
  // Runs the background tasks of `task` once, without handing answers back.
  std::vector<Message> work(const EditorTask& task) {
    std::vector<Message> out;
    for (const auto& action : task.actions()) {
      if (const auto* perform = std::get_if<testing::A::Perform>(&action.value)) out.push_back(perform->work());
    }
    return out;
  }
};

// Each request gets an empty cache of its own. Copies of the request share that cache through the
// pointer, and a test that reuses one request keeps its cache warm.
BackdropPreviewRequest request_for(std::uint32_t width, std::uint32_t height, core::ParamMap params) {
  BackdropPreviewRequest request;
  request.source = std::make_shared<const core::PixelImage>(
      quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, width, height));
  request.cache = std::make_shared<BackdropPreviewCache>();
  request.params = std::move(params);
  request.width = width;
  request.height = height;
  return request;
}

TEST_F(BackdropPreview, OneRenderRunsAndOnlyTheNewestRequestWaits) {
  open(400, 300);
  // Blur 10 starts render one. Blur 20 and 30 arrive while it runs: 20 takes the single waiting
  // place and 30 replaces it. Two renders therefore happen for three changes.
  const EditorTask first = send(bm::SetSlider{"blur", 10});
  ASSERT_EQ(first.count<testing::A::Perform>(), 1u) << "the first change renders at once";
  EXPECT_TRUE(backdrop().preview_running);
  EXPECT_TRUE(backdrop().preview_started);
  // The flag is copied now because the state gets another one when the next render starts; the
  // copy still refers to the first render.
  const core::CancelFlag running = backdrop().preview_cancel;
  const std::uint64_t running_revision = backdrop().running_key.second;
  EXPECT_EQ(send(bm::SetSlider{"blur", 20}).count<testing::A::Perform>(), 0u);
  EXPECT_EQ(send(bm::SetSlider{"blur", 30}).count<testing::A::Perform>(), 0u);
  EXPECT_NE(running->load(), core::CancelState::Running) << "the running render is told to stop";
  ASSERT_TRUE(backdrop().pending_preview);
  // The latest revision given out must be the one that waits. If the request for blur 20 had kept
  // the place, the numbers would differ.
  const std::uint64_t newest = backdrop().preview_revision;
  EXPECT_EQ(backdrop().pending_preview->revision, newest);

  (void)work(first);
  EXPECT_EQ(*renders, 1);
  // The answer carries the old revision. It is dropped as a picture but still frees the running
  // place, so the same update starts the waiting request.
  const EditorTask next = answer_running();
  EXPECT_FALSE(backdrop().preview) << "a stale answer is not shown";
  ASSERT_EQ(next.count<testing::A::Perform>(), 1u);
  EXPECT_EQ(backdrop().running_key.second, newest);
  EXPECT_NE(running_revision, newest);
  EXPECT_FALSE(backdrop().pending_preview);
  // `next` is constant and `run` takes its task by value, so a copy is handed over.
  run(EditorTask(next));
  EXPECT_EQ(*renders, 2) << "the middle request never ran";
  ASSERT_TRUE(backdrop().preview);
  // The counting composer returns the request's revision as the image id, so this shows that the
  // picture comes from the newest request.
  EXPECT_EQ(backdrop().preview->id, newest);
  EXPECT_FALSE(backdrop().preview_running);
  EXPECT_FALSE(backdrop().preview_started);
}

TEST_F(BackdropPreview, AnswersOfALeftInputAndFailuresAreKeptApart) {
  open(400, 300, 2);
  (void)send(bm::SetSlider{"blur", 10});
  // The key is taken before the step to the second input. The answer sent with it afterwards names
  // the generation that was left, and must be ignored.
  const auto key = backdrop().running_key;
  (void)send(bm::StepInput{1});
  (void)send(bm::PreviewReady{key.first, key.second, jobs::ImageHandle{9, 1, 1, nullptr}});
  EXPECT_FALSE(backdrop().preview);
  EXPECT_FALSE(backdrop().preview_running);

  // A current failure shows in the status line until a success follows.
  open(400, 300);
  (void)send(bm::SetSlider{"blur", 10});
  (void)answer_running(false);
  EXPECT_EQ(state().status_text, "Render failed");
  (void)send(bm::SetSlider{"blur", 11});
  (void)answer_running(true);
  // The success removes the text that the failed preview had put there.
  EXPECT_FALSE(state().status_text);
  // Another message already shown is not replaced.
  state().status_text = "Saving failed";
  (void)send(bm::SetSlider{"blur", 12});
  (void)answer_running(false);
  EXPECT_EQ(state().status_text, "Saving failed");
}

TEST_F(BackdropPreview, ImageModeWaitsForItsBackgroundPicture) {
  open(400, 300);
  // Without a background picture there is nothing to compose, so the mode change neither starts a
  // render nor queues one.
  EXPECT_EQ(send(bm::SetMode{"image"}).count<testing::A::Perform>(), 0u);
  EXPECT_FALSE(backdrop().preview_running);
  EXPECT_FALSE(backdrop().pending_preview);
  backdrop().image_path = "/pictures/b.png";
  // Path and request number are set by hand in place of a dialog. The load answer below carries
  // the same number 5, so it is accepted and starts the render that was held back.
  backdrop().image_request = 5;
  const auto loaded = std::make_shared<const core::PixelImage>(core::PixelImage::blank(core::PixelLayout::Rgba8, 8, 8));
  EXPECT_EQ(send(bm::BackgroundLoaded{5, loaded}).count<testing::A::Perform>(), 1u);
}

TEST_F(BackdropPreview, ABigPictureRendersFromACachedDownscale) {
  BackdropState settings;
  // Spacing is added on both sides, so the canvas is 4000 + 640 by 3000 + 640, or 4640 × 3640, and
  // has to be shrunk to fit the preview side.
  settings.spacing = 320;
  settings.shadow = 40;
  BackdropPreviewRequest request = request_for(4000, 3000, backdrop_build_params(settings, "png"));
  const jobs::ImageResult first = backdrop_render_preview(request, core::new_cancel_flag());
  ASSERT_TRUE(first) << first.error();
  EXPECT_LE(std::max(first->width, first->height), kBackdropPreviewSide);
  EXPECT_GT(std::max(first->width, first->height), 1500u) << "the fit uses the room it has";
  EXPECT_EQ(request.cache->downscale_count(), 1u);

  // Only the colour changes. Canvas size and scale stay the same, so the shrunken photo in the
  // cache still fits.
  settings.plain_color = {10, 20, 30};
  request.params = backdrop_build_params(settings, "png");
  const jobs::ImageResult second = backdrop_render_preview(request, core::new_cancel_flag());
  ASSERT_TRUE(second);
  EXPECT_EQ(request.cache->downscale_count(), 1u) << "the same size reuses the downscale";
  EXPECT_EQ(second->width, first->width);
  // The corner pixel shows the new colour.
  EXPECT_EQ((*second->rgba)[0], 10);

  // Aspect is an index, not a ratio; entry 1 is the square one.
  settings.aspect = 1;
  request.params = backdrop_build_params(settings, "png");
  const jobs::ImageResult square = backdrop_render_preview(request, core::new_cancel_flag());
  ASSERT_TRUE(square);
  EXPECT_EQ(square->width, square->height);
}

// The kept photo floats and picture canvas never show a stale input: after
// each change the render on the warm cache is byte for byte the render on
// a fresh one.
TEST_F(BackdropPreview, KeptCanvasesFollowEveryInput) {
  // Both pictures have the same size and differ only in content, so a kept canvas that was matched
  // by size alone would be caught. The bytes are turned round as a whole, which swaps the channels
  // as well as the pixels.
  const auto picture = [](std::uint32_t w, std::uint32_t h, bool flipped) {
    core::PixelImage image = quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, w, h);
    if (flipped) std::reverse(image.bytes().begin(), image.bytes().end());
    return std::make_shared<const core::PixelImage>(std::move(image));
  };
  const BackdropPicture first = picture(300, 200, false);
  const BackdropPicture second = picture(300, 200, true);
  struct Step {
    std::string_view change;
    std::string mode;
    BackdropPicture background;
    double blur;
    std::uint32_t spacing;
    BackdropRgb color;
    // The counter belongs to the warm cache and adds up over the steps, so each row gives the
    // total so far. It rises when blur, picture or canvas size changes, and stands still in plain
    // mode.
    std::uint64_t canvases;  // picture canvases prepared so far
  };
  // The last row matters most: after two plain renders the picture canvas is still kept, and
  // returning to image mode with the same picture, blur and size must find it, leaving the count
  // at 4.
  const std::vector<Step> steps{
      {"first picture", "image", first, 30, 200, {10, 20, 30}, 1},
      {"nothing", "image", first, 30, 200, {10, 20, 30}, 1},
      {"blur", "image", first, 60, 200, {10, 20, 30}, 2},
      {"picture", "image", second, 60, 200, {10, 20, 30}, 3},
      {"canvas size", "image", second, 60, 320, {10, 20, 30}, 4},
      {"plain colour", "plain", second, 60, 320, {10, 20, 30}, 4},
      {"another colour", "plain", second, 60, 320, {200, 100, 50}, 4},
      {"picture again", "image", second, 60, 320, {200, 100, 50}, 4},
  };
  BackdropPreviewRequest warm = request_for(2400, 1600, {});
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    BackdropState settings;
    settings.mode = step.mode;
    settings.blur = step.blur;
    settings.spacing = step.spacing;
    settings.plain_color = step.color;
    settings.shadow = 50;
    settings.corners = 80;
    warm.params = backdrop_build_params(settings, "png");
    // The picture travels as decoded pixels in `background`, so the parameter map is kept free of
    // a path.
    warm.params.erase("image");
    warm.background = step.background;
    // The copy still points at the warm cache. Without the next line both renders would share it,
    // and the comparison would prove nothing.
    BackdropPreviewRequest fresh = warm;
    fresh.cache = std::make_shared<BackdropPreviewCache>();
    const jobs::ImageResult kept = backdrop_render_preview(warm, core::new_cancel_flag());
    const jobs::ImageResult made = backdrop_render_preview(fresh, core::new_cancel_flag());
    ASSERT_TRUE(kept) << kept.error();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(kept->width, made->width);
    EXPECT_EQ(kept->height, made->height);
    EXPECT_TRUE(*kept->rgba == *made->rgba);
    EXPECT_EQ(warm.cache->canvas_count(), step.canvases);
    // With spacing 200 the canvas is 2800 × 2000, with 320 it is 3040 × 2240. The larger canvas is
    // shrunk more, so the photo needs a second downscale, once; the plain steps reuse it.
    EXPECT_EQ(warm.cache->downscale_count(), step.spacing == 200 ? 1u : 2u);
  }
}

TEST_F(BackdropPreview, RenderFailuresAreTexts) {
  BackdropState settings;
  // The canvas becomes 32769 × 35768 around a photo one pixel wide. Shrunk to the preview side,
  // that photo would be a small fraction of a pixel.
  settings.spacing = 16384;
  BackdropPreviewRequest thin = request_for(1, 3000, backdrop_build_params(settings, "png"));
  EXPECT_EQ(backdrop_render_preview(thin, core::new_cancel_flag()).error(), "Backdrop preview aspect is too extreme");

  BackdropPreviewRequest plain = request_for(40, 30, backdrop_build_params(BackdropState{}, "png"));
  const core::CancelFlag cancel = core::new_cancel_flag();
  // Cancelling before the call makes the outcome certain; no timing is involved.
  core::request_cancel(cancel);
  EXPECT_EQ(backdrop_render_preview(plain, cancel).error(), "Backdrop preview canceled");

  plain.cache->poison();
  // The request is used again with a new flag, so that the error can only come from the cache and
  // not from the earlier cancel.
  EXPECT_EQ(backdrop_render_preview(plain, core::new_cancel_flag()).error(), "Backdrop preview cache unavailable");

  BackdropState wrong;
  wrong.mode = "sideways";
  BackdropPreviewRequest invalid = request_for(40, 30, backdrop_build_params(wrong, "png"));
  const auto refused = backdrop_render_preview(invalid, core::new_cancel_flag());
  ASSERT_FALSE(refused);
  // Only the name of the refused parameter is looked for, which leaves the rest of the wording
  // free.
  EXPECT_NE(refused.error().find("mode"), std::string::npos) << refused.error();
}

TEST_F(BackdropPreview, APngHandedToTheHostGetsItsPreviewAndABackgroundFromTheDialog) {
  // This must be set before `plug`, which reads it once to decide whether the counting composer is
  // installed. `plug` is called here because the test does not go through `open`.
  real_composer = true;
  plug();
  const std::filesystem::path photo = dir / "photo.png";
  quorvanta::testing::write_image(photo, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, 250, 100), "png");
  const std::filesystem::path back = dir / "back.png";
  quorvanta::testing::write_image(back, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, 30, 30), "png");
  EditorTask opened = open_editor(host, {photo}, {}, std::nullopt, EditorOpenKind::AddBackground);
  ASSERT_TRUE(host.last_opened);
  // The window id comes from the host. The helpers `run`, `state` and `backdrop` use this member,
  // so it has to be replaced before the first task is followed.
  window = *host.last_opened;
  run(std::move(opened));
  ASSERT_TRUE(state().preview);
  // 8 % of 250 is 20. The corners are 3 % of the shorter side, 3 for a height of 100, and the
  // canvas adds the spacing twice: 250 + 40 by 100 + 40.
  EXPECT_EQ(backdrop().spacing, 20u) << "8 % of the longer side";
  EXPECT_EQ(backdrop().corners, 3);
  EXPECT_EQ(backdrop().canvas_pixels, (std::pair<std::uint32_t, std::uint32_t>{290, 140}));
  ASSERT_TRUE(backdrop().preview);
  EXPECT_EQ(backdrop().preview->width, 290u);

  // The fake dialog reads this when its task runs, so it can be set after `plug`. It must be set
  // before `run`, or the dialog would count as dismissed.
  dialog_answer = back;
  (void)send(bm::SetMode{"image"});
  // One call goes the whole way: the dialog's answer starts the load of the picture, and the
  // loaded picture starts the render.
  run(send(bm::ChooseImage{}));
  ASSERT_EQ(dialog_requests->size(), 1u);
  EXPECT_EQ(dialog_requests->front().title, "Choose background image");
  ASSERT_EQ(dialog_requests->front().filters.size(), 1u);
  EXPECT_EQ(dialog_requests->front().filters[0].extensions,
            (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "tif", "tiff", "bmp", "heic", "jxl"}));
  EXPECT_EQ(backdrop().image_path, back);
  ASSERT_TRUE(backdrop().background);
  EXPECT_EQ(backdrop().background->width, 30u);
  ASSERT_TRUE(backdrop().preview) << state().status_text.value_or("");
  EXPECT_FALSE(state().status_text);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
