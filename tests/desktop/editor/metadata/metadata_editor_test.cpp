// The metadata editor's model and update: reading through the operation's
// engine, the date and field checks of each tool, removing, undoing and
// removing everything, the parameters a save sends, the guards on stale
// reads and answers, and the queue of inputs with its window title.
#include <fmt/format.h>

#include <fstream>
#include <set>
#include <thread>

#include "core/catalog/operation_catalog.h"
#include "core/params/validate_params.h"
#include "desktop/jobs/editor_output.h"
#include "tests/desktop/editor/metadata/metadata_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::MetadataTest;
using A = ui::Action<Message>;
namespace mm = metadata_msg;

// Each test opens an editor window, sends messages straight to the update function, and checks the
// resulting state and the request that a save would make. No widgets or event loop take part: an
// editor task's background work runs only when a test calls run on it, so the test decides when an
// answer arrives. The scripted engine supplies the rows and records the parameters of each job it
// is given. How a job ended is told to the editor by hand, through editor_job_outcome or the
// host's finished_job_state, whatever the engine itself answered.
core::MetadataField field(std::string key, std::optional<std::string> value, bool editable = true) {
  return core::MetadataField{key, "engine " + key, std::move(value), editable};
}

std::string text_param(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  return value && value->as_text() ? *value->as_text() : std::string("<none>");
}

// Rows are addressed by their position in the list given to open_with. state() and editor() look
// the window up in the map at each call and throw once the window has closed.
class MetadataEditor : public MetadataTest {
 protected:
  // The engine's fields are set before open, because open runs the read at once. A fatal assertion
  // in here only leaves this helper, not the calling test.
  void open_with(std::string operation, std::vector<core::MetadataField> fields, std::size_t inputs = 1) {
    engine->fields = std::move(fields);
    std::vector<std::filesystem::path> paths;
    // Input 0 is a.jpg, 1 is b.jpg, 2 is c.jpg, and the title checks count on these names. The
    // files are JPEGs even for the PDF and audio tools, since the rows come from the scripted
    // engine.
    for (std::size_t i = 0; i < inputs; ++i) paths.push_back(photo(std::string(1, static_cast<char>('a' + i)) + ".jpg"));
    open(std::move(operation), std::move(paths));
    ASSERT_FALSE(editor().reading);
    ASSERT_FALSE(editor().read_error) << *editor().read_error;
  }
  // The text replaces the row's whole value; it is not appended to it.
  void type(std::size_t row, std::string text) { (void)send(meta(mm::FieldEdited{std::move(text), row})); }
  // The reference points into the live state, so read it before sending the next message. A row
  // past the end throws.
  const std::optional<std::string>& error_of(std::size_t row) { return editor().fields.at(row).error; }
};

TEST_F(MetadataEditor, PdfDatesAreNormalisedAndImpossibleDaysRefused) {
  // The value read differs from every date below, so an accepted case counts as a change and
  // yields a request.
  open_with("tool.pdf.edit_metadata", {field("creation_date", "2020-01-01T00:00:00+00:00")});
  struct Case {
    std::string typed;
    std::optional<std::string> sent;  // none: refused with the date sentence
  };
  // A bare date gets midnight and +00:00, and Z becomes +00:00, but an offset of -03:00 is kept,
  // not converted. 2024 divides by 4 and 2000 by 400, so both have a 29 February; 2023 does not
  // divide by 4, and 1900 divides by 100 but not by 400. Hour 24, year 0000 and month 13 are out
  // of range.
  const std::vector<Case> cases = {
      {"2024-05-01", "2024-05-01T00:00:00+00:00"},
      {"2024-05-01 13:45", "2024-05-01T13:45:00+00:00"},
      {"2024-05-01T13:45:00Z", "2024-05-01T13:45:00+00:00"},
      {"2024-05-01T13:45:07-03:00", "2024-05-01T13:45:07-03:00"},
      {"2024-02-29", "2024-02-29T00:00:00+00:00"},
      {"2000-02-29", "2000-02-29T00:00:00+00:00"},
      {"2024-02-30", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2024-05-01T24:00:00+00:00", std::nullopt},
      {"0000-05-01", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"May 1st", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type(0, c.typed);
    if (c.sent) {
      EXPECT_EQ(error_of(0), std::nullopt);
      const auto request = metadata_save_request(state());
      ASSERT_TRUE(request);
      // The raw strings close around the date: the first case builds
      // {"creation_date":"2024-05-01T00:00:00+00:00"}.
      EXPECT_EQ(text_param(request->params, "set"), R"({"creation_date":")" + *c.sent + R"("})");
    } else {
      EXPECT_EQ(error_of(0), std::string(kMetadataDateError));
      EXPECT_FALSE(metadata_save_request(state())) << "a row error blocks the save";
    }
  }
  // An emptied date is no date: neither date rule judges it.
  type(0, "");
  // Only the date sentence is ruled out here; the check leaves open whether the row carries
  // another error.
  EXPECT_NE(error_of(0), std::string(kMetadataDateError));
}

TEST_F(MetadataEditor, ImageDateTakenKeepsTheToolsOwnRuleAndIsSentAsTyped) {
  open_with("tool.image.edit_metadata", {field("date_taken", std::nullopt), field("title", "Old")});
  // The catalog record gives the tool's own parameter rules, which the loop below runs next to the
  // editor's check.
  const core::OperationRecord* record = core::find_operation("tool.image.edit_metadata");
  ASSERT_NE(record, nullptr);
  // One text lacks the time, one uses T and Z, and one names a day that February does not have.
  // The bare date is accepted by the PDF tool, so the rule depends on the tool.
  for (const std::string refused : {"2024-05-01", "2024-05-01T13:45Z", "2024-02-30 13:45"}) {
    SCOPED_TRACE(refused);
    type(0, refused);
    core::ParamMap params;
    // The parameter has the shape a save would send, so the validator judges the same text as the
    // row does.
    params.emplace("set", core::ParamValue::of_text(R"({"date_taken":")" + refused + R"("})"));
    const auto judged = core::validate_tool_params(record->id, record->params, params);
    ASSERT_FALSE(judged.has_value()) << "the tool refuses it";
    // The expected sentence is taken from the validator, not written out here, so the row must
    // show exactly what the tool itself would say.
    EXPECT_EQ(error_of(0), judged.error().detail);
  }
  type(0, "2024-05-01 13:45");
  EXPECT_EQ(error_of(0), std::nullopt);
  const auto request = metadata_save_request(state());
  ASSERT_TRUE(request);
  EXPECT_EQ(text_param(request->params, "set"), R"({"date_taken":"2024-05-01 13:45"})");
  type(0, "");
  EXPECT_EQ(error_of(0), std::nullopt) << "an emptied date goes back to none";
}

TEST_F(MetadataEditor, UndoRestoresTheReadTextAndClearsItsError) {
  open_with("tool.image.edit_metadata", {field("date_taken", "2020-01-01 10:00"), field("title", "Old")});
  // A date without a time is refused by this tool, which gives the row an error for the removal to
  // clear.
  type(0, "2024-05-01");
  ASSERT_TRUE(error_of(0));
  (void)send(meta(mm::RemoveField{0}));
  EXPECT_TRUE(editor().fields[0].removed);
  EXPECT_EQ(error_of(0), std::nullopt) << "a removed row is not judged";
  type(0, "typed while removed");
  // Removing keeps the earlier edit in the row; it is KeepField that goes back to the text that
  // was read.
  EXPECT_EQ(editor().fields[0].edited, "2024-05-01") << "a removed row takes no typing";
  (void)send(meta(mm::KeepField{0}));
  EXPECT_FALSE(editor().fields[0].removed);
  EXPECT_EQ(editor().fields[0].edited, "2020-01-01 10:00");
  // A row holds its text twice, in edited and in the content of the text editor, and undo has to
  // restore both.
  EXPECT_EQ(editor().fields[0].content.text, "2020-01-01 10:00");
  EXPECT_EQ(error_of(0), std::nullopt);
  EXPECT_FALSE(metadata_save_request(state())) << "back to untouched";
}

TEST_F(MetadataEditor, RemoveAllMakesTypingInertClearsErrorsAndSendsOnlyRemoveAll) {
  open_with("tool.image.edit_metadata", {field("date_taken", std::nullopt), field("title", "Old")});
  type(0, "2024-05-01");
  // This row is edited and then removed, so an Undo that still worked would show as a change.
  type(1, "New");
  (void)send(meta(mm::RemoveField{1}));
  ASSERT_TRUE(error_of(0));
  (void)send(meta(mm::RemoveAll{true}));
  EXPECT_EQ(error_of(0), std::nullopt);
  type(0, "2024-05-01 13:45");
  // The ignored text is a valid date. Had it landed, the error expected at the end of the test
  // would not come back.
  EXPECT_EQ(editor().fields[0].edited, "2024-05-01") << "typing is inert";
  (void)send(meta(mm::KeepField{1}));
  EXPECT_TRUE(editor().fields[1].removed) << "so is Undo";
  const auto request = metadata_save_request(state());
  ASSERT_TRUE(request);
  // One parameter in all: neither the pending edit nor the removed row may be sent next to
  // remove_all.
  ASSERT_EQ(request->params.size(), 1u);
  EXPECT_EQ(core::params_lookup(request->params, "remove_all")->as_bool(), true);
  (void)send(meta(mm::RemoveAll{false}));
  EXPECT_TRUE(error_of(0)) << "the row's error is back with the edit";
}

TEST_F(MetadataEditor, ChangedRowsAreSetInKeyOrderAndRemovedOnesListed) {
  open_with("tool.audio.edit_metadata",
            {field("title", "Old"), field("artist", std::nullopt), field("album", "Keep"), field("comment", "c"),
             field("genre", "g")});
  // The quotes check that the value is escaped when it is written as JSON.
  type(0, "New \"title\"");
  type(1, "Someone");
  (void)send(meta(mm::RemoveField{4}));
  (void)send(meta(mm::RemoveField{3}));
  (void)send(meta(mm::FieldAction{ui::TextEditAction{ui::TextEditAction::Kind::Move, {}, 1, 1}, 2}));
  // Row 2 has only had a cursor motion, so album may appear neither in set nor in remove.
  const auto request = metadata_save_request(state());
  ASSERT_TRUE(request);
  // Title is row 0 and artist row 1, yet artist comes first because the keys are sorted.
  EXPECT_EQ(text_param(request->params, "set"), R"({"artist":"Someone","title":"New \"title\""})");
  // Row 4 was removed before row 3, but the list follows the rows and not the order of the clicks.
  EXPECT_EQ(text_param(request->params, "remove"), R"(["comment","genre"])") << "in row order";
  // The parameter is left out altogether, not sent as false.
  EXPECT_EQ(core::params_lookup(request->params, "remove_all"), nullptr);
  EXPECT_EQ(request->input, *editor().loaded);
}

TEST_F(MetadataEditor, MultiLineEditsChangeTheTextAndMotionsOnlyTheCursor) {
  open_with("tool.audio.edit_metadata", {field("comment", "one")});
  using Kind = ui::TextEditAction::Kind;
  // Set by hand, so that the motion has a status line to keep and the edit one to clear.
  state().status_text = "Saving copy canceled.";
  (void)send(meta(mm::FieldAction{ui::TextEditAction{Kind::Select, {}, 0, 3}, 0}));
  EXPECT_EQ(editor().fields[0].content.anchor, 3);
  // The motion carried an empty text, which must not replace the row's own.
  EXPECT_EQ(editor().fields[0].edited, "one");
  EXPECT_TRUE(state().status_text) << "a motion keeps the status line";
  (void)send(meta(mm::FieldAction{ui::TextEditAction{Kind::Enter, "one\ntwo", 7, 7}, 0}));
  // An edit carries the whole new text with its cursor: "one", a line break and "two" make 7
  // characters, so 7 is the end.
  EXPECT_EQ(editor().fields[0].edited, "one\ntwo");
  EXPECT_EQ(editor().fields[0].content.cursor, 7);
  EXPECT_FALSE(state().status_text) << "an edit clears it";
}

TEST_F(MetadataEditor, AnUntouchedEditorOrARowErrorMakesNoSave) {
  open_with("tool.image.edit_metadata", {field("date_taken", std::nullopt), field("title", "Old")});
  EXPECT_FALSE(metadata_save_request(state()));
  // An empty task means that no background work was started, and saving must stay off or the
  // editor would wait for an answer that never comes.
  EXPECT_TRUE(send(msg::Save{}).empty());
  EXPECT_FALSE(state().saving);
  type(1, "New");
  // The title is a good change by itself, but one refused row holds back the whole save.
  type(0, "2024-05-01");
  EXPECT_FALSE(metadata_save_request(state()));
  EXPECT_TRUE(send(msg::Save{}).empty());
  EXPECT_FALSE(state().saving);
  type(1, "Old");
  type(0, "");
  EXPECT_FALSE(metadata_save_request(state())) << "typed back to the read text";
}

TEST_F(MetadataEditor, StaleReadsAndRowsPastTheEndChangeNothing) {
  open_with("tool.image.edit_metadata", {field("title", "Old")});
  // A copy, so the comparisons below are against the rows as they were read.
  const MetadataState before = editor();
  MetadataLoad other;
  // The answer carries a different row, so applying it by mistake would be noticed.
  other.entries = {field("artist", "X")};
  auto load = std::make_shared<const MetadataLoadResult>(other);
  // Not reading any more.
  (void)send(meta(mm::Loaded{state().source_generation, load}));
  EXPECT_EQ(editor().fields, before.fields);
  // An older generation, while a read runs.
  editor().reading = true;
  (void)send(meta(mm::Loaded{state().source_generation + 1, load}));
  EXPECT_EQ(editor().fields, before.fields);
  // A cancelled read.
  core::request_cancel(editor().read_cancel);
  (void)send(meta(mm::Loaded{state().source_generation, load}));
  EXPECT_EQ(editor().fields, before.fields);
  // The flag was set by hand, and none of the dropped answers may end the read.
  EXPECT_TRUE(editor().reading);
  editor().reading = false;
  // There is one row, so index 1 is the first past the end; 7 and 9 lie further out.
  for (Message m : {meta(mm::FieldEdited{"x", 1}), meta(mm::RemoveField{7}), meta(mm::KeepField{1}),
                    meta(mm::FieldAction{ui::TextEditAction{ui::TextEditAction::Kind::Insert, "x", 1, 1}, 9})}) {
    (void)send(m);
  }
  EXPECT_EQ(editor().fields, before.fields);
}

TEST_F(MetadataEditor, ThreeInputsAreSavedOneAfterAnotherAndTheWindowCloses) {
  open_with("tool.image.edit_metadata", {field("title", "Old")}, 3);
  EXPECT_EQ(metadata_window_title(state()), "Metadata · a.jpg (1 of 3)");
  EXPECT_EQ(state().output_name_label, "a edited.jpg beside the original");
  EXPECT_EQ(state().output_format, "jpg");
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    type(0, "Title " + std::to_string(i));
    // The task is kept unrun, so the next checks see the editor between the click on Save and the
    // answer of the submission.
    const EditorTask saving = send(msg::Save{});
    EXPECT_TRUE(state().saving);
    EXPECT_TRUE(send(msg::Save{}).empty()) << "one save at a time";
    type(0, "typed while saving");
    EXPECT_EQ(editor().fields[0].edited, "Title " + std::to_string(i));
    auto submitted = run(saving);
    ASSERT_TRUE(submitted);
    (void)send(*submitted);
    ASSERT_EQ(state().save_job.size(), 1u);
    EXPECT_TRUE(state().saving) << "until the job ends";
    // The scripted engine fails every job, so the successful outcome is passed in by hand. For the
    // first two inputs the returned task holds the next read.
    const EditorTask next = editor_job_outcome(host, window, state().save_job.front(), EditorJobOutcome::Finished);
    if (i < 2) {
      auto loaded = run(next);
      ASSERT_TRUE(loaded);
      (void)send(*loaded);
      // After input 0 the title is "Metadata · b.jpg (2 of 3)", after input 1 "Metadata · c.jpg (3
      // of 3)".
      EXPECT_EQ(metadata_window_title(state()),
                fmt::format("Metadata · {}.jpg ({} of 3)", static_cast<char>('b' + i), i + 2));
      EXPECT_FALSE(metadata_save_request(state())) << "a fresh input starts untouched";
    } else {
      EXPECT_NE(next.find<A::CloseWindow>(), nullptr);
      // The editor's state goes with its window, so state() may not be called from here on.
      EXPECT_FALSE(editors.contains(window));
    }
  }
  EXPECT_EQ(tracked.size(), 3u);
  // The jobs run on the pool's own thread. This waits in steps of 10 ms, 200 at the most, about
  // two seconds, and then lets the size check decide.
  for (int i = 0; i < 200 && engine->saved_maps().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto saved = engine->saved_maps();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(text_param(saved[2], "set"), R"({"title":"Title 2"})") << "the job got the edit";
}

TEST_F(MetadataEditor, AFailedOrCanceledJobKeepsTheEditsAndTheInput) {
  // With a second input waiting, an editor that wrongly moved on would show current_index 1.
  open_with("tool.image.edit_metadata", {field("title", "Old")}, 2);
  type(0, "New");
  auto submitted = run(send(msg::Save{}));
  ASSERT_TRUE(submitted);
  (void)send(*submitted);
  (void)editor_job_outcome(host, window, state().save_job.front(), EditorJobOutcome::Failed, "Couldn't write it.");
  EXPECT_FALSE(state().saving);
  EXPECT_EQ(state().status_text, "Couldn't write it.");
  EXPECT_EQ(editor().fields[0].edited, "New");
  EXPECT_EQ(state().current_index, 0u);
  submitted = run(send(msg::Save{}));
  // Checked before the answer is sent, so it is the Save message itself that clears the old
  // failure.
  EXPECT_FALSE(state().status_text) << "a new save clears it";
  ASSERT_TRUE(submitted);
  (void)send(*submitted);
  (void)editor_job_outcome(host, window, state().save_job.front(), EditorJobOutcome::Canceled);
  EXPECT_EQ(state().status_text, "Saving copy canceled.");
  EXPECT_EQ(state().current_index, 0u);
  // A refused submission says why and ends the save.
  state().saving = true;
  (void)send(msg::SaveSubmitted{std::unexpected(std::string("pending batch queue is full")), state().source_generation});
  EXPECT_FALSE(state().saving);
  EXPECT_EQ(state().status_text, "pending batch queue is full");
  // An answer of an earlier input's save is dropped.
  state().saving = true;
  (void)send(msg::SaveSubmitted{std::unexpected(std::string("old")), state().source_generation + 1});
  // The answer's generation is not the current one, so it may not end the save that is running
  // now.
  EXPECT_TRUE(state().saving);
}

TEST_F(MetadataEditor, AJobThatEndedBeforeItsSubmissionAnsweredStillMovesOn) {
  std::set<std::uint64_t> done;
  // Stands for the application's record of ended jobs: a job has no state until its id is put in
  // done.
  host.finished_job_state = [&](std::uint64_t job) -> std::optional<core::JobState> {
    if (done.contains(job)) return core::JobSucceeded{};
    return std::nullopt;
  };
  open_with("tool.image.edit_metadata", {field("title", "Old")}, 2);
  type(0, "New");
  auto submitted = run(send(msg::Save{}));
  ASSERT_TRUE(submitted);
  const auto& result = std::get<msg::SaveSubmitted>(submitted->value).result;
  ASSERT_TRUE(result) << result.error();
  // Marked as ended before the answer is delivered. No editor_job_outcome follows, so the answer
  // alone has to move the editor on.
  done.insert(result->batch.job_ids.front());
  const EditorTask next = send(*submitted);
  EXPECT_FALSE(state().saving);
  EXPECT_EQ(state().current_index, 1u);
  EXPECT_NE(next.find<A::Perform>(), nullptr) << "the next input's read";
}

TEST_F(MetadataEditor, AReadFailureKeepsTheReadTasksText) {
  engine->error = core::error_with_detail(core::ErrorKind::DecodeFailed, "read metadata", dir / "a.jpg", "broken");
  // open is used directly, because open_with asserts that the read succeeded.
  open("tool.image.edit_metadata", {photo("a.jpg")});
  ASSERT_TRUE(editor().read_error);
  EXPECT_FALSE(editor().reading);
  EXPECT_NE(editor().read_error->find("broken"), std::string::npos) << *editor().read_error;
  // A failed read leaves no rows, so even row 0 is past the end and the typing is dropped.
  type(0, "x");
  EXPECT_TRUE(editor().fields.empty());
  EXPECT_FALSE(metadata_save_request(state()));

  // A file whose format nothing detects.
  engine->error.reset();
  const std::filesystem::path blob = dir / "blob";
  // The length counts 3 control bytes, 19 characters of text and the literal's closing NUL. The
  // stream is a temporary, so the file is closed before the editor opens it.
  std::ofstream(blob, std::ios::binary) << std::string("\x01\x02\x03 not a known format", 23);
  open("tool.image.edit_metadata", {blob});
  EXPECT_EQ(editor().read_error, "Read metadata: unknown file format");
  EXPECT_EQ(state().output_format, "source");
}

TEST_F(MetadataEditor, EscapeAndCloseAbandonTheRead) {
  engine->fields = {field("title", "Old")};
  // metadata_open is called directly, because the fixture's open would run the read and leave
  // nothing to abandon.
  const EditorTask opened = metadata_open(host, "tool.image.edit_metadata", {photo("a.jpg")}, {}, std::nullopt);
  window = *host.last_opened;
  // The flag is copied now, since the editor state that holds it is gone after the close.
  const core::CancelFlag cancel = editor().read_cancel;
  const EditorTask closed = send(msg::KeyPressed{ui::Key::of(ui::Key::Named::Escape), 0});
  EXPECT_NE(closed.find<A::CloseWindow>(), nullptr);
  EXPECT_FALSE(editors.contains(window));
  EXPECT_TRUE(jobs::cancel_requested(cancel));
  // The read's work still runs to an answer after the close, as it would on a background thread.
  auto late = run(opened);
  ASSERT_TRUE(late);
  EXPECT_TRUE(send(*late).empty()) << "a late answer for a closed window does nothing";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
