// The sheet conversions through the built quorvanta, as a user runs them:
// every output is read by independent readers (openpyxl and xlrd for XLSX,
// odfpy for ODS, Python's csv module for CSV and TSV, gnumeric's ssconvert
// for XLSX and ODS) and must hold what the source held; bad inputs fail with
// nothing published and the source untouched.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/detect/zip_writer.h"
#include "core/sheet/workbook_reading.h"
#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_cli;

std::string oracle(const std::string& args) {
  const auto out = shell(std::string("/usr/bin/python3 ") + QV_SOURCE_DIR + "/tests/engines/sheet/sheet_oracle.py " + args);
  EXPECT_TRUE(out.has_value()) << args;
  return out.value_or("");
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SheetCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sources_ = new testing::TempDir();
    made_ = shell(std::string("/usr/bin/python3 ") + QV_SOURCE_DIR + "/tests/engines/sheet/sheet_oracle.py make " +
                  quoted(sources_->path()))
                .has_value();
  }
  static void TearDownTestSuite() {
    delete sources_;
    sources_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made_) << "needs python3-openpyxl, python3-xlwt, python3-odf"; }

  static inline testing::TempDir* sources_ = nullptr;
  static inline bool made_ = false;
};

TEST_F(SheetCli, ListsTheEngineWithSixteenOperations) {
  const testing::TempDir dir;
  const auto engines = run_cli({"engines"}, dir.path());
  ASSERT_EQ(engines.exit_code, 0) << engines.err;
  EXPECT_NE(engines.out.find("sheet-rs"), std::string::npos);
  EXPECT_NE(engines.out.find("16 operations available"), std::string::npos) << engines.out;
  // Workbooks to PDF are not the sheet engine's: they render through the
  // document helper's Office rendering, as its note says.
  for (const char* id : {"convert.csv.pdf", "convert.tsv.pdf", "convert.xls.pdf", "convert.ods.pdf"}) {
    EXPECT_NE(engines.out.find(std::string(id) + ": Spreadsheets to PDF are rendered by the documents engine through LibreOffice"),
              std::string::npos)
        << id;
  }
  const auto available = run_cli({"operations", "--available"}, dir.path());
  ASSERT_EQ(available.exit_code, 0) << available.err;
  for (const char* id : {"convert.csv.tsv", "convert.xls.xlsx", "convert.ods.csv", "convert.xlsx.ods"}) {
    EXPECT_NE(available.out.find(id), std::string::npos) << id;
  }
  for (const char* id : {"convert.xlsx.pdf", "convert.xls.pdf", "convert.ods.pdf", "convert.csv.pdf", "convert.tsv.pdf"}) {
    EXPECT_NE(available.out.find(std::string(id) + "\tconvert\tavailable"), std::string::npos) << id;
  }
  const auto json = run_cli({"operations", "--json"}, dir.path());
  EXPECT_NE(json.out.find("Values only; no formula evaluation or styles."), std::string::npos);
}

TEST_F(SheetCli, EveryConversionReadsBackInIndependentReaders) {
  const std::vector<std::string> formats = {"csv", "tsv", "xlsx", "xls", "ods"};
  for (const std::string& source : formats) {
    const fs::path original = sources_->path() / ("source." + source);
    const std::string expected = oracle("read " + quoted(original));
    const std::string expected_first = oracle("read " + quoted(original) + " first");
    for (const std::string target : {"csv", "tsv", "xlsx", "ods"}) {
      if (source == target) continue;
      SCOPED_TRACE(source + " -> " + target);
      const testing::TempDir dir;
      fs::copy_file(original, dir / ("source." + source));
      const auto run = run_cli({"convert", "source." + source, "--to", target}, dir.path());
      ASSERT_EQ(run.exit_code, 0) << run.err;
      const fs::path output = dir / ("source." + target);
      ASSERT_TRUE(fs::exists(output)) << run.out;
      const bool delimited = target == "csv" || target == "tsv";
      const bool delimited_source = source == "csv" || source == "tsv";
      const std::string wanted = delimited && !delimited_source ? expected_first : expected;
      EXPECT_EQ(oracle("read " + quoted(output)), wanted);
      if (target == "xlsx") {
        EXPECT_EQ(oracle("read " + quoted(output) + " xlrd"), wanted);
      }
      if (!delimited) {
        EXPECT_EQ(oracle("ssconvert " + quoted(output)), expected_first);
      }
      EXPECT_EQ(listing(dir.path()).size(), 2u);
    }
  }
}

// What LibreOffice writes from our XLSX source (an ODS with a million
// trailing repeated empty rows, an Excel 97 workbook) converts to XLSX and
// CSV with the values an independent reader finds in LibreOffice's file.
TEST_F(SheetCli, LibreOfficeWorkbooksConvertWithTheirValues) {
  const testing::TempDir office;
  const std::string profile = "-env:UserInstallation=file://" + (office / "profile").string();
  for (const std::string format : {"ods", "xls"}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(shell("HOME=" + quoted(office.path()) + " timeout 300 soffice " + profile +
                      " --headless --convert-to " + format + " --outdir " + quoted(office / format) + " " +
                      quoted(sources_->path() / "source.xlsx") + " >/dev/null 2>&1"))
        << "needs libreoffice-calc-nogui";
    const fs::path made = office / format / ("source." + format);
    ASSERT_TRUE(fs::exists(made));
    const std::string expected = oracle("read " + quoted(made));
    const std::string expected_first = oracle("read " + quoted(made) + " first");
    for (const std::string target : {"xlsx", "csv"}) {
      SCOPED_TRACE(target);
      const testing::TempDir dir;
      fs::copy_file(made, dir / ("book." + format));
      const auto run = run_cli({"convert", "book." + format, "--to", target}, dir.path());
      ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_EQ(oracle("read " + quoted(dir / ("book." + target))), target == "csv" ? expected_first : expected);
    }
  }
}

// An Excel 5.0/95 workbook (BIFF5, as gnumeric writes it) and one in
// Excel's dual format (an Excel 97 stream beside an Excel 5.0 one, as Excel
// and gnumeric write it) convert with the values xlrd finds in them.
TEST_F(SheetCli, Biff5WorkbooksConvertWithTheirValues) {
  for (const std::string exporter : {"excel_biff7", "excel_dsf"}) {
    SCOPED_TRACE(exporter);
    const testing::TempDir dir;
    ASSERT_TRUE(shell("ssconvert -T Gnumeric_Excel:" + exporter + " " + quoted(sources_->path() / "source.xlsx") +
                      " " + quoted(dir / "old.xls") + " >/dev/null 2>&1"))
        << "needs gnumeric";
    const std::string expected = oracle("read " + quoted(dir / "old.xls"));
    const std::string expected_first = oracle("read " + quoted(dir / "old.xls") + " first");
    for (const std::string target : {"xlsx", "csv"}) {
      SCOPED_TRACE(target);
      const auto run = run_cli({"convert", "old.xls", "--to", target}, dir.path());
      ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_EQ(oracle("read " + quoted(dir / ("old." + target))), target == "csv" ? expected_first : expected);
    }
  }
}

// Workbooks as Excel and other programs lay them out convert with the values
// the peers find in them: a 1904-date workbook whose date flag Excel spells
// with a prefix and follows with an extension element of the same name,
// parts written in UTF-16, durations (written as LibreOffice shows them),
// and CSV files whose blank lines are rows.
TEST_F(SheetCli, AwkwardWorkbooksConvertAsThePeersReadThem) {
  const testing::TempDir made;
  ASSERT_TRUE(shell(std::string("/usr/bin/python3 ") + QV_SOURCE_DIR + "/tests/engines/sheet/awkward_workbooks.py make " +
                    quoted(made.path())))
      << "needs python3-openpyxl";
  struct Case {
    std::string source;
    std::string target;
  };
  for (const Case& c : {Case{"excel1904.xlsx", "csv"}, Case{"excel1904.xlsx", "ods"}, Case{"utf16.xlsx", "csv"},
                        Case{"utf16.xlsx", "ods"}, Case{"blank_lines.csv", "tsv"}, Case{"blank_lines.csv", "xlsx"},
                        Case{"late_start.csv", "tsv"}}) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    const testing::TempDir dir;
    const std::string extension = fs::path(c.source).extension().string().substr(1);
    const std::string name = "book." + extension;
    fs::copy_file(made / c.source, dir / name);
    const auto run = run_cli({"convert", name, "--to", c.target}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const bool first_only = (c.target == "csv" || c.target == "tsv") && extension != "csv";
    EXPECT_EQ(oracle("read " + quoted(dir / ("book." + c.target))),
              oracle("read " + quoted(dir / name) + (first_only ? " first" : "")));
  }

  // Durations, an XLS whose last sector is cut short and one whose root
  // entry's name is an "R" behind a length of 2: the cells LibreOffice
  // writes into CSV.
  const testing::TempDir office;
  const std::string profile = "-env:UserInstallation=file://" + (office / "profile").string();
  const std::map<std::string, std::string> last_text = {
      {"durations.xlsx", "50:22:13"}, {"short_sector.xls", "row 299"}, {"root_name.xls", "entry 39"}};
  for (const auto& [name, text] : last_text) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(shell("HOME=" + quoted(office.path()) + " timeout 300 soffice " + profile +
                      " --headless --convert-to csv --outdir " + quoted(office.path()) + " " + quoted(made / name) +
                      " >/dev/null 2>&1"))
        << "needs libreoffice-calc-nogui";
    const testing::TempDir dir;
    fs::copy_file(made / name, dir / name);
    const auto run = run_cli({"convert", name, "--to", "csv"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string csv = fs::path(name).stem().string() + ".csv";
    const std::string ours = oracle("read " + quoted(dir / csv));
    EXPECT_EQ(ours, oracle("read " + quoted(office / csv)));
    EXPECT_NE(ours.find(text), std::string::npos) << ours;
  }
}

// Cell comments carry no value: an Excel 5.0/95 workbook (as gnumeric writes
// it, one comment in two NOTE records) and an Excel 97 one (as LibreOffice
// writes it) convert with their values, and a note says how many comments,
// as many as LibreOffice finds in them, were left out.
TEST_F(SheetCli, CellCommentsLeftOutAreCountedInANote) {
  const testing::TempDir made;
  ASSERT_TRUE(shell(std::string("/usr/bin/python3 ") + QV_SOURCE_DIR + "/tests/engines/sheet/awkward_workbooks.py make " +
                    quoted(made.path())))
      << "needs python3-openpyxl";
  const testing::TempDir office;
  const std::string soffice = "HOME=" + quoted(office.path()) + " timeout 300 soffice -env:UserInstallation=file://" +
                              (office / "profile").string() + " --headless ";
  struct Case {
    std::string name;
    std::string make;
  };
  const std::vector<Case> cases = {
      {"biff5.xls", "ssconvert -T Gnumeric_Excel:excel_biff7 " + quoted(made / "comments.xlsx") + " " +
                        quoted(made / "biff5.xls")},
      {"comments.xls", soffice + "--convert-to xls --outdir " + quoted(made.path()) + " " +
                           quoted(made / "comments.xlsx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(shell(c.make + " >/dev/null 2>&1")) << "needs gnumeric and libreoffice-calc-nogui";
    const fs::path peer = office / c.name;
    ASSERT_TRUE(shell(soffice + "--convert-to xlsx --outdir " + quoted(peer) + " " + quoted(made / c.name) +
                      " >/dev/null 2>&1"));
    const fs::path peer_xlsx = peer / (fs::path(c.name).stem().string() + ".xlsx");
    EXPECT_EQ(oracle("comments " + quoted(peer_xlsx)), "28\n");
    const std::string values = oracle("read " + quoted(made / c.name));
    for (const std::string target : {"xlsx", "csv"}) {
      SCOPED_TRACE(target);
      const testing::TempDir dir;
      fs::copy_file(made / c.name, dir / c.name);
      const auto run = run_cli({"convert", c.name, "--to", target}, dir.path());
      ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_NE((run.out + run.err).find("28 cell comments were not included"), std::string::npos)
          << run.out << run.err;
      const fs::path output = dir / (fs::path(c.name).stem().string() + "." + target);
      if (target == "xlsx") {
        EXPECT_EQ(oracle("read " + quoted(output)), values);
      }
    }
  }
}

TEST_F(SheetCli, XlsToOdsKeepsNumberLikeTexts) {
  const testing::TempDir dir;
  fs::copy_file(sources_->path() / "source.xls", dir / "book.xls");
  ASSERT_EQ(run_cli({"run", "convert.xls.ods", "book.xls"}, dir.path()).exit_code, 0);
  core::sheet::SheetBudget budget;
  budget.cancellation = core::new_cancel_flag();
  budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
  budget.intake_limits.max_input_bytes = 1ull << 26;
  budget.engine_limits.max_output_entries = 100;
  budget.engine_limits.max_output_depth = 64;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  const auto book = core::sheet::read_workbook_bytes(read_file(dir / "book.ods"), dir / "book.ods", "ods", budget);
  ASSERT_TRUE(book) << core::error_text(book.error());
  EXPECT_EQ(*book->sheets[0].find(2, 1), core::sheet::CellValue::text("007"));
  EXPECT_EQ(*book->sheets[0].find(1, 1), core::sheet::CellValue::number(7));
}

TEST_F(SheetCli, BadInputsPublishNothingAndLeaveTheSource) {
  core::MemoryZipSink sink;
  core::ZipWriter zip(sink, "bad.xlsx", "test");
  ASSERT_TRUE(zip.add_stored("[Content_Types].xml", "<Types/>"));
  ASSERT_TRUE(zip.add_stored("xl/workbook.xml", "<workbook><sheets/></workbook>"));
  ASSERT_TRUE(zip.add_stored("xl/worksheets/sheet1.xml",
                             "<!DOCTYPE w [<!ENTITY e \"x\">]><worksheet><sheetData/></worksheet>"));
  ASSERT_TRUE(zip.finish());
  const std::string xls = read_file(sources_->path() / "source.xls");
  // 300 MiB of zeros in a few hundred kilobytes, past the byte ceiling.
  core::MemoryZipSink bomb;
  core::ZipWriter bomb_zip(bomb, "bomb.xlsx", "test");
  ASSERT_TRUE(bomb_zip.add_stored("[Content_Types].xml", "<Types/>"));
  ASSERT_TRUE(bomb_zip.add_stored("xl/workbook.xml", "<workbook><sheets/></workbook>"));
  ASSERT_TRUE(bomb_zip.add_deflated("xl/worksheets/sheet1.xml", std::string(300u << 20, '0'), 1));
  ASSERT_TRUE(bomb_zip.finish());
  struct Case {
    std::string name;
    std::string bytes;
    std::string target;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"doctype.xlsx", sink.bytes(), "csv", "XML declarations/entities are unsupported"},
      {"long.ods", read_file(sources_->path() / "long.ods"), "xlsx", "EncodeFailed"},
      {"cut.xls", xls.substr(0, xls.size() / 2), "csv", "convert spreadsheet"},
      {"bomb.xlsx", bomb.bytes(), "csv", "spreadsheet byte allocation budget exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    dir.write(c.name, c.bytes);
    const auto run = run_cli({"convert", c.name, "--to", c.target}, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{c.name});
    EXPECT_EQ(read_file(dir / c.name), c.bytes);
  }
}

}  // namespace
}  // namespace quorvanta
