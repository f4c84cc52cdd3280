// PDF metadata editing through the built quorvanta, with qpdf, pdfinfo and
// exiftool reading the results: the rewritten trailer, the fields, removal of
// everything but attachments, and failures that leave nothing behind.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/pdf/pdf_metadata_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using testing::run_cli;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos ? "" : "missing \"" + needle + "\" in:\n" + haystack;
}

// A one-page PDF whose Info was replaced by an incremental update.
std::string updated_pdf() {
  auto objects = qt::page_objects(1);
  objects.push_back("<< /Title (First) /Producer (Hand) >>");  // 6
  const std::string base = qt::pdf_from_objects(objects, "/Info 6 0 R");
  return qt::append_update(base, 6, {"<< /Title (Second) /Author (Ann) >>"}, "/Info 7 0 R");
}

TEST(PdfMetadataCli, EditedCopyIsAFullRewriteWithTheNewFields) {
  const qt::TempDir dir;
  dir.write("report.pdf", updated_pdf());
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && qpdf --object-streams=generate report.pdf packed.pdf"));
  for (const std::string stem : {"report", "packed"}) {
    const fs::path source = dir.path() / (stem + ".pdf");
    const std::string before = read_all(source);
    const auto run = run_cli({"run", "tool.pdf.edit_metadata", source.filename().string(), "--param",
                              R"(set={"title":"Q3 report","creation_date":"2024-05-01"})"},
                             dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path edited = dir.path() / (stem + " edited.pdf");
    ASSERT_TRUE(fs::exists(edited)) << run.out;
    struct stat status {};
    ASSERT_EQ(::stat(edited.c_str(), &status), 0);
    // The copy takes its source's mode as a new file would under the umask.
    struct stat source_status {};
    ASSERT_EQ(::stat(source.c_str(), &source_status), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(status.st_mode & 0777, source_status.st_mode & 0777 & ~mask);
    EXPECT_EQ(read_all(source), before);

    const auto info = shell("pdfinfo -isodates " + quoted(edited));
    ASSERT_TRUE(info);
    EXPECT_EQ(contains(*info, "Title:           Q3 report\n"), "");
    EXPECT_EQ(contains(*info, "Author:          Ann\n"), "");
    EXPECT_EQ(contains(*info, "CreationDate:    2024-05-01T00:00:00"), "");
    EXPECT_EQ(shell("exiftool -s3 -PDF:Title " + quoted(edited)).value_or("?"), "Q3 report\n");
    EXPECT_TRUE(shell("qpdf --check " + quoted(edited) + " >/dev/null"));
    const auto trailer = shell("qpdf --show-object=trailer " + quoted(edited));
    ASSERT_TRUE(trailer);
    EXPECT_EQ(contains(*trailer, "/Info "), "");
    EXPECT_EQ(trailer->find("/Prev"), std::string::npos) << *trailer;
    EXPECT_EQ(trailer->find("/XRefStm"), std::string::npos) << *trailer;
  }
}

TEST(PdfMetadataCli, RemoveAllLeavesAttachmentsAsTheyWere) {
  const qt::TempDir dir;
  auto objects = qt::page_objects(1, "/Metadata 6 0 R", {"/Metadata 7 0 R /PieceInfo << /A << /Private (p) >> >>"});
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>"));  // 6
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<page/>"));       // 7
  objects.push_back("<< /Title (Old) /Custom (c) >>");                                    // 8
  dir.write("plain.pdf", qt::pdf_from_objects(objects, "/Info 8 0 R /ID [<0102> <0304>]"));
  const std::string attached = "attached\nbytes \x01\x02\x03 end";
  dir.write("notes.txt", attached);
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && qpdf plain.pdf --add-attachment notes.txt -- a.pdf"));
  fs::remove(dir.path() / "plain.pdf");
  fs::remove(dir.path() / "notes.txt");

  const auto run = run_cli({"run", "tool.pdf.edit_metadata", "a.pdf", "--param", "remove_all=true"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(contains(run.out, "XMP metadata was removed so it matches the new fields; PDF/A conformance may no "
                              "longer hold."),
            "");
  EXPECT_EQ(contains(run.out, "Files attached inside the PDF are kept as they are."), "");
  const fs::path edited = dir.path() / "a edited.pdf";
  const auto trailer = shell("qpdf --show-object=trailer " + quoted(edited));
  ASSERT_TRUE(trailer);
  EXPECT_EQ(trailer->find("/Info"), std::string::npos) << *trailer;
  EXPECT_EQ(trailer->find("/ID"), std::string::npos) << *trailer;
  const auto dump = shell("qpdf --qdf --object-streams=disable " + quoted(edited) + " - | strings");
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->find("/Metadata"), std::string::npos);
  EXPECT_EQ(dump->find("/PieceInfo"), std::string::npos);
  EXPECT_EQ(shell("qpdf --show-attachment=notes.txt " + quoted(edited)).value_or("?"), attached);
  EXPECT_TRUE(shell("qpdf --check " + quoted(edited) + " >/dev/null"));

  // Without remove_all the page's own metadata stays and a file without
  // catalog XMP gets no XMP note.
  const auto title = run_cli({"run", "tool.pdf.edit_metadata", "a edited.pdf", "--param", R"(set={"title":"T"})"},
                             dir.path());
  ASSERT_EQ(title.exit_code, 0) << title.err;
  EXPECT_EQ(title.out.find("XMP metadata was removed"), std::string::npos) << title.out;
  EXPECT_EQ(shell("exiftool -s3 -PDF:Title " + quoted(dir.path() / "a edited edited.pdf")).value_or("?"), "T\n");
}

TEST(PdfMetadataCli, RefusalsWriteNothing) {
  const qt::TempDir dir;
  dir.write("report.pdf", updated_pdf());
  dir.write("fake.pdf", "this is not a PDF at all");
  const std::string before = read_all(dir.path() / "report.pdf");
  struct Case {
    std::string file;
    std::string param;
    int exit_code;
    std::string text;
  };
  const Case cases[] = {
      {"report.pdf", R"(set={"modification_date":"2024-13-01"})", 1, "Invalid metadata date"},
      {"report.pdf", R"(set={"colour":"red"})", 2,
       "Supported names: title, author, subject, keywords, creator, producer, creation_date, modification_date"},
      {"fake.pdf", R"(set={"title":"T"})", 1, ""},
  };
  for (const Case& c : cases) {
    const auto run = run_cli({"run", "tool.pdf.edit_metadata", c.file, "--param", c.param}, dir.path());
    EXPECT_EQ(run.exit_code, c.exit_code) << c.param << "\n" << run.out << run.err;
    EXPECT_EQ(contains(run.out + run.err, c.text), "") << c.param;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"fake.pdf", "report.pdf"})) << c.param;
  }
  EXPECT_EQ(read_all(dir.path() / "report.pdf"), before);
}

TEST(PdfMetadataCli, EngineAndOperationAreListed) {
  const qt::TempDir dir;
  const auto engines = run_cli({"engines"}, dir.path());
  ASSERT_EQ(engines.exit_code, 0) << engines.err;
  EXPECT_EQ(contains(engines.out, "PDF metadata: qpdf "), "");
  const auto operations = run_cli({"operations", "--available"}, dir.path());
  ASSERT_EQ(operations.exit_code, 0) << operations.err;
  EXPECT_EQ(contains(operations.out, "tool.pdf.edit_metadata"), "");
}

}  // namespace
}  // namespace quorvanta
