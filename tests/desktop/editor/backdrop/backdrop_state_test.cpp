// The add-background editor's settings, history, background picture choice,
// input steps and parameter map, driven through the host without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/params/validate_params.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "desktop/editor/colors/colors.h"
#include "tests/desktop/editor/backdrop/backdrop_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::A;
using testing::BackdropHost;
namespace bm = backdrop_msg;

// Drives the settings with messages and reads the outcome from the stored state, mostly without
// running the tasks that come back. Dialog and load answers are sent by hand, which lets a test
// deliver them late, out of order or with an old number. Undo entries are whole snapshots of the
// settings, so many tests count them to see whether a message was taken as a change. In this
// namespace the fixture's name hides the settings type of the same name, so tests reach the
// settings through `backdrop()`.
class BackdropState : public BackdropHost {};

TEST_F(BackdropState, FirstPictureSuggestsSpacingAndCornersLaterOnesKeepTheSettings) {
  open(1000, 800, 2);
  // Spacing is 8 % of the longer side (1000 gives 80) and corners are 3 % of the shorter one (800
  // gives 24).
  EXPECT_EQ(backdrop().suggested, (std::pair<std::uint32_t, double>{80, 24}));
  EXPECT_EQ(backdrop().spacing, 80u);
  EXPECT_EQ(backdrop().corners, 24);
  ASSERT_TRUE(backdrop().source);
  (void)send(bm::SetSlider{"spacing", 12});
  // Another picture of the same window keeps what the user set.
  state().preview->width = 400;
  // The picture is now 400 × 800 and would suggest a spacing of 64. The suggestion is already
  // filled, so neither it nor the settings are touched.
  backdrop_image_loaded(state());
  EXPECT_EQ(backdrop().spacing, 12u);
  EXPECT_EQ(backdrop().suggested->first, 80u);
}

TEST_F(BackdropState, OneUndoStepPerDragOnePerKeyStep) {
  open(1000, 800);
  (void)send(bm::SliderPressed{"spacing"});
  EXPECT_EQ(state().focused_id, "spacing");
  // Fifteen values from 10 to 80 arrive between press and release. The press opens one undo step
  // that covers them all.
  for (double v = 10; v <= 80; v += 5) (void)send(bm::SetSlider{"spacing", v});
  (void)send(bm::SliderReleased{});
  ASSERT_EQ(backdrop().undo.size(), 1u);
  EXPECT_EQ(backdrop().undo.back().spacing, 80u) << "the value before the drag (the suggestion)";
  // Without a press each value is a step of its own: one for the drag plus three makes four.
  for (double v : {81.0, 82.0, 83.0}) (void)send(bm::SetSlider{"spacing", v});
  EXPECT_EQ(backdrop().undo.size(), 4u);
  (void)send(bm::Undo{});
  EXPECT_EQ(backdrop().spacing, 82u);
  (void)send(bm::Undo{});
  (void)send(bm::Undo{});
  (void)send(bm::Undo{});
  // The four undos give 82, 81, 80 (the end of the drag) and 80 (the suggestion before it). The
  // last two look alike.
  EXPECT_EQ(backdrop().spacing, 80u);
  (void)send(bm::Redo{});
  EXPECT_EQ(backdrop().spacing, 80u) << "the drag's end";
  // Since both of those values are 80, the spacing cannot show that a redo happened; the redo list
  // falling from 4 to 3 does.
  ASSERT_EQ(backdrop().redo.size(), 3u);
}

TEST_F(BackdropState, SliderValuesAreRoundedAndBoundByThePicture) {
  struct Case {
    std::uint32_t w, h;
    std::string key;
    double value;
    // A negative number stands for a key that no slider has; real results are zero or more.
    double stored;
  };
  // Corners go up to a quarter of the shorter side: 800 gives 200 and 2 gives 0.5, which rounding
  // must not turn into 0 or 1. Spacing stops at 16384, and 10.5 rounds up to 11. A value that is
  // not a number leaves the setting alone, here the suggested 24.
  const Case cases[] = {
      {1200, 800, "corners", 1000.4, 200},    {40000, 100, "spacing", 99999, 16384}, {1200, 800, "spacing", 10.5, 11},
      {1200, 800, "blur", 101, 100},          {1200, 800, "shadow", -3, 0},          {1200, 800, "gradient_angle", 400, 360},
      {2, 3, "corners", 5, 0.5},              {1200, 800, "corners", NAN, 24},       {1200, 800, "mystery", 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.value));
    // Opening again replaces the window's state, so no case sees the settings of the one before.
    open(c.w, c.h);
    const std::size_t undo = backdrop().undo.size();
    (void)send(bm::SetSlider{c.key, c.value});
    if (c.stored < 0) {
      EXPECT_EQ(backdrop().undo.size(), undo) << "an unknown key changes nothing";
      continue;
    }
    EXPECT_EQ(backdrop_slider_value(backdrop(), c.key)->second, c.stored);
  }
}

TEST_F(BackdropState, HexFieldAppliesOnlyASixDigitColour) {
  struct Case {
    std::string text;
    std::optional<BackdropRgb> applied;
  };
  // Spaces around the text and repeated hash signs are dropped before the digits are counted. The
  // last case has six bytes but only five characters, since the accented letter takes two, so a
  // check of the byte length alone would let it through.
  const Case cases[] = {
      {"  ##ff8e8e ", BackdropRgb{0xFF, 0x8E, 0x8E}},
      {"#12ab3C", BackdropRgb{0x12, 0xAB, 0x3C}},
      {"FF+F00", BackdropRgb{0xFF, 0x0F, 0x00}},  // "+" as the number reader takes it, inside a pair
      {"ff8e8", std::nullopt},
      {"ff8eGe", std::nullopt},
      {"ff8e8e0", std::nullopt},
      {"\xC3\xA9""ff8e", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    open(100, 100);
    (void)send(bm::EditColor{false});
    EXPECT_EQ(backdrop().color_text, "#FFFFFF");
    (void)send(bm::ColorTextChanged{c.text, false});
    EXPECT_EQ(backdrop().color_text, c.text) << "the field keeps what was typed";
    EXPECT_EQ(backdrop().plain_color, c.applied.value_or(core::kParamWhite));
    // Text that is not a colour changes the field only. It must not leave an undo step, or Undo
    // would seem to do nothing.
    EXPECT_EQ(backdrop().undo.size(), c.applied ? 1u : 0u);
  }
  // In gradient mode the end flag picks the colour.
  open(100, 100);
  (void)send(bm::SetMode{"gradient"});
  (void)send(bm::EditColor{true});
  EXPECT_EQ(backdrop().color_text, "#FF8E8E");
  (void)send(bm::ColorTextChanged{"#000001", true});
  EXPECT_EQ(backdrop().gradient_end, (BackdropRgb{0, 0, 1}));
  // The start colour is unchanged: the flag in the message sent the text to the end colour alone.
  EXPECT_EQ(backdrop().gradient_start, (BackdropRgb{0xFF, 0xD3, 0xB6}));
  const EditorTask closed = send(bm::CloseColorEditor{});
  EXPECT_FALSE(backdrop().color_text);
  EXPECT_EQ(state().focused_id, "backdrop-canvas");
  ASSERT_NE(closed.find<A::FocusWidget>(), nullptr);
}

TEST_F(BackdropState, HistoryKeepsAHundredAndANewChangeClearsRedo) {
  open(1000, 1000);
  // Even rounds give 10 to 58 and odd rounds 70, so each value differs from the one before and
  // each of the 101 messages counts as a change.
  for (int i = 0; i < 101; ++i) (void)send(bm::SetSlider{"blur", static_cast<double>(i % 2 == 0 ? 10 + i % 50 : 70)});
  ASSERT_EQ(backdrop().undo.size(), 100u);
  // The snapshots hold the value before each change: 0, 10, 70, 12 and so on. The 101st entry
  // pushes out the 0, and 10 moves to the front.
  EXPECT_EQ(backdrop().undo.front().blur, 10) << "the first entry (blur 0) was dropped";
  (void)send(bm::Undo{});
  ASSERT_EQ(backdrop().redo.size(), 1u);
  (void)send(bm::SetMode{"gradient"});
  EXPECT_TRUE(backdrop().redo.empty());
  // Undo also brings back the output format.
  (void)send_host(msg::OutputFormatChosen{"webp"});
  // The format lives in the editor state, not in the backdrop settings, so a snapshot has to carry
  // it as well.
  EXPECT_EQ(state().output_format, "webp");
  (void)send(bm::Undo{});
  EXPECT_EQ(state().output_format, "source");
  (void)send(bm::Redo{});
  EXPECT_EQ(state().output_format, "webp");
}

TEST_F(BackdropState, ALateLoadOnlyUpdatesTheSnapshotsThatNameIt) {
  open(200, 100);
  dialog_answer = "/pictures/first.png";
  (void)send(bm::ChooseImage{});
  EXPECT_TRUE(backdrop().choosing);
  (void)send(bm::ImageChosen{std::filesystem::path("/pictures/first.png"), backdrop().dialog_generation});
  // Each choice takes the next request number, and the load answer is matched by that number, not
  // by the path.
  ASSERT_EQ(backdrop().image_request, 1u);
  (void)send(bm::ChooseImage{});
  (void)send(bm::ImageChosen{std::filesystem::path("/pictures/second.png"), backdrop().dialog_generation});
  ASSERT_EQ(backdrop().image_request, 2u);
  // The first entry is the state without a picture, the second the state with the first picture,
  // whose pixels have not arrived yet.
  ASSERT_EQ(backdrop().undo.size(), 2u);
  auto first = std::make_shared<const core::PixelImage>(core::PixelImage::blank(core::PixelLayout::Rgba8, 4, 4));
  (void)send(bm::BackgroundLoaded{1, first});
  EXPECT_EQ(backdrop().undo.back().background, first) << "the snapshot of the first choice";
  EXPECT_FALSE(backdrop().undo.front().background);
  EXPECT_FALSE(backdrop().background) << "the live state waits for the second";
  (void)send(bm::BackgroundLoaded{2, std::unexpected(std::string("Background image unavailable"))});
  // The error belongs to request 2, which the live state names. The undo below returns to the
  // snapshot of request 1, which has its pixels and no error.
  EXPECT_EQ(backdrop().image_error, "Background image unavailable");
  (void)send(bm::Undo{});
  EXPECT_EQ(backdrop().image_path, std::filesystem::path("/pictures/first.png"));
  EXPECT_EQ(backdrop().background, first);
  EXPECT_FALSE(backdrop().image_error);
}

TEST_F(BackdropState, DialogAnswersAfterResetOrDismissalChangeNothing) {
  open(200, 100);
  (void)send(bm::ChooseImage{});
  // The number is kept from before the reset. The answer sent with it later belongs to a dialog
  // that no longer counts, and must not set a path.
  const std::uint64_t generation = backdrop().dialog_generation;
  EXPECT_EQ(send(bm::ChooseImage{}).count<A::Perform>(), 0u) << "one dialog at a time";
  (void)send_host(msg::Reset{});
  EXPECT_FALSE(backdrop().choosing);
  (void)send(bm::ImageChosen{std::filesystem::path("/pictures/late.png"), generation});
  EXPECT_FALSE(backdrop().image_path);
  (void)send(bm::ChooseImage{});
  (void)send(bm::ImageChosen{std::nullopt, backdrop().dialog_generation});
  // An empty answer means the dialog was dismissed. It must still clear the flag, or no further
  // dialog could be opened.
  EXPECT_FALSE(backdrop().choosing);
  EXPECT_FALSE(backdrop().image_path);
}

TEST_F(BackdropState, StepInputStaysWithinTheInputsAndWaitsForAPicture) {
  open(200, 100, 2);
  // Index 1 is the last of two inputs, so a step forward has nowhere to go and must not start a
  // load.
  state().current_index = 1;
  const std::uint64_t generation = state().source_generation;
  EXPECT_EQ(send(bm::StepInput{1}).count<A::Perform>(), 0u);
  EXPECT_EQ(state().source_generation, generation);
  (void)send(bm::StepInput{-1});
  EXPECT_EQ(state().current_index, 0u);
  // The step raises the generation, which makes answers for the old input out of date, and drops
  // both the preview and the source picture until the new one loads.
  EXPECT_EQ(state().source_generation, generation + 1);
  EXPECT_FALSE(state().preview);
  EXPECT_FALSE(backdrop().source);
  // A window whose first picture has not loaded does not step.
  backdrop().suggested.reset();
  EXPECT_EQ(send(bm::StepInput{1}).count<A::Perform>(), 0u);
  EXPECT_EQ(state().current_index, 0u);
}

TEST_F(BackdropState, SavingIgnoresSettingsButTakesBackgroundAnswers) {
  open(200, 100);
  (void)send(bm::ChooseImage{});
  state().saving = true;
  (void)send(bm::SetMode{"gradient"});
  EXPECT_EQ(backdrop().mode, "plain");
  (void)send(bm::ImageChosen{std::filesystem::path("/pictures/a.png"), backdrop().dialog_generation});
  // The dialog was opened before the save began. Its answer is taken far enough to end the
  // choosing, while the chosen path is dropped because settings are locked.
  EXPECT_FALSE(backdrop().choosing);
  EXPECT_FALSE(backdrop().image_path);
}

TEST_F(BackdropState, ParamsNameEveryKeyAndTheOptionalOnesOnlyWhenSet) {
  open(400, 300);
  const auto keys = [](const core::ParamMap& map) {
    std::vector<std::string> out;
    for (const auto& [key, value] : map) out.push_back(key);
    return out;
  };
  // These are the keys present in each mode, in the order the map lists them. `image` and
  // `aspect_ratio` are added only when they apply.
  const std::vector<std::string> base{"blur", "color", "corners", "format", "gradient_angle",
                                      "gradient_end", "mode", "shadow", "spacing"};
  core::ParamMap plain = backdrop_build_params(backdrop(), "png");
  EXPECT_EQ(keys(plain), base);
  // 8 % of 400 is 32, the suggestion made when the window opened.
  EXPECT_EQ(plain.at("spacing").as_int(), 32);
  EXPECT_EQ(plain.at("format").as_choice() ? *plain.at("format").as_choice() : "", "png");

  const std::filesystem::path picture = dir / "back.png";
  quorvanta::testing::write_image(picture, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, 8, 6), "png");
  backdrop().image_path = picture;
  backdrop().aspect = 2;
  core::ParamMap with_aspect = backdrop_build_params(backdrop(), "source");
  // The path is set, but the mode decides: a picture chosen earlier is left out as long as the
  // mode is plain.
  EXPECT_EQ(with_aspect.count("image"), 0u) << "plain mode has no picture";
  EXPECT_NEAR(*with_aspect.at("aspect_ratio").as_float(), 16.0 / 9.0, 1e-12);

  backdrop().mode = "gradient";
  // The key `color` serves two modes: the plain colour in one, the start of the gradient in the
  // other.
  EXPECT_EQ(backdrop_build_params(backdrop(), "source").at("color").as_color(), backdrop().gradient_start);
  backdrop().mode = "image";
  core::ParamMap image = backdrop_build_params(backdrop(), "jpg");
  ASSERT_EQ(image.count("image"), 1u);
  EXPECT_EQ(*image.at("image").as_file_ref(), picture);

  const core::OperationRecord* row = core::find_operation("tool.image.add_background");
  ASSERT_NE(row, nullptr);
  // The maps are checked against the parameters in the operation's own catalogue entry, so a
  // renamed key or a value out of range would show here.
  for (const core::ParamMap* map : {&plain, &with_aspect, &image}) {
    const auto valid = core::validate_tool_params(row->id, row->params, *map);
    EXPECT_TRUE(valid) << (valid ? "" : core::error_text(valid.error()));
  }
}

TEST_F(BackdropState, TheFromPhotoSwatchesComeWhenThePictureLoads) {
  open(400, 300);
  // This has to follow `open`, which resets the seams when it plugs in the backdrop's own.
  seams.colors_update = colors_update;  // the host answers the colour search as the program's does
  // With the preview gone there are no photo colours, so those found at the end must come from the
  // load below.
  state().preview.reset();
  EXPECT_TRUE(backdrop_photo_colors(state()).empty());
  jobs::EditorPreview loaded;
  loaded.picture = *testing::solid_picture(64, 48, {200, 40, 30, 255});
  loaded.record.path = "/photos/IMG_1.png";
  auto result = std::make_shared<const PreviewLoadResult>(loaded);
  // The answer carries the current generation, otherwise it would be dropped as out of date. `run`
  // then follows the colour search that the load starts.
  run(send_host(msg::PreviewLoaded{Shared<PreviewLoadResult>{result}, state().source_generation}));
  ASSERT_TRUE(state().preview);
  const std::vector<BackdropRgb> colors = backdrop_photo_colors(state());
  ASSERT_FALSE(colors.empty()) << "no colour search ran for the loaded picture";
  // Every pixel of the picture has this colour, so the search must put it first, unchanged.
  EXPECT_EQ(colors.front(), (BackdropRgb{200, 40, 30}));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
