#include "core/runner/convert_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/crash/panic.h"
#include "core/runner/source_check.h"
#include "tests/core/runner/job_fixture.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;
using testing::CallbackSink;
using testing::stage_text;

class ConvertRunnerTest : public testing::JobFixture {
 protected:
  // Each call gets a fresh cancel flag unless the test passes its own to cancel from inside the
  // run.
  Result<OperationReport> run(const EngineRegistry& registry, const PlannedJob& planned,
                              CancelFlag cancel = new_cancel_flag()) {
    return run_convert_job(registry, planned, std::move(cancel), sink_);
  }

  // Collects the progress reports and can run a hook on each one. Reports from several runs in one
  // test add up here.
  std::shared_ptr<CallbackSink> sink_ = std::make_shared<CallbackSink>();
};

TEST_F(ConvertRunnerTest, PublishesTheStagedFileWithMonotoneProgressAndTheEnginesNotes) {
  const PlannedJob planned = job();
  // The engine reports two stages, leaves a note in the context and stages its text; the note has
  // to reach the final report without the engine returning it.
  auto result = run(registry([](const PlannedJob&, JobContext& context) -> Result<EngineOutput> {
                      QV_TRY(job_report_stage(context, JobStage::Decode));
                      QV_TRY(job_report_stage(context, JobStage::Encode));
                      context.job_notes.push_back(ReportNote{ReportNoteCode::LossyConversion, "Lossy."});
                      return stage_text(context, "cropped pixels");
                    }),
                    planned);
  ASSERT_TRUE(result) << error_text(result.error());
  EXPECT_EQ(outputs(), (std::vector<std::string>{"photo cropped.png"}));
  EXPECT_EQ(testing::read_file(out_dir() / "photo cropped.png"), "cropped pixels");
  EXPECT_EQ(result->outputs, (std::vector<fs::path>{out_dir() / "photo cropped.png"}));
  EXPECT_EQ(result->notes, (std::vector<ReportNote>{{ReportNoteCode::LossyConversion, "Lossy."}}));

  std::vector<JobStage> stages;
  float last = 0.0F;
  // Fractions may repeat but never fall. Consecutive reports of one stage are folded into one
  // entry, so the list below shows the order of stages and not the number of reports.
  for (const auto& [stage, fraction] : sink_->reports) {
    EXPECT_GE(fraction, last);
    last = fraction;
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  }
  // SourceCheck comes before Commit, so a changed input is noticed while nothing has been
  // published yet.
  EXPECT_EQ(stages, (std::vector<JobStage>{JobStage::Decode, JobStage::Encode, JobStage::Validate,
                                           JobStage::SourceCheck, JobStage::Commit}));
  EXPECT_GE(last, 0.95F);
  EXPECT_EQ(crash_logs(), 0U);
}

// The operation is refused before an engine runs, first for a record marked platform_decoder and
// then for another operation id. The flag set inside the engine proves that it was not called.
TEST_F(ConvertRunnerTest, UnavailableOperationsNeverReachAnEngine) {
  bool called = false;
  const EngineRegistry engines = registry([&called](const PlannedJob&, JobContext&) -> Result<EngineOutput> {
    called = true;
    return std::unexpected(error_new(ErrorKind::Io, "run", {}, "unreachable"));
  });
  record_.platform_decoder = true;
  const PlannedJob planned = job();
  auto result = run(engines, planned);
  expect_error(result, ErrorKind::UnsupportedConversion, "select engine", "operation engine unavailable");
  EXPECT_EQ(result.error().path, out_dir());  // the destination, even with an input
  EXPECT_FALSE(called);

  record_.platform_decoder = false;
  record_.id = "tool.image.rotate";
  // The registry was built before record_ received this id. This job also has no inputs, and the
  // error must be the same without one.
  const PlannedJob no_inputs = job("");
  result = run(engines, no_inputs);
  expect_error(result, ErrorKind::UnsupportedConversion, "select engine", "operation engine unavailable");
  EXPECT_FALSE(called);
}

// How the input is disturbed while the engine runs.
struct SourceChange {
  std::string name;
  // A plain function pointer is enough because the cases capture nothing. It returns void, which
  // GoogleTest requires of functions that use ASSERT macros.
  void (*disturb)(const fs::path& input, const fs::path& spare);
};

class SourceChangeTest : public ConvertRunnerTest, public ::testing::WithParamInterface<SourceChange> {};

// Disturbs the input from inside the engine, after the job was planned and while it runs. The
// engine itself succeeds, so the failure has to come from the runner's own check of the source.
TEST_P(SourceChangeTest, AChangedInputFailsTheJobAndNothingIsPublished) {
  const PlannedJob planned = job();
  const fs::path input = planned.inputs.front().path;
  const fs::path spare = inputs_dir() / "spare.png";
  auto result = run(registry([&](const PlannedJob&, JobContext& context) -> Result<EngineOutput> {
                      // The copy is made before the disturbance, so a case can put an identical
                      // file or a link to one in the input's place.
                      std::filesystem::copy_file(input, spare);
                      GetParam().disturb(input, spare);
                      return stage_text(context, "pixels");
                    }),
                    planned);
  expect_error(result, ErrorKind::SourceChanged, "check source unchanged", "source changed since intake");
  EXPECT_EQ(result.error().path, input);
  EXPECT_EQ(outputs(), std::vector<std::string>{});  // no output and no staging left
}

// Gives `path` the modification time of `model`.
void same_time(const fs::path& model, const fs::path& path) {
  struct stat status {};
  ASSERT_EQ(::stat(model.c_str(), &status), 0);
  // Full timespec values keep the nanoseconds; rounding to seconds could leave a difference in
  // time that the cases mean to rule out.
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  // With AT_SYMLINK_NOFOLLOW the times are set on the path itself, even if it is a link.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Each case leaves a different trace. Only the first changes the modification time on purpose; the
// identical file and the link keep content and time equal, so comparing those two would not reveal
// them.
INSTANTIATE_TEST_SUITE_P(
    Disturbances, SourceChangeTest,
    ::testing::Values(
        SourceChange{"modified_time",
                     [](const fs::path& input, const fs::path&) {
                       // UTIME_OMIT leaves the access time as it is, so the modification time is
                       // the one value set.
                       const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
                       ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
                     }},
        SourceChange{"replaced_by_identical_file",
                     [](const fs::path& input, const fs::path& spare) {
                       // Size, content and modification time now match, and the rename puts
                       // another file, with its own inode, under the input's name.
                       same_time(input, spare);
                       fs::rename(spare, input);
                     }},
        SourceChange{"replaced_by_link",
                     [](const fs::path& input, const fs::path& spare) {
                       // Following the link leads to a file with the same content and time, so the
                       // check has to notice that the path no longer names the original file.
                       same_time(input, spare);
                       fs::remove(input);
                       fs::create_symlink(spare, input);
                     }},
        SourceChange{"replaced_by_folder",
                     [](const fs::path& input, const fs::path&) {
                       // The file must go first, since a directory cannot be created under a name
                       // that is in use.
                       fs::remove(input);
                       fs::create_directory(input);
                     }}),
    [](const auto& info) { return info.param.name; });

// A reader that meets its input changing fails in its own words; the job
// says the input changed, whichever reader noticed first. The same failure
// of an unchanged input, or a failure that is not the input's, stands.
TEST_F(ConvertRunnerTest, AReaderFailingOnAChangedInputSaysTheInputChanged) {
  // The failures of reading (DecodeFailed, Io, LimitsExceeded) give way to SourceChanged if the
  // input changed. StorageFull and Cancelled are not about the input and stay, although those
  // cases change it too.
  const struct {
    const char* name;
    Error failure;
    bool disturb;
    ErrorKind expected;
  } cases[] = {
      {"TIFF strip", error_new(ErrorKind::DecodeFailed, "decode image", {}, "TIFFReadEncodedStrip: Read error at "
                                                                             "scanline 4294967295"),
       true, ErrorKind::SourceChanged},
      {"ZIP member", error_new(ErrorKind::Io, "read ZIP member", {}, "failed to fill whole buffer"), true,
       ErrorKind::SourceChanged},
      {"expansion", error_new(ErrorKind::LimitsExceeded, "process archive", {},
                              "This archive expands too much to unpack safely."),
       true, ErrorKind::SourceChanged},
      {"unchanged input", error_new(ErrorKind::DecodeFailed, "decode image", {}, "damaged DEFLATE data"), false,
       ErrorKind::DecodeFailed},
      {"full disk", error_new(ErrorKind::StorageFull, "write output", {}, "No space left on device"), true,
       ErrorKind::StorageFull},
      {"cancel", error_new(ErrorKind::Cancelled, "cancel conversion", {}, "cancellation requested"), true,
       ErrorKind::Cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PlannedJob planned = job();
    const fs::path input = planned.inputs.front().path;
    auto result = run(registry([&](const PlannedJob&, JobContext&) -> Result<EngineOutput> {
                        // The temporary stream closes at the end of the statement, so the added
                        // bytes are in the file before the engine returns its failure.
                        if (c.disturb) std::ofstream(input, std::ios::app) << "more";
                        return std::unexpected(c.failure);
                      }),
                      planned);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.expected) << error_text(result.error());
    if (c.expected == ErrorKind::SourceChanged) {
      EXPECT_EQ(result.error().path, input);
      EXPECT_EQ(result.error().detail, kChangedInputText);
    } else {
      // The whole error is compared, so a failure that stands must pass through with its
      // operation, path and detail untouched.
      EXPECT_EQ(result.error(), c.failure);
    }
    EXPECT_EQ(outputs(), std::vector<std::string>{});
    // Clears the lengthened file, so the next case's job() begins with a new input.
    fs::remove_all(inputs_dir());
  }
}

TEST_F(ConvertRunnerTest, CancellationBeforeTheCommitWinsAndAfterItComesTooLate) {
  const PlannedJob before = job("a.png");
  CancelFlag flag = new_cancel_flag();
  // The engine cancels and still returns a good result. The job must end as cancelled all the
  // same, so the flag has to be looked at after the engine is done.
  auto result = run(registry([&flag](const PlannedJob&, JobContext& context) -> Result<EngineOutput> {
                      EXPECT_TRUE(request_cancel(flag));
                      return stage_text(context, "pixels");
                    }),
                    before, flag);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(outputs(), std::vector<std::string>{});

  const PlannedJob after = job("b.png");
  // The first flag is already cancelled and would end the second job at once.
  flag = new_cancel_flag();
  bool refused = false;
  // Asks for cancellation at each Commit report until a request is refused. An accepted request
  // would end the job as cancelled, so success together with a refusal shows that the commit
  // closes the door to cancelling.
  sink_->on_report = [&](JobStage stage, float) {
    if (stage == JobStage::Commit && !refused) refused = !request_cancel(flag);
  };
  result = run(registry([](const PlannedJob&, JobContext& context) { return stage_text(context, "pixels"); }),
               after, flag);
  ASSERT_TRUE(result) << error_text(result.error());
  EXPECT_TRUE(refused);
  EXPECT_EQ(outputs(), (std::vector<std::string>{"b cropped.png"}));
}

TEST_F(ConvertRunnerTest, APassedDeadlineEndsTheRunBeforeAnythingIsPublished) {
  // A clock the test moves by hand, so the timeout needs no real waiting. It is captured by
  // reference in both the engine and the clock function handed to the runner.
  MonotonicInstant now{std::chrono::seconds(10)};
  const PlannedJob planned = job();
  auto result = run_convert_job(
      registry([&now](const PlannedJob&, JobContext& context) {
        auto staged = stage_text(context, "late");
        // The clock stood at 10 s until now, so it lands exactly on the start plus the limit;
        // reaching the limit already counts as too late. The output is staged by then but must not
        // be published.
        now += context.engine_limits.wall_clock_limit;  // the engine took all the time there was
        return staged;
      }),
      planned, new_cancel_flag(), sink_, [&now] { return now; });
  expect_error(result, ErrorKind::LimitsExceeded, "check job deadline", "wall-clock timeout");
  EXPECT_EQ(outputs(), std::vector<std::string>{});
}

TEST_F(ConvertRunnerTest, ActionOutputsArePublishedWithoutTheCommitStep) {
  // The record has to describe an action throughout: class, output kind, domain and an empty
  // format belong together, and the id must be one the engine registered below offers.
  record_.id = "action.copy_path";
  record_.op_class = OperationClass::Action;
  record_.output_kind = OutputKind::ClipboardText;
  record_.output_format = {};
  record_.domain = domain::kFileActions;
  EngineRegistry engines = empty_engine_registry();
  CancelFlag flag = new_cancel_flag();
  register_engine(engines, std::make_shared<testing::TestEngine>(
                               "platform-actions", EngineDomain::FileActions, std::vector<std::string>{"action.copy_path"},
                               [&flag](const PlannedJob&, JobContext&) -> Result<EngineOutput> {
                                 // Seen only by the engine's own checks.
                                 EXPECT_TRUE(request_cancel(flag));
                                 // There is no file to publish; the clipboard text travels in the
                                 // details and must turn up unchanged in the report. The cancel
                                 // request just accepted does not stop an action that has already
                                 // been carried out.
                                 return EngineOutput{ActionOutputs{{}, ClipboardDetails{"/in/photo.png"}}};
                               }));
  const PlannedJob planned = job();
  auto result = run(engines, planned, flag);
  ASSERT_TRUE(result) << error_text(result.error());
  EXPECT_EQ(result->details, ReportDetails{ClipboardDetails{"/in/photo.png"}});
  ASSERT_FALSE(sink_->reports.empty());
  // The last report stays at 0.95, the fraction at which Commit is entered.
  EXPECT_EQ(sink_->reports.back(), (std::pair<JobStage, float>{JobStage::Commit, 0.95F}));
}

// Where the defect happens.
struct DefectCase {
  std::string name;
  bool with_input;
  // A std::function that may throw instead of returning, which is what most cases do.
  std::function<Result<EngineOutput>(const PlannedJob&, JobContext&)> run;
  std::string expected_detail;
  std::vector<std::string> expected_outputs;
};

class DefectTest : public ConvertRunnerTest, public ::testing::WithParamInterface<DefectCase> {};

// A defect becomes an ordinary error of the job, with one crash log, and does not escape to the
// caller. The error's path is the input, or the output folder when the job has no input.
TEST_P(DefectTest, ADefectFailsOnlyTheJobAndLeavesACrashLog) {
  const PlannedJob planned = job(GetParam().with_input ? "photo.png" : "");
  auto result = run(registry(GetParam().run), planned);
  expect_error(result, ErrorKind::ValidationFailed, "convert file", GetParam().expected_detail);
  EXPECT_EQ(result.error().path, GetParam().with_input ? planned.inputs.front().path : out_dir());
  EXPECT_EQ(outputs(), GetParam().expected_outputs);
  EXPECT_EQ(crash_logs(), 1U);
  EXPECT_EQ(current_panic_marker(), nullptr);  // the thread's slot is restored
}

// The text shown depends on whether an output was published before the job ended. The last case
// throws an int, so the runner has to cope with exceptions that do not derive from std::exception;
// without an input its text names the output folder, "out".
INSTANTIATE_TEST_SUITE_P(
    Defects, DefectTest,
    ::testing::Values(
        DefectCase{"exception_after_staging", true,
                   [](const PlannedJob&, JobContext& context) -> Result<EngineOutput> {
                     // Held in a local variable so that staged output exists when the exception
                     // unwinds the engine; none of it may remain afterwards.
                     auto staged = stage_text(context, "half");
                     throw std::runtime_error("boom");
                   },
                   "Quorvanta hit an internal error while converting photo.png. Nothing was saved.",
                   {}},
        DefectCase{"failed_invariant", true,
                   [](const PlannedJob&, JobContext&) -> Result<EngineOutput> {
                     // The failed check ends the engine here; the return after it only completes
                     // the function.
                     QV_DEFECT_UNLESS(false, "tile index in range");
                     return std::unexpected(error_new(ErrorKind::Io, "run", {}, "unreachable"));
                   },
                   "Quorvanta hit an internal error while converting photo.png. Nothing was saved.",
                   {}},
        DefectCase{"defect_caught_deeper", true,
                   [](const PlannedJob&, JobContext& context) -> Result<EngineOutput> {
                     // A helper thread of the job reported a defect it caught.
                     try {
                       throw Defect("worker lost its tile");
                     } catch (...) {
                       // The engine goes on and returns a good result, so the file is published.
                       // The report alone must still turn the job into a failure, with a text that
                       // says the file was saved.
                       report_panic(describe_panic(std::current_exception()));
                     }
                     return stage_text(context, "pixels");
                   },
                   "Quorvanta hit an internal error while converting photo.png. photo cropped.png was saved, but "
                   "the job did not finish cleanly.",
                   {"photo cropped.png"}},
        DefectCase{"no_inputs", false,
                   [](const PlannedJob&, JobContext&) -> Result<EngineOutput> { throw 7; },
                   "Quorvanta hit an internal error while converting out. Nothing was saved.", {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConvertRunnerTest, ADefectDuringPublicationNamesWhatWasSaved) {
  // With this kind and suffix the input book.png leads to a single folder called "book pages".
  record_.output_kind = OutputKind::FilesInFolder;
  record_.default_suffix = "pages";
  sink_->on_report = [](JobStage stage, float fraction) {
    // 0.95 is the report on entering Commit. Waiting for a higher fraction makes the sink throw
    // after files have been published, not before.
    if (stage == JobStage::Commit && fraction > 0.95F) throw std::runtime_error("sink broke");
  };
  const PlannedJob planned = job("book.png");
  auto result = run(registry([](const PlannedJob&, JobContext& context) -> Result<EngineOutput> {
                      StagedOutputs folder = QV_TRY(stage_output_directory(context));
                      for (const char* name : {"p1.png", "p2.png"}) {
                        // The name is validated first, and the file is then written to the path
                        // that comes back.
                        const fs::path target = QV_TRY(validate_staged_manifest(
                            folder, name, "png", CustomValidator{std::make_shared<testing::AcceptAll>()}));
                        std::ofstream(target) << name;
                      }
                      // Ownership of the staged folder moves into the result, so the engine's
                      // local no longer holds it when the function ends.
                      return EngineOutput{StagedFilesOutput{std::move(folder)}};
                    }),
                    planned);
  // The count is of files inside the folder, so it says 2, although the output directory holds one
  // entry.
  expect_error(result, ErrorKind::ValidationFailed, "convert file",
               "Quorvanta hit an internal error while converting book.png. 2 outputs were saved (first: "
               "p1.png), but the job did not finish cleanly.");
  EXPECT_EQ(outputs(), (std::vector<std::string>{"book pages"}));  // published outputs stay
}

}  // namespace
}  // namespace quorvanta::core
