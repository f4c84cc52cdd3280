// The built quorvanta-doc-helper reading Pages documents: the whole response
// and the Markdown byte for byte, from a ZIP file and from a package folder,
// and a password-protected package refused without a trace.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engines/documents/pages/reader/pages_document_builder.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

using engines::documents::pages_test::PagesDocumentBuilder;
using engines::documents::pages_test::private_copies;
using engines::documents::pages_test::utf16_at;

std::string request_json(const std::filesystem::path& input, const std::filesystem::path& output) {
  return R"({"version":3,"kind":"to_markdown","input_path":")" + input.string() +
         R"(","input_format":"pages","output_path":")" + output.string() +
         R"(","input_bytes":16777216,"output_bytes":1048576})";
}

ProgramRun run_helper(const TempDir& dir, const std::filesystem::path& input, const std::filesystem::path& output) {
  ProgramLaunch launch;
  launch.argv = {QV_DOC_HELPER_BINARY};
  launch.input = dir.write("request.json", request_json(input, output));
  return run_program(launch);
}

// A report with a title, headings, styled runs, Markdown punctuation, lists,
// a link, a table and a picture.
PagesDocumentBuilder report() {
  PagesDocumentBuilder builder;
  const std::string text =
      "Quarterly report\n"
      "Summary\n"
      "Plain heading 7\n"
      "Sales grew *fast* by 1. margin [see](x) and `code` with a bold word.\n"
      "First point\n"
      "Second point\n"
      "\xE2\x80\xA2 Literal bullet\n"
      "Details on the site\n";
  builder.set_text(text);
  builder.apply(0, utf16_at(text, "\nSummary"), builder.paragraph_style("Title"));
  builder.apply(utf16_at(text, "Summary"), utf16_at(text, "\nPlain"), builder.paragraph_style("Heading 2"));
  builder.apply(utf16_at(text, "Plain"), utf16_at(text, "\nSales"), builder.paragraph_style("heading 7"));
  builder.character(utf16_at(text, "bold word"), utf16_at(text, "bold word") + 4, engines::documents::pages_test::text_look(std::nullopt, 1));
  builder.character(utf16_at(text, "`code`"), utf16_at(text, "`code`") + 6, engines::documents::pages_test::text_look("Courier New"));
  builder.character(utf16_at(text, "grew"), utf16_at(text, "grew") + 4, engines::documents::pages_test::text_look(std::nullopt, 2, 1));
  const std::uint64_t bullets = builder.list_style("Bullets", {2, 2});
  builder.apply(utf16_at(text, "First"), utf16_at(text, "\nSecond"), bullets);
  builder.apply(utf16_at(text, "Second"), utf16_at(text, "\n\xE2\x80\xA2"), bullets);
  builder.levels({{0, 0}, {utf16_at(text, "Second"), 1}, {utf16_at(text, "\xE2\x80\xA2"), 0}});
  builder.apply(utf16_at(text, "\xE2\x80\xA2"), utf16_at(text, "\nDetails"), builder.paragraph_style("Bulleted list 1"));
  builder.fields({{utf16_at(text, "site"), utf16_at(text, "site") + 4, 2032, "https://example.com/q 3"}});
  builder.page_table(1, {{"Region", "Sales"}, {"North", "1|2"}});
  builder.drawable(3005);
  return builder;
}

constexpr std::string_view kReportMarkdown =
    "# Quarterly report\n\n"
    "## Summary\n\n"
    "Plain heading 7\n\n"
    "Sales *grew* \\*fast\\* by 1\\. margin \\[see\\](x) and `` `code` `` with a **bold** word\\.\n\n"
    "- First point\n"
    "    - Second point\n"
    "- Literal bullet\n"
    "Details on the [site](<https://example.com/q%203>)\n\n"
    "\n| Region | Sales |\n| --- | --- |\n| North | 1\\|2 |\n\n";

constexpr std::string_view kReportResponse =
    R"({"version":3,"status":"ok","warnings":["Pictures were not included"],"omissions":{"images":1,"links":0},)"
    R"("needs_ocr":false,"error":null})";

TEST(DocHelperPages, ReadsAPagesFileAndAPackageFolderIntoTheSameMarkdown) {
  TempDir dir;
  PagesDocumentBuilder builder = report();
  const auto entries = builder.entries();
  const auto zip = builder.write_zip(dir / "report.pages");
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
  entries.push_back({".iwpv2", std::string(16, '\x01')});
  const auto bytes = pages_codec::iwork_package_zip_bytes(entries);
  ASSERT_TRUE(bytes.has_value());
  const auto input = dir.write("secret.pages", *bytes);
  const auto run = run_helper(dir, input, dir / "secret.md");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, R"({"version":3,"status":"error","warnings":[],"omissions":{"images":0,"links":0},)"
                     R"("needs_ocr":false,"error":{"code":"decode","message":"Convert document ')" +
                         input.string() + R"(': This Pages document is password-protected"}})");
  EXPECT_FALSE(std::filesystem::exists(dir / "secret.md"));
  EXPECT_TRUE(private_copies(dir.path()).empty());
  EXPECT_EQ(read_file(input), *bytes);
}

}  // namespace
}  // namespace quorvanta::testing
