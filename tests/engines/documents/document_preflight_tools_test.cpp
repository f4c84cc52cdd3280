// The DOCX preflight on Word documents written by python-docx (Debian's,
// under /usr/bin/python3): a document with an external hyperlink comes out as
// a private package that unzip tests clean and python-docx opens without
// that relationship; a field and a GIF picture are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engines/documents/docx_preflight.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::shell;

// Writes `name` with python-docx: a paragraph, the script's `extra` lines
// (with `d` the document) and a picture.
void write_docx(const testing::TempDir& dir, const std::string& name, const std::string& extra,
                const std::string& picture) {
  // The script takes the output name as argv[1] and the picture as argv[2]. The `extra` lines go
  // in after the paragraph and before the picture, so they may use d, p and RT. Each must end with
  // its own line feed, or the d.add_picture call would run onto the last of them and the script
  // would not parse.
  const std::string script = "import docx, sys\n"
                             "from docx.opc.constants import RELATIONSHIP_TYPE as RT\n"
                             "d = docx.Document()\n"
                             "p = d.add_paragraph('Visit the page')\n" +
                             extra + "d.add_picture(sys.argv[2])\nd.save(sys.argv[1])\n";
  dir.write("make.py", script);
  // The command runs inside the folder, so both names are relative to it. They go to the shell
  // unquoted and must be plain words. ASSERT_TRUE requires this function to return void.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && /usr/bin/python3 make.py " + name + " " + picture).has_value())
      << name;
}

// Each call gives a fresh start time and its own cancel flag, so no preflight call shares state
// with another.
core::JobContext job() {
  core::JobContext context;
  context.started = std::chrono::steady_clock::now();
  context.cancel = core::new_cancel_flag();
  return context;
}

TEST(DocxPreflightTools, PrivateCopyOfARealDocument) {
  const testing::TempDir dir;
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && convert -size 64x64 gradient: pic.png && "
                                                 "convert -size 32x32 gradient: pic.gif")
                  .has_value());
  write_docx(dir, "link.docx",
             "d.part.relate_to('https://example.org/page?x=1#y', RT.HYPERLINK, is_external=True)\n", "pic.png");
  const fs::path source = dir / "link.docx";
  const std::string bytes = testing::read_file(source);
  const auto source_rels = shell("unzip -p " + quoted(source) + " word/_rels/document.xml.rels");
  ASSERT_TRUE(source_rels.has_value());
  // The link has to be in the source first. Otherwise its absence from the copy would prove
  // nothing about the preflight.
  ASSERT_NE(source_rels->find("https://example.org/page"), std::string::npos);

  const auto cleaned = preflight_docx(bytes, 64 << 20, source, job());
  ASSERT_TRUE(cleaned.has_value()) << cleaned.error().detail;
  EXPECT_TRUE(cleaned->removed);
  const fs::path copy = dir.write("private.docx", cleaned->bytes);
  EXPECT_TRUE(shell("unzip -tq " + quoted(copy)).has_value());
  const auto rels = shell("unzip -p " + quoted(copy) + " word/_rels/document.xml.rels");
  ASSERT_TRUE(rels.has_value());
  EXPECT_EQ(rels->find("example.org"), std::string::npos);
  // Only the external relationship may go. The picture's relationship, in the same part, has to
  // survive.
  EXPECT_NE(rels->find("media/image1.png"), std::string::npos);
  const auto opened = shell("/usr/bin/python3 -c 'import docx, sys; d = docx.Document(sys.argv[1]); "
                            "print(d.paragraphs[0].text, len(d.inline_shapes))' " +
                            quoted(copy));
  ASSERT_TRUE(opened.has_value());
  // print joins its arguments with a space and ends with a line feed, so the paragraph's text and
  // one inline picture read "Visit the page 1\n".
  EXPECT_EQ(*opened, "Visit the page 1\n");

  write_docx(dir, "field.docx",
             "from docx.oxml import parse_xml\n"
             "p._p.append(parse_xml('<w:fldSimple xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
             "2006/main\" w:instr=\"PAGE\"/>'))\n",
             "pic.png");
  // The bytes are those of field.docx while the path still names link.docx. The checks here and
  // for the GIF read only the error's detail.
  const auto field = preflight_docx(testing::read_file(dir / "field.docx"), 64 << 20, source, job());
  ASSERT_FALSE(field.has_value());
  EXPECT_EQ(field.error().detail,
            "invalid DOCX: embedded HTML, active fields or legacy drawing resources are unsupported");

  // With no extra lines, the document differs from an ordinary one only by its GIF, so the refusal
  // can be put down to the picture's format.
  write_docx(dir, "gif.docx", "", "pic.gif");
  const auto gif = preflight_docx(testing::read_file(dir / "gif.docx"), 64 << 20, source, job());
  ASSERT_FALSE(gif.has_value());
  EXPECT_EQ(gif.error().detail, "invalid DOCX: embedded images must be PNG or JPEG");
}

}  // namespace
}  // namespace quorvanta::engines::documents
