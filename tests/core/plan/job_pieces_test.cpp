// One job from plan to published output, through the framework's pieces
// called in the order the job runner calls them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"
#include "core/output/publication.h"
#include "core/output/staging.h"
#include "core/output/validation.h"
#include "core/plan/operation_plan.h"
#include "tests/core/engine/test_engine.h"
#include "tests/core/output/output_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;

// Accepts a staged file whose content starts with "cropped".
class CroppedValidator : public FileValidator {
 public:
  // A file shorter than seven bytes fails too, since pread then returns less than 7. pread takes
  // its own offset, so it reads from the start although the engine's write left the file position
  // at the end.
  Result<void> validate(int fd, const std::filesystem::path& path, const IntakeLimits&,
                        const ValidationProgress& progress) const override {
    // The half-way report surfaces as the 0.87 in the expected fractions, between Validate at 0.80
    // and SourceCheck at 0.90.
    if (progress) progress(0.5);
    char buffer[7] = {};
    if (::pread(fd, buffer, sizeof buffer, 0) != 7 || std::string_view(buffer, 7) != "cropped") {
      return std::unexpected(
          error_new(ErrorKind::ValidationFailed, "validate cropped image", path, "not cropped"));
    }
    return {};
  }
};

// Each value except None makes the fake engine misbehave at one point of its run. BadOutput is the
// one where the engine itself reports success and the validator has to object.
enum class Fault { None, EngineError, BadOutput, CancelDuringRun, DeadlineDuringRun };

class JobPiecesTest : public ::testing::Test {
 protected:
  // The engine's callback captures this and reads fault_ when it runs, so a test can change the
  // fault between two runs without registering another engine.
  JobPiecesTest() {
    photo_.path = dir_.write("photo.jpg", "jpeg");
    photo_.file_name = "photo.jpg";
    photo_.size = 4;
    photo_.is_regular = true;
    photo_.format = known_format_id("jpg");
    std::vector<std::string> ids{"tool.image.crop"};
    engine_ = std::make_shared<testing::TestEngine>(
        "image-tools", EngineDomain::ImageTools, ids,
        [this](const PlannedJob&, JobContext& context) -> Result<EngineOutput> {
          QV_TRY(job_report_stage(context, JobStage::Decode));
          // From here on an early return drops the staged file, and the failure test expects
          // nothing of it to remain in the folder.
          StagedFile staged = QV_TRY(stage_output_file(context, "jpg"));
          // The first seven bytes of "uncropped" are "uncropp", so the validator refuses it even
          // though the word contains "cropped".
          const std::string_view bytes = fault_ == Fault::BadOutput ? "uncropped" : "cropped image";
          if (::write(staged.file.fd(), bytes.data(), bytes.size()) < 0)
            return std::unexpected(Error{});
          staged.validator = CustomWithProgressValidator{std::make_shared<CroppedValidator>(), 1};
          // Neither this line nor the next returns an error. They only change the flag or the
          // clock, and a later check in the run has to notice.
          if (fault_ == Fault::CancelDuringRun) request_cancel(context.cancel);
          // Moves the fake clock from 10 s to 311 s, so the timeout is reached without waiting.
          if (fault_ == Fault::DeadlineDuringRun) now_ += std::chrono::seconds(301);
          if (fault_ == Fault::EngineError) {
            return std::unexpected(
                error_new(ErrorKind::EncodeFailed, "encode image", "", "broken"));
          }
          QV_TRY(job_report_stage(context, JobStage::Encode));
          return EngineOutput{StagedFileOutput{NoDetails{}, std::move(staged)}};
        });
    register_engine(registry_, engine_);
  }

  // Plans the crop and runs its one job the way the job runner does.
  Result<OperationReport> run_crop() {
    // The order matters: planning, engine run, validation, source check and cancel commit each
    // return early on error, so publishing is reached only when all of them passed.
    auto plan = QV_TRY(plan_operation("tool.image.crop", {photo_}, {}, options_, registry_));
    std::vector<PlannedJob> jobs = plan_into_jobs(plan);
    EXPECT_EQ(jobs.size(), 1U);
    const PlannedJob& job = jobs.front();
    std::shared_ptr<const Engine> engine = select_engine(registry_, *job.operation);
    EXPECT_TRUE(engine);
    // The context gets a function for the time, not a fixed value, so a change to now_ inside the
    // engine is seen by later deadline checks.
    JobContext context =
        new_job_context(job, limits_for_domain(registry_, operation_domain(*job.operation)),
                        new_cancel_flag(), sink_, [this] { return now_; });
    EngineOutput output = QV_TRY(engine->engine_run(job, context));
    QV_TRY(job_report_stage(context, JobStage::Validate));
    QV_TRY(validate_engine_output(output, context));
    QV_TRY(job_report_stage(context, JobStage::SourceCheck));
    // Comes before publishing, so an error from it returns while nothing has been published yet.
    QV_TRY(commit_cancel_flag(context.cancel, job_error_path(context)));
    std::vector<std::filesystem::path> published;
    // Publishing progress x from 0 to 1 is mapped to 0.95 to 0.99 of the job: 0.5 gives 0.97 and 1
    // gives 0.99.
    return publish_output_folder(std::move(output), job, published, [&context](double x) {
      job_report_fraction(context, JobStage::Commit, static_cast<float>(0.95 + 0.04 * x));
    });
  }

  testing::TempDir dir_;
  IntakeRecord photo_;
  PlanOptions options_;
  EngineRegistry registry_ = empty_engine_registry();
  std::shared_ptr<testing::TestEngine> engine_;
  Fault fault_ = Fault::None;
  // Stands in for the job clock and moves only when a test fault advances it.
  MonotonicInstant now_{std::chrono::seconds(10)};
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
};

TEST_F(JobPiecesTest, PlannedJobIsValidatedAndPublished) {
  // The first run creates "photo cropped.jpg". The second then meets a taken name and has to
  // choose "photo cropped 2.jpg", leaving the first file as it was. Reports are cleared in between
  // so that the fractions below belong to the second run alone.
  ASSERT_TRUE(run_crop());
  sink_->reports.clear();
  auto second = run_crop();
  ASSERT_TRUE(second) << error_text(second.error());
  EXPECT_EQ(second->outputs, std::vector<std::filesystem::path>{dir_ / "photo cropped 2.jpg"});
  EXPECT_EQ(dir_.listing(),
            (std::vector<std::string>{"photo cropped 2.jpg", "photo cropped.jpg", "photo.jpg"}));
  EXPECT_EQ(testing::read_file(dir_ / "photo cropped.jpg"), "cropped image");

  // The sequence is compared whole, so a missing, repeated or reordered report fails the test as
  // well as a wrong value.
  std::vector<float> fractions;
  for (const auto& report : sink_->reports) fractions.push_back(report.second);
  // Decode, Encode, Validate, the validator's 0.87, SourceCheck, Commit.
  EXPECT_EQ(fractions, (std::vector<float>{0.15F, 0.50F, 0.80F, 0.87F, 0.90F, 0.99F}));
}

TEST_F(JobPiecesTest, FailedJobsLeaveNothingBehind) {
  struct Case {
    Fault fault;
    ErrorKind kind;
    std::string_view operation;
    std::string_view detail;
  };
  const std::vector<Case> cases{
      {Fault::EngineError, ErrorKind::EncodeFailed, "encode image", "broken"},
      {Fault::BadOutput, ErrorKind::ValidationFailed, "validate cropped image", "not cropped"},
      {Fault::CancelDuringRun, ErrorKind::Cancelled, "cancel conversion", "cancellation requested"},
      {Fault::DeadlineDuringRun, ErrorKind::LimitsExceeded, "check job deadline",
       "wall-clock timeout"},
  };
  // The cases share one folder, so a leftover from one fault would also show up in the listing of
  // the next. The listing must hold just the source, whether the job stopped inside the engine, in
  // validation or at a later check.
  for (const auto& c : cases) {
    fault_ = c.fault;
    expect_error(run_crop(), c.kind, c.operation, c.detail);
    EXPECT_EQ(dir_.listing(), std::vector<std::string>{"photo.jpg"});
  }
}

}  // namespace
}  // namespace quorvanta::core
