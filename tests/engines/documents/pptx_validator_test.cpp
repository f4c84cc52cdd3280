// The PowerPoint re-read check over packages written by the writer, then
// changed entry by entry: every refusal with its own text, the untouched
// package (1 and 500 slides) passes. Slide pictures are drawn by ImageMagick.
#include "engines/documents/pptx_validator.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "core/detect/detection_file.h"
#include "core/detect/zip_directory.h"
#include "core/detect/zip_member.h"
#include "core/detect/zip_writer.h"
#include "core/job/planned_job.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(PptxRelationships, OwnersAndTargets) {
  // The relationships of the package itself belong to no part, shown as an empty string. That
  // differs from nullopt, which means that the name is not a relationships part at all.
  EXPECT_EQ(rels_owner_part("_rels/.rels"), std::string());
  EXPECT_EQ(rels_owner_part("ppt/slides/_rels/slide3.xml.rels"), "ppt/slides/slide3.xml");
  EXPECT_EQ(rels_owner_part("ppt/slides/slide3.xml"), std::nullopt);
  EXPECT_EQ(rels_owner_part("ppt/_rels/x.txt"), std::nullopt);
  // Targets are resolved from the folder of the owning part, so one step up from ppt/slides gives
  // ppt.
  EXPECT_EQ(resolve_relationship_target("ppt/slides/slide1.xml", "../media/image1.jpeg"), "ppt/media/image1.jpeg");
  EXPECT_EQ(resolve_relationship_target("", "ppt/presentation.xml"), "ppt/presentation.xml");
  // Segments that are "." or empty are dropped.
  EXPECT_EQ(resolve_relationship_target("ppt/presentation.xml", "./slides//slide1.xml"), "ppt/slides/slide1.xml");
  // From ppt/slides two steps up reach the root of the package, and a third would leave it.
  // Absolute paths, backslashes and the characters of schemes, fragments, queries and escapes are
  // refused outright, not decoded.
  for (std::string_view bad : {"../../../x", "", "/ppt/a.xml", "a:b", "a#b", "a%20", "a?b", "a\\b", "../../.."}) {
    EXPECT_EQ(resolve_relationship_target("ppt/slides/slide1.xml", bad), std::nullopt) << bad;
  }
}

TEST(PptxNotesExtraction, ReadsBackWhatWasWritten) {
  const std::string part = "<p:notes xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>a &amp; b&#13;</a:t></a:r><a:br/>"
                           "<a:r><a:t>two</a:t></a:r></a:p><a:p><a:r><a:t></a:t></a:r></a:p></p:notes>";
  // The reference gives back the carriage return and the break becomes a newline, hence both in a
  // row. The empty run still counts as a paragraph, so the count of paragraphs matches what was
  // written.
  EXPECT_EQ(extract_notes_paragraphs(part, "a.pdf").value(), (std::vector<std::string>{"a & b\r\ntwo", ""}));
  // Unclosed markup is an error, not a shorter list of notes.
  auto broken = extract_notes_paragraphs("<a:p>", "a.pdf");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::ValidationFailed);
}

class PptxValidatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // page.png has the size of page.jpg, so only its format can give it away, while small.jpg is a
    // proper JPEG of the same ratio, so only its pixel size can. The final echo is reached only if
    // each convert succeeded.
    ASSERT_TRUE(testing::shell("convert -size 160x90 xc:white -fill black -draw 'rectangle 10,10 60,40' " +
                               testing::quoted(dir_ / "page.jpg") + " && convert -size 160x90 xc:white " +
                               testing::quoted(dir_ / "page.png") + " && convert -size 80x45 xc:white " +
                               testing::quoted(dir_ / "small.jpg") + " && echo ok")
                    .value_or("")
                    .starts_with("ok"));
  }

  // Writes and stores `count` slides; their entries, in archive order.
  Entries written(std::size_t count) {
    // Also sets package_, which validate() uses as the expected content, so a test calls this
    // first and then changes just the returned entries.
    slides_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      // 160 x 90 has to match the real size of page.jpg, because the validator compares the two.
      // The second paragraph carries characters that need escaping.
      slides_.push_back({dir_ / "page.jpg", 160, 90, {"Page " + std::to_string(i + 1), "a < b\r& \"c\""}});
    }
    package_ = write_pptx_package("Report", 12192000, 6858000, slides_, 1u << 28, "r.pdf").value();
    const int fd = ::open((dir_ / "out.pptx").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    core::PlannedJob plan;
    const core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    EXPECT_TRUE(store_pptx_package(package_, slides_, fd, 1u << 30, "r.pdf", context));
    core::FdDetectionFile file(fd);
    auto directory = core::read_zip_directory(file, "out.pptx", core::ZipWalk::Members);
    EXPECT_TRUE(directory);
    Entries entries;
    for (std::size_t i = 0; i < directory->names.size(); ++i) {
      // Entries are read back from the stored archive, not taken from package_, so that they
      // include the pictures and keep the order of the archive.
      auto member = core::ZipMemberStream::open(file, *directory, i, "out.pptx").value();
      std::string bytes;
      char buffer[8192];
      while (std::size_t got = member.read(buffer).value()) bytes.append(buffer, got);
      entries.emplace_back(std::string(directory->names[i]), std::move(bytes));
    }
    ::close(fd);
    return entries;
  }

  // Packs the entries into a new archive and checks it against package_ as written() left it. Any
  // difference between the two is the change under test.
  core::Result<void> validate(const Entries& entries, std::uint64_t output_limit = 1u << 30,
                              core::CancelFlag cancel = core::new_cancel_flag()) {
    const fs::path file = dir_ / "check.pptx";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    core::FdZipSink sink(fd);
    core::ZipWriter zip(sink, file, "write test package");
    // The writer accepts a repeated name, which the "doubled" case needs.
    for (const auto& [name, bytes] : entries) EXPECT_TRUE(zip.add_stored(name, bytes));
    EXPECT_TRUE(zip.finish());
    // The deadline is an hour away, so it plays no part in the outcome.
    const PptxOutputValidator validator(package_, std::move(cancel),
                                        std::chrono::steady_clock::now() + std::chrono::hours(1), {}, output_limit,
                                        core::IntakeLimits{});
    auto result = validator.validate(fd, file, core::IntakeLimits{}, {});
    ::close(fd);
    return result;
  }

  static std::string& part(Entries& entries, std::string_view name) {
    // The name must be among the entries, as the result of the search is used directly. The
    // reference holds until entries are added or removed.
    return std::ranges::find(entries, name, &Entries::value_type::first)->second;
  }

  testing::TempDir dir_;
  std::vector<SlideSource> slides_;
  PresentationPackage package_;
};

void replace_once(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  // A pattern that is not found fails the test here; without this a case could go on with an
  // unchanged package. ASSERT leaves only this function, which is why it returns void.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TEST_F(PptxValidatorTest, RefusesEveryChange) {
  const Entries good = written(2);
  ASSERT_TRUE(validate(good)) << validate(good).error().detail;
  const std::string png = testing::read_file(dir_ / "page.png");
  const std::string small = testing::read_file(dir_ / "small.jpg");

  struct Case {
    std::string name;
    std::function<void(Entries&)> change;
    std::string detail;  // empty: the decoder's own message
  };
  const std::string parts = "missing, duplicate or unexpected PowerPoint part";
  const std::string unsafe = "dangling or unsafe relationship target";
  const std::string external = "external or duplicate relationship";
  // Each case makes one change, so its text points at one rule. "missing" drops the last entry, a
  // picture, and "doubled" repeats the first, the content types.
  const Case cases[] = {
      {"extra", [](Entries& e) { e.emplace_back("ppt/extra.xml", "<x/>"); }, parts},
      {"missing", [](Entries& e) { e.pop_back(); }, parts},
      {"doubled", [](Entries& e) { e.push_back(e.front()); }, parts},
      {"png", [&](Entries& e) { part(e, "ppt/media/image1.jpeg") = png; }, ""},
      {"resized", [&](Entries& e) { part(e, "ppt/media/image2.jpeg") = small; }, "slide image dimensions changed"},
      {"notes", [](Entries& e) { replace_once(part(e, "ppt/notesSlides/notesSlide2.xml"), "Page 2", "Page 3"); },
       "slide notes changed after encoding"},
      {"space", [](Entries& e) { replace_once(part(e, "ppt/presentation.xml"), "<p:sldIdLst>", "<p:sldIdLst> "); },
       "PresentationML structure changed after encoding"},
      {"colon",
       [](Entries& e) {
         // The colon makes the target look like one with a scheme, which is refused before any
         // part is looked up.
         replace_once(part(e, "ppt/slides/_rels/slide1.xml.rels"), "Target=\"../media", "Target=\"x:../media");
       },
       unsafe},
      {"above",
       [](Entries& e) {
         // Four steps up from ppt/slides go past the root, which is two steps away.
         replace_once(part(e, "ppt/slides/_rels/slide1.xml.rels"), "Target=\"../media/image1.jpeg",
                      "Target=\"../../../../media/image1.jpeg");
       },
       unsafe},
      {"mode",
       [](Entries& e) {
         // The attribute alone is enough for a refusal, even with the value that means a part
         // inside the package.
         replace_once(part(e, "ppt/slides/_rels/slide1.xml.rels"), "Target=\"../media",
                      "TargetMode=\"Internal\" Target=\"../media");
       },
       external},
      {"id",
       [](Entries& e) { replace_once(part(e, "ppt/slides/_rels/slide1.xml.rels"), "Id=\"notes\"", "Id=\"image\""); },
       external},
      {"swapped",
       [](Entries& e) {
         std::string& text = part(e, "ppt/presentation.xml");
         // The placeholder keeps the two ids apart during the swap; replacing slide1 by slide2
         // directly would leave two equal ids. Afterwards both are still defined, so only the
         // comparison of the slide order can notice.
         replace_once(text, "r:id=\"slide1\"", "r:id=\"slideX\"");
         replace_once(text, "r:id=\"slide2\"", "r:id=\"slide1\"");
         replace_once(text, "r:id=\"slideX\"", "r:id=\"slide2\"");
       },
       "slide list relationship changed"},
      {"undefined",
       [](Entries& e) { replace_once(part(e, "ppt/slides/slide1.xml"), "r:embed=\"image\"", "r:embed=\"other\""); },
       "undefined PresentationML relationship ID"},
  };
  for (const Case& c : cases) {
    // Starts again from the good entries, so changes do not add up across cases.
    Entries entries = good;
    c.change(entries);
    auto result = validate(entries);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed) << c.name;
    // The wording belongs to the decoder, so the test asks only for some text, and for one that
    // shows the picture was not refused for its size.
    if (c.detail.empty()) {
      EXPECT_FALSE(result.error().detail.empty()) << c.name;
      EXPECT_NE(result.error().detail, "slide image dimensions changed") << c.name;
    } else {
      EXPECT_EQ(result.error().detail, c.detail) << c.name;
    }
  }

  const std::uint64_t size = fs::file_size(dir_ / "check.pptx");
  // Writes the good package again, because check.pptx still holds the last changed one and its
  // size is measured next.
  validate(good);
  const std::uint64_t good_size = fs::file_size(dir_ / "check.pptx");
  ASSERT_GT(good_size, 0u);
  // The limit is inclusive: a file of exactly that size passes and one byte less refuses it.
  EXPECT_TRUE(validate(good, good_size));
  auto over = validate(good, good_size - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail, "PowerPoint output byte limit exceeded");
  (void)size;

  auto cancel = core::new_cancel_flag();
  // Cancellation is requested before the check starts, and a good package then ends as Cancelled,
  // not as a validation failure.
  cancel->store(core::CancelState::Requested);
  auto cancelled = validate(good, 1u << 30, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().detail, "PowerPoint validation cancelled");
}

TEST_F(PptxValidatorTest, TheFirstFaultInPartOrderIsTheOneReported) {
  // Pictures finish decoding beside the walk over the parts; whichever
  // fault comes first in part order is the answer, as in a walk that
  // decodes each picture before going on.
  const Entries good = written(3);
  ASSERT_TRUE(validate(good)) << validate(good).error().detail;
  const std::string small = testing::read_file(dir_ / "small.jpg");
  const auto truncate = [](std::string_view name) {
    // The name is captured by value; it views a string literal, so it is still valid when the
    // change runs later.
    return [name](Entries& e) {
      std::string& bytes = part(e, name);
      // Cuts the end of the picture, including its end marker, while the header with the size
      // stays intact.
      bytes.resize(bytes.size() - 40);
    };
  };
  const auto break_xml = [](std::string_view name) {
    // A stray "<" after the root element means the part is no longer well-formed XML.
    return [name](Entries& e) { part(e, name) += "<"; };
  };
  struct Case {
    std::string name;
    std::function<void(Entries&)> first, later;
  };
  // The order tested is docProps, ppt/media, ppt/notesSlides, ppt/presentation.xml, that is by
  // name, and not the archive order, where pictures come last. The last case puts the XML fault
  // first, so a picture failing early must not overtake it.
  const Case cases[] = {
      {"picture before notes", truncate("ppt/media/image1.jpeg"), break_xml("ppt/notesSlides/notesSlide1.xml")},
      {"last picture before presentation", truncate("ppt/media/image3.jpeg"), break_xml("ppt/presentation.xml")},
      {"picture before resized picture", truncate("ppt/media/image1.jpeg"),
       [&](Entries& e) { part(e, "ppt/media/image3.jpeg") = small; }},
      {"properties before picture", break_xml("docProps/core.xml"), truncate("ppt/media/image2.jpeg")},
  };
  for (const Case& c : cases) {
    // The expected text is taken from a run with the first fault alone, so the test does not
    // depend on the wording of the decoder.
    Entries alone = good;
    c.first(alone);
    auto expected = validate(alone);
    ASSERT_FALSE(expected) << c.name;
    Entries both = good;
    c.first(both);
    c.later(both);
    auto result = validate(both);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().detail, expected.error().detail) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed) << c.name;
  }
}

TEST_F(PptxValidatorTest, FiveHundredSlidesPass) {
  // At four parts a slide, fourteen fixed ones and a picture each, this is an archive of 2514
  // entries.
  const Entries entries = written(500);
  auto result = validate(entries);
  EXPECT_TRUE(result) << result.error().detail;
}

}  // namespace
}  // namespace quorvanta::engines::documents
