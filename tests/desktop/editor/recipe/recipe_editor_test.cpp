// The framing recipe editor without a window: its update (keys, focus,
// colour field, stepping), the scheduling of its one background job, the
// parameters, readiness and enlarge hint, the photo a preview becomes, and
// the view by widget id.
#include <gtest/gtest.h>

#include <algorithm>

#include <zlib.h>

#include <cmath>

#include "desktop/editor/recipe/recipe_params.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/editor/recipe/recipe_view.h"
#include "desktop/look/palette.h"
#include "tests/desktop/editor/recipe/recipe_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

namespace rm = recipe::m;
using Named = ui::Key::Named;
using A = ui::Action<Message>;
using testing::recipe_window;

// Drives the recipe editor by sending messages and keys through the test host, then reads the
// recipe state with r(), the editor state with s() and the actions in the returned task.
// Background work does not run by itself: a test either runs the task's work and sends the
// resulting message back, or answers the current job with a made-up result. The answer must carry
// the job's own index and its sequence or generation, because the editor matches results against
// them. The view tests build the element tree from the same state and look widgets up by id. Once
// a test closes the window, its editor is gone from the host.
class RecipeEditor : public testing::RecipeHost {};
class RecipeScheduling : public testing::RecipeHost {
 protected:
  // Answers the running load job as the background task would.
  EditorTask finish_load(std::uint32_t width = 2000, std::uint32_t height = 1500) {
    // Taken as a copy, because handling the answer clears r().job or puts the next job in its
    // place.
    const recipe::RecipeJob job = *r().job;
    return send(rm::PhotoLoaded{std::make_shared<const recipe::PhotoResult>(testing::decoded(width, height)), job.index,
                                job.sequence});
  }
  // A render is matched by generation where a load is matched by sequence. The handle has a fresh
  // id but no pixels, which is enough for tests that look at scheduling alone.
  EditorTask finish_render() {
    const recipe::RecipeJob job = *r().job;
    return send(rm::PreviewRendered{
        std::make_shared<const jobs::ImageResult>(jobs::ImageHandle{jobs::next_image_handle_id(), 1, 1, nullptr}),
        job.index, job.generation});
  }
  std::size_t holding() {
    std::size_t n = 0;
    // A photo with both its decoded pixels and a render counts once, so the limit is on photos and
    // not on images.
    for (const auto& photo : r().photos) n += (photo.photo || photo.rendered) ? 1 : 0;
    return n;
  }
};
class RecipeSave : public testing::RecipeHost {};
class RecipeView : public testing::RecipeHost {
 protected:
  look::Theme theme = look::app_palette(1, 0);
  // The window size is the one the editor asks for when it opens.
  EditorElement view() { return recipe::recipe_view(s(), theme, ui::WindowSize{1040, 680}); }
};

// A small RGB PNG of the given size.
std::string png_bytes(std::uint32_t width, std::uint32_t height) {
  // PNG stores its integers with the high byte first: 120 becomes the bytes 0, 0, 0, 120.
  auto be = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
  // CRC covers the type and the data, so the two are taken from different strings.
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be(static_cast<std::uint32_t>(data.size())) + body +
           be(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each PNG row starts with a filter byte, and 0 means the row is stored unfiltered. A 120 x 90
    // image therefore has 90 * (1 + 360) = 32490 raw bytes.
    raw += '\0';
    for (std::uint32_t x = 0; x < width; ++x) raw += std::string{static_cast<char>(x), static_cast<char>(y), 90};
  }
  // compressBound gives an upper limit for the buffer; compress then writes the real length into
  // size, and the string is cut to it. Without the cut, the IDAT chunk would carry trailing zero
  // bytes.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  // After the two sizes come 8 bits per channel, colour type 2 (RGB), and zeros for the standard
  // compression, the standard filtering and no interlacing: 13 bytes in all.
  const std::string header = be(width) + be(height) + std::string{8, 2, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

Message run(const EditorTask& task) {
  // Does the background work on the test's own thread and hands back the message it would deliver.
  // When the task has no work, the expectation fails and a ResetView stands in, so the test can go
  // on to its other checks.
  const auto* perform = task.find<A::Perform>();
  EXPECT_NE(perform, nullptr);
  return perform ? perform->work() : Message(msg::ResetView{});
}

// ---- opening ----

TEST_F(RecipeEditor, OpeningReadsThePhotosAndLoadsTheFirst) {
  const auto a = write_file("a.png", png_bytes(120, 90));
  const auto b = write_file("b.png", png_bytes(90, 120));
  const EditorTask opened =
      recipe::recipe_open(host, testing::catalog_recipe("square-photo"), {a, b}, {}, std::nullopt);
  const auto* window_action = opened.find<A::OpenWindow>();
  ASSERT_NE(window_action, nullptr);
  EXPECT_EQ(window_action->settings.width, 1040);
  EXPECT_EQ(window_action->settings.height, 680);
  EXPECT_EQ(window_action->settings.min_size, (std::pair{720, 480}));
  // The host's helpers look the editor up by this id, so it has to be set before r() or s() is
  // used.
  window = window_action->id;
  ASSERT_TRUE(editors.contains(window));
  EXPECT_EQ(r().fit, "fill");
  EXPECT_TRUE(r().photos.empty());

  // Opening works in two rounds: the first task reads the file list, and its message creates the
  // photo entries and starts the first load. Until then the photo list is empty.
  const EditorTask load = send(run(opened));
  ASSERT_EQ(r().photos.size(), 2u);
  EXPECT_EQ(r().photos[1].output_name, "b square.jpg beside the original");
  EXPECT_EQ(s().source_name, "a.png");
  EXPECT_EQ(s().output_name_label, "a square.jpg beside the original");
  ASSERT_TRUE(r().job);
  const EditorTask next = send(run(load));
  EXPECT_EQ(r().photos[0].full_size, (std::pair<std::uint32_t, std::uint32_t>{120, 90}));
  ASSERT_TRUE(r().photos[0].photo);
  EXPECT_EQ(r().photos[0].photo->image.width, 120u);
  // The next photo loads after the first.
  send(run(next));
  EXPECT_EQ(r().photos[1].full_size, (std::pair<std::uint32_t, std::uint32_t>{90, 120}));
  // The second photo has loaded too, but the image size still belongs to the current one.
  EXPECT_EQ(editor_image_size(s()), (ImageSize{120, 90}));
}

// ---- keys ----

TEST_F(RecipeEditor, ArrowsMoveTheFrameOrStepThePhotos) {
  // An arrow moves the focal point by 0.01, or by 0.1 with Shift, so 0.5 becomes 0.51 or 0.4. With
  // several photos and no focus the same key steps to the next photo; giving the canvas the focus
  // turns it back into a frame move.
  struct Case {
    std::size_t photos;
    std::optional<std::string> focus;
    Named key;
    std::uint32_t modifiers;
    double focal_x;
    std::size_t index;
  };
  const Case cases[] = {
      {1, std::nullopt, Named::ArrowRight, 0, 0.51, 0},
      {1, std::nullopt, Named::ArrowLeft, ui::kShift, 0.4, 0},
      {2, std::nullopt, Named::ArrowRight, 0, 0.5, 1},
      {2, std::string("recipe-canvas"), Named::ArrowRight, 0, 0.51, 0},
      {2, std::string("recipe-canvas"), Named::ArrowLeft, ui::kShift, 0.4, 0},
  };
  for (const Case& c : cases) {
    open(recipe_window("square-photo", std::vector<std::pair<std::uint32_t, std::uint32_t>>(c.photos, {2000, 1500})));
    s().focused_id = c.focus;
    key(c.key, c.modifiers);
    EXPECT_NEAR(r().photos[0].focal_x, c.focal_x, 1e-9) << c.photos << " photos";
    EXPECT_EQ(s().current_index, c.index);
  }
}

TEST_F(RecipeEditor, TheFocalPointStaysInsideAndPadModeMovesNothing) {
  open(recipe_window("square-photo", {{2000, 1500}}));
  r().photos[0].focal_y = 0.95;
  // 0.95 + 0.1 would be 1.05, so the value is held at 1.0.
  key(Named::ArrowDown, ui::kShift);
  EXPECT_DOUBLE_EQ(r().photos[0].focal_y, 1.0);
  // The message is limited to 0..1 rather than to the range the crop can reach: -3 becomes 0.0,
  // although a drag on this photo stops at 0.375.
  send(rm::SetFocalPoint{-3, 0.2});
  EXPECT_DOUBLE_EQ(r().photos[0].focal_x, 0.0);
  EXPECT_EQ(s().focused_id, "recipe-canvas");
  send(rm::SetFit{"pad"});
  key(Named::ArrowRight);
  // In pad mode both the key and the message leave the point alone, so it keeps 0.0 and 0.2 from
  // before.
  send(rm::SetFocalPoint{0.7, 0.7});
  EXPECT_DOUBLE_EQ(r().photos[0].focal_x, 0.0);
  EXPECT_DOUBLE_EQ(r().photos[0].focal_y, 0.2);
}

TEST_F(RecipeEditor, EnterWithNothingFocusedSavesAndSpaceDoesNothing) {
  open(recipe_window("square-photo", {{2000, 1500}}));
  EXPECT_TRUE(key(Named::Space).empty());
  EXPECT_FALSE(s().saving);
  const EditorTask task = key(Named::Enter);
  EXPECT_TRUE(s().saving);
  EXPECT_NE(task.find<A::Perform>(), nullptr);
}

TEST_F(RecipeEditor, TabWrapsAndShiftTabStartsAtClose) {
  open(recipe_window("square-photo", {{2000, 1500}, {2000, 1500}}));
  // With no focus yet, going backwards enters at the end of the order. "close" is last, so the
  // following Tab wraps round to the canvas.
  const EditorTask back = key(Named::Tab, ui::kShift);
  ASSERT_NE(back.find<A::FocusWidget>(), nullptr);
  EXPECT_EQ(back.find<A::FocusWidget>()->widget_id, "close");
  const EditorTask wrapped = key(Named::Tab);
  EXPECT_EQ(wrapped.find<A::FocusWidget>()->widget_id, "recipe-canvas");
  EXPECT_EQ(s().focused_id, "recipe-canvas");
  // A focused button presses itself on Enter: the key adds nothing. Enter
  // on the guide's checkbox and on "close" sends their messages.
  s().focused_id = "next";
  key(Named::Enter);
  key(Named::Space);
  EXPECT_EQ(s().current_index, 0u);
  open(recipe_window("story", {{2000, 1500}}));
  s().focused_id = "guide";
  // Space leaves the checkbox's value as it was, while Enter toggles it.
  key(Named::Space);
  EXPECT_TRUE(r().show_guide);
  key(Named::Enter);
  EXPECT_FALSE(r().show_guide);
  s().focused_id = "close";
  key(Named::Enter);
  EXPECT_TRUE(editors.empty());
}

TEST_F(RecipeEditor, TheCustomColourFieldTakesSixHexDigits) {
  open(recipe_window("square-photo", {{2000, 1500}}));
  send(rm::SetPad{"blur", core::kParamBlack});
  const EditorTask opened = send(rm::OpenCustomColor{});
  EXPECT_EQ(r().custom_color_text, "#000000");
  EXPECT_EQ(opened.find<A::FocusWidget>()->widget_id, "recipe-color");
  const std::uint64_t generation = r().generation;
  // Four digits are not yet a colour. The text is kept so that typing can go on, but the
  // background and the generation stay, and so no preview is made out of date.
  send(rm::CustomColorText{"ff88"});
  EXPECT_EQ(r().custom_color_text, "ff88");
  EXPECT_EQ(r().pad, "blur");
  EXPECT_EQ(r().generation, generation);
  // Blanks and leading hash signs are ignored when reading the colour: ff, 88 and 00 give 255, 136
  // and 0. The field keeps the text exactly as typed, so the editor does not rewrite it under the
  // cursor.
  send(rm::CustomColorText{" ##ff8800 "});
  EXPECT_EQ(r().color, (core::ParamColor{255, 136, 0}));
  EXPECT_EQ(r().pad, "color");
  EXPECT_EQ(r().custom_color_text, " ##ff8800 ");
  EXPECT_GT(r().generation, generation);
  // Escape closes the dialog first, then the window.
  key(Named::Escape);
  EXPECT_FALSE(r().custom_color_text);
  ASSERT_EQ(editors.size(), 1u);
  const EditorTask closed = key(Named::Escape);
  EXPECT_TRUE(editors.empty());
  EXPECT_NE(closed.find<A::CloseWindow>(), nullptr);
}

TEST_F(RecipeEditor, SteppingPastTheLastPhotoKeepsItAndClearsZoomAndFocus) {
  open(recipe_window("square-photo", {{2000, 1500}, {2000, 1500}}));
  send(rm::StepPhoto{1});
  s().view_transform = ViewTransform{2, 0, 0};
  s().focused_id = "fit";
  // Index 1 is already the last of two photos. The step leaves it there but still resets the view
  // and the focus, as a real step would.
  send(rm::StepPhoto{1});
  EXPECT_EQ(s().current_index, 1u);
  EXPECT_FALSE(s().view_transform);
  EXPECT_FALSE(s().focused_id);
  EXPECT_EQ(s().source_name, "p1.png");
  EXPECT_EQ(s().output_name_label, "p1 square.jpg beside the original");
}

TEST_F(RecipeEditor, AnInsideRecipeKeepsItsFitAndOffersNoFillOrPad) {
  open(recipe_window("behance-project-image", {{2000, 1500}}));
  EXPECT_EQ(r().fit, "inside");
  // The message is ignored for this recipe, so a stray SetFit cannot bring in a mode that its
  // focus order does not offer.
  send(rm::SetFit{"pad"});
  EXPECT_EQ(r().fit, "inside");
  for (const FocusRecord& entry : recipe::recipe_focus_order(s())) {
    EXPECT_NE(entry.id, "fill");
    EXPECT_NE(entry.id, "pad");
  }
  EXPECT_FALSE(recipe::recipe_enlarge_hint(s()));
}

TEST_F(RecipeEditor, WhileSavingOnlyResultsCloseAndEscapeCount) {
  open(recipe_window("square-photo", {{2000, 1500}}));
  send(Message(msg::Save{}));
  ASSERT_TRUE(s().saving);
  send(rm::SetFit{"pad"});
  key(Named::ArrowRight);
  EXPECT_EQ(r().fit, "fill");
  EXPECT_DOUBLE_EQ(r().photos[0].focal_x, 0.5);
  // A result with text is a failure: the window stays open, shows the text and accepts a second
  // save. An empty result is success and closes the window.
  send(rm::SaveFinished{std::string("Pool refused")});
  EXPECT_FALSE(s().saving);
  EXPECT_EQ(s().status_text, "Pool refused");
  send(Message(msg::Save{}));
  const EditorTask closed = send(rm::SaveFinished{std::nullopt});
  EXPECT_TRUE(editors.empty());
  EXPECT_NE(closed.find<A::CloseWindow>(), nullptr);
}

// ---- scheduling ----

TEST_F(RecipeScheduling, FillModeLoadsTheCurrentThenTheNextPhotoAndStops) {
  // A size of 0 x 0 stands for a photo that is not loaded yet, so the scheduler has something to
  // do.
  open(recipe_window("square-photo", {{0, 0}, {0, 0}, {0, 0}}));
  // The test changes the state without the editor seeing it, so a harmless message is sent to make
  // the scheduler run.
  EditorTask task = send(Message(msg::ResetView{}));
  ASSERT_TRUE(r().job);
  EXPECT_EQ(r().job->kind, recipe::JobKind::LoadPhoto);
  EXPECT_EQ(r().job->index, 0u);
  EXPECT_NE(task.find<A::Perform>(), nullptr);
  finish_load();
  ASSERT_TRUE(r().job);
  EXPECT_EQ(r().job->index, 1u);
  task = finish_load();
  // The third photo stays unloaded: the editor reads ahead by one photo from the current one.
  EXPECT_FALSE(r().job);
  EXPECT_EQ(task.find<A::Perform>(), nullptr);
  EXPECT_EQ(r().photos[0].full_size, (std::pair<std::uint32_t, std::uint32_t>{2000, 1500}));
}

TEST_F(RecipeScheduling, PadRendersTheCurrentPhotoThenTheNext) {
  open(recipe_window("square-photo", {{2000, 1500}, {2000, 1500}, {2000, 1500}}));
  // These photos already have their pixels, so switching to pad goes straight to a render with no
  // load before it.
  send(rm::SetFit{"pad"});
  ASSERT_TRUE(r().job);
  EXPECT_EQ(r().job->kind, recipe::JobKind::RenderPreview);
  EXPECT_EQ(r().job->index, 0u);
  EXPECT_TRUE(r().rendering);
  finish_render();
  ASSERT_TRUE(r().job);
  EXPECT_EQ(r().job->kind, recipe::JobKind::RenderPreview);
  EXPECT_EQ(r().job->index, 1u);
  finish_render();
  EXPECT_FALSE(r().job);
  EXPECT_FALSE(r().rendering);
  EXPECT_TRUE(r().photos[0].rendered);
  // A render made for an older generation is not kept.
  send(rm::SetEnlarge{true});
  // The job is copied before the next change raises the generation. Its result then arrives with
  // the older number and has to be dropped, or the preview would show the wrong background.
  const recipe::RecipeJob stale = *r().job;
  send(rm::SetPad{"blur", core::kParamWhite});
  send(rm::PreviewRendered{std::make_shared<const jobs::ImageResult>(jobs::ImageHandle{}), stale.index, stale.generation});
  EXPECT_FALSE(r().photos[0].rendered);
}

TEST_F(RecipeScheduling, SteppingTwoAheadCancelsTheLoadAndDropsItsResult) {
  open(recipe_window("square-photo", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
  send(Message(msg::ResetView{}));
  const recipe::RecipeJob old = *r().job;
  send(rm::StepPhoto{1});
  // After two steps photo 0 is neither the current nor the next one, so its load is no longer
  // wanted.
  send(rm::StepPhoto{1});
  EXPECT_TRUE(jobs::cancel_requested(old.cancel));
  // The cancelled job keeps the single job slot until it answers. Its pixels and size are then
  // thrown away, and the load of photo 2 takes the slot.
  finish_load();
  EXPECT_FALSE(r().photos[0].photo);
  EXPECT_FALSE(r().photos[0].full_size);
  ASSERT_TRUE(r().job);
  EXPECT_EQ(r().job->index, 2u);
  // An answer that is not the running job's changes nothing.
  send(rm::PhotoLoaded{std::make_shared<const recipe::PhotoResult>(testing::decoded(10, 10)), 2, old.sequence});
  EXPECT_FALSE(r().photos[2].photo);
}

TEST_F(RecipeScheduling, AtMostThreePhotosHoldPixels) {
  open(recipe_window("square-photo", std::vector<std::pair<std::uint32_t, std::uint32_t>>(6, {0, 0})));
  send(rm::SetFit{"pad"});
  // Five steps reach the last of six photos, and the sixth tries to go past it.
  for (int step = 0; step < 6; ++step) {
    // Answers jobs until the editor asks for no more; the loop ends because a finished photo is
    // not requested again while it is still held.
    while (r().job) {
      if (r().job->kind == recipe::JobKind::LoadPhoto) {
        finish_load();
      } else {
        finish_render();
      }
      // Checked after every answer and not just at the end, because the limit could be passed for
      // a moment between two jobs.
      EXPECT_LE(holding(), 3u);
    }
    send(rm::StepPhoto{1});
    EXPECT_LE(holding(), 3u);
  }
}

TEST_F(RecipeScheduling, AFailedLoadShowsOnTheCurrentPhotoAndIsNotRetried) {
  open(recipe_window("square-photo", {{0, 0}}));
  send(Message(msg::ResetView{}));
  const recipe::RecipeJob job = *r().job;
  // The result holds an error instead of a photo. It is stored with the photo and, as that photo
  // is the current one, also shown as the status.
  send(rm::PhotoLoaded{std::make_shared<const recipe::PhotoResult>(std::unexpected(std::string("bad PNG"))), 0,
                       job.sequence});
  EXPECT_EQ(r().photos[0].load_error, "bad PNG");
  EXPECT_EQ(s().status_text, "bad PNG");
  // An empty slot shows that the failed photo is not queued again, which would otherwise repeat
  // the same error without end.
  EXPECT_FALSE(r().job);
}

// ---- parameters, readiness, previews ----

TEST_F(RecipeSave, ASmallPhotoAsksForEnlargingBeforeItSaves) {
  open(recipe_window("square-photo", {{400, 300}}));
  // The shorter side decides the factor: 1080 / 300 = 3.6, while the width alone would need 2.7.
  EXPECT_EQ(recipe::recipe_enlarge_hint(s()),
            "This photo is 400 \u00d7 300 px. Filling 1080 \u00d7 1080 needs enlarging 3.6\u00d7.");
  EXPECT_FALSE(recipe::recipe_ready_to_save(r()));
  // Save checks readiness itself, so the message has no effect even when it does not come from the
  // button.
  EXPECT_TRUE(send(Message(msg::Save{})).empty());
  EXPECT_FALSE(s().saving);
  send(rm::SetEnlarge{true});
  EXPECT_TRUE(recipe::recipe_ready_to_save(r()));
  // Pad never needs enlarging to save.
  send(rm::SetEnlarge{false});
  send(rm::SetFit{"pad"});
  EXPECT_TRUE(recipe::recipe_ready_to_save(r()));

  open(recipe_window("square-photo", {{2000, 1500}}));
  EXPECT_FALSE(recipe::recipe_enlarge_hint(s()));
  // A photo whose size is not known yet is not checked.
  open(recipe_window("square-photo", {{0, 0}, {2000, 1500}}));
  EXPECT_TRUE(recipe::recipe_ready_to_save(r()));
}

TEST_F(RecipeSave, TheSaveItemsCarryTheEditorsChoices) {
  EditorState state = recipe_window("story", {{2000, 1500}, {1500, 2000}});
  // The two photos differ in their focal point, and the checks read the second item, so values
  // copied from the first photo would be noticed.
  state.recipe->photos[1].focal_x = 0.25;
  state.recipe->fit = "pad";
  state.recipe->pad = "blur";
  state.recipe->color = core::ParamColor{1, 2, 3};
  state.recipe->enlarge = true;
  const auto items = recipe::recipe_build_save_items(*state.recipe, state.plan);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  const core::ParamMap& params = (*items)[1].params;
  EXPECT_EQ((*items)[1].operation_id, "tool.image.fit");
  EXPECT_EQ((*items)[1].source.path, "/photos/p1.png");
  EXPECT_EQ(*core::params_lookup(params, "focal_x")->as_float(), 0.25);
  EXPECT_EQ(*core::params_lookup(params, "fit")->as_any_text(), "pad");
  EXPECT_EQ(*core::params_lookup(params, "pad")->as_any_text(), "blur");
  EXPECT_EQ(*core::params_lookup(params, "color")->as_color(), (core::ParamColor{1, 2, 3}));
  EXPECT_EQ(*core::params_lookup(params, "enlarge")->as_bool(), true);
  EXPECT_EQ(*core::params_lookup(params, "suffix")->as_any_text(), "story");
}

TEST_F(RecipeSave, APreviewBecomesAPhotoOnlyWithAllItsPixels) {
  core::PreviewImage short_buffer;
  short_buffer.width = 4;
  short_buffer.height = 4;
  // 4 x 4 pixels of 4 bytes need 64 bytes, so 63 is one short.
  short_buffer.rgba.assign(63, 0);
  EXPECT_EQ(recipe::recipe_load_preview(short_buffer).error(), "Load recipe preview: invalid preview pixels");
  core::PreviewImage huge;
  // Width times height times 4 does not fit in 64 bits here, so the size check must not be misled
  // by a wrapped product. The buffer is empty as well.
  huge.width = 0xFFFFFFFFu;
  huge.height = 0xFFFFFFFFu;
  EXPECT_FALSE(recipe::recipe_load_preview(huge));
  core::PreviewImage preview;
  preview.width = 4;
  preview.height = 3;
  preview.rgba.assign(48, 9);
  // The source size becomes full_size, which the recipe's geometry works in, while the image keeps
  // the smaller size of the preview: 4 x 3 pixels stand for 4000 x 3000.
  preview.source_width = 4000;
  preview.source_height = 3000;
  const auto photo = recipe::recipe_load_preview(preview);
  ASSERT_TRUE(photo);
  EXPECT_EQ((*photo)->full_size, (std::pair<std::uint32_t, std::uint32_t>{4000, 3000}));
  EXPECT_EQ((*photo)->image.width, 4u);
}

TEST_F(RecipeSave, CanvasRectanglesAndStepPreviews) {
  // Position is scaled and then shifted, 10 * 0.5 + 4 = 9; the size is scaled only, 20 * 0.5 = 10.
  EXPECT_EQ(recipe::recipe_canvas_map_rect(10, 10, 20, 20, ViewTransform{0.5, 4, 4}),
            (recipe::CanvasRect{9, 9, 10, 10}));
  // A missing photo is an ordinary case while a load is running and gives an error text to show.
  EXPECT_EQ(recipe::recipe_step_preview_image({nullptr, {}, core::new_cancel_flag()}).error(), "Wait for the photo preview");
  EditorState state = recipe_window("square-photo", {{40, 30}});
  state.recipe->fit = "pad";
  const auto params = recipe::recipe_photo_fit_params(*state.recipe, 0);
  ASSERT_TRUE(params);
  const recipe::StepPreviewRequest request{state.recipe->photos[0].photo,
                                           engines::imagetools::parse_fit_params(*params), core::new_cancel_flag()};
  const auto first = recipe::recipe_step_preview_image(request);
  const auto second = recipe::recipe_step_preview_image(request);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second);
  // Rendering the same request twice gives two ids, so an id names one rendered image and not the
  // request behind it.
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(first->width, first->height);  // the square output, shrunk
  // Shares the photo and the parameters but has its own flag, so the error can come from the
  // cancellation alone.
  const recipe::StepPreviewRequest cancelled{request.photo, request.params, core::new_cancel_flag()};
  core::request_cancel(cancelled.cancel);
  EXPECT_FALSE(recipe::recipe_step_preview_image(cancelled));
}

// ---- view ----

// The text of a button's label.
std::string button_text(const EditorElement& button) {
  // Follows the first child down to a leaf, so the wrappers around a label do not matter to the
  // tests. The label must be the first leaf of the button.
  const EditorElement* e = &button;
  while (!e->children.empty()) e = &e->children.front();
  return e->props.text;
}

TEST_F(RecipeView, OnePhotoHasNoSteppingAndSavesOneCopy) {
  open(recipe_window("square-photo", {{2000, 1500}}));
  const EditorElement tree = view();
  EXPECT_EQ(tree.find("previous"), nullptr);
  EXPECT_EQ(tree.find("recipe-counter"), nullptr);
  ASSERT_NE(tree.find("recipe-title"), nullptr);
  EXPECT_EQ(tree.find("recipe-title")->props.text, "Square photo \u00b7 p0.png");
  ASSERT_NE(tree.find("save"), nullptr);
  EXPECT_EQ(button_text(*tree.find("save")), "Save copy");
  const EditorElement* panel = tree.find("recipe-panel");
  ASSERT_NE(panel, nullptr);
  // The panel keeps a fixed width, which leaves the rest of the window to the canvas.
  EXPECT_EQ(panel->props.width, ui::Length::fixed(300));
  EXPECT_NE(tree.find("recipe-canvas"), nullptr);
  EXPECT_NE(tree.find("fit-block"), nullptr);
  EXPECT_EQ(tree.find("guide-block"), nullptr);
  // The background choices belong to pad, and this recipe opens in fill.
  EXPECT_EQ(tree.find("white"), nullptr);
  EXPECT_EQ(tree.find("recipe-output-name")->props.text, "p0 square.jpg");
}

TEST_F(RecipeView, ThreePhotosStepAndPadOffersItsBackgrounds) {
  open(recipe_window("story", {{2000, 1500}, {2000, 1500}, {2000, 1500}}));
  send(rm::SetFit{"pad"});
  const EditorElement tree = view();
  ASSERT_NE(tree.find("previous"), nullptr);
  // On the first photo the button stays in the tree without an action, so the row keeps its place
  // and the button is merely disabled.
  EXPECT_FALSE(tree.find("previous")->on_press);
  ASSERT_TRUE(tree.find("next")->on_press);
  EXPECT_EQ(tree.find("recipe-counter")->props.text, "1 of 3");
  EXPECT_EQ(button_text(*tree.find("save")), "Save 3 copies");
  EXPECT_NE(tree.find("guide-block"), nullptr);
  EXPECT_NE(tree.find("white"), nullptr);
  EXPECT_NE(tree.find("custom"), nullptr);
  // Pad shows the placeholder until the render arrives; White is chosen.
  EXPECT_NE(tree.find("recipe-spinner"), nullptr);
  EXPECT_EQ(tree.find("recipe-canvas-hint")->props.text, "Composed preview \u00b7 Scroll to zoom");
  // Having text for the custom colour is what opens the dialog; no OpenCustomColor is needed
  // first.
  send(rm::CustomColorText{"123456"});
  const EditorElement custom = view();
  EXPECT_NE(custom.find("recipe-color-dialog"), nullptr);
  EXPECT_NE(custom.find("recipe-color"), nullptr);
}

TEST_F(RecipeView, SavingMakesEveryControlInert) {
  open(recipe_window("square-photo", {{2000, 1500}, {2000, 1500}}));
  send(Message(msg::Save{}));
  const EditorElement tree = view();
  EXPECT_EQ(button_text(*tree.find("save")), "Saving copy\u2026");
  for (const char* id : {"save", "next", "fill", "pad", "reset", "zoom-in"}) {
    ASSERT_NE(tree.find(id), nullptr) << id;
    // The controls are still drawn while saving, but none of these has an action to send.
    EXPECT_FALSE(tree.find(id)->on_press) << id;
  }
}

TEST_F(RecipeView, ASmallPhotoShowsTheHintAndAFailedOneItsError) {
  open(recipe_window("square-photo", {{400, 300}, {0, 0}}));
  EditorElement tree = view();
  ASSERT_NE(tree.find("enlarge-hint"), nullptr);
  // The hint comes with the box that resolves it, and the save button stays inert until it is
  // ticked or the fit changes.
  EXPECT_NE(tree.find("enlarge"), nullptr);
  EXPECT_NE(tree.find("recipe-not-ready"), nullptr);
  EXPECT_FALSE(tree.find("save")->on_press);
  // The error is written straight into the second photo, and stepping makes that photo current.
  // The error text then takes the place of the spinner, which would suggest a load still under
  // way.
  r().photos[1].load_error = "Couldn\u2019t read p1.png";
  send(rm::StepPhoto{1});
  tree = view();
  EXPECT_EQ(tree.find("recipe-spinner"), nullptr);
  ASSERT_NE(tree.find("recipe-error"), nullptr);
  EXPECT_EQ(tree.find("recipe-error")->props.text, "Couldn\u2019t read p1.png");
}

TEST_F(RecipeView, TheHintNamesThePhotoThatNeedsEnlargingAndOffersTheBoxWhereItShows) {
  // Photo 1 fills the square without enlarging; photo 2 is too small.
  open(recipe_window("square-photo", {{2000, 1500}, {400, 300}}));
  EditorElement tree = view();
  EXPECT_EQ(tree.find("enlarge-hint"), nullptr);
  ASSERT_NE(tree.find("recipe-not-ready"), nullptr);
  std::string hint = tree.find("recipe-not-ready")->props.text;
  // Line breaks are turned into spaces so that the check is on the words and not on where the view
  // wraps them.
  std::replace(hint.begin(), hint.end(), '\n', ' ');  // the view wraps it to the card
  EXPECT_EQ(hint, "Photo 2 needs enlarging. Allow enlarging, or switch to Pad.");
  ASSERT_NE(tree.find("enlarge"), nullptr) << "the box the hint names is on photo 1 too";
  // Saving covers the whole set, so photo 2 blocks it even while photo 1 is shown and needs
  // nothing.
  EXPECT_FALSE(tree.find("save")->on_press);
  // The choice is shared by the recipe's photos: ticking the box on photo 1 also clears the block
  // caused by photo 2.
  send(rm::SetEnlarge{true});
  tree = view();
  EXPECT_EQ(tree.find("recipe-not-ready"), nullptr);
  EXPECT_TRUE(tree.find("save")->on_press);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
