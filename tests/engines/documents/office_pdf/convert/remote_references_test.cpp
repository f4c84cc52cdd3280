/*
 * Checks how references to remote resources are recognised and how they are cut out of XML markup,
 * RTF and whole packages, while links meant for the reader stay. The tests go from a single value,
 * to one text with the number of references dropped, to a zip package that is rewritten and then
 * opened again. Results are compared byte for byte, so whatever is not cut has to come out exactly
 * as it went in.
 */
#include "engines/documents/office_pdf/remote_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/detect/zip_members.h"
#include "core/detect/zip_writer.h"
#include "engines/documents/office_pdf/fonts/office_font_data.h"

namespace quorvanta::documents::office_pdf {
namespace {

TEST(RemoteReferences, WhatCountsAsRemote) {
  struct Case {
    const char* value;
    bool remote;
  };
  // A scheme counts in either letter case, after leading spaces, with a tab inside it, or written
  // with character references: &#104; is "h" and &#x74; is "t", so both spell http. Drive letters
  // and paths starting with two slashes or backslashes count as well. A data: URI carries its own
  // content and does not, and in "a/b:c" the colon comes after a slash, so there is no scheme.
  for (const Case& c : {Case{"http://example.invalid/a.png", true}, Case{"HTTPS://x/y", true},
                        Case{"  ftp://x/y", true}, Case{"file:///etc/passwd", true}, Case{"smb://host/share", true},
                        Case{"C:\\pictures\\a.png", true}, Case{"//host/a.png", true}, Case{"\\\\host\\a.png", true},
                        Case{"&#104;ttp://x/y", true}, Case{"ht&#x74;p://x", true}, Case{"h\ttp://x", true},
                        Case{"data:image/png;base64,AAAA", false}, Case{"media/image1.png", false},
                        Case{"../media/a.png", false}, Case{"#frag", false}, Case{"Pictures/100.png", false},
                        Case{"./Object 1", false}, Case{"", false}, Case{"a/b:c", false}}) {
    EXPECT_EQ(is_remote_reference(c.value), c.remote) << c.value;
  }
}

TEST(RemoteReferences, MarkupLosesWhatWouldBeFetched) {
  struct Case {
    const char* name;
    MarkupKind kind;
    std::string in;
    std::string out;
    std::uint64_t dropped;
  };
  // This opens the root element only; each relationship case closes it itself. The x delimiter on
  // the raw strings is needed because a style attribute below contains )" and would end a plain
  // raw string early.
  const std::string rels_head =
      R"x(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)x";
  const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // What is removed depends on the element. A remote relationship or manifest item goes as a
  // whole, a picture or style sheet link loses just the attribute, a CSS url() becomes none, and a
  // Word field keeps its element with an empty instruction. `dropped` counts references: the XHTML
  // case has the link, the style element, the img and the style attribute, which makes 4. Text
  // that does not parse comes back unchanged with a count of 0.
  const std::vector<Case> cases = {
      {"external picture relationship", MarkupKind::Relationships,
       rels_head + R"x(<Relationship Id="a" Type=")x" + type + R"x(image" Target="http://x/p.png" TargetMode="External"/>)x" +
           R"x(<Relationship Id="b" Type=")x" + type + R"x(image" Target="media/p.png"/></Relationships>)x",
       rels_head + R"x(<Relationship Id="b" Type=")x" + type + R"x(image" Target="media/p.png"/></Relationships>)x", 1},
      {"hyperlinks stay", MarkupKind::Relationships,
       rels_head + R"x(<Relationship Id="a" Type=")x" + type + R"x(hyperlink" Target="http://x/" TargetMode="External"/></Relationships>)x",
       rels_head + R"x(<Relationship Id="a" Type=")x" + type + R"x(hyperlink" Target="http://x/" TargetMode="External"/></Relationships>)x", 0},
      {"an external relationship written with an end tag", MarkupKind::Relationships,
       rels_head + R"x(<Relationship Id="a" Type=")x" + type + R"x(oleObject" Target="http://x/o" TargetMode="External"></Relationship></Relationships>)x",
       rels_head + "</Relationships>", 1},
      {"ODF picture and section source", MarkupKind::Markup,
       R"x(<r xmlns:xlink="http://www.w3.org/1999/xlink"><image xlink:href="http://x/p.png" xlink:type="simple"/>)x"
       R"x(<section-source xlink:href='file:///etc/hosts'/><image xlink:href="Pictures/1.png"/></r>)x",
       R"x(<r xmlns:xlink="http://www.w3.org/1999/xlink"><image xlink:type="simple"/>)x"
       R"x(<section-source/><image xlink:href="Pictures/1.png"/></r>)x", 2},
      {"links are kept", MarkupKind::Markup, R"x(<p><a href="http://x/">site</a><text:a xlink:href="http://y/"/></p>)x",
       R"x(<p><a href="http://x/">site</a><text:a xlink:href="http://y/"/></p>)x", 0},
      {"XHTML picture, style sheet and styles", MarkupKind::Markup,
       R"x(<html><head><link rel="stylesheet" href="http://x/s.css"/><style>body{background:url('http://x/b.png')}</style></head>)x"
       R"x(<body><img src="http://x/p.png" alt="p"/><p style="background: url(http://x/c.png)">t</p></body></html>)x",
       R"x(<html><head><link rel="stylesheet"/><style>body{background:none}</style></head>)x"
       R"x(<body><img alt="p"/><p style="background: none">t</p></body></html>)x", 4},
      {"a remote manifest item", MarkupKind::Markup,
       R"x(<manifest><item id="r" href="http://x/p.png" media-type="image/png"/><item id="c" href="c.xhtml"/></manifest>)x",
       R"x(<manifest><item id="c" href="c.xhtml"/></manifest>)x", 1},
      {"Word fields that include", MarkupKind::Markup,
       R"x(<w:p><w:fldSimple w:instr=" INCLUDEPICTURE &quot;http://x/p.png&quot;"/><w:fldSimple w:instr="PAGE"/>)x"
       R"x(<w:r><w:instrText xml:space="preserve"> INCLUDETEXT "http://x/t" </w:instrText></w:r></w:p>)x",
       R"x(<w:p><w:fldSimple w:instr=""/><w:fldSimple w:instr="PAGE"/>)x"
       R"x(<w:r><w:instrText xml:space="preserve"></w:instrText></w:r></w:p>)x", 2},
      {"namespace declarations stay", MarkupKind::Markup, R"x(<r xmlns:src="http://x/ns"><img src="http://x/p"/></r>)x",
       R"x(<r xmlns:src="http://x/ns"><img/></r>)x", 1},
      {"markup that does not parse is left alone", MarkupKind::Markup, R"x(<a><img src="http://x/p.png"></a>)x",
       R"x(<a><img src="http://x/p.png"></a>)x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalCopy copy = drop_remote_in_xml(c.in, c.kind);
    EXPECT_EQ(copy.bytes, c.out);
    EXPECT_EQ(copy.dropped, c.dropped);
  }
}

TEST(RemoteReferences, RtfKeepsFieldResultsAndObjectPictures) {
  // The keyword INCLUDETEXT sits in a group of its own, so it has to be found through nested
  // braces. In the object data, \} is an escaped brace and does not close the group; taking it for
  // the end would leave "00}" behind in the output.
  const std::string rtf =
      "{\\rtf1 Text\\par{\\field{\\*\\fldinst INCLUDEPICTURE \"http://x/p.png\" \\\\d}{\\fldrslt }}"
      "{\\field{\\*\\fldinst {\\b INCLUDETEXT} \"http://x/t\"}{\\fldrslt old}}"
      "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}"
      "{\\object\\objautlink{\\*\\objclass Package}{\\*\\objdata 0105\\}00}{\\result picture}}}";
  const LocalCopy copy = drop_remote_in_rtf(rtf);
  // The emptied groups keep their control words and braces, so the nesting stays balanced. The
  // field results and the object's result picture remain as what can still be shown.
  EXPECT_EQ(copy.bytes,
            "{\\rtf1 Text\\par{\\field{\\*\\fldinst}{\\fldrslt }}"
            "{\\field{\\*\\fldinst}{\\fldrslt old}}"
            "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}"
            "{\\object\\objautlink{\\*\\objclass Package}{\\*\\objdata}{\\result picture}}}");
  // Two including fields and one object data group make 3; the PAGE field fetches nothing and is
  // not counted.
  EXPECT_EQ(copy.dropped, 3U);
}

TEST(RemoteReferences, PackagesAreRewrittenOnlyWhereSomethingWasDropped) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "in.epub", "write test book");
  // EPUB wants the mimetype entry first in the archive and uncompressed, so it is added before the
  // others and stored.
  ASSERT_TRUE(writer.add_stored("mimetype", "application/epub+zip").has_value());
  ASSERT_TRUE(writer.add_deflated("OEBPS/c.xhtml", R"x(<html><body><img src="http://x/p.png"/>Harvest</body></html>)x").has_value());
  ASSERT_TRUE(writer.add_deflated("OEBPS/s.css", "@import \"https://x/s.css\"; p { color: red }").has_value());
  ASSERT_TRUE(writer.finish().has_value());
  const std::string book = sink.take();
  DocHelperRequest request;
  request.input_path = "/tmp/in.epub";
  std::string copy = book;
  // The package is rewritten in place in `copy`, and the return value is the number of references
  // dropped: the img source and the CSS @import make 2.
  auto dropped = drop_remote_references(copy, "epub", request);
  ASSERT_TRUE(dropped.has_value()) << dropped.error().message;
  EXPECT_EQ(*dropped, 2U);
  auto package = office_fonts::OfficePackage::open(copy, request);
  ASSERT_TRUE(package.has_value());
  // The entries are read by position below, so a wrong count has to stop the test here.
  ASSERT_EQ(package->entry_count(), 3U);
  // The rewrite must keep the order of entries and the stored method, or the result would no
  // longer be a proper EPUB.
  EXPECT_EQ(package->entry(0).raw_name, "mimetype");
  EXPECT_EQ(package->entry(0).method, core::kZipStored);
  std::uint64_t budget = 1 << 20;
  EXPECT_EQ(office_fonts::read_office_font_part(*package, 1, budget, request).value_or(""),
            "<html><body><img/>Harvest</body></html>");
  // The @import statement keeps its place with an empty address, so the rule after it is left as
  // it was.
  EXPECT_EQ(office_fonts::read_office_font_part(*package, 2, budget, request).value_or(""),
            "@import \"\"; p { color: red }");
  // Nothing remote: the same bytes.
  std::string plain = "{\\rtf1 plain}";
  auto none = drop_remote_references(plain, "rtf", request);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, 0U);
  EXPECT_EQ(plain, "{\\rtf1 plain}");
  // The singular and plural notes differ in three places: the noun, the verb and the pronoun.
  EXPECT_EQ(remote_references_note(1), "1 remote reference was dropped; what it linked to is not in the result.");
  EXPECT_EQ(remote_references_note(3), "3 remote references were dropped; what they linked to is not in the result.");
}

}  // namespace
}  // namespace quorvanta::documents::office_pdf
