// Workbooks written by other programs (openpyxl, odfpy, xlwt) pass every walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "core/detect/detection_file.h"
#include "core/sheet/xls_container_bounds.h"
#include "core/sheet/zip_spreadsheet_bounds.h"
#include "quorvanta_test_paths.h"
#include "tests/core/sheet/sheet_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core::sheet {
namespace {

// Both tests share one run of the generator script: the suite sets up the folder and the files
// once, and the tests read them through read(). The two static members hold that shared state, so
// a test must leave the files as it found them.
class GeneratedWorkbooksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new quorvanta::testing::TempDir();
    const std::string command = std::string("/usr/bin/python3 ") + QV_SOURCE_DIR +
                                "/tests/core/sheet/generate_workbooks.py " + folder_->path().string();
    // A status of 0 means the shell ran the script and the script succeeded. The outcome is stored
    // here and asserted in the tests, so a missing Python package shows up as a test failure with
    // a readable message.
    generated_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  // Reads the file the way a job does, through the bounded reader.
  static Result<std::string> read(const std::string& name, const SheetBudget& budget) {
    const std::filesystem::path path = *folder_ / name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed open is recorded but does not stop the helper, so the read below then runs on a
    // descriptor of -1 and reports its own error as well.
    EXPECT_GE(fd, 0) << path;
    FdDetectionFile file(fd);
    // The last argument is false because the workbook is an input, so the input size limit applies
    // and not the output limit.
    auto bytes = read_spreadsheet_bounded(budget, file, path, false);
    ::close(fd);
    return bytes;
  }

  static inline quorvanta::testing::TempDir* folder_ = nullptr;
  static inline bool generated_ = false;
};

TEST_F(GeneratedWorkbooksTest, EveryWalkPasses) {
  ASSERT_TRUE(generated_) << "generate_workbooks.py failed (python3-openpyxl, python3-odf, python3-xlwt)";
  test_support::TestBudget t;
  // One GiB leaves ample room, so a refusal in this test points at the walk and not at a tight
  // budget.
  t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
  t.budget.engine_limits.max_output_entries = 10000;
  t.budget.engine_limits.max_output_depth = 128;
  for (const auto& [name, ods] : {std::pair{"book.xlsx", false}, std::pair{"book.ods", true}}) {
    SCOPED_TRACE(name);
    const auto bytes = read(name, t.budget);
    ASSERT_TRUE(bytes) << error_text(bytes.error());
    const auto walked = bound_zip_spreadsheet(*bytes, name, t.budget, ods);
    EXPECT_TRUE(walked) << error_text(walked.error());
  }
  for (const char* name : {"book.xls", "small.xls"}) {
    SCOPED_TRACE(name);
    const auto bytes = read(name, t.budget);
    ASSERT_TRUE(bytes) << error_text(bytes.error());
    const auto walked = bound_xls_container(*bytes, name, t.budget);
    EXPECT_TRUE(walked) << error_text(walked.error());
  }
}

TEST_F(GeneratedWorkbooksTest, TightBudgetsRefuseTheSameFiles) {
  ASSERT_TRUE(generated_);
  test_support::TestBudget t;
  t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
  // Both files are read while the ceiling is still 1 GiB. Under the lowered ceiling the reader
  // itself could refuse them, and the two walks would not be reached.
  const auto ods = read("book.ods", t.budget);
  const auto xls = read("book.xls", t.budget);
  ASSERT_TRUE(ods && xls);
  // 2 sheets x 300 rows x 8 columns = 4800 cells; a ceiling of 4000 refuses
  // the XLS file. The ODS file's expanded cell text (tags included, about 80
  // bytes a cell) crosses its byte ceiling of 128000 bytes first.
  t.budget.intake_limits.max_decode_alloc_bytes = 4000 * kSheetCellShare;
  test_support::expect_failure(bound_zip_spreadsheet(*ods, "book.ods", t.budget, true),
                               ErrorKind::LimitsExceeded, "spreadsheet byte allocation budget exceeded");
  test_support::expect_failure(bound_xls_container(*xls, "book.xls", t.budget),
                               ErrorKind::LimitsExceeded, "total cell allocation limit exceeded");
}

}  // namespace
}  // namespace quorvanta::core::sheet
