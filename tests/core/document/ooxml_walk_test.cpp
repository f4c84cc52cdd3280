/*
 * Checks the walk over the XML of a single package part, the visitor used for DOCX files that hold
 * an image, and the size-limited file a package is written to. The walk takes two optional
 * callbacks: a check that can stop it and a visitor that is handed elements with their attributes.
 * The image visitor is plugged in as such a callback and reports what it found through two flags
 * owned by the test. The output file is tested on its own, on in-memory descriptors.
 */
#include "core/document/ooxml_walk.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>

#include "core/document/package_output.h"

namespace quorvanta::core {
namespace {

const std::filesystem::path kPath = "/tmp/out.docx";

// Opens the given number of elements, puts inner inside the deepest one and closes them again, so
// nested(2, "x") has x at the second level.
std::string nested(int levels, std::string_view inner = "") {
  std::string out;
  for (int i = 0; i < levels; ++i) out += "<e>";
  out += inner;
  for (int i = 0; i < levels; ++i) out += "</e>";
  return out;
}

TEST(OoxmlWalk, StructureCharactersAndReferences) {
  struct Case {
    const char* name;
    std::string xml;
    const char* failure;  // nullptr: passes; "" : the reader's own text
  };
  // Only opened elements use up depth: an empty-element tag inside 128 open ones passes, while a
  // 129th opening tag does not. Missing, repeated and unfinished roots share one message. A raw
  // form feed is reported as bad text, but a numeric reference to a forbidden character as a bad
  // reference.
  const std::vector<Case> cases = {
      {"128 levels", nested(128), nullptr},
      {"empty element at depth 128", nested(128, "<leaf/>"), nullptr},
      {"129 levels", nested(129), "document XML nesting limit exceeded"},
      {"declaration, space and comment before the root", "<?xml version=\"1.0\"?>\n <!-- c --><r/>", nullptr},
      {"letter before the root", "x<r/>", "invalid document XML text"},
      {"letter after the root", "<r/>x", "invalid document XML text"},
      {"form feed in text", "<r>a\fb</r>", "invalid document XML text"},
      {"ampersand reference", "<r>a &amp; b</r>", nullptr},
      {"reference to U+0001", "<r>&#1;</r>", "invalid document XML reference"},
      {"undefined entity", "<r>&nope;</r>", ""},
      {"CDATA section", "<r><![CDATA[fine]]></r>", "unsupported document XML declaration"},
      {"document type declaration", "<!DOCTYPE r><r/>", "unsupported document XML declaration"},
      {"two roots", "<a/><b/>", "incomplete document XML root"},
      {"no root", "", "incomplete document XML root"},
      {"ends inside an element", "<a><b></b>", "incomplete document XML root"},
      {"mismatched end tag", "<a></b>", ""},
      {"repeated attribute", "<a x=\"1\" x=\"2\"/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    // Counts its calls and lets the walk go on, so that the test can tell whether the check was
    // consulted at all.
    const auto walked = validate_ooxml_package(c.xml, kPath, [&]() -> Result<void> {
      ++checks;
      return {};
    }, nullptr);
    if (c.failure == nullptr) {
      EXPECT_TRUE(walked.has_value()) << error_text(walked.error());
      // The exact number of calls is left open; a successful walk must merely have asked at least
      // once.
      EXPECT_GT(checks, 0);
      continue;
    }
    ASSERT_FALSE(walked.has_value());
    // Kind, operation and path hold for both sorts of failure, those worded by the walk and those
    // worded by the XML reader.
    EXPECT_EQ(walked.error().kind, ErrorKind::ValidationFailed);
    EXPECT_EQ(walked.error().operation, "convert document");
    EXPECT_EQ(walked.error().path, kPath);
    // An empty expectation means the message is the reader's own. Its wording is not pinned down;
    // it must only be present and differ from the walk's messages, which the search for "document
    // XML" below tells apart.
    if (*c.failure != '\0') {
      EXPECT_EQ(walked.error().detail, c.failure);
    } else {
      EXPECT_FALSE(walked.error().detail.empty());
      EXPECT_EQ(walked.error().detail.find("document XML"), std::string::npos) << walked.error().detail;
    }
  }
}

TEST(OoxmlWalk, CheckAndVisitorSeeEveryElement) {
  std::vector<std::pair<std::string, std::string>> seen;
  // The a: and r: prefixes are not declared in this sample and it still passes, so the walk does
  // not insist on bound namespaces.
  const auto walked = validate_ooxml_package(
      "<w:document xmlns:w=\"u\"><w:body><a:blip r:embed=\"rId&amp;1\"/></w:body></w:document>", kPath,
      nullptr, [&](std::string_view local, const OoxmlAttributes& attributes) -> Result<void> {
        // Attributes are looked up by their full name with prefix, whereas the element name
        // arrives without one: "a:blip" is seen as "blip". The value has its references resolved,
        // so "rId&amp;1" reads as "rId&1".
        const auto embed = attributes.find("r:embed");
        // Names and values are copied into strings, so the list does not depend on the views after
        // the callback returns.
        seen.emplace_back(local, embed == attributes.end() ? "" : std::string(embed->second));
        return {};
      });
  ASSERT_TRUE(walked.has_value()) << error_text(walked.error());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"document", ""}, {"body", ""}, {"blip", "rId&1"}}));
  // A failing check stops the walk with its own error.
  const Error stop = error_new(ErrorKind::Cancelled, "convert document", kPath, "DOCX validation cancelled");
  // Either callback may be null: the walk above ran without a check, and this one runs without a
  // visitor.
  const auto cancelled = validate_ooxml_package("<r/>", kPath, [&]() -> Result<void> {
    return std::unexpected(stop);
  }, nullptr);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), stop);
}

TEST(OoxmlWalk, ImageDocxVisitor) {
  struct Case {
    const char* name;
    std::string part;
    std::string xml;
    // Null when the part must be accepted, otherwise the detail of the expected error.
    const char* failure;
    bool referenced;
    bool related;
  };
  const std::string image_type(kOoxmlImageRelationship);
  // A target is resolved from the folder of the part that owns the relationships, so
  // "media/image1.png" in the main part's list means "word/media/image1.png". The parent-directory
  // and external cases both point at parts that exist in the package, so it is the ".." step and
  // the External mode that get them refused, not a missing part.
  const std::vector<Case> cases = {
      {"blip in the main part", "word/document.xml", "<d><a:blip r:embed=\"rIdImage\"/></d>", nullptr, true, false},
      {"blip elsewhere", "word/other.xml", "<d><a:blip r:embed=\"rIdImage\"/></d>", nullptr, false, false},
      {"image relationship", "word/_rels/document.xml.rels",
       "<Relationships><Relationship Id=\"rIdImage\" Type=\"" + image_type +
           "\" Target=\"media/image1.png\"/></Relationships>",
       nullptr, false, true},
      {"image relationship of another type", "word/_rels/document.xml.rels",
       "<Relationships><Relationship Id=\"rIdImage\" Type=\"x\" Target=\"media/image1.png\"/></Relationships>",
       nullptr, false, false},
      {"package relationship unchanged", "_rels/.rels",
       "<Relationships><Relationship Id=\"r1\" Target=\"word/document.xml\"/></Relationships>", nullptr, false,
       false},
      {"no target", "_rels/.rels", "<Relationships><Relationship/></Relationships>", "relationship has no target",
       false, false},
      {"parent directory", "word/_rels/document.xml.rels",
       "<Relationships><Relationship Target=\"../docProps/app.xml\"/></Relationships>",
       "relationship target is missing or external", false, false},
      {"external", "word/_rels/document.xml.rels",
       "<Relationships><Relationship Target=\"media/image1.png\" TargetMode=\"External\"/></Relationships>",
       "relationship target is missing or external", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that a flag set by one case cannot leak into the next. The
    // context holds only their addresses, so both must outlive the walk.
    bool referenced = false;
    bool related = false;
    const ImageDocxVisitorContext context{
        c.part,
        {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
         "docProps/core.xml", "docProps/app.xml", "word/media/image1.png"},
        "word/media/image1.png",
        &referenced,
        &related};
    const auto walked = validate_ooxml_package(
        c.xml, kPath, nullptr, [&](std::string_view local, const OoxmlAttributes& attributes) {
          // The visitor keeps no state of its own; the part name, the package's parts and the
          // flags reach it through the context.
          return visit_image_docx_element(local, attributes, context, kPath);
        });
    if (c.failure == nullptr) {
      EXPECT_TRUE(walked.has_value()) << error_text(walked.error());
    } else {
      ASSERT_FALSE(walked.has_value());
      EXPECT_EQ(walked.error(), error_new(ErrorKind::ValidationFailed, "convert document", kPath, c.failure));
    }
    // Checked after refused parts too, where both flags must still be false.
    EXPECT_EQ(referenced, c.referenced);
    EXPECT_EQ(related, c.related);
  }
}

TEST(OoxmlWalk, PackageOutputFileStopsAtItsLimit) {
  // An anonymous file in memory, so the test leaves nothing on disk.
  const int fd = ::memfd_create("package", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  PackageOutputFile file(fd, 100);
  ASSERT_TRUE(file.write(std::string(60, 'a')).has_value());
  // 60 + 40 bytes reach the limit of 100 exactly, which is allowed and written in full.
  const auto written = file.write_some(std::string(40, 'b'));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, 40U);
  // With the limit already reached, a single byte is enough to be refused.
  const auto refused = file.write("c");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), IoErrorKind::FileTooLarge);
  EXPECT_EQ(refused.error().message(), "document package output byte limit exceeded");
  EXPECT_EQ(file.stream_position().value(), 100U);
  // Seeking to the end yields the real file size, which confirms that the refused byte did not get
  // past the position count either.
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), 100);

  // A larger write is refused whole: nothing of it reaches the file.
  PackageOutputFile fresh(::memfd_create("package", MFD_CLOEXEC), 100);
  ASSERT_FALSE(fresh.write(std::string(101, 'x')).has_value());
  EXPECT_EQ(fresh.stream_position().value(), 0U);
  ::close(fd);
}

}  // namespace
}  // namespace quorvanta::core
