// The colour palette editor's state and messages without a window: the
// search with its cache and stale answers, copying and the check mark,
// stepping between inputs, the card settings, saving, and the finder over
// the real extractor.
#include <gtest/gtest.h>

#include "tests/desktop/editor/colors/colors_fixture.h"
#include "core/imaging/pixel_image.h"
#include "desktop/jobs/editor_output.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::colors;
using testing::ColorsHostTest;
using testing::run_work;
using testing::two_colour_picture;
using testing::work_count;
namespace cm = colors_msg;

using ColorsEditor = ColorsHostTest;

// The codes the copy and save tests expect follow from these bytes: 26, 43, 60 is #1A2B3C and 200,
// 10, 10 is #C80A0A. The first number is the colour's share of the picture.
const PaletteColor kNavy{0.5f, 26, 43, 60};
const PaletteColor kWhite{0.3f, 255, 255, 255};
const PaletteColor kRed{0.2f, 200, 10, 10};

// An empty optional from offer means colors_update did not take the message. A message it takes
// but does not act on gives an empty task instead, and the tests below rely on that difference.
TEST_F(ColorsEditor, OnlyTheOfferedCountsAreAccepted) {
  const ui::WindowId window = ready_window({kNavy, kWhite, kRed});
  for (const std::uint8_t count : {5, 12, 0}) {
    SCOPED_TRACE(count);
    EXPECT_FALSE(offer(window, colors(cm::SetCount{count}))) << "declined to the host";
    EXPECT_EQ(at(window).colors->count, 6u);
  }
  EXPECT_FALSE(offer(window, colors(cm::SetFormat{"jpg"})));
  EXPECT_EQ(at(window).colors->format, "png");
}

TEST_F(ColorsEditor, AFullyTransparentPictureHasNoColours) {
  // The red channel changes with x, up to 7 * 30 = 210, so the picture does hold different colours
  // and only its alpha of 100 can empty the list.
  const auto clear = testing::picture_of(8, 8, [](std::uint32_t x, std::uint32_t) -> std::array<std::uint8_t, 4> {
    return {static_cast<std::uint8_t>(x * 30), 90, 200, 100};  // all below the visibility threshold
  });
  const auto found = colors_find(*clear, 6, core::new_cancel_flag());
  ASSERT_TRUE(found) << found.error();
  // Finding nothing is a success with an empty list, not an error.
  EXPECT_TRUE(found->empty());

  const ui::WindowId window = open_colors();
  load(window, clear);
  // The round trip a real search makes: colors_request builds the task, run_work does the search
  // on this thread, and the answer goes back in through offer.
  const std::vector<Message> answers = run_work(colors_request(at(window), window));
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(offer(window, answers[0]));
  // A null entry means no result for this input and count, and an empty ColorsReady means searched
  // with nothing found. Keeping the two apart lets the window tell a search still to come from a
  // finished one.
  const ColorsResult* entry = colors_cache_entry(at(window));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(*entry, ColorsResult{ColorsReady{}});
  EXPECT_FALSE(colors_has_colors(at(window)));
}

TEST_F(ColorsEditor, TheFinderListsWhatThePictureHolds) {
  const auto found = colors_find(*two_colour_picture(), 6, core::new_cancel_flag());
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 2u);
  std::vector<std::string> codes{colors_hex((*found)[0]), colors_hex((*found)[1])};
  // Both colours cover half the picture, so their order by share is a tie that the test does not
  // depend on.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"#1A2B3C", "#FFFFFF"}));
  EXPECT_NEAR((*found)[0].share + (*found)[1].share, 1.0, 1e-4);
}

TEST_F(ColorsEditor, TheFinderRefusesOversizedAndShortPreviews) {
  // One pixel over the limit. The 1600 wide picture below is accepted, so the limit itself is
  // still allowed.
  auto wide = std::make_shared<core::PreviewImage>(*two_colour_picture(1601, 2));
  EXPECT_EQ(colors_find(*wide, 6, core::new_cancel_flag()).error(), "Find colors: preview exceeds 1600 pixels");
  auto side = two_colour_picture(1600, 2);
  EXPECT_TRUE(colors_find(*side, 6, core::new_cancel_flag()));
  auto shorter = std::make_shared<core::PreviewImage>(*two_colour_picture(10, 10));
  // One byte short of the 400 that 10 × 10 RGBA pixels need. The picture is copied first because
  // the helper hands out a const one.
  shorter->rgba.resize(10 * 10 * 4 - 1);
  EXPECT_EQ(colors_find(*shorter, 6, core::new_cancel_flag()).error(), "Find colors: invalid preview pixels");
  // The sides are within the limit but the pixel buffer is empty, where 1600 * 1600 * 4 =
  // 10,240,000 bytes are due. The finder has to compare the sizes before it reads a pixel.
  auto huge = std::make_shared<core::PreviewImage>();
  huge->width = 1600;
  huge->height = 1600;
  EXPECT_EQ(colors_find(*huge, 6, core::new_cancel_flag()).error(), "Find colors: invalid preview pixels");
}

TEST_F(ColorsEditor, CopyingOutsideTheListDoesNothing) {
  const ui::WindowId window = ready_window({kNavy, kWhite, kRed});
  const std::uint64_t generation = at(window).colors->note_generation;
  // Three colours have the indexes 0 to 2, so 3 is the first one past the end.
  const auto task = offer(window, colors(cm::CopyColor{3}));
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->empty());
  EXPECT_EQ(at(window).colors->note, std::nullopt);
  // A raised generation would make an earlier copy's timer stale and leave its check mark
  // standing, so a copy that does nothing must not touch it.
  EXPECT_EQ(at(window).colors->note_generation, generation);

  const ui::WindowId empty = ready_window({});
  const auto all = offer(empty, colors(cm::CopyAll{}));
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  EXPECT_EQ(at(empty).colors->note, std::nullopt);
}

TEST_F(ColorsEditor, CopyTextsAndNotes) {
  struct Case {
    std::vector<PaletteColor> list;
    std::optional<std::size_t> index;
    std::string text, note;
    std::optional<std::size_t> copied;
  };
  // Without an index the whole list is copied, one code to a line with no newline at the end. With
  // an index only that colour is copied and gets the check mark.
  const std::vector<Case> cases{
      {{kNavy}, std::nullopt, "#1A2B3C", "Copied 1 colors", std::nullopt},
      {{kNavy, kWhite, kRed}, std::nullopt, "#1A2B3C\n#FFFFFF\n#C80A0A", "Copied 3 colors", std::nullopt},
      {{kNavy, kWhite, kRed}, 1, "#FFFFFF", "Copied #FFFFFF", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ColorsState state;
    // A mark left by an earlier copy. Copying the whole list has to clear it, and copying one
    // colour has to move it.
    state.copied = 2;
    const auto text = colors_copy_text(state, c.list, c.index);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(state.note, c.note);
    EXPECT_EQ(state.copied, c.copied);
    // Each case starts from a fresh state at 0, so one copy raises the generation by exactly one.
    EXPECT_EQ(state.note_generation, 1u);
  }
}

TEST_F(ColorsEditor, ASecondCopyKeepsItsCheckMarkPastTheFirstTimer) {
  const ui::WindowId window = ready_window({kNavy, kWhite, kRed});
  const auto first = offer(window, colors(cm::CopyColor{0}));
  ASSERT_TRUE(first);
  EXPECT_EQ(work_count(*first), 2u) << "the clipboard write and the timer";
  // Each copy gets its own generation, and its timer carries that number back in CopiedExpired.
  const std::uint64_t first_generation = at(window).colors->note_generation;
  ASSERT_TRUE(offer(window, colors(cm::CopyColor{2})));
  const std::uint64_t second_generation = at(window).colors->note_generation;

  // The first copy's timer runs out after the second copy. It is taken but changes nothing, since
  // its generation is no longer the current one; otherwise the mark on colour 2 would vanish
  // early.
  ASSERT_TRUE(offer(window, colors(cm::CopiedExpired{first_generation})));
  EXPECT_EQ(at(window).colors->copied, 2u);
  ASSERT_TRUE(offer(window, colors(cm::CopiedExpired{second_generation})));
  EXPECT_EQ(at(window).colors->copied, std::nullopt);
  EXPECT_EQ(at(window).colors->note, "Copied #C80A0A") << "the note stays";
}

TEST_F(ColorsEditor, AFailedClipboardWriteIsNotReportedAsCopied) {
  const ui::WindowId window = ready_window({kNavy});
  ASSERT_TRUE(offer(window, colors(cm::CopyColor{0})));
  const std::uint64_t generation = at(window).colors->note_generation;
  // The failure of an older write must not overwrite the note of the newer copy. Only the matching
  // generation below replaces the note and removes the check mark.
  ASSERT_TRUE(offer(window, colors(cm::ClipboardWritten{generation - 1, "old failure"})));
  EXPECT_EQ(at(window).colors->note, "Copied #1A2B3C");
  ASSERT_TRUE(offer(window, colors(cm::ClipboardWritten{generation, "Clipboard unavailable"})));
  EXPECT_EQ(at(window).colors->note, "Clipboard unavailable");
  EXPECT_EQ(at(window).colors->copied, std::nullopt);
}

TEST_F(ColorsEditor, SteppingPastEitherEndDoesNothing) {
  struct Case {
    std::size_t at;
    std::int32_t step;
  };
  // With three inputs, -1 from index 0 and +1 from index 2 both leave the range. The step must be
  // refused before anything is reset: the generation stays, and so does the preview already
  // loaded.
  for (const Case c : {Case{0, -1}, Case{2, 1}}) {
    const ui::WindowId window = ready_window({kNavy}, 3);
    at(window).current_index = c.at;
    const std::uint64_t generation = at(window).source_generation;
    const auto task = offer(window, colors(cm::StepInput{c.step}));
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->empty());
    EXPECT_EQ(at(window).source_generation, generation);
    EXPECT_TRUE(at(window).preview.has_value());
  }
}

TEST_F(ColorsEditor, StepInputLoadsTheNextInputAndKeepsTheSettings) {
  const ui::WindowId window = ready_window({kNavy}, 3);
  at(window).colors->format = "svg";
  at(window).colors->note = "Copied #1A2B3C";
  at(window).view_transform = ViewTransform{2, 1, 1};
  // Copied before the step, because stepping puts a new flag in the state. The copy still shares
  // the old flag, so the test can see that it was raised.
  const core::CancelFlag old = at(window).cancel_flag;
  const auto task = offer(window, colors(cm::StepInput{1}));
  ASSERT_TRUE(task);
  // No colour search yet: it needs the new input's picture, and starts once that preview is
  // stored.
  EXPECT_EQ(work_count(*task), 1u) << "the preview load";
  const EditorState& s = at(window);
  EXPECT_EQ(s.current_index, 1u);
  // The new generation is what makes answers still on their way for the old input stale.
  EXPECT_EQ(s.source_generation, 1u);
  EXPECT_FALSE(s.preview);
  EXPECT_FALSE(s.view_transform);
  EXPECT_EQ(s.colors->note, std::nullopt);
  // The note and the zoom belong to one input and are cleared, while the card settings apply to
  // all inputs and stay.
  EXPECT_EQ(s.colors->format, "svg");
  EXPECT_TRUE(jobs::cancel_requested(old)) << "the old input's searches stop";
  EXPECT_FALSE(jobs::cancel_requested(s.cancel_flag));
}

TEST_F(ColorsEditor, SwitchingCountsBackStartsNoSecondSearch) {
  const ui::WindowId window = open_colors();
  load(window, two_colour_picture());
  // The task is built but not run, so the search for 6 stays pending while the count changes to 8
  // and back.
  const EditorTask six = colors_request(at(window), window);
  EXPECT_EQ(work_count(six), 1u);
  const auto eight = offer(window, colors(cm::SetCount{8}));
  ASSERT_TRUE(eight);
  EXPECT_EQ(work_count(*eight), 1u);
  // The cache has nothing for 6 at this point, so it is the pending set that prevents a second
  // search.
  const auto back = offer(window, colors(cm::SetCount{6}));
  ASSERT_TRUE(back);
  EXPECT_EQ(work_count(*back), 0u) << "the search for 6 is in flight";

  // Both searches are answered only now, with 6 selected. The answer for 8 is stored all the same,
  // under its own count.
  for (const EditorTask* task : {&six, &*eight}) {
    for (Message& answer : run_work(*task)) ASSERT_TRUE(offer(window, answer));
  }
  const ColorsState& c = *at(window).colors;
  EXPECT_TRUE(c.colors_cache.contains({0, 6}));
  EXPECT_TRUE(c.colors_cache.contains({0, 8}));
  EXPECT_TRUE(c.colors_pending.empty());
  EXPECT_EQ(c.colors_found.at(0).size(), 2u);
  EXPECT_EQ(at(window).palette_results.at({0, 6}).colors.size(), 2u) << "what the save check reads";
  // The same change of count started a search above; now {0, 8} is in the cache and no work is
  // needed.
  EXPECT_EQ(work_count(*offer(window, colors(cm::SetCount{8}))), 0u) << "cached";
}

TEST_F(ColorsEditor, AnAnswerArrivingAfterAStepIsDropped) {
  const ui::WindowId window = open_colors(2);
  load(window, two_colour_picture());
  // The search is made for generation 0 and the step raises it to 1. Its answer is then consumed
  // without being stored: written under the current index, it would show the first picture's
  // colours for the second.
  const EditorTask search = colors_request(at(window), window);
  ASSERT_TRUE(offer(window, colors(cm::StepInput{1})));
  for (Message& answer : run_work(search)) ASSERT_TRUE(offer(window, answer));
  EXPECT_TRUE(at(window).colors->colors_cache.empty());
  EXPECT_TRUE(at(window).colors->colors_pending.empty());
  EXPECT_TRUE(at(window).palette_results.empty());
}

TEST_F(ColorsEditor, WhileSavingTheSettingsAndCopiesAreHeld) {
  const ui::WindowId window = ready_window({kNavy, kWhite});
  at(window).saving = true;
  // Each of these would change the settings, the note or the save under way. They are consumed
  // with an empty task, since declining them would pass Reset and Save on to the host.
  for (const Message& m : {colors(cm::CopyColor{0}), colors(cm::SetFormat{"svg"}), Message(msg::Reset{}),
                           colors(cm::SetCount{8}), Message(msg::Save{})}) {
    const auto task = offer(window, m);
    ASSERT_TRUE(task) << "consumed";
    EXPECT_TRUE(task->empty());
  }
  EXPECT_EQ(at(window).colors->format, "png");
  EXPECT_EQ(at(window).colors->note, std::nullopt);
  EXPECT_EQ(at(window).colors->count, 6u);
  // Keys are declined here, not consumed, so the host still handles them during a save.
  EXPECT_FALSE(offer(window, msg::KeyPressed{ui::Key::of(ui::Key::Named::Tab), 0})) << "keys go to the host";
}

TEST_F(ColorsEditor, ResetRestoresTheCardSettings) {
  const ui::WindowId window = ready_window({kNavy});
  // A reference into the window's own state, so the checks below read what Reset left there.
  ColorsState& c = *at(window).colors;
  // Each of these differs from its default, so none of the checks can pass by accident.
  c.count = 8;
  c.include_photo = false;
  c.format = "svg";
  c.copied = 0;
  c.note = "Copied #1A2B3C";
  const auto task = offer(window, msg::Reset{});
  ASSERT_TRUE(task);
  EXPECT_EQ(c.count, 6u);
  EXPECT_TRUE(c.include_photo);
  EXPECT_EQ(c.format, "png");
  EXPECT_EQ(c.copied, std::nullopt);
  EXPECT_EQ(c.note, std::nullopt);
}

TEST_F(ColorsEditor, SavingWithoutColoursDoesNothing) {
  // The search is finished and the preview loaded. Only the colours are missing, so the empty list
  // alone holds the save back.
  const ui::WindowId window = ready_window({});
  const auto task = offer(window, msg::Save{});
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->empty());
  EXPECT_FALSE(at(window).saving);
}

TEST_F(ColorsEditor, ASaveAnswerEndsTheSaveAndFollowsUp) {
  const ui::WindowId window = ready_window({kNavy}, 3);
  const auto task = offer(window, colors(cm::SaveAll{}));
  ASSERT_TRUE(task);
  // The flag is set as soon as the task is handed out, before its work runs, so nothing can change
  // the settings in between.
  EXPECT_TRUE(at(window).saving);
  // This host has no job runtime: the save answers its failure.
  const std::vector<Message> answers = run_work(*task);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(offer(window, answers[0]));
  EXPECT_FALSE(at(window).saving);
  // A failed save must clear the flag too, or the window would stay locked. The reason goes to the
  // status line.
  EXPECT_EQ(at(window).status_text, "Saving is unavailable");

  // Set by hand, so that the next two answers meet a save in progress without a job runtime.
  at(window).saving = true;
  const auto close = std::make_shared<const Message>(msg::Close{});
  // The generation is one off, so neither the end of the save nor the close it carries may take
  // effect.
  ASSERT_TRUE(offer(window, colors(cm::ColorsSaved{at(window).source_generation + 1, {}, std::nullopt, close})));
  EXPECT_TRUE(at(window).saving) << "a stale answer changes nothing";
  jobs::PlanSubmitted submitted;
  submitted.title = "a.png \u00b7 Get colors";
  // The matching answer hands its submitted plan to the host's tracking and then runs the
  // follow-up. The window's state is gone afterwards, so the checks below look only at the host.
  ASSERT_TRUE(offer(window, colors(cm::ColorsSaved{at(window).source_generation, {submitted}, std::nullopt, close})));
  EXPECT_FALSE(editors.contains(window)) << "the follow-up closed the window";
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].title, submitted.title);
}

TEST_F(ColorsEditor, EveryCardCarriesTheColoursShownForItsInput) {
  std::vector<EditorInput> inputs;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, 4, 4);
    quorvanta::testing::write_image(dir / name, image, "png");
    inputs.emplace_back(dir / name);
  }
  // b.png goes in as a registered id and the others as paths, so both kinds of input pass through
  // one job. The requests must still come out in the order of the inputs.
  const auto ids = registry->register_paths({dir / "b.png"});
  ASSERT_TRUE(ids);
  inputs[1] = ids->front();
  // Input 1 has no entry: its colours were never found in the window. It still gets a card, with
  // an empty colors value and not a neighbour's list.
  const std::map<std::size_t, std::vector<PaletteColor>> found{{0, {kNavy, kWhite}}, {2, {kRed}}};
  const auto requests = colors_save_job(*registry, inputs, found, ColorsCardSettings{8, false, "svg"}, {});
  ASSERT_TRUE(requests) << requests.error();
  ASSERT_EQ(requests->size(), 3u);
  // The codes are joined with commas in list order, unlike the copied text, which puts each on its
  // own line.
  const std::vector<std::string> expected{"#1A2B3C,#FFFFFF", "", "#C80A0A"};
  for (std::size_t i = 0; i < 3; ++i) {
    const jobs::PreparedRequest& r = (*requests)[i];
    EXPECT_EQ(r.operation_id, "tool.image.palette");
    EXPECT_EQ(r.record.path.filename(), std::string(1, static_cast<char>('a' + i)) + ".png");
    EXPECT_EQ(r.params.at("colors"), core::ParamValue::of_text(expected[i]));
    EXPECT_EQ(r.params.at("count"), core::ParamValue::of_int(8));
    EXPECT_EQ(r.params.at("include_photo"), core::ParamValue::of_bool(false));
    EXPECT_EQ(r.params.at("format"), core::ParamValue::of_choice("svg"));
  }
  // The three good inputs are still in the list, so the failure shows that no partial set of
  // requests is returned.
  inputs.emplace_back(dir / "missing.png");
  EXPECT_FALSE(colors_save_job(*registry, inputs, found, {}, {})) << "one input that cannot be taken in stops all";
}

TEST_F(ColorsEditor, AStoredPreviewGivesTheCanvasItsPictureAndStartsTheSearch) {
  const ui::WindowId window = open_colors();
  jobs::EditorPreview loaded;
  loaded.picture = *two_colour_picture();
  loaded.record.path = "/photos/a.png";
  auto result = std::make_shared<const PreviewLoadResult>(loaded);
  // Sent through the whole host path with generation 0, the one a new window has. The host stores
  // the preview and its frame, and the colour search follows without a message of its own.
  const EditorTask task = send(window, msg::PreviewLoaded{Shared<PreviewLoadResult>{result}, 0});
  const EditorState& s = at(window);
  ASSERT_TRUE(s.preview);
  ASSERT_TRUE(s.frame_image);
  EXPECT_EQ(s.frame_image->width, 40u);
  // The search is only marked as pending, since the returned task has not been run. A second
  // request for the same count would find it there.
  EXPECT_EQ(s.colors->colors_pending.size(), 1u);
  EXPECT_EQ(work_count(task), 2u) << "the name check and the search";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
