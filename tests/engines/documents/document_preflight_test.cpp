// The input preflights of text documents: the RTF pass, the rewrite of DOCX
// relationships parts, the DOCX package walk and the dispatcher by format.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/detect/zip_writer.h"
#include "core/imaging/bounded_output.h"
#include "core/imaging/image_encoders.h"
#include "engines/documents/document_input_preflight.h"
#include "engines/documents/docx_preflight.h"
#include "engines/documents/docx_relationships.h"
#include "engines/documents/rtf_preflight.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

// The sources are passed to the preflights as bytes, and the refusals are checked to carry this
// path back. The rtfd expectation in the dispatcher tests spells the same path out inside a
// literal, so the two have to change together.
const std::filesystem::path kPath = "/docs/source";

// --- RTF --------------------------------------------------------------------

TEST(RtfPreflight, KeepsTextAndCutsDestinations) {
  struct Case {
    std::string input;
    std::string output;
    bool removed;
  };
  // The header opens one group and the 127 braces open the rest, so 128 groups are open at once
  // and 128 braces close them. That is the deepest nesting accepted; one more is refused in the
  // next test.
  const std::string deep_128 = "{\\rtf1 " + std::string(127, '{') + std::string(128, '}');
  // A picture destination takes its whole enclosing group with it, braces included, which is why
  // \pict directly in the outermost group leaves an empty result. Control words are compared whole
  // and without regard to case: \PICT is cut, while \pictwgoal20 and \binding merely begin like
  // \pict and \bin and stay. Escaped braces open no group, and text after the last group or a lone
  // backslash at the end is kept as it came.
  const std::vector<Case> cases = {
      {"{\\rtf1 Hello}", "{\\rtf1 Hello}", false},
      {"{\\rtf1 Hello}tail", "{\\rtf1 Hello}tail", false},
      {"{\\rtf1 a{\\*\\pict 89504e47}b}", "{\\rtf1 ab}", true},
      {"{\\rtf1 a{\\*\\shppict{\\pict x}}b}", "{\\rtf1 ab}", true},
      {"{\\rtf1 \\pict x}", "", true},
      {"{\\rtf1 \\{not a group\\}}", "{\\rtf1 \\{not a group\\}}", false},
      {"{\\rtf1 \\pictabcdefghijklm x}", "{\\rtf1 \\pictabcdefghijklm x}", false},
      {"{\\rtf1 \\binding \\pictwgoal20 x}", "{\\rtf1 \\binding \\pictwgoal20 x}", false},
      {"{\\rtf1 a{\\PICT b}c}", "{\\rtf1 ac}", true},
      {"{\\rtf1 x}\\", "{\\rtf1 x}\\", false},
      {"{\\rtf1 \\'e9\\\\}", "{\\rtf1 \\'e9\\\\}", false},
      {deep_128, deep_128, false},
  };
  for (const Case& c : cases) {
    // The trace is cut to 60 characters because the nesting case is 262 characters of nearly
    // nothing but braces.
    SCOPED_TRACE(c.input.substr(0, 60));
    const auto cleaned = preflight_rtf(c.input, kPath);
    // The assertion guards the dereferences below. It also ends the whole test, so the cases after
    // a failing one are not run.
    ASSERT_TRUE(cleaned.has_value()) << cleaned.error().detail;
    EXPECT_EQ(cleaned->bytes, c.output);
    EXPECT_EQ(cleaned->removed, c.removed);
    // Cleaning may cut but not add, so a caller can size the result by its input.
    EXPECT_LE(cleaned->bytes.size(), c.input.size());
  }
}

TEST(RtfPreflight, RefusesWhatItCannotClean) {
  struct Case {
    std::string input;
    ErrorKind kind;
    std::string detail;
  };
  // One group from the header and 128 more make 129, one past the limit.
  const std::string deep_129 = "{\\rtf1 " + std::string(128, '{') + std::string(129, '}');
  // The header, the \pict group and 127 more also make 129. The depth is counted inside a
  // destination that would be cut, so dropped content cannot hide nesting from the limit.
  const std::string deep_dropped = "{\\rtf1 {\\pict " + std::string(127, '{') + std::string(129, '}');
  // The rows separate three kinds of refusal: broken structure is DecodeFailed, a forbidden
  // command is UnsupportedInput and depth is LimitsExceeded. The header is matched in lower case,
  // unlike \pict. A \bin inside a picture group is refused although the group would have been cut,
  // and so is \bin0, which announces no data. A \pict after the last closing brace has no group to
  // cut, so it is an error.
  const std::vector<Case> cases = {
      {"{\\RTF1 x}", ErrorKind::DecodeFailed, "invalid RTF header"},
      {"{\\rt", ErrorKind::DecodeFailed, "invalid RTF header"},
      {"{\\rtf", ErrorKind::DecodeFailed, "unbalanced RTF groups"},
      {"{\\rtf1 x}}", ErrorKind::DecodeFailed, "unbalanced RTF groups"},
      {"{\\rtf1 {\\pict {\\bin 2 xx}}}", ErrorKind::UnsupportedInput,
       "binary RTF or external resource command is unsupported"},
      {"{\\rtf1 \\bin0 x}", ErrorKind::UnsupportedInput, "binary RTF or external resource command is unsupported"},
      {"{\\rtf1 {\\field{\\*\\fldinst \\INCLUDEPICTURE x}}}", ErrorKind::UnsupportedInput,
       "binary RTF or external resource command is unsupported"},
      {"{\\rtf1 x}\\pict", ErrorKind::DecodeFailed, "RTF destination outside a group"},
      {deep_129, ErrorKind::LimitsExceeded, "RTF nesting limit exceeded"},
      {deep_dropped, ErrorKind::LimitsExceeded, "RTF nesting limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    const auto refused = preflight_rtf(c.input, kPath);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, c.kind);
    EXPECT_EQ(refused.error().detail, c.detail);
    EXPECT_EQ(refused.error().operation, "convert document");
    EXPECT_EQ(refused.error().path, kPath);
  }
}

// --- Relationships -----------------------------------------------------------

constexpr std::string_view kNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr std::string_view kLink = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

// Wraps the elements in a valid root. Its declaration has a standalone attribute and a line break
// that kHeader lacks, so comparing a result with kHeader shows that the rewriter writes its own
// prologue instead of copying the source's.
std::string rels(std::string_view body, bool declaration = true) {
  return std::string(declaration ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" : "") +
         "<Relationships xmlns=\"" + std::string(kNs) + "\">" + std::string(body) + "</Relationships>";
}

// The attributes stand in the order in which the rewriter writes them, Id, Type, Target, so one
// string serves as both input and expected output. Nothing is escaped here, and `extra` must bring
// its own leading space.
std::string element(std::string_view target, std::string_view extra = "", std::string_view id = "rId1") {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(kImage) + "\" Target=\"" +
         std::string(target) + "\"" + std::string(extra) + "/>";
}

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + std::string(kNs) + "\">";

TEST(DocxRelationships, RewritesWhatItAccepts) {
  // The 122 bytes are 38 for the XML declaration, 22 for the root tag up to the opening quote, 60
  // for the namespace and 2 for the closing quote and bracket. A slip in the expected prologue
  // stops the test here, before the cases repeat it.
  ASSERT_EQ(kHeader.size(), 122u);
  const std::string document_rels = "word/_rels/document.xml.rels";
  struct Case {
    std::string name;
    std::string part;
    std::string text;
    std::string output;
    bool dropped;
  };
  // TargetMode="External" is what gets a relationship dropped. The same kind of target without
  // that mode is refused in the next test.
  const std::string link = "<Relationship Id=\"rId9\" Type=\"" + std::string(kLink) +
                           "\" Target=\"https://example.org/a?b=1#c\" TargetMode=\"External\"/>";
  // The output is built anew: byte order marks and outer white space go, and attributes come out
  // in a fixed order with double quotes. In the quotes row an opening quote is closed by the other
  // kind, and the values are still read. The last row's target climbs too far and holds an entity
  // and a percent escape, each of which is refused in an internal target; an external one is
  // dropped before those checks.
  const std::vector<Case> cases = {
      {"no declaration", document_rels, rels(element("media/image1.png"), false),
       kHeader + element("media/image1.png") + "</Relationships>", false},
      {"bom and white space", document_rels, "\xEF\xBB\xBF\xEF\xBB\xBF \n" + rels(element("media/image1.png")) + "\n ",
       kHeader + element("media/image1.png") + "</Relationships>", false},
      {"dot step", document_rels, rels(element("./styles.xml")), kHeader + element("./styles.xml") + "</Relationships>",
       false},
      {"absolute", document_rels, rels(element("/word/theme/theme1.xml")),
       kHeader + element("/word/theme/theme1.xml") + "</Relationships>", false},
      {"parent step", document_rels, rels(element("../customXml/item1.xml")),
       kHeader + element("../customXml/item1.xml") + "</Relationships>", false},
      {"package part", "_rels/.rels", rels(element("word/document.xml")),
       kHeader + element("word/document.xml") + "</Relationships>", false},
      {"mixed quotes, any order", document_rels,
       rels("<Relationship Target='media/a.png\" Type=\"" + std::string(kImage) + "'   Id=\"x\"  />"),
       kHeader + "<Relationship Id=\"x\" Type=\"" + std::string(kImage) + "\" Target=\"media/a.png\"/></Relationships>",
       false},
      {"external link dropped", document_rels, rels(element("media/image1.png") + link),
       kHeader + element("media/image1.png") + "</Relationships>", true},
      {"all external", document_rels, rels(link), kHeader + "</Relationships>", true},
      {"external target not examined", document_rels,
       rels("<Relationship Id=\"a\" Type=\"t\" Target=\"../../a&amp;b%20\" TargetMode=\"External\"/>"),
       kHeader + "</Relationships>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rewritten = rewrite_relationships_part(c.part, c.text, kPath);
    ASSERT_TRUE(rewritten.has_value()) << rewritten.error().detail;
    EXPECT_EQ(rewritten->bytes, c.output);
    EXPECT_EQ(rewritten->removed, c.dropped);
  }
}

TEST(DocxRelationships, RefusesEverythingElse) {
  const std::string document_rels = "word/_rels/document.xml.rels";
  const std::string link_type = "Type=\"" + std::string(kLink) + "\"";
  // Targets are resolved against the folder of the part that owns them. From word/ a single ".."
  // reaches the package root, so "../../x.xml" leaves the package, and from _rels/.rels the base
  // is already the root, so one ".." is too many even when the path comes back in. Two elements
  // with the default rId1 collide. TargetMode is matched exactly, so "external" does not count as
  // External, and a dropped link still needs a well-formed Type.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {document_rels, "<?xml version=\"1.0\" " + rels(element("a.xml"), false)},
      {document_rels, "<Relationships>" + element("a.xml") + "</Relationships>"},
      {document_rels, "<Relationships xmlns=\"" + std::string(kNs) + "\"/>"},
      {document_rels, rels(element("a.xml")) + "x"},
      {document_rels, rels("<!-- c -->" + element("a.xml"))},
      {document_rels, rels("<Relationship Id=\"a\" " + link_type + " Target=\"a.xml\"></Relationship>")},
      {document_rels, rels(element("a.xml", " r:Extra=\"1\""))},
      {document_rels, rels(element("a.xml", " Extra=\"1\""))},
      {document_rels, rels(element("a.xml", " Id=\"again\""))},
      {document_rels, rels(element("a.xml") + element("b.xml"))},
      {document_rels, rels(element("a.xml", "", "a&amp;b"))},
      {document_rels, rels("<Relationship Id=\"a\" Type=\"x&amp;y\" Target=\"https://e.org\" TargetMode=\"External\"/>")},
      {document_rels, rels(element("a&amp;b.xml"))},
      {document_rels, rels(element("../../x.xml"))},
      {document_rels, rels(element("a%20b.xml"))},
      {document_rels, rels("<Relationship Id=\"a\" " + link_type + " Target=\"https://example.org\"/>")},
      {document_rels,
       rels("<Relationship Id=\"a\" " + link_type + " Target=\"https://example.org\" TargetMode=\"Internal\"/>")},
      {document_rels, rels("<Relationship Id=\"a\" " + link_type + " Target=\"a.xml\" TargetMode=\"external\"/>")},
      {document_rels, rels("<Relationship Id=\"a\" Type=\"t\"/>")},
      {"_rels/.rels", rels(element(".."))},
      {"_rels/.rels", rels(element("."))},
      {"_rels/.rels", rels(element("../word/document.xml"))},
  };
  // The rows differ in their fault but share one kind and one detail, so the trace with the text
  // is what tells a failing row apart.
  for (const auto& [part, text] : cases) {
    SCOPED_TRACE(text);
    const auto refused = rewrite_relationships_part(part, text, kPath);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::DecodeFailed);
    EXPECT_EQ(refused.error().detail, "malformed or unsupported DOCX relationships");
  }
}

TEST(DocxRelationships, CompileReportsTheEnginesMessage) {
  const auto bad = compile_preflight_regex("(unclosed", kPath);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ErrorKind::DecodeFailed);
  // Only the part of the text that comes from the regex engine is looked for, which leaves the
  // words around it free to change.
  EXPECT_NE(bad.error().detail.find("missing closing parenthesis"), std::string::npos) << bad.error().detail;
}

// --- DOCX --------------------------------------------------------------------

std::string encode_picture(std::uint32_t side, bool jpeg) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, side, side);
  // The cast keeps the low byte, so the values wrap (i = 37 gives 259, stored as 3) and the
  // picture is a repeating pattern instead of a flat colour.
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> sink;
  // The byte cap is the largest possible and the deadline is an hour away, so neither cuts the
  // encoding short.
  core::BufferedOutput out(8192, core::BoundedOutput::to_memory("p", sink, std::numeric_limits<std::uint64_t>::max(),
                                                               core::new_cancel_flag(),
                                                               std::chrono::steady_clock::now() + std::chrono::hours(1)));
  auto encoded = jpeg ? core::encode_jpeg(out, 90, image, std::nullopt, "p") : core::encode_png(out, image, std::nullopt, "p");
  EXPECT_TRUE(encoded.has_value());
  // The output is buffered, so the end of the picture may still be in the buffer; without the
  // flush `sink` could hold a truncated file.
  EXPECT_TRUE(out.flush().has_value());
  return std::string(sink.begin(), sink.end());
}

// One entry of a test package. With the defaults it is an ordinary file whose recorded size is
// true; the two optional arguments make the entries that a normal writer would not produce.
struct Part {
  Part(std::string name_, std::string data_, std::optional<std::uint64_t> declared_ = std::nullopt,
       std::uint32_t mode_ = 0100644)
      : name(std::move(name_)), data(std::move(data_)), declared(declared_), mode(mode_) {}
  std::string name;
  std::string data;
  std::optional<std::uint64_t> declared;  // a size that differs from the data
  std::uint32_t mode;
};

// Picks one of three ways to write each part. A declared size is looked at first, so a part that
// had both a declared size and a special mode would lose the mode.
std::string build_zip(const std::vector<Part>& parts) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "t.docx", "test");
  for (const Part& part : parts) {
    if (part.declared) {
      // The checksum is taken from the real data, so the size is the one false field and a refusal
      // can be put down to it.
      EXPECT_TRUE(writer
                      .add_raw(part.name, core::ZipRawMember{core::kZipStored, core::zip_crc32(part.data), *part.declared,
                                                             part.data})
                      .has_value());
    } else if (part.mode != 0100644) {
      core::MemoryByteReader reader(part.data);
      core::ZipStreamedMember member;
      member.method = core::kZipStored;
      // ZIP keeps the Unix mode in the upper 16 bits of the external attributes. The symbolic
      // link's 0120777 is 0xA1FF, stored as 0xA1FF0000.
      member.external_attributes = part.mode << 16;
      EXPECT_TRUE(writer.add_streamed(part.name, reader, member).has_value());
    } else {
      EXPECT_TRUE(writer.add_stored(part.name, part.data).has_value());
    }
  }
  // A ZIP ends with its central directory, so the archive has to be finished before its bytes are
  // taken.
  EXPECT_TRUE(writer.finish().has_value());
  return sink.take();
}

// The a: prefix is not declared, yet the document is accepted and later expected back byte for
// byte, so the walk does not insist on declared namespaces.
const std::string kDocument =
    "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body><w:p><a:fillRect/><a:solidFill/></w:p></w:body>"
    "</w:document>";

std::vector<Part> base_package() {
  return {{"[Content_Types].xml", "<Types/>"},
          {"_rels/.rels", rels(element("word/document.xml"))},
          {"word/document.xml", kDocument},
          {"word/_rels/document.xml.rels",
           rels(element("media/image1.png") + "<Relationship Id=\"rId9\" Type=\"" + std::string(kLink) +
                "\" Target=\"https://example.org/\" TargetMode=\"External\"/>")},
          {"word/media/", ""},
          {"word/media/image1.png", encode_picture(128, false)},
          {"word/media/image2.jpg", encode_picture(128, false)},
          {"word/media/image3.jpeg", encode_picture(128, true)},
          {"customXml/item1.bin", " \n<item/>"}};
}

// Tests change the limits first and call run() afterwards, since each run copies the current
// limits into a fresh context. GoogleTest builds a new fixture for each test, so changed limits do
// not carry over.
class DocxPreflight : public ::testing::Test {
 protected:
  core::JobContext job() const {
    core::JobContext context;
    context.started = std::chrono::steady_clock::now();
    context.intake_limits = intake_;
    context.engine_limits = engine_;
    context.cancel = core::new_cancel_flag();
    return context;
  }
  core::Result<CleanedSource> run(const std::vector<Part>& parts,
                                  std::uint64_t limit = std::numeric_limits<std::uint32_t>::max()) const {
    const core::JobContext context = job();
    return preflight_docx(build_zip(parts), limit, kPath, context);
  }
  // A failed assertion leaves only this helper, not the test that called it, so the test goes on
  // with its next check.
  static void expect_refused(const core::Result<CleanedSource>& result, ErrorKind kind, std::string_view detail) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, kind);
    EXPECT_EQ(result.error().detail, detail);
    EXPECT_EQ(result.error().path, kPath);
  }

  core::IntakeLimits intake_;
  core::EngineLimits engine_;
};

TEST_F(DocxPreflight, BuildsAPrivateCopyWithoutExternalLinks) {
  const auto cleaned = run(base_package());
  ASSERT_TRUE(cleaned.has_value()) << cleaned.error().detail;
  // The one external hyperlink in the package is enough to report that something was removed.
  EXPECT_TRUE(cleaned->removed);
  core::MemoryDetectionFile file(cleaned->bytes);
  auto list = core::read_zip_member_records(file, cleaned->bytes.size(), kPath, core::zip_unbounded_limits("t"));
  ASSERT_TRUE(list.has_value()) << list.error().detail;
  std::vector<std::string> names;
  for (const auto& member : list->members) names.push_back(member.name);
  // The directory entry word/media/ is not copied; the other eight entries keep their order, so
  // the relationships are still at index 3.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                             "word/_rels/document.xml.rels", "word/media/image1.png",
                                             "word/media/image2.jpg", "word/media/image3.jpeg", "customXml/item1.bin"}));
  const auto& relationships = list->members[3];
  const auto text = core::read_zip_member_data(file, *list, relationships, kPath, "t");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kHeader + element("media/image1.png") + "</Relationships>");
  EXPECT_EQ(*core::read_zip_member_data(file, *list, list->members[2], kPath, "t"), kDocument);
}

TEST_F(DocxPreflight, CountsEntriesDirectoriesIncluded) {
  const std::vector<Part> parts = base_package();
  // The limit of nine equals the number of source entries and passes. With eight the package is
  // refused although the copy would have just eight members, because the directory is counted
  // before it is left out.
  engine_.max_output_entries = parts.size();
  EXPECT_TRUE(run(parts).has_value());
  engine_.max_output_entries = parts.size() - 1;
  expect_refused(run(parts), ErrorKind::LimitsExceeded, "DOCX part count limit exceeded");
}

TEST_F(DocxPreflight, RefusesUnsafeNamesAndContent) {
  const auto with = [](std::vector<Part> parts, Part extra) {
    parts.push_back(std::move(extra));
    return parts;
  };
  const auto replacing_document = [](std::string body) {
    std::vector<Part> parts = base_package();
    parts[2].data = "<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>";
    return parts;
  };
  std::vector<Part> renamed = base_package();
  // Part names are matched with their case, so this package has no main document as far as the
  // walk is concerned.
  renamed[2].name = "Word/Document.xml";
  const std::string unsafe = "invalid DOCX: unsafe or duplicate part path";
  const std::string declarations = "invalid DOCX: XML declarations/entities are unsupported";
  const std::string active = "invalid DOCX: embedded HTML, active fields or legacy drawing resources are unsupported";
  const std::string pictures = "invalid DOCX: embedded images must be PNG or JPEG";
  struct Case {
    std::string name;
    std::vector<Part> parts;
    std::string detail;
  };
  // Each row adds one fault to a package that passes otherwise, and each is DecodeFailed. The
  // sizes are checked both ways: 4 bytes declared as 10, and 8 declared as 4. Forbidden markup is
  // found whatever its case, as <W:OBJECT> shows. The binary rows give a length because their data
  // holds zero bytes, at which a plain literal would end. The font gets the picture message too.
  const std::vector<Case> cases = {
      {"main part case", renamed, "invalid DOCX: missing word/document.xml"},
      {"parent step", with(base_package(), {"word/../x.xml", "<x/>"}), unsafe},
      {"dot step", with(base_package(), {"./word/a.xml", "<x/>"}), unsafe},
      {"absolute", with(base_package(), {"/word/a.xml", "<x/>"}), unsafe},
      {"double slash", with(base_package(), {"word//a.xml", "<x/>"}), unsafe},
      {"drive", with(base_package(), {"C:x.xml", "<x/>"}), unsafe},
      {"backslash", with(base_package(), {"word\\a.xml", "<x/>"}), unsafe},
      {"symbolic link", with(base_package(), {"word/link.xml", "target", std::nullopt, 0120777}), unsafe},
      {"duplicate", with(base_package(), {"word/document.xml", kDocument}), unsafe},
      {"shorter than declared", with(base_package(), {"word/a.xml", "<x/>", 10}), "invalid DOCX: part size changed"},
      {"longer than declared", with(base_package(), {"word/a.xml", "<x/><y/>", 4}), "invalid DOCX: part size changed"},
      {"doctype", replacing_document("<!DOCTYPE x>"), declarations},
      {"entity", replacing_document("<!ENTITY x \"y\">"), declarations},
      {"comment", replacing_document("<!-- c -->"), declarations},
      {"cdata", replacing_document("<![CDATA[x]]>"), declarations},
      {"simple field", replacing_document("<w:fldSimple w:instr=\"PAGE\"/>"), active},
      {"field code", replacing_document("<w:r><w:instrText>PAGE</w:instrText></w:r>"), active},
      {"html chunk", replacing_document("<w:altChunk r:id=\"x\"/>"), active},
      {"object", replacing_document("<W:OBJECT>"), active},
      {"vml picture", replacing_document("<v:imagedata r:id=\"x\"/>"), active},
      {"svg", replacing_document("<svg/>"), active},
      {"vml part", with(base_package(), {"word/d.vml", "v:shape"}),
       "invalid DOCX: embedded HTML or legacy drawing resources are unsupported"},
      {"gif", with(base_package(), {"word/media/a.gif", std::string("GIF89a\x01\0\x01\0\0\0\0;", 13)}), pictures},
      {"webp", with(base_package(), {"word/media/a.webp", std::string("RIFF\x1a\0\0\0WEBPVP8L", 16)}), pictures},
      {"emf", with(base_package(), {"word/media/a.emf", std::string("\x01\0\0\0\x6c\0\0\0 EMF", 12)}), pictures},
      {"font", with(base_package(), {"word/fonts/f.odttf", std::string("\0\x01\0\0\0\x10", 6)}), pictures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(run(c.parts), ErrorKind::DecodeFailed, c.detail);
  }
}

TEST_F(DocxPreflight, ByteBudgets) {
  std::vector<Part> parts = base_package();
  // The long run of spaces compresses to little, which keeps the finished copy smaller than the
  // sum of the parts. The exact budget below therefore tests the expanded size alone.
  parts[2].data = "<w:document>" + std::string(60000, ' ') + "</w:document>";
  std::uint64_t expanded = 0;
  // The sum is over the source parts, including the external link that the rewrite drops, and one
  // byte less is refused. The budget is thus charged before anything is removed.
  for (const Part& part : parts) expanded += part.data.size();
  EXPECT_TRUE(run(parts, expanded).has_value());
  expect_refused(run(parts, expanded - 1), ErrorKind::LimitsExceeded, "expanded DOCX byte limit exceeded");

  // Small parts: the ZIP headers make the copy longer than the parts.
  std::vector<Part> small = base_package();
  // The prefix also matches the directory entry itself. The relationship to media/image1.png stays
  // behind without its target, and the package still passes, so targets need not exist.
  std::erase_if(small, [](const Part& part) { return part.name.starts_with("word/media/"); });
  // This run, under the large default limit, measures the copy. Its size is then used as an exact
  // budget, which relies on the same input giving a copy of the same length.
  const auto copy = run(small);
  ASSERT_TRUE(copy.has_value());
  EXPECT_TRUE(run(small, copy->bytes.size()).has_value());
  expect_refused(run(small, copy->bytes.size() - 1), ErrorKind::LimitsExceeded, "private DOCX byte limit exceeded");
}

TEST_F(DocxPreflight, ImageLimits) {
  // The pictures are 128 pixels wide, one more than this allows.
  intake_.max_image_side = 127;
  const auto oversized = run(base_package());
  ASSERT_FALSE(oversized.has_value());
  EXPECT_EQ(oversized.error().kind, ErrorKind::DecodeFailed);
  EXPECT_TRUE(oversized.error().detail.starts_with("invalid DOCX: ")) << oversized.error().detail;
  // A picture that is too large must be reported as such and not as an unknown format, so the test
  // rules out that message and leaves the exact wording open.
  EXPECT_EQ(oversized.error().detail.find("unsupported embedded image"), std::string::npos);

  // Each 128 x 128 RGB picture costs 8 x 49,152 bytes: two fit in half of
  // 2,000,000, the third crosses the line.
  intake_ = core::IntakeLimits{};
  // Half of this is 1,000,000. Two pictures cost 786,432 bytes and pass; the third brings the sum
  // to 1,179,648.
  intake_.max_decode_alloc_bytes = 2000000;
  std::vector<Part> two = base_package();
  // The two pops take away customXml/item1.bin and then image3.jpeg, which leaves two pictures.
  // They depend on the order in base_package().
  two.pop_back();
  two.pop_back();
  EXPECT_TRUE(run(two).has_value());
  expect_refused(run(base_package()), ErrorKind::LimitsExceeded, "embedded document image allocation limit exceeded");
}

TEST_F(DocxPreflight, StopsWhenCancelled) {
  const std::string zip = build_zip(base_package());
  core::JobContext context = job();
  // The flag is raised before the call, on a package that would otherwise pass, so the preflight
  // has to look at it itself for the test to succeed.
  core::request_cancel(context.cancel);
  const auto cancelled = preflight_docx(zip, 1 << 20, kPath, context);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
}

// --- Dispatcher -------------------------------------------------------------

class DocumentInputPreflight : public ::testing::Test {
 protected:
  core::Result<PreflightedDocument> run(std::string_view input, std::string_view format, std::uint64_t limit = 100,
                                        bool expired = false) {
    core::JobContext context;
    context.started = std::chrono::steady_clock::now();
    context.intake_limits = intake_;
    // With no time allowed, the deadline has already passed when the preflight starts.
    if (expired) context.engine_limits.wall_clock_limit = std::chrono::nanoseconds(0);
    context.cancel = core::new_cancel_flag();
    return preflight_document_input(input, format, limit, kPath, context);
  }
  // Meant for results that hold a Source; std::get throws if the variant holds Markdown. A
  // function that returns a value cannot use ASSERT, so a failed result is recorded as a test
  // failure and an empty string is returned.
  static std::string source(const core::Result<PreflightedDocument>& result) {
    EXPECT_TRUE(result.has_value()) << result.error().detail;
    if (!result) return {};
    return std::get<preflighted::Source>(*result).bytes;
  }
  core::IntakeLimits intake_;
};

TEST_F(DocumentInputPreflight, PicksThePreflightByFormat) {
  // The format must be the bare extension in lower case: a leading dot, capitals or an empty
  // string is refused just like an unknown name.
  for (std::string_view format : {"MD", ".md", "Txt", "", "doc"}) {
    const auto refused = run("x", format);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::UnsupportedInput);
    EXPECT_EQ(refused.error().detail, "unsupported document input");
  }
  // The format is unknown and the time is up. Any error other than UnsupportedInput shows that the
  // deadline is checked before the format is looked at.
  const auto late = run("x", "xyz", 100, true);
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().kind, ErrorKind::UnsupportedInput);

  // The default limit of 100 bytes is inclusive: 100 pass and 101 are refused, for plain text and
  // Markdown alike, each with its own message.
  EXPECT_EQ(source(run(std::string(100, 'a'), "txt")), std::string(100, 'a'));
  const auto long_text = run(std::string(101, 'a'), "txt");
  ASSERT_FALSE(long_text.has_value());
  EXPECT_EQ(long_text.error().detail, "Plain text preflight byte limit exceeded");
  EXPECT_TRUE(std::holds_alternative<preflighted::Markdown>(*run(std::string(100, 'a'), "md")));
  const auto long_markdown = run(std::string(101, 'a'), "md");
  ASSERT_FALSE(long_markdown.has_value());
  EXPECT_EQ(long_markdown.error().detail, "Markdown preflight byte limit exceeded");

  // One byte order mark is taken off and a second is kept as text, unlike in relationships parts,
  // where both go.
  EXPECT_EQ(source(run("\xEF\xBB\xBF\xEF\xBB\xBFx", "txt")), "\xEF\xBB\xBFx");
  EXPECT_EQ(source(run("", "txt")), "");
  // 0xC3 starts a two-byte UTF-8 sequence and nothing follows it, so the text is cut in the middle
  // of a character.
  const auto bad = run("abc\xC3", "txt");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ErrorKind::DecodeFailed);
  EXPECT_TRUE(bad.error().detail.starts_with("Plain text requires UTF-8: ")) << bad.error().detail;

  // The source is 220 bytes and the limit passed is 10, yet it is accepted: the byte limit that
  // holds for text and Markdown is not applied to RTF here.
  const std::string rtf = "{\\rtf1 " + std::string(200, 'x') + "{\\*\\pict 00}}";
  const auto cleaned = run(rtf, "rtf", 10);
  ASSERT_TRUE(cleaned.has_value()) << cleaned.error().detail;
  EXPECT_TRUE(std::get<preflighted::Source>(*cleaned).content_removed);

  // The format is recognised, so the answer is not UnsupportedInput but a DecodeFailed that names
  // the system it needs. The source is over the default 100 bytes, and that is not what gets
  // reported.
  const auto rtfd = run(rtf, "rtfd");
  ASSERT_FALSE(rtfd.has_value());
  EXPECT_EQ(rtfd.error().kind, ErrorKind::DecodeFailed);
  EXPECT_EQ(rtfd.error().detail, "process document /docs/source: Apple document conversion requires macOS 12 or later");
}

TEST_F(DocumentInputPreflight, MarkdownTextBudgetIsAPartOfTheAllocation) {
  // The Markdown text budget is 1/128 of the decode allocation: the default of 1 GiB gives
  // 8,388,608 bytes.
  EXPECT_EQ(core::IntakeLimits{}.max_decode_alloc_bytes / 128, 8388608u);
  // This sets the budget to exactly 40,000 bytes. The byte limit of 50,000 passed below is higher,
  // so the allocation budget is what refuses the 40,001st byte.
  intake_.max_decode_alloc_bytes = 128 * 40000;
  EXPECT_TRUE(run(std::string(40000, 'a'), "md", 50000).has_value());
  const auto over = run(std::string(40001, 'a'), "md", 50000);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().detail, "Markdown text allocation limit exceeded");
}

}  // namespace
}  // namespace quorvanta::engines::documents
