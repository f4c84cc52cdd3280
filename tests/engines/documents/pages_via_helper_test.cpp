// Pages documents read through the stand-in helper: the private copy of a
// file or a package folder and its budgets, sources that change, the notes
// taken from the helper's warnings, and the folder left clean.
#include "engines/documents/pages_via_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using core::ErrorKind;

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class PagesInput : public ::testing::Test {
 protected:
  core::Result<PagesMarkdown> read(const fs::path& source, const std::string& script = "",
                                   std::uint64_t max_input = 0) {
    out_.write("standin.script", "record " + seen_.path().string() + "\n" + script);
    plan_.inputs = {qt::pin(source)};
    plan_.destination = out_.path();
    plan_.operation = core::find_operation("convert.pages.md");
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    if (max_input != 0) context_.intake_limits.max_input_bytes = max_input;
    return read_again();
  }
  core::Result<PagesMarkdown> read_again() {
    return read_pages_via_helper(QV_DOC_HELPER_STANDIN, plan_, context_, 1 << 20);
  }

  void expect_error(const core::Result<PagesMarkdown>& result, ErrorKind kind, std::string_view detail) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, kind) << result.error().detail;
    EXPECT_EQ(result.error().detail, detail);
    expect_clean();
  }

  void expect_clean() {
    for (const auto& entry : fs::directory_iterator(out_.path())) EXPECT_EQ(entry.path().filename(), "standin.script");
  }

  // A package folder "doc.pages": "Index/Document.iwa" (two entries) and
  // `files` empty files.
  fs::path package_with(std::size_t files) {
    const fs::path package = in_ / "doc.pages";
    fs::create_directories(package / "Index");
    std::ofstream(package / "Index" / "Document.iwa");
    for (std::size_t i = 0; i < files; ++i) std::ofstream(package / ("f" + std::to_string(i)));
    return package;
  }

  qt::TempDir in_;
  qt::TempDir out_;
  qt::TempDir seen_;
  core::PlannedJob plan_;
  core::JobContext context_;
};

TEST_F(PagesInput, AFileAndAPackageAreCopiedAndSentAsPages) {
  const fs::path file = in_.write("letter.pages", "PK\x03\x04 pages bytes");
  auto read_file = read(file, "warn Pictures were not included\nwarn Comments were dropped\n");
  ASSERT_TRUE(read_file) << read_file.error().detail;
  EXPECT_EQ(read_file->markdown, "Stand-in text\n");
  EXPECT_EQ(qt::read_file(seen_ / "input"), "PK\x03\x04 pages bytes");
  const std::string request = qt::read_file(seen_ / "request.json");
  EXPECT_NE(request.find("\"input_format\":\"pages\""), std::string::npos) << request;
  EXPECT_NE(request.find("/input.pages\""), std::string::npos) << request;
  ASSERT_EQ(context_.job_notes.size(), 1u);
  EXPECT_EQ(context_.job_notes[0].message, "Comments were dropped");
  EXPECT_EQ(context_.job_notes[0].code, core::ReportNoteCode::LossyConversion);
  expect_clean();

  const fs::path package = package_with(0);
  fs::create_directories(package / "Data" / "deep");
  put(package / "Index.zip", "index");
  put(package / "Data" / "deep" / "image.png", "png");
  auto read_package = read(package);
  ASSERT_TRUE(read_package) << read_package.error().detail;
  EXPECT_EQ(qt::read_file(seen_ / "input" / "Index.zip"), "index");
  EXPECT_EQ(qt::read_file(seen_ / "input" / "Data" / "deep" / "image.png"), "png");
  expect_clean();
}

TEST_F(PagesInput, PackageBudgets) {
  {
    const fs::path package = package_with(9998);
    EXPECT_TRUE(read(package)) << "10,000 entries";
    std::ofstream(package / "one-more");
    expect_error(read(package), ErrorKind::LimitsExceeded, "Pages package entry limit exceeded");
    fs::remove_all(package);
  }
  {
    // Depth 8 below the package root passes, 9 fails.
    const fs::path package = package_with(0);
    fs::path deep = package;
    for (int level = 1; level <= 8; ++level) fs::create_directory(deep /= "d" + std::to_string(level));
    EXPECT_TRUE(read(package)) << "depth 8";
    fs::create_directory(deep / "d9");
    expect_error(read(package), ErrorKind::LimitsExceeded, "Pages package depth exceeded");
    fs::remove_all(package);
  }
  {
    // Files up to the byte budget pass; the file that crosses it fails.
    const fs::path package = package_with(0);
    put(package / "a", std::string(600, 'a'));
    put(package / "b", std::string(400, 'b'));
    EXPECT_TRUE(read(package, "", 1000)) << "exactly the budget";
    expect_error(read(package, "", 999), ErrorKind::LimitsExceeded, "document byte limit exceeded");
    fs::remove_all(package);
  }
  {
    const fs::path package = package_with(1);
    fs::create_symlink("/etc/hostname", package / "link");
    auto linked = read(package);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().operation, "Open Pages entry");
    expect_clean();
  }
}

TEST_F(PagesInput, ChangedSourcesAndBudgetsOfOneFile) {
  const fs::path file = in_.write("letter.pages", std::string(100, 'p'));
  EXPECT_TRUE(read(file, "", 100));
  expect_error(read(file, "", 99), ErrorKind::LimitsExceeded, "Pages package byte limit exceeded");
  // Changed after intake: same size, another time.
  ASSERT_TRUE(read(file));
  std::ofstream(file, std::ios::binary) << std::string(100, 'q');
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  expect_error(read_again(), ErrorKind::SourceChanged, "Pages input changed since intake");

  plan_.inputs.clear();
  auto missing = read_again();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, "Missing Pages input");
  EXPECT_EQ(missing.error().path, out_.path());
}

}  // namespace
}  // namespace quorvanta::engines::documents
