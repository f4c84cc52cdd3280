// The built quorvanta-doc-helper reading Pages documents: the whole response
// and the Markdown byte for byte, from a ZIP file and from a package folder,
// and a password-protected package refused without a trace.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engines/documents/pages/reader/pages_report_document.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

using engines::documents::pages_test::kReportMarkdown;
using engines::documents::pages_test::PagesDocumentBuilder;
using engines::documents::pages_test::private_copies;
using engines::documents::pages_test::report;

// Builds the request by joining text, with no JSON escaping, so neither path may hold a quote, a
// backslash or a control character. The limits are 16 MiB of input and 1 MiB of output.
std::string request_json(const std::filesystem::path& input, const std::filesystem::path& output) {
  return R"({"version":3,"kind":"to_markdown","input_path":")" + input.string() +
         R"(","input_format":"pages","output_path":")" + output.string() +
         R"(","input_bytes":16777216,"output_bytes":1048576})";
}

// Gives the helper no arguments, so the request reaches it on standard input. The request file
// sits in the same folder as the documents.
ProgramRun run_helper(const TempDir& dir, const std::filesystem::path& input,
                      const std::filesystem::path& output) {
  ProgramLaunch launch;
  launch.argv = {QV_DOC_HELPER_BINARY};
  launch.input = dir.write("request.json", request_json(input, output));
  return run_program(launch);
}

// The whole expected answer for both package forms: a picture left out is a warning and a count of
// 1, while the status stays ok and error is null.
constexpr std::string_view kReportResponse =
    R"({"version":3,"status":"ok","warnings":["Pictures were not included"],"omissions":{"images":1,"links":0},)"
    R"("needs_ocr":false,"error":null})";

TEST(DocHelperPages, ReadsAPagesFileAndAPackageFolderIntoTheSameMarkdown) {
  TempDir dir;
  PagesDocumentBuilder builder = report();
  // The entries and the ZIP come from one builder, so a difference between the two runs can only
  // come from how the helper reads the container.
  const auto entries = builder.entries();
  const auto zip = builder.write_zip(dir / "report.pages");
  // Taken before the helper runs, so that the comparison after it shows the source was not
  // changed.
  const std::string zip_bytes = read_file(zip);
  engines::documents::pages_test::write_folder(entries, dir / "folder.pages");

  const auto from_zip = run_helper(dir, zip, dir / "report.md");
  EXPECT_EQ(from_zip.exit_code, 0) << from_zip.err;
  EXPECT_EQ(from_zip.out, kReportResponse);
  EXPECT_EQ(read_file(dir / "report.md"), kReportMarkdown);
  EXPECT_EQ(read_file(zip), zip_bytes);

  const auto from_folder = run_helper(dir, dir / "folder.pages", dir / "folder.md");
  EXPECT_EQ(from_folder.exit_code, 0) << from_folder.err;
  EXPECT_EQ(from_folder.out, kReportResponse);
  EXPECT_EQ(read_file(dir / "folder.md"), kReportMarkdown);
  EXPECT_TRUE(private_copies(dir.path()).empty());
}

TEST(DocHelperPages, PasswordProtectedPackageIsRefusedWithoutATrace) {
  TempDir dir;
  PagesDocumentBuilder builder;
  builder.set_text("Secret\n");
  auto entries = builder.entries();
  // The same entries without this one would be an ordinary package; the password message below
  // depends on it.
  entries.push_back({".iwpv2", std::string(16, '\x01')});
  const auto bytes = pages_codec::iwork_package_zip_bytes(entries);
  // An assertion, since the bytes are dereferenced below.
  ASSERT_TRUE(bytes.has_value());
  const auto input = dir.write("secret.pages", *bytes);
  const auto run = run_helper(dir, input, dir / "secret.md");
  // A refused document is still a normal answer: the exit status stays 0 and the failure is told
  // in the JSON alone.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            R"({"version":3,"status":"error","warnings":[],"omissions":{"images":0,"links":0},)"
            R"("needs_ocr":false,"error":{"code":"decode","message":"Convert document ')" +
                input.string() + R"(': This Pages document is password-protected"}})");
  EXPECT_FALSE(std::filesystem::exists(dir / "secret.md"));
  EXPECT_TRUE(private_copies(dir.path()).empty());
  EXPECT_EQ(read_file(input), *bytes);
}

}  // namespace
}  // namespace quorvanta::testing
