/*
 * Moves real files between temporary folders and checks how engine output validation treats the
 * paths a move reports. Validation drops paths it cannot accept, adds notes to the context, and
 * looks for sources that are still in place. It fails when no output is left, unless the notes
 * explain that nothing needed moving. Tests that move files or rename the destination call
 * `context()` first, so that the context describes the folders as they were before the move.
 */
#include "core/output/move_checks.h"

#include "core/output/validation.h"
#include "tests/core/output/output_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;

// Three items selected in a source folder; the destination is a subfolder
// whose identity the context holds.
class MoveChecksTest : public testing::OutputFixture {
 protected:
  // Runs before a test first asks for the context, so that the context finds the three inputs and
  // an existing destination.
  MoveChecksTest() {
    record_.id = "action.move";
    record_.output_kind = OutputKind::MoveTo;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) add_input(name);
    std::filesystem::create_directory(dir_ / "dest");
    plan_.destination = dir_ / "dest";
  }

  // Moves an input into the destination and returns its new path.
  std::filesystem::path move(std::size_t index) {
    // The plan keeps the old path on purpose: validation looks there to see whether the source is
    // gone.
    const auto to = dir_ / "dest" / plan_.inputs[index].file_name;
    std::filesystem::rename(plan_.inputs[index].path, to);
    return to;
  }

  std::vector<std::string> notes() {
    std::vector<std::string> texts;
    for (const auto& note : context().job_notes) texts.push_back(note.message);
    return texts;
  }

  // `reported` goes in as the engine's claim and comes back as the paths validation kept, also
  // when the result is an error.
  Result<void> check(std::vector<std::filesystem::path>& reported) {
    EngineOutput output = ActionOutputs{reported, NoDetails{}};
    auto result = validate_engine_output(output, context());
    reported = std::get<ActionOutputs>(output).paths;
    return result;
  }
};

TEST_F(MoveChecksTest, MovedItemsStayWithoutNotes) {
  context();
  std::vector<std::filesystem::path> reported{move(0), move(1), move(2)};
  ASSERT_TRUE(check(reported));
  EXPECT_EQ(reported.size(), 3U);
  EXPECT_TRUE(notes().empty());
}

TEST_F(MoveChecksTest, UntrustworthyPathsAreDroppedWithNotes) {
  context();
  const auto a = move(0);
  // One good path, a source that was not moved, a repeat of the good path, and a path that does
  // not exist.
  std::vector<std::filesystem::path> reported{a, plan_.inputs[1].path, a, dir_ / "dest" / "ghost"};
  ASSERT_TRUE(check(reported));
  EXPECT_EQ(reported, std::vector<std::filesystem::path>{a});
  const auto texts = notes();
  // Three notes come from the dropped paths, in reported order, and two from b.txt and c.txt,
  // which still sit in the source folder.
  ASSERT_EQ(texts.size(), 5U);
  EXPECT_EQ(texts[0], "Move reported an unchanged source as an output [" +
                          plan_.inputs[1].path.string() + "]");
  EXPECT_EQ(texts[1], "Duplicate moved output [" + a.string() + "]");
  EXPECT_EQ(texts[2],
            "Moved output is no longer accessible: No such file or directory (os error 2) [" +
                (dir_ / "dest" / "ghost").string() + "]");
  EXPECT_EQ(texts[3], "Move source still exists without an explanation [b.txt]");
  EXPECT_EQ(texts[4], "Move source still exists without an explanation [c.txt]");
  for (const auto& note : context().job_notes) EXPECT_EQ(note.code, ReportNoteCode::ItemFailed);
}

TEST_F(MoveChecksTest, RenamedDestinationKeepsOutputsWithNotes) {
  context();
  std::vector<std::filesystem::path> reported{move(0), move(1), move(2)};
  // A renamed folder keeps its identity, so outputs inside it still match the destination held by
  // the context. The new folder has the old name but another identity.
  std::filesystem::rename(dir_ / "dest", dir_ / "renamed");
  std::filesystem::create_directory(dir_ / "dest");  // another folder under the old name
  for (auto& path : reported) path = dir_ / "renamed" / path.filename();
  note_destination_renamed(context(), dir_ / "renamed");
  ASSERT_TRUE(check(reported));
  EXPECT_EQ(reported.size(), 3U);
  const auto texts = notes();
  EXPECT_EQ(texts[0], "The destination folder was renamed to renamed during the move.");
  EXPECT_EQ(context().job_notes[0].code, ReportNoteCode::Other);
  // Identity of the renamed folder still matches: no further notes.
  EXPECT_EQ(texts.size(), 1U);
  std::vector<std::filesystem::path> elsewhere{dir_ / "dest"};
  std::filesystem::create_directory(dir_ / "dest" / "x");
  // This path lies under the expected name but in the wrong folder. The check still succeeds and
  // only adds a note.
  elsewhere[0] = dir_ / "dest" / "x";
  ASSERT_TRUE(check(elsewhere));
  EXPECT_EQ(notes().back(),
            "Moved output exists, but its parent no longer matches the destination [" +
                (dir_ / "dest" / "x").string() + "]");
}

TEST_F(MoveChecksTest, RenamedDestinationNoteReplacesInvalidText) {
  // The byte FF is not valid UTF-8 and is replaced by U+FFFD, written EF BF BD below. The root
  // path has no last component, so it is shown whole.
  note_destination_renamed(context(), "/x/bad\xFFname");
  note_destination_renamed(context(), "/");
  EXPECT_EQ(notes(),
            (std::vector<std::string>{
                "The destination folder was renamed to bad\xEF\xBF\xBDname during the move.",
                "The destination folder was renamed to / during the move."}));
}

TEST_F(MoveChecksTest, MoreOutputsThanItems) {
  context();
  std::vector<std::filesystem::path> reported{move(0), move(1), move(2)};
  // A real folder inside the destination passes the checks on single paths, so the count, four
  // outputs for three items, is the sole cause of the note.
  std::filesystem::create_directory(dir_ / "dest" / "extra");
  reported.push_back(dir_ / "dest" / "extra");
  ASSERT_TRUE(check(reported));
  EXPECT_EQ(notes(), std::vector<std::string>{"Move reported more outputs than selected items"});
}

TEST_F(MoveChecksTest, NothingMovedAndNothingReported) {
  struct Case {
    std::vector<ReportNote> engine_notes;
    bool succeeds;
    std::string detail;
  };
  // With no engine notes, each remaining source gets its own note and the job fails. When notes of
  // kind Other say that every item was already there, an empty result is a success. One ItemFailed
  // note among them makes it a failure again, with all notes joined by "; " as the detail.
  const std::vector<Case> cases{
      {{},
       false,
       "Move source still exists without an explanation [a.txt]; Move source still exists without "
       "an explanation "
       "[b.txt]; Move source still exists without an explanation [c.txt]"},
      {{{ReportNoteCode::Other, "Already in that folder [a.txt]"},
        {ReportNoteCode::Other, "Already in that folder [b.txt]"},
        {ReportNoteCode::Other, "Already in that folder [c.txt]"}},
       true,
       ""},
      {{{ReportNoteCode::ItemFailed, "Could not move [a.txt]"},
        {ReportNoteCode::Other, "Already in that folder [b.txt]"},
        {ReportNoteCode::Other, "Copied, but the original could not be removed: busy [c.txt]"}},
       false,
       "Could not move [a.txt]; Already in that folder [b.txt]; Copied, but the original could not "
       "be removed: busy "
       "[c.txt]"},
  };
  for (const auto& c : cases) {
    // Notes pile up in the context, so each case needs a new one; otherwise earlier notes would
    // show up in the next detail.
    context_.reset();
    context().job_notes = c.engine_notes;
    std::vector<std::filesystem::path> reported;
    auto result = check(reported);
    if (c.succeeds) {
      EXPECT_TRUE(result);
    } else {
      expect_error(result, ErrorKind::ValidationFailed, "validate staged output", c.detail);
      EXPECT_EQ(result.error().path, dir_ / "dest");
    }
  }
}

TEST_F(MoveChecksTest, NoNotesAtAllFailsWithTheFallbackText) {
  // Without inputs there is no remaining source to note, so the error has no notes to join and
  // uses its fixed text.
  plan_.inputs.clear();
  std::vector<std::filesystem::path> reported;
  expect_error(check(reported), ErrorKind::ValidationFailed, "validate staged output",
               "no moved outputs remain accessible");
}

TEST_F(MoveChecksTest, OnlyReportedPathWasTheUnmovedSource) {
  // With a single input the detail holds just two notes, both about a.txt: once as a reported path
  // and once as a source still in place.
  plan_.inputs.resize(1);
  std::vector<std::filesystem::path> reported{plan_.inputs[0].path};
  expect_error(check(reported), ErrorKind::ValidationFailed, "validate staged output",
               "Move reported an unchanged source as an output [" + plan_.inputs[0].path.string() +
                   "]; Move source still exists without an explanation [a.txt]");
}

}  // namespace
}  // namespace quorvanta::core
