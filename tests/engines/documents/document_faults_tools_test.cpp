// Faults on the document road, made for real through the built quorvanta
// and LibreOffice: a destination with room only for the output, a full disk
// where the job works, a cancel while LibreOffice runs and an output folder
// deleted mid-job. Outputs are read by pdftotext.
#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/documents_cli_support.h"
#include "tests/support/private_mounts.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::CliProcess;
using testing::quoted;
using testing::run_cli;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Why this machine cannot run LibreOffice's road, or nothing.
std::optional<std::string> no_office_road() {
  if (!fs::exists("/usr/lib/libreoffice/program/soffice.bin")) return "LibreOffice is not installed";
  if (!testing::shell("command -v pdftotext")) return "pdftotext is not installed (poppler-utils)";
  return std::nullopt;
}

#define QV_SKIP_WITHOUT_OFFICE() \
  if (const auto qv_why = no_office_road()) GTEST_SKIP() << *qv_why

// A short Markdown document; its PDF is about 14 KB.
fs::path write_notes(const testing::TempDir& dir) {
  return dir.write("notes.md", "# Harvest notes\n\nThe apricots ripened early this year.\n");
}

// The first entry below any of `roots` that passes `wanted`, waiting for it
// as long as the wait limit allows.
std::optional<fs::path> wait_for_entry(const std::vector<fs::path>& roots,
                                       const std::function<bool(const fs::directory_entry&)>& wanted) {
  testing::WaitLimit limit;
  while (!limit.reached()) {
    for (const fs::path& root : roots) {
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
           it.increment(error)) {
        if (wanted(*it)) return it->path();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The notes converted into out/ by a quorvanta started in the background,
// with `work` as its temporary folder.
struct RunningConversion {
  RunningConversion() {
    fs::create_directories(out());
    cli = std::make_unique<CliProcess>(
        std::vector<std::string>{"convert", write_notes(dir).string(), "--to", "pdf", "--out-dir", out().string()},
        dir.path(), fs::path(), std::vector<std::string>{"TMPDIR=" + work.path().string()});
  }
  fs::path out() const { return dir / "out"; }

  testing::TempDir dir;
  testing::TempDir work;
  std::unique_ptr<CliProcess> cli;
};

std::vector<std::string> hidden_entries(const fs::path& folder) {
  std::vector<std::string> hidden;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().native().starts_with(".")) hidden.push_back(entry.path().filename());
  }
  return hidden;
}

// LibreOffice's profile and temporary files stay out of the destination: a
// destination of 64 KiB takes a 14 KB PDF, and holds nothing else after.
TEST(DocumentFaults, TheDestinationNeedsRoomOnlyForTheOutput) {
  QV_SKIP_WITHOUT_OFFICE();
  const testing::TempDir dir;
  const testing::SmallTmpfs small(dir / "small", "64k");
  QV_SKIP_UNLESS_MOUNTED(small);
  const testing::TempDir work;
  const fs::path notes = write_notes(dir);
  const auto run = run_cli({"convert", notes.string(), "--to", "pdf", "--out-dir", small.path().string()}, dir.path(),
                           {"TMPDIR=" + work.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(testing::folder_names(small.path()), std::vector<std::string>{"notes.pdf"});
  EXPECT_TRUE(contains(testing::shell("pdftotext " + quoted(small.path() / "notes.pdf") + " -").value_or(""),
                       "apricots ripened early"));
  EXPECT_TRUE(fs::is_empty(work.path()));
}

// Where the job works is full: LibreOffice fails in words that change with
// the free space, and the job says the disk is full (StorageFull), not that
// the document could not be read.
TEST(DocumentFaults, AFullDiskIsStorageFull) {
  QV_SKIP_WITHOUT_OFFICE();
  const testing::TempDir dir;
  const testing::SmallTmpfs small(dir / "small", "256k");
  QV_SKIP_UNLESS_MOUNTED(small);
  const fs::path notes = write_notes(dir);
  const auto run = run_cli({"convert", notes.string(), "--to", "pdf", "--out-dir", small.path().string()},
                           dir.path(), {"TMPDIR=" + small.path().string()});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "StorageFull: There isn\u2019t enough free space to convert this document. Free some "
                                "space and try again."))
      << run.out << run.err;
  EXPECT_TRUE(fs::is_empty(small.path())) << ::testing::PrintToString(testing::folder_names(small.path()));
}

// A job cancelled while LibreOffice runs (SIGTERM, the command line's
// cancel) leaves nothing: LibreOffice's temporary folder ("lu....tmp", made
// in its TMPDIR) is in the job's own working folder in the temporary folder
// (here `work`), which goes with the job.
TEST(DocumentFaults, ACancelWhileLibreOfficeRunsLeavesNothing) {
  QV_SKIP_WITHOUT_OFFICE();
  RunningConversion job;
  const auto temporary = wait_for_entry({job.work.path()}, [](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename();
    std::error_code error;
    return name.starts_with("lu") && name.ends_with(".tmp") && entry.is_directory(error);
  });
  ASSERT_TRUE(temporary) << "LibreOffice made no temporary folder in the job's own space";
  ASSERT_TRUE(job.cli->wait_until_catching(SIGTERM));
  ::kill(job.cli->pid(), SIGTERM);
  const auto run = job.cli->wait();
  EXPECT_NE(run.exit_code, 0) << run.out << run.err;
  // The document helper's watcher removes its folder once the helper is
  // gone; the job's working folder goes with the job.
  testing::WaitLimit limit;
  while (!fs::is_empty(job.work.path()) && !limit.reached()) std::this_thread::sleep_for(testing::kWaitStep);
  EXPECT_TRUE(fs::is_empty(job.work.path())) << limit.describe();
  EXPECT_EQ(hidden_entries(job.out()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(job.out() / "notes.pdf"));
}

// The output folder is deleted while the job runs: the job says the folder
// is gone (NotFound), not that the source could not be loaded.
TEST(DocumentFaults, ADeletedOutputFolderIsNotTheDocumentsFault) {
  QV_SKIP_WITHOUT_OFFICE();
  RunningConversion job;
  // The request file is written just before the document helper starts.
  const auto request = wait_for_entry({job.work.path(), job.out()}, [](const fs::directory_entry& entry) {
    return entry.path().filename().native().ends_with(".request.json");
  });
  ASSERT_TRUE(request) << "the job started no document helper";
  fs::remove_all(job.out());
  const auto run = job.cli->wait();
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "NotFound: The output folder is no longer there. Choose another folder and try "
                                "again."))
      << run.err;
  EXPECT_FALSE(contains(run.err, "DecodeFailed")) << run.err;
  EXPECT_FALSE(fs::exists(job.out()));
}

}  // namespace
}  // namespace quorvanta
