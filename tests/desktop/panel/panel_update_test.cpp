#include <gtest/gtest.h>
#include <fmt/format.h>

#include "desktop/panel/options.h"
#include "tests/desktop/panel/panel_fixture.h"

namespace quorvanta::desktop::panel {
namespace {

using testing::A;
using testing::PanelTest;

TEST_F(PanelTest, FilesDroppedDuringAnInspectionAreInspectedTogetherAfterwards) {
  const PanelTask first = drop(png("a.png"));
  ASSERT_TRUE(state.inspecting);
  EXPECT_TRUE(drop(png("b.png")).empty());
  EXPECT_TRUE(drop(png("c.png")).empty());
  EXPECT_EQ(state.pending_paths.size(), 2u);

  const PanelTask second = update(answer(first));
  EXPECT_EQ(state.inputs.size(), 1u);
  EXPECT_TRUE(state.inspecting);  // b and c, in one following inspection
  EXPECT_TRUE(state.pending_paths.empty());
  EXPECT_EQ(second.count<A::Perform>(), 1u);
  run(update(answer(second)));
  EXPECT_FALSE(state.inspecting);
  EXPECT_EQ(state.inputs.size(), 3u);
  ASSERT_FALSE(state.groups[0].available.empty());
  EXPECT_NE(panel_available_entry(state, "convert.png.jpg"), nullptr);
  EXPECT_EQ(state.inspection.at(state.inputs[0]).width, 40u);
}

// The main window keeps one row per file, as the shelf keeps one item per
// path: drops of a file it shows, one after another or while an inspection
// runs, leave that one row.
TEST_F(PanelTest, TheSameFileDroppedAgainKeepsOneRow) {
  const auto a = png("a.png");
  run(drop(a));
  ASSERT_EQ(state.inputs.size(), 1u);
  const InputId row = state.inputs[0];
  run(drop(a));
  const PanelTask first = drop(a);
  EXPECT_TRUE(drop(a).empty());
  EXPECT_TRUE(drop(a).empty());
  run(update(answer(first)));
  EXPECT_FALSE(state.inspecting);
  EXPECT_EQ(state.inputs, std::vector<InputId>{row});
}

TEST_F(PanelTest, ARankingOfAnOlderGenerationChangesNothing) {
  run(drop(png("a.png")));
  run(drop(png("b.png")));
  const PanelTask ranking = update(msg::RemoveInput{state.inputs[0]});
  // The groups show the empty selection's ranking until the answer arrives.
  EXPECT_EQ(panel_available_entry(state, "convert.png.jpg"), nullptr);
  msg::OfferedOperationsReady fresh = std::get<msg::OfferedOperationsReady>(answer(ranking).variant());
  msg::OfferedOperationsReady stale = fresh;
  stale.generation = state.generation - 1;
  update(stale);
  EXPECT_EQ(panel_available_entry(state, "convert.png.jpg"), nullptr);
  update(fresh);
  EXPECT_NE(panel_available_entry(state, "convert.png.jpg"), nullptr);
}

TEST_F(PanelTest, ARefusedPathBecomesANoteWithItsText) {
  run(drop(pool.dir / "missing.png"));
  EXPECT_TRUE(state.inputs.empty());
  ASSERT_EQ(state.notes.size(), 1u);
  EXPECT_NE(state.notes[0].find("missing.png"), std::string::npos) << state.notes[0];
}

// A file gone, or its folder gone, reads as plain words, not as the error
// of the system call that failed.
TEST_F(PanelTest, ARefusedPathsNoteSaysInPlainWordsWhatIsGone) {
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {pool.dir / "missing.png", "Couldn’t add “missing.png”. The file or its folder is gone."},
      {pool.dir / "gone" / "deeper" / "photo.png", "Couldn’t add “photo.png”. The file or its folder is gone."},
  };
  for (const auto& [path, note] : cases) {
    state.notes.clear();
    run(drop(path));
    EXPECT_EQ(state.notes, std::vector<std::string>{note}) << path;
  }
}

TEST_F(PanelTest, ShownFilesDuringAnInspectionWaitAndTheirOperationIsChosenAfterwards) {
  const PanelTask first = drop(png("a.png"));
  EXPECT_TRUE(panel_set_inputs(state, ctx, {png("b.png")}).empty());
  pending_operation = "convert.png.jpg";
  ASSERT_TRUE(queued_selection);
  EXPECT_EQ(ctx.requests.size(), 1u);  // the window comes forward

  const PanelTask next = update(answer(first));
  EXPECT_FALSE(queued_selection);
  EXPECT_EQ(pending_operation, "convert.png.jpg");  // waits for b's inspection
  EXPECT_FALSE(state.chosen);
  run(update(answer(next)));
  ASSERT_EQ(state.inputs.size(), 1u);
  const auto paths = panel_selection_paths(state, ctx);
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->front().filename(), "b.png");
  EXPECT_EQ(chosen_id(), "convert.png.jpg");
  EXPECT_FALSE(pending_operation);
}

TEST_F(PanelTest, ChoosingFollowsTheOperationsRoute) {
  run(drop(png("a.png")));
  // Only listed as unavailable: nothing happens.
  state.groups[1].unavailable.push_back(
      OfferedEntry{core::find_operation("tool.pdf.compress"), std::nullopt, core::UnavailableReason::EngineMissing});
  update(msg::ChooseOperation{"tool.pdf.compress"});
  EXPECT_FALSE(state.chosen);
  EXPECT_TRUE(ctx.requests.empty());

  // An editor tool opens its route and leaves the choice empty.
  offer("tool.image.crop");
  update(msg::ChooseOperation{"tool.image.crop"});
  EXPECT_FALSE(state.chosen);
  ASSERT_EQ(ctx.requests.size(), 1u);
  const auto& route = std::get<request::OpenRoute>(ctx.requests[0]);
  EXPECT_EQ(route.code, 2);
  EXPECT_EQ(route.paths.at(0).filename(), "a.png");
  offer("tool.image.edit_metadata");
  update(msg::ChooseOperation{"tool.image.edit_metadata"});
  EXPECT_TRUE(std::holds_alternative<request::OpenMetadataEditor>(ctx.requests.at(1)));

  // An editor that does not exist yet: a note, its form, and Run disabled.
  offer("tool.pdf.organize_pages");
  update(msg::ChooseOperation{"tool.pdf.organize_pages"});
  EXPECT_EQ(chosen_id(), "tool.pdf.organize_pages");
  EXPECT_EQ(state.notes, std::vector<std::string>{"Editor not available yet"});
  EXPECT_FALSE(panel_can_convert(state, ctx));

  update(msg::ChooseOperation{"convert.png.jpg"});
  EXPECT_TRUE(panel_can_convert(state, ctx));
}

TEST_F(PanelTest, TabsKeepTheChoiceOnlyWhereTheirGroupHasIt) {
  run(drop(png("a.png")));
  struct Case {
    std::size_t tab;
    bool kept;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}, Case{9, false}}) {
    update(msg::ChooseOperation{"convert.png.jpg"});
    ASSERT_TRUE(state.chosen);
    update(msg::TabChosen{c.tab});
    EXPECT_EQ(state.tab, std::min<std::size_t>(c.tab, 3));
    EXPECT_EQ(state.chosen.has_value(), c.kept) << c.tab;
  }
}

TEST_F(PanelTest, InputsMoveOnlyForAnOrderedOperationAndNotPastTheEnds) {
  run(drop(png("a.png")));
  run(drop(png("b.png")));
  run(drop(png("c.png")));
  const std::vector<InputId> order = state.inputs;
  update(msg::MoveInput{order[0], true});
  EXPECT_EQ(state.inputs, order);  // no operation with an order
  offer("tool.image.collage");
  update(msg::ChooseOperation{"tool.image.collage"});
  update(msg::MoveInput{order[0], true});
  update(msg::MoveInput{order[2], false});
  EXPECT_EQ(state.inputs, order);
  update(msg::MoveInput{order[0], false});
  EXPECT_EQ(state.inputs, (std::vector<InputId>{order[1], order[0], order[2]}));
  update(msg::MoveInput{order[2], true});
  EXPECT_EQ(state.inputs, (std::vector<InputId>{order[1], order[2], order[0]}));
}

TEST_F(PanelTest, AnImageChoiceForAnotherOperationIsDropped) {
  run(drop(png("a.png")));
  offer("tool.image.add_background");
  // Add background opens its editor; an options form with an image option is
  // built here from its row directly.
  state.chosen = chosen_operation_new(*core::find_operation("tool.image.add_background"));
  update(msg::OptionImageChosen{"tool.image.fit", "image", pool.dir / "a.png"});
  EXPECT_TRUE(state.chosen->picked.empty());
  update(msg::OptionImageChosen{"tool.image.add_background", "image", pool.dir / "a.png"});
  EXPECT_FALSE(state.chosen->picked.empty());
}

// A picture of the selection with a failed job of it that the retry
// control runs again, and its replacement by a larger picture.
class PanelRereadTest : public PanelTest {
 protected:
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  static constexpr JobId kFailedJob = 7;

  PanelRereadTest() {
    photo = pool.dir / "photo.png";
    jobs::testing::write_png(photo);  // 40 × 30
    run(drop(photo));
    id = state.inputs.at(0);
    jobs::JobGroup group;
    group.batch_id = 1;
    group.jobs.push_back(jobs::JobEntry{{id},
                                        core::JobFailed{core::error_new(core::ErrorKind::SourceChanged,
                                                                        "check source", photo.string(), "")},
                                        kFailedJob, std::nullopt, 1});
    job_list.groups.push_back(group);
    retry_plans[kFailedJob].operation = core::find_operation("convert.png.jpg");
  }

  void replace() { jobs::testing::replace_with_png(photo, 80, 60); }

  PanelTask retry() {
    return update(msg::ControlActivated{fmt::format("retry-{}", job_debug(kFailedJob)), Shared<Message>()});
  }

  Size row_size() const {
    const inputs::TransparencyProbe& facts = state.inspection.at(id);
    return {facts.width, facts.height};
  }

  std::filesystem::path photo;
  InputId id = 0;
};

TEST_F(PanelRereadTest, ARetryThatReadsTheChangedOriginalAgainShowsItsNewSizeOnItsRow) {
  ASSERT_EQ(row_size(), (Size{40, 30}));
  replace();
  run(retry());
  EXPECT_FALSE(state.inspecting);
  EXPECT_EQ(state.inputs, std::vector<InputId>{id}) << "the same row, read again";
  EXPECT_EQ(row_size(), (Size{80, 60}));
  EXPECT_TRUE(state.notes.empty()) << state.notes.front();
  // A retry that finds the file as it was read inspects nothing again.
  const Message unchanged = answer(retry());
  ASSERT_TRUE(std::get<msg::RunSubmitted>(unchanged.variant()).result);
  EXPECT_TRUE(update(unchanged).empty());
}

TEST_F(PanelRereadTest, AnInspectionThatReadTheOldFileAndAnswersAfterTheRetryIsFollowedByAFreshOne) {
  const PanelTask inspection = drop(png("other.png"));
  const Message late = answer(inspection);  // read the photo as it was taken in
  replace();
  run(retry());
  EXPECT_TRUE(state.inspecting);
  const PanelTask followed = update(late);
  ASSERT_EQ(state.inputs.size(), 2u);
  EXPECT_TRUE(state.inspecting) << "the selection is inspected again";
  run(followed);
  EXPECT_FALSE(state.inspecting);
  EXPECT_EQ(row_size(), (Size{80, 60}));
  EXPECT_EQ(state.inspection.at(state.inputs.at(1)).width, 40u);
}

TEST(PanelPathInFolder, ComparesWholeComponents) {
  EXPECT_TRUE(panel_path_in_folder("/a/b/c.png", "/a/b"));
  EXPECT_TRUE(panel_path_in_folder("/a/b", "/a/b"));
  EXPECT_FALSE(panel_path_in_folder("/a/bc/d.png", "/a/b"));
  EXPECT_FALSE(panel_path_in_folder("a/b/c.png", "/a/b"));
  EXPECT_FALSE(panel_path_in_folder("/a", "/a/b"));
}

}  // namespace
}  // namespace quorvanta::desktop::panel
