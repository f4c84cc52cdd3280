// Faults made for real on the roads of the command-line tool's engines, each
// job run in this process so that a fault comes at a stage the job reports:
// the output folder renamed mid-job, an input that changes while it is read,
// small file systems that are full or read-only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command/engine_set.h"
#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/plan/operation_plan.h"
#include "core/runner/convert_runner.h"
#include "core/texts/fault_texts.h"
#include "tests/support/private_mounts.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::cli {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::shell;

// Runs `action` the first time the job reports `stage`.
class AtStage : public core::ProgressSink {
 public:
  AtStage(core::JobStage stage, std::function<void()> action) : stage_(stage), action_(std::move(action)) {}
  void report(core::JobStage stage, float) override {
    if (stage != stage_ || done_) return;
    done_ = true;
    action_();
  }
  bool done() const { return done_; }

 private:
  core::JobStage stage_;
  std::function<void()> action_;
  bool done_ = false;
};

// One job of `operation` on `input` into `destination`, through the tool's
// own engines.
core::Result<core::OperationReport> run_job(const std::string& operation, const fs::path& input,
                                            const fs::path& destination,
                                            std::shared_ptr<core::ProgressSink> sink = nullptr) {
  static CliEngineSet engines(build_cli_engine_registry());
  const core::OperationRecord* record = core::find_operation(operation);
  EXPECT_NE(record, nullptr) << operation;
  const core::EngineRegistry& registry = engines.ready_to_run(*record);
  core::PinnedInputs session = core::new_pinned_inputs_default();
  const core::IntakeRecord pinned = *core::find_pinned_input(
      session, QV_TRY(core::inspect_input(session, input.string(), core::IntakeMode::Strict)));
  core::PlanOptions options;
  options.destination = destination;
  const core::OperationPlan plan = QV_TRY(core::plan_operation(operation, {pinned}, {}, options, registry));
  const std::vector<core::PlannedJob> jobs = core::plan_into_jobs(plan);
  EXPECT_EQ(jobs.size(), 1U);
  return core::run_convert_job(registry, jobs.front(), core::new_cancel_flag(), std::move(sink));
}

// The job's hidden entries anywhere below `root`.
std::vector<std::string> staging_below(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename().native().starts_with(".quorvanta-")) found.push_back(it->path().string());
  }
  return found;
}

// A ZIP of `files` files of `size` random bytes each, made by Python's zipfile.
bool write_zip(const fs::path& zip, int files, int size, bool deflated) {
  const std::string script = "import os, sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile." +
                             std::string(deflated ? "ZIP_DEFLATED" : "ZIP_STORED") +
                             ") as z:\n"
                             "    for i in range(" + std::to_string(files) + "):\n"
                             "        z.writestr('part%d.bin' % i, os.urandom(" + std::to_string(size) + "))\n";
  return shell("python3 -c " + testing::quoted(fs::path(script)) + " " + quoted(zip) + " && echo ok").value_or("") == "ok\n";
}

struct Road {
  std::string name;
  std::string operation;
  std::string input;
  // Makes the input in the folder; false when a tool it needs is missing.
  std::function<bool(const fs::path&)> make;
};

std::vector<Road> roads() {
  return {
      {"image", "convert.png.jpg", "photo.png",
       [](const fs::path& in) {
         return shell("convert -size 640x480 gradient:navy-orange " + quoted(in / "photo.png") + " && echo ok")
                    .value_or("") == "ok\n";
       }},
      {"media", "convert.wav.mp3", "tone.wav",
       [](const fs::path& in) {
         return shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 " + quoted(in / "tone.wav") +
                      " && echo ok")
                    .value_or("") == "ok\n";
       }},
      {"document", "convert.md.pdf", "notes.md",
       [](const fs::path& in) {
         std::ofstream(in / "notes.md") << "# Harvest notes\n\nThe apricots ripened early this year.\n";
         return fs::exists("/usr/lib/libreoffice/program/soffice.bin");
       }},
      {"extraction", "tool.archive.extract", "parts.zip",
       [](const fs::path& in) { return write_zip(in / "parts.zip", 8, 200'000, true); }},
  };
}

// The output folder is renamed while the job runs, and a new folder takes
// its name: the job fails, and its staging goes from the renamed folder
// (through the handle it holds); nothing is left in the new one either.
TEST(FaultRoads, AFailingJobRemovesItsStagingFromARenamedOutputFolder) {
  std::size_t tried = 0;
  for (const Road& road : roads()) {
    SCOPED_TRACE(road.name);
    const testing::TempDir dir;
    fs::create_directories(dir / "in");
    if (!road.make(dir / "in")) {
      std::cout << "[  SKIPPED ] the " << road.name << " road: a tool that makes or reads its input is missing\n";
      continue;
    }
    ++tried;
    fs::create_directories(dir / "out");
    const auto sink = std::make_shared<AtStage>(core::JobStage::Validate, [&] {
      fs::rename(dir / "out", dir / "out-renamed");
      fs::create_directories(dir / "out");
    });
    const auto result = run_job(road.operation, dir / "in" / road.input, dir / "out", sink);
    ASSERT_TRUE(sink->done()) << (result ? "the job finished" : core::error_text(result.error()));
    EXPECT_FALSE(result) << "the job published into the new folder";
    EXPECT_EQ(staging_below(dir / "out-renamed"), std::vector<std::string>{});
    EXPECT_EQ(staging_below(dir / "out"), std::vector<std::string>{});
  }
  if (tried == 0) GTEST_SKIP() << "no road's tools are installed";
}

// An input that changes while it is read says it changed, whichever reader
// noticed first: a TIFF cut short while its strips are decoded, a ZIP cut
// short (its member cannot be read whole) or overwritten (its DEFLATE data
// is damaged) during its extraction.
TEST(FaultRoads, AnInputThatChangesWhileItIsReadSaysItChanged) {
  const struct {
    const char* name;
    const char* operation;
    const char* input;
    core::JobStage stage;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"TIFF cut short", "convert.tiff.png", "scan.tiff", core::JobStage::Decode,
       [](const fs::path& tiff) { fs::resize_file(tiff, fs::file_size(tiff) / 2); }},
      {"ZIP cut short", "tool.archive.extract", "parts.zip", core::JobStage::Decode,
       [](const fs::path& zip) { fs::resize_file(zip, fs::file_size(zip) / 2); }},
      {"ZIP overwritten", "tool.archive.extract", "parts.zip", core::JobStage::Decode,
       [](const fs::path& zip) {
         std::fstream file(zip, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(200);
         file << std::string(600'000, 'x');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    const fs::path input = dir / "in" / c.input;
    const bool made = input.extension() == ".tiff"
                          ? shell("convert -size 2000x2000 gradient:navy-orange -compress none " + quoted(input) +
                                  " && echo ok")
                                    .value_or("") == "ok\n"
                          : write_zip(input, 8, 200'000, true);
    if (!made) GTEST_SKIP() << "ImageMagick or python3 cannot make the input here";
    const auto sink = std::make_shared<AtStage>(c.stage, [&] { c.change(input); });
    const auto result = run_job(c.operation, input, dir / "out", sink);
    ASSERT_TRUE(sink->done());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, core::ErrorKind::SourceChanged) << core::error_text(result.error());
    EXPECT_EQ(result.error().path, input);
    EXPECT_EQ(staging_below(dir / "out"), std::vector<std::string>{});
  }
}

// The archive reserve is said apart from what the output needs: a 4 MiB
// extraction on a 96 MiB disk is refused for the gigabyte that must stay
// free, and says both.
TEST(FaultRoads, TheArchiveReserveIsSaidApartFromTheNeed) {
  const testing::TempDir dir;
  const testing::SmallTmpfs small(dir / "small", "96m");
  QV_SKIP_UNLESS_MOUNTED(small);
  fs::create_directories(dir / "in");
  if (!write_zip(dir / "in/parts.zip", 4, 1 << 20, false)) GTEST_SKIP() << "python3 cannot write a ZIP here";
  const auto result = run_job("tool.archive.extract", dir / "in/parts.zip", small.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, core::ErrorKind::StorageFull) << core::error_text(result.error());
  EXPECT_EQ(result.error().detail, core::disk_shortage_text("4.0 MiB", "1.0 GiB", "96.0 MiB"));
  EXPECT_TRUE(fs::is_empty(small.path()));
}

// A read-only volume with little room is not writable, whatever its room.
TEST(FaultRoads, AReadOnlyVolumeIsNotWritableBeforeItIsSmall) {
  const testing::TempDir dir;
  const testing::SmallTmpfs read_only(dir / "ro", "1m", true);
  QV_SKIP_UNLESS_MOUNTED(read_only);
  fs::create_directories(dir / "in");
  if (!write_zip(dir / "in/parts.zip", 2, 1000, true)) GTEST_SKIP() << "python3 cannot write a ZIP here";
  for (const char* operation : {"tool.archive.extract", "tool.archive.compress"}) {
    SCOPED_TRACE(operation);
    const auto result = run_job(operation, dir / "in/parts.zip", read_only.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, core::ErrorKind::OutputNotWritable) << core::error_text(result.error());
    EXPECT_EQ(result.error().detail, core::folder_not_writable_text("Read-only file system"));
  }
}

// FFmpeg meeting a full disk is StorageFull with a sentence, not the
// runner's words and FFmpeg's progress block; nothing is left.
TEST(FaultRoads, AFullDiskUnderFfmpegIsStorageFull) {
  const testing::TempDir dir;
  const testing::SmallTmpfs small(dir / "small", "64k");
  QV_SKIP_UNLESS_MOUNTED(small);
  fs::create_directories(dir / "in");
  if (!shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=20 " + quoted(dir / "in/tone.wav") +
             " && echo ok")) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const auto result = run_job("convert.wav.mp3", dir / "in/tone.wav", small.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, core::ErrorKind::StorageFull) << core::error_text(result.error());
  EXPECT_EQ(result.error().detail,
            "There isn\u2019t enough free space to write the output. Free some space and try again.");
  EXPECT_TRUE(fs::is_empty(small.path()));
}

}  // namespace
}  // namespace quorvanta::cli
