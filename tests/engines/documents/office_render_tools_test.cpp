// Office rendering through the built quorvanta, checked with qpdf and
// poppler's pdftotext: the stand-in's PDF as published, and documents made
// by LibreOffice rendered by the real quorvanta-doc-helper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/detect/zip_writer.h"
#include "quorvanta_test_paths.h"
#include "tests/engines/documents/documents_cli_support.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run_cli;
using testing::shell;


// One slide with a title, written by hand; LibreOffice saves it again.
[[maybe_unused]] std::string one_slide_pptx() {
  const std::string types =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
      R"(<Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/></Types>)";
  const auto rels = [](const std::string& type, const std::string& target) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" +
           type + R"(" Target=")" + target + R"("/></Relationships>)";
  };
  const std::string presentation =
      R"(<?xml version="1.0" encoding="UTF-8"?><p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>)"
      R"(<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)";
  const std::string slide =
      R"(<?xml version="1.0" encoding="UTF-8"?><p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
      R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>)"
      R"(<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Text"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>)"
      R"(<p:spPr><a:xfrm><a:off x="457200" y="457200"/><a:ext cx="8000000" cy="4000000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)"
      R"(<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US" sz="2400"/><a:t>Harvest review</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>)";
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "slides.pptx", "write test presentation");
  EXPECT_TRUE(writer.add_stored("[Content_Types].xml", types).has_value());
  EXPECT_TRUE(writer.add_stored("_rels/.rels", rels("officeDocument", "ppt/presentation.xml")).has_value());
  EXPECT_TRUE(writer.add_stored("ppt/presentation.xml", presentation).has_value());
  EXPECT_TRUE(writer.add_stored("ppt/_rels/presentation.xml.rels", rels("slide", "slides/slide1.xml")).has_value());
  EXPECT_TRUE(writer.add_stored("ppt/slides/slide1.xml", slide).has_value());
  EXPECT_TRUE(writer.finish().has_value());
  return sink.take();
}

TEST(OfficeRenderTools, PublishedPdfPassesQpdf) {
  const testing::TempDir dir;
  dir.write("report.docx", testing::small_office_package("word/document.xml"));
  const auto run = run_cli({"convert", "report.docx", "--to", "pdf"}, dir.path(),
                           {std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_STANDIN});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const auto checked = shell("qpdf --check " + quoted(dir / "report.pdf") + " >/dev/null 2>&1 && echo ok");
  EXPECT_EQ(checked.value_or(""), "ok\n");
  EXPECT_NE(shell("pdftotext " + quoted(dir / "report.pdf") + " -").value_or("").find("Stand-in page"),
            std::string::npos);
}

TEST(OfficeRenderTools, RealHelperRendersLibreOfficeDocuments) {
  const testing::TempDir dir;
  const testing::TempDir profile;
  dir.write("words.txt", "Quarterly harvest ledger\n\nOrchard apricots ripened early.\n");
  dir.write("sheet.csv", "Orchard,Apricots\nNorth,42\n");
  const testing::TempDir hand;
  hand.write("slides.pptx", one_slide_pptx());
  const auto convert = [&](const char* format, const fs::path& file) {
    return "soffice -env:UserInstallation=file://" + profile.path().string() + " --headless --convert-to " + format +
           " --outdir " + quoted(dir.path()) + " " + quoted(file) + " >/dev/null 2>&1; ";
  };
  ASSERT_TRUE(shell(convert("docx", dir / "words.txt") + convert("xlsx", dir / "sheet.csv") +
                    convert("pptx", hand / "slides.pptx") + "true"));
  struct Case {
    const char* file;
    const char* word;
  };
  for (const Case& c : {Case{"words.docx", "apricots"}, Case{"sheet.xlsx", "Apricots"}, Case{"slides.pptx", "Harvest"}}) {
    SCOPED_TRACE(c.file);
    if (!fs::exists(dir / c.file)) {
      ADD_FAILURE() << "LibreOffice did not write " << c.file;
      continue;
    }
    const auto run = run_cli({"convert", c.file, "--to", "pdf"}, dir.path(),
                             {std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_BINARY});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const fs::path pdf = dir / (fs::path(c.file).stem().string() + ".pdf");
    EXPECT_NE(shell("pdftotext " + quoted(pdf) + " -").value_or("").find(c.word), std::string::npos);
    EXPECT_EQ(shell("qpdf --check " + quoted(pdf) + " >/dev/null 2>&1 && echo ok").value_or(""), "ok\n");
  }
  // A damaged document: the helper's error, nothing written, the source kept.
  const testing::TempDir bad;
  const std::string damaged = testing::small_office_package("word/document.xml").replace(
      testing::small_office_package("word/document.xml").find("<document/>"), 11, "<document>!");
  bad.write("broken.docx", damaged);
  const auto refused = run_cli({"convert", "broken.docx", "--to", "pdf"}, bad.path(),
                               {std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_BINARY});
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE((refused.out + refused.err).find("broken.docx"), std::string::npos);
  EXPECT_EQ(testing::folder_names(bad.path()), std::vector<std::string>{"broken.docx"});
  EXPECT_EQ(testing::read_file(bad / "broken.docx"), damaged);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quorvanta-")) << entry.path();
}

// LibreOffice reads a Word document's keywords as words; the PDF keeps them
// as the document lists them.
TEST(OfficeRenderTools, KeywordsWithBlanksStayWholeInThePdf) {
  const testing::TempDir dir;
  dir.write("report.md", "---\ntitle: Harbour\nkeywords: [keyword 1, keyword 2, keyword 3]\n---\n\nHello pier.\n");
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && pandoc report.md -o report.docx"));
  const auto run = run_cli({"convert", "report.docx", "--to", "pdf"}, dir.path(),
                           {std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_BINARY});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const fs::path pdf = dir / "report.pdf";
  const auto info = shell("pdfinfo " + quoted(pdf));
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("Keywords:        keyword 1, keyword 2, keyword 3\n"), std::string::npos) << *info;
  EXPECT_NE(info->find("Title:           Harbour\n"), std::string::npos) << *info;
  EXPECT_EQ(shell("exiftool -s3 -PDF:Keywords " + quoted(pdf)).value_or(""), "keyword 1, keyword 2, keyword 3\n");
  EXPECT_NE(shell("pdftotext " + quoted(pdf) + " -").value_or("").find("Hello pier."), std::string::npos);
  EXPECT_EQ(shell("qpdf --check " + quoted(pdf) + " >/dev/null 2>&1 && echo ok").value_or(""), "ok\n");
  EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"report.docx", "report.md", "report.pdf"}));
}

TEST(OfficeRenderTools, OldPresentationsAndSheetsRenderThroughLibreOffice) {
  const testing::TempDir dir;
  const testing::TempDir profile;
  const testing::TempDir hand;
  hand.write("slides.pptx", one_slide_pptx());
  dir.write("sheet.csv", "Orchard,Apricots\nNorth,42\n\"South, far\",caf\xC3\xA9\n");
  dir.write("sheet.tsv", "Orchard\tApricots\nNorth\t42\n");
  const auto convert = [&](const char* format, const fs::path& file) {
    return "soffice -env:UserInstallation=file://" + profile.path().string() + " --headless --convert-to " + format +
           " --outdir " + quoted(hand.path()) + " " + quoted(file) + " >/dev/null 2>&1; ";
  };
  ASSERT_TRUE(shell(convert("ppt", hand / "slides.pptx") + convert("xls", dir / "sheet.tsv") +
                    convert("ods", dir / "sheet.tsv") + "true"));
  for (const char* made : {"slides.ppt", "sheet.xls", "sheet.ods"}) {
    ASSERT_TRUE(fs::exists(hand / made)) << "LibreOffice did not write " << made;
    fs::copy_file(hand / made, dir / made);
  }
  const auto operations = run_cli({"operations", "--available"}, dir.path(),
                                  {std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_BINARY});
  for (const char* id : {"convert.ppt.pdf", "convert.ppt.png", "convert.ppt.jpg", "convert.csv.pdf",
                         "convert.tsv.pdf", "convert.xls.pdf", "convert.ods.pdf"}) {
    EXPECT_NE(operations.out.find(std::string(id) + "\tconvert\tavailable"), std::string::npos) << id;
  }
  struct Case {
    const char* file;
    const char* target;
    std::vector<const char*> words;
  };
  const Case cases[] = {
      {"slides.ppt", "pdf", {"Harvest"}},
      {"sheet.csv", "pdf", {"Apricots", "42", "South, far", "caf\xC3\xA9"}},
      {"sheet.tsv", "pdf", {"Apricots", "42"}},
      {"sheet.xls", "pdf", {"Apricots", "42"}},
      {"sheet.ods", "pdf", {"Apricots", "42"}},
  };
  const std::string helper = std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_BINARY;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The sheets share a stem: each gets a folder of its own.
    const std::string out = "out-" + fs::path(c.file).extension().string().substr(1);
    fs::create_directory(dir / out);
    const auto run = run_cli({"convert", c.file, "--to", c.target, "--out-dir", out}, dir.path(), {helper});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const fs::path pdf = dir / out / (fs::path(c.file).stem().string() + ".pdf");
    const std::string text = shell("pdftotext " + quoted(pdf) + " -").value_or("");
    for (const char* word : c.words) EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    EXPECT_EQ(shell("qpdf --check " + quoted(pdf) + " >/dev/null 2>&1 && echo ok").value_or(""), "ok\n");
  }
  // One page per slide.
  EXPECT_NE(shell("pdfinfo " + quoted(dir / "out-ppt" / "slides.pdf")).value_or("").find("Pages:           1\n"),
            std::string::npos);

  // Bad input: a clear sentence, nothing written, the source as it was.
  const testing::TempDir bad;
  const std::string ppt = testing::read_file(hand / "slides.ppt");
  std::string rows;
  while (rows.size() < (1 << 20)) rows += "North,42\n";
  const struct {
    const char* file;
    std::string bytes;
    const char* said;
  } refused[] = {
      {"cut.ppt", ppt.substr(0, ppt.size() / 3), "cut.ppt"},
      {"latin1.csv", "Orchard,Apricots\nCaf\xE9,42\n", "latin1.csv is not UTF-8"},
      // Past what detection looks at, the conversion's own check.
      {"late.csv", "Orchard,Apricots\n" + rows + "Caf\xE9,42\n", "CSV requires UTF-8"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.file);
    bad.write(r.file, r.bytes);
    const auto run = run_cli({"convert", r.file, "--to", "pdf"}, bad.path(), {helper});
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(r.said), std::string::npos) << run.out << run.err;
    EXPECT_EQ(testing::read_file(bad / r.file), r.bytes);
    fs::remove(bad / r.file);
    EXPECT_TRUE(testing::folder_names(bad.path()).empty());
  }
}

TEST(OfficeRenderTools, RtfdPackagesAndClippingsTakeTheRtfAndTextRoads) {
  const testing::TempDir dir;
  const std::string helper = std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_BINARY;
  fs::create_directory(dir / "trip.rtfd");
  const std::string rtf = "{\\rtf1\\ansi\\uc1 Notes on the caf\\u233? trip.\\par Apricots ripened early.\\par}";
  dir.write("trip.rtfd/TXT.rtf", rtf);
  dir.write("trip.rtfd/first.png", "picture one");
  dir.write("trip.rtfd/second.png", "picture two");
  fs::copy_file(fs::path(QV_SOURCE_DIR) / "tests/fixtures/text_clipping/plain.textClipping", dir / "note.textClipping");
  const auto operations = run_cli({"operations", "--available"}, dir.path(), {helper});
  for (const char* id : {"convert.rtfd.md", "convert.rtfd.txt", "convert.rtfd.html", "convert.rtfd.docx",
                         "convert.rtfd.epub", "convert.rtfd.pdf", "convert.rtfd.png", "convert.rtfd.jpg",
                         "convert.text_clipping.pdf", "convert.text_clipping.png", "convert.text_clipping.jpg"}) {
    EXPECT_NE(operations.out.find(std::string(id) + "\tconvert\tavailable"), std::string::npos) << id;
  }

  const auto md = run_cli({"convert", "trip.rtfd", "--to", "md"}, dir.path(), {helper});
  ASSERT_EQ(md.exit_code, 0) << md.out << md.err;
  EXPECT_NE(md.out.find("note: 2 pictures were not included"), std::string::npos) << md.out;
  EXPECT_EQ(testing::read_file(dir / "trip.md"), "Notes on the caf\xC3\xA9 trip.\n\nApricots ripened early.\n");
  for (const auto& [source, words] : {std::pair{"trip.rtfd", "Apricots ripened early."},
                                      std::pair{"note.textClipping", "Hello clipping"}}) {
    SCOPED_TRACE(source);
    const auto pdf = run_cli({"convert", source, "--to", "pdf"}, dir.path(), {helper});
    ASSERT_EQ(pdf.exit_code, 0) << pdf.out << pdf.err;
    const fs::path out = dir / (fs::path(source).stem().string() + ".pdf");
    EXPECT_NE(shell("pdftotext " + quoted(out) + " -").value_or("").find(words), std::string::npos);
    EXPECT_EQ(shell("qpdf --check " + quoted(out) + " >/dev/null 2>&1 && echo ok").value_or(""), "ok\n");
  }
  EXPECT_EQ(testing::read_file(dir / "trip.rtfd/TXT.rtf"), rtf);

  // A package without its main part: refused, nothing written.
  const testing::TempDir bad;
  fs::create_directory(bad / "empty.rtfd");
  bad.write("empty.rtfd/first.png", "picture");
  const auto refused = run_cli({"convert", "empty.rtfd", "--to", "md"}, bad.path(), {helper});
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE((refused.out + refused.err).find("TXT.rtf"), std::string::npos) << refused.out << refused.err;
  EXPECT_EQ(testing::folder_names(bad.path()), std::vector<std::string>{"empty.rtfd"});
}

}  // namespace
}  // namespace quorvanta
