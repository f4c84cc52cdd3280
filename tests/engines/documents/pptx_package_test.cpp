// PowerPoint packages: slide size, picture placement, notes text, the parts
// and their order in the stored archive, and the two byte limits.
#include "engines/documents/pptx_package.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "core/detect/detection_file.h"
#include "core/detect/zip_directory.h"
#include "core/job/planned_job.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

TEST(PptxSlideSize, FollowsThePageRatio) {
  struct Case {
    double width, height;
    std::uint64_t cx, cy;
  };
  // The longer side decides. A page at least as wide as high gets cx 12192000, others get cy
  // 6858000, and the other side follows the ratio, rounded to nearest: 12192000 * 595 / 842 =
  // 8615486.9 gives 8615487. It never falls below 914400: a 100 x 1 page would have cy 121920 and
  // is raised. The square page shows that equal sides follow the width.
  const Case cases[] = {
      {842, 595, 12192000, 8615487}, {595, 842, 4846211, 6858000}, {1600, 900, 12192000, 6858000},
      {100, 1, 12192000, 914400},    {1, 1000, 914400, 6858000},   {500, 500, 12192000, 12192000},
      {1, 100000, 914400, 6858000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pptx_slide_size(c.width, c.height), std::make_pair(c.cx, c.cy)) << c.width << " x " << c.height;
  }
}

TEST(PptxPlacePicture, FillsOrFitsCentred) {
  // The placement reads x, y, width, height. A picture with the ratio of the slide fills it with
  // no offset.
  EXPECT_EQ(pptx_place_picture(12192000, 12192000, 1000, 1000), (PicturePlacement{0, 0, 12192000, 12192000}));
  EXPECT_EQ(pptx_place_picture(12192000, 6858000, 1600, 900), (PicturePlacement{0, 0, 12192000, 6858000}));
  // The picture is narrower than the slide, so the height is filled: the width is 6858000 * 1200 /
  // 900 = 9144000, and half of the remaining 3048000 is the left offset, 1524000.
  EXPECT_EQ(pptx_place_picture(12192000, 6858000, 1200, 900), (PicturePlacement{1524000, 0, 9144000, 6858000}));
  // A 100 x 1 page on its clamped slide, and a 1 x 1000 one.
  EXPECT_EQ(pptx_place_picture(12192000, 914400, 1000, 10), (PicturePlacement{0, 396240, 12192000, 121920}));
  // The width is 6858000 * 10 / 10000 = 6858, and (914400 - 6858) / 2 = 453771 centres it. The
  // picture keeps its ratio even where the slide size was raised to the minimum.
  EXPECT_EQ(pptx_place_picture(914400, 6858000, 10, 10000), (PicturePlacement{453771, 0, 6858, 6858000}));
}

TEST(PptxNotes, EscapedFilteredAndSplitIntoRuns) {
  // A carriage return is written as a character reference because an XML parser turns a raw one
  // into a line feed. Form feed and U+FFFF are not allowed in XML 1.0 and are dropped. The "f" is
  // a literal of its own, or it would be read as part of the hex escape before it.
  EXPECT_EQ(pptx_escape_slide_text("a&b<c\"d'e>\r\x0C\xEF\xBF\xBF" "f"), "a&amp;b&lt;c&quot;d&apos;e&gt;&#13;f");
  // U+FFFE goes, while its neighbour U+FFFD is a legal character and stays. The four-byte
  // character survives whole, and the lone lead byte at the end is dropped.
  EXPECT_EQ(pptx_filter_slide_text("x\x01\x0C\xEF\xBF\xBE\xEF\xBF\xBDy\xF0\x9F\x98\x80\xC3"),
            "x\xEF\xBF\xBDy\xF0\x9F\x98\x80");
  const std::string run_start = R"(<a:r><a:rPr lang="en-US"/><a:t>)";
  // A newline inside a paragraph becomes a break between two runs, and an empty paragraph still
  // gets a run with empty text.
  EXPECT_EQ(pptx_notes_paragraphs({"one\ntwo", ""}),
            "<a:p>" + run_start + "one</a:t></a:r><a:br/>" + run_start + "two</a:t></a:r></a:p><a:p>" + run_start +
                "</a:t></a:r></a:p>");
  // The final newline leaves an empty run after the break, so the newline is not lost when the
  // notes are read back.
  EXPECT_EQ(pptx_notes_paragraphs({"end\n"}),
            "<a:p>" + run_start + "end</a:t></a:r><a:br/>" + run_start + "</a:t></a:r></a:p>");
}

TEST(PptxParts, RelationshipsAndTheme) {
  // Core properties take the package namespace for their type, other kinds the office document
  // one. Entries keep the order given.
  EXPECT_EQ(pptx_relationships_part({{"core", "core-properties", "docProps/core.xml"}, {"x", "slide", "s.xml"}}),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="core" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
            R"(<Relationship Id="x" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="s.xml"/>)"
            "</Relationships>");
  const std::string theme = pptx_theme_part();
  EXPECT_NE(theme.find(R"(<a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1>)"), std::string::npos);
  EXPECT_NE(theme.find(R"(<a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme>)"), std::string::npos);
  EXPECT_TRUE(theme.ends_with("</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>"));
}

// Each slide names the same picture and claims 1600 x 900 pixels; whether the file exists matters
// only once the package is stored.
std::vector<SlideSource> slides_of(std::size_t count, const fs::path& image) {
  std::vector<SlideSource> slides;
  for (std::size_t i = 0; i < count; ++i) slides.push_back({image, 1600, 900, {"Page " + std::to_string(i + 1)}});
  return slides;
}

TEST(PptxPackage, PartsOfElevenSlides) {
  // The picture does not exist, which shows that building the XML parts takes the sizes from the
  // slide source and does not open the file.
  auto slides = slides_of(11, "/nonexistent.jpg");
  slides[0].notes = {"a & b\r\x0C", ""};
  const auto package = write_pptx_package("R&D", 12192000, 6858000, slides, 1u << 24, "r.pdf");
  ASSERT_TRUE(package) << package.error().detail;
  const auto& parts = package->parts;
  // Fourteen fixed parts and four for each slide, 58 here. Pictures are not among them; they are
  // added when the archive is stored.
  EXPECT_EQ(parts.size(), 14u + 4u * 11u);
  EXPECT_NE(parts.at("docProps/core.xml").find("<dc:title>R&amp;D</dc:title>"), std::string::npos);
  const std::string& presentation = parts.at("ppt/presentation.xml");
  EXPECT_NE(presentation.find(R"(<p:sldId id="256" r:id="slide1"/>)"), std::string::npos);
  // Slide ids start at 256, the lowest PresentationML allows, so slide 11 has 256 + 10 = 266. The
  // closing tag in the search proves that it is the last in the list.
  EXPECT_NE(presentation.find(R"(<p:sldId id="266" r:id="slide11"/></p:sldIdLst>)"), std::string::npos);
  EXPECT_NE(presentation.find(R"(<p:sldSz cx="12192000" cy="6858000" type="custom"/>)"), std::string::npos);
  // The kept notes are the filtered text before escaping: the form feed is gone, the carriage
  // return still a plain character. The part below holds the same text escaped.
  EXPECT_EQ(package->slide_notes[0], (std::vector<std::string>{"a & b\r", ""}));
  EXPECT_NE(parts.at("ppt/notesSlides/notesSlide1.xml").find("a &amp; b&#13;</a:t>"), std::string::npos);
  EXPECT_NE(parts.at("ppt/slideLayouts/slideLayout1.xml").find(R"(<p:sldLayout type="blank" preserve="1" xmlns:p=)"),
            std::string::npos);
  const std::string& types = parts.at("[Content_Types].xml");
  EXPECT_NE(types.find(R"(<Override PartName="/ppt/media/image11.jpeg" ContentType="image/jpeg"/></Types>)"),
            std::string::npos);
  EXPECT_NE(types.find(R"(<Override PartName="/_rels/.rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"),
            std::string::npos);
  for (const auto& [name, bytes] : parts) EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\"")) << name;

  // The limit here counts the XML, and 3000 bytes are far too few for eleven slides.
  auto tight = write_pptx_package("R", 12192000, 6858000, slides, 3000, "r.pdf");
  ASSERT_FALSE(tight);
  EXPECT_EQ(tight.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(tight.error().detail, kPptxXmlLimitText);
}

class PptxStore : public ::testing::Test {
 protected:
  core::Result<void> store(const std::vector<SlideSource>& slides, const PresentationPackage& package,
                           std::uint64_t limit) {
    // Opened for reading too, since the test reads the archive back through this descriptor, which
    // stays open after the call. O_TRUNC empties whatever an earlier call stored.
    fd_ = ::open((dir_ / "out.pptx").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    auto stored = store_pptx_package(package, slides, fd_, limit, "r.pdf", context_);
    return stored;
  }
  ~PptxStore() override {
    if (fd_ >= 0) ::close(fd_);
  }

  testing::TempDir dir_;
  core::PlannedJob plan_;
  // The initialiser uses plan_, which therefore has to be declared first.
  core::JobContext context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  int fd_ = -1;
};

TEST_F(PptxStore, ArchiveOrderAndLimits) {
  // The bytes are no real JPEG: storing copies pictures without decoding them, and the round size
  // makes the limit below easy to compute.
  const fs::path image = dir_.write("page.jpg", std::string(100000, 'j'));
  const auto slides = slides_of(12, image);
  const PresentationPackage package = write_pptx_package("r", 12192000, 6858000, slides, 1u << 24, "r.pdf").value();
  ASSERT_TRUE(store(slides, package, 1u << 24));
  core::FdDetectionFile file(fd_);
  auto directory = core::read_zip_directory(file, dir_ / "out.pptx", core::ZipWalk::Members);
  ASSERT_TRUE(directory);
  std::vector<std::string> names(directory->names.begin(), directory->names.end());
  // Twelve slides add twelve pictures, although they all come from one file.
  ASSERT_EQ(names.size(), package.parts.size() + 12);
  EXPECT_EQ(names.front(), "[Content_Types].xml");
  const auto at = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
  // XML parts are in byte order of their names, where "slide10" comes before "slide2"; the
  // pictures follow in slide order, so image2 comes before image10.
  EXPECT_LT(at("ppt/slides/slide10.xml"), at("ppt/slides/slide2.xml"));
  EXPECT_LT(at("ppt/media/image2.jpeg"), at("ppt/media/image10.jpeg"));
  EXPECT_EQ(names.back(), "ppt/media/image12.jpeg");
  // Method 0 in a ZIP entry means stored without compression.
  for (const auto& entry : directory->entries) EXPECT_EQ(entry.method, 0);

  std::uint64_t xml = 0;
  for (const auto& [name, bytes] : package.parts) xml += bytes.size();
  // One byte less than the contents alone, 1200000 of them pictures, so the archive cannot fit
  // even before its ZIP headers are counted.
  auto over = store(slides, package, xml + 12 * 100000 - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail, kPptxOutputLimitText);
  // A refused store leaves the file empty, not a partial archive.
  EXPECT_EQ(fs::file_size(dir_ / "out.pptx"), 0u);

  // The package was built earlier and is still valid; the missing picture is noticed only when it
  // is about to be stored.
  fs::remove(image);
  auto gone = store(slides, package, 1u << 24);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(gone.error().operation, "inspect slide image");
}

}  // namespace
}  // namespace quorvanta::engines::documents
