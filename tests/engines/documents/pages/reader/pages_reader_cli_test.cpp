// Pages documents through the built quorvanta with the real helper beside it:
// the listed operations, Markdown byte for byte from a file and from a
// package folder, the other text targets, rendering, and a password-protected
// package refused without a trace. Cases skip what this system does not serve.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/detection_file.h"
#include "core/detect/zip_entry_reader.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/documents_cli_support.h"
#include "tests/engines/documents/pages/reader/pages_report_document.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

using engines::documents::pages_test::kReportMarkdown;
using engines::documents::pages_test::report;
using testing::read_file;
using testing::run_cli;
using testing::TempDir;

// The helper beside quorvanta, whatever the environment names.
const std::vector<std::string> kHelperBeside = {"QUORVANTA_DOC_HELPER"};

bool pages_reading_served(const std::filesystem::path& cwd) {
  const auto listed = run_cli({"operations", "--available"}, cwd, kHelperBeside);
  return listed.out.find("convert.pages.md\t") != std::string::npos;
}

// The text of one member of a ZIP file.
std::string zip_member(const std::string& zip, std::string_view name) {
  core::MemoryDetectionFile file(zip);
  auto reader = core::ZipArchiveReader::open(file, zip.size(), {},
                                             core::zip_unbounded_limits("read test package"));
  if (!reader) return {};
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    if (reader->entry(i).raw_name != name) continue;
    auto stream = reader->open_data(i);
    if (!stream) return {};
    std::string text;
    char buffer[8192];
    for (auto got = stream->read(std::span<char>(buffer)); got && *got > 0;
         got = stream->read(std::span<char>(buffer))) {
      text.append(buffer, *got);
    }
    return text;
  }
  return {};
}

TEST(PagesToMarkdown, CommandLineListsThePagesReadingIds) {
  TempDir dir;
  const auto listed = run_cli({"operations", "--available"}, dir.path(), kHelperBeside);
  if (pages_reading_served(dir.path())) {
    for (const char* id : {"convert.pages.md\t", "convert.pages.txt\t", "convert.pages.html\t",
                           "convert.pages.docx\t", "convert.pages.epub\t"}) {
      EXPECT_NE(listed.out.find(id), std::string::npos) << id;
    }
  }
  if (listed.out.find("convert.pdf.png\t") != std::string::npos) {
    for (const char* id : {"convert.pages.pdf\t", "convert.pages.png\t", "convert.pages.jpg\t"}) {
      EXPECT_NE(listed.out.find(id), std::string::npos) << id;
    }
  }
}

TEST(PagesToMarkdown, CommandLineConvertsAFileAndAPackageFolder) {
  TempDir dir;
  if (!pages_reading_served(dir.path()))
    GTEST_SKIP() << "this build serves no Pages conversions yet";
  auto builder = report();
  const auto entries = builder.entries();
  builder.write_zip(dir / "report.pages");
  const std::string source = read_file(dir / "report.pages");
  const auto md = run_cli({"run", "convert.pages.md", "report.pages"}, dir.path(), kHelperBeside);
  ASSERT_EQ(md.exit_code, 0) << md.out << md.err;
  EXPECT_EQ(read_file(dir / "report.md"), kReportMarkdown);
  EXPECT_EQ(read_file(dir / "report.pages"), source);

  TempDir folder_dir;
  engines::documents::pages_test::write_folder(entries, folder_dir / "report.pages");
  const auto from_folder =
      run_cli({"run", "convert.pages.md", "report.pages"}, folder_dir.path(), kHelperBeside);
  ASSERT_EQ(from_folder.exit_code, 0) << from_folder.out << from_folder.err;
  EXPECT_EQ(read_file(folder_dir / "report.md"), kReportMarkdown);

  for (const char* target : {"txt", "html", "docx"}) {
    SCOPED_TRACE(target);
    const auto run = run_cli({"run", std::string("convert.pages.") + target, "report.pages"},
                             dir.path(), kHelperBeside);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string text = read_file(dir / (std::string("report.") + target));
    if (std::string_view(target) == "docx") text = zip_member(text, "word/document.xml");
    for (const char* word : {"Quarterly", "Summary", "margin", "Literal", "Region", "North"}) {
      EXPECT_NE(text.find(word), std::string::npos) << word;
    }
  }
}

TEST(PagesToMarkdown, CommandLineRendersAPagesDocumentThroughItsMarkdown) {
  TempDir dir;
  const std::string listed = run_cli({"operations", "--available"}, dir.path(), kHelperBeside).out;
  if (listed.find("convert.pages.pdf\t") == std::string::npos) {
    GTEST_SKIP() << "this system has no PDF rendering";
  }
  report().write_zip(dir / "report.pages");
  const auto run = run_cli({"run", "convert.pages.pdf", "report.pages"}, dir.path(), kHelperBeside);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(read_file(dir / "report.pdf").starts_with("%PDF-"));
  EXPECT_EQ(testing::folder_names(dir.path()),
            (std::vector<std::string>{"report.pages", "report.pdf"}));
}

TEST(PagesToMarkdown, CommandLineRefusesAPasswordProtectedPackage) {
  TempDir dir;
  // Any served reading of Pages goes through the helper's intake.
  const std::string listed = run_cli({"operations", "--available"}, dir.path(), kHelperBeside).out;
  std::string id;
  for (const char* candidate : {"convert.pages.md", "convert.pages.pdf"}) {
    if (id.empty() && listed.find(std::string(candidate) + "\t") != std::string::npos)
      id = candidate;
  }
  if (id.empty()) GTEST_SKIP() << "this build serves no Pages reading";
  engines::documents::pages_test::PagesDocumentBuilder builder;
  builder.set_text("Secret\n");
  auto entries = builder.entries();
  entries.push_back({".iwpv2", std::string(16, '\x01')});
  const auto bytes = pages_codec::iwork_package_zip_bytes(entries);
  ASSERT_TRUE(bytes.has_value());
  dir.write("secret.pages", *bytes);
  const auto run = run_cli({"run", id, "secret.pages"}, dir.path(), kHelperBeside);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("This Pages document is password-protected"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"secret.pages"});
  EXPECT_EQ(read_file(dir / "secret.pages"), *bytes);
}

}  // namespace
}  // namespace quorvanta
