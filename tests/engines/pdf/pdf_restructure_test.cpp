// Compress, organise, split and merge as jobs of the PDF engine: page
// selection and order, rotation, the notes, the staged outputs and the check
// each written file passes before publication.
#include "engines/pdf/pdf_restructure.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <span>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/pdf/pdf_assemble.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_references.h"
#include "engines/pdf/pdf_engine.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::pdf {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace qt = quorvanta::testing;

using quorvanta::testing::pin;

// Pages told apart by their widths: page i (1-based) is 100 + i points wide.
std::string numbered_pdf(std::size_t count, const std::string& pages_extra = "") {
  std::vector<std::pair<std::string, std::string>> pages;
  for (std::size_t i = 1; i <= count; ++i) {
    // The height stays 200 and the content is the same, so the width is enough to identify a page:
    // i = 7 gives a box ending at 107. Tests read that number back through pages_of to see which
    // source page landed where.
    pages.emplace_back("/MediaBox [0 0 " + std::to_string(100 + i) + " 200]", qt::kHello);
  }
  // pages_extra is handed on unchanged; the tests use it for Rotate and CropBox entries that the
  // pages share rather than carry one by one.
  return qt::make_test_pdf(pages, pages_extra);
}

// The span only views the string, so the string must be a named object that outlives the use of
// the span. The cast is needed because the loader reads unsigned bytes.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Keeps the reports in arrival order, so a test can check both the highest fraction and the last
// one after the run has returned.
struct RecordingSink : core::ProgressSink {
  std::vector<std::pair<core::JobStage, float>> reports;
  void report(core::JobStage stage, float fraction) override {
    reports.emplace_back(stage, fraction);
  }
};

// Fixture for jobs run straight on the engine. run() leaves its plan, context and sink in members;
// notes() and pages_of() then read that state, so they speak of the latest run. One folder is both
// the place of the sources and the destination, which lets a folder listing show whether a failed
// run left anything behind. The validator attached to a staged output is called by the tests
// themselves through check_of.
class PdfTools : public ::testing::Test {
 protected:
  core::Result<core::EngineOutput> run(std::string_view operation,
                                       const std::vector<fs::path>& sources,
                                       core::ParamMap params = {}) {
    // Inputs are appended below, so a test that runs several operations would otherwise carry the
    // sources of the previous run into the next.
    plan_.inputs.clear();
    for (const fs::path& source : sources) plan_.inputs.push_back(pin(source));
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation(operation);
    plan_.params = std::move(params);
    // A new sink and context for each run keep reports and notes from adding up across runs;
    // CompressNotesAndTargets relies on this when it counts notes.
    sink_ = std::make_shared<RecordingSink>();
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), sink_);
    // The override goes in after the context is built and before the engine starts, so a test sets
    // allocation_ before calling run().
    if (allocation_) context_.intake_limits.max_decode_alloc_bytes = *allocation_;
    return engine_->engine_run(plan_, context_);
  }

  // The staged file's pages: width, rotation, in order.
  std::vector<std::pair<double, double>> pages_of(const fs::path& file) {
    // Held in a local because bytes_of does not copy; a temporary string would be gone by the time
    // the document is examined.
    const std::string bytes = qt::read_file(file);
    // The budget comes from context_, so this needs a run() first and works under the limits of
    // that run, including an allocation_ override.
    const core::PdfBudget budget = core::pdf_budget_from_job(context_);
    auto document = core::load_pdf_document(bytes_of(bytes), budget, file);
    EXPECT_TRUE(document) << document.error().detail;
    auto geometry = core::pdf_page_geometry_list(*document, budget, file);
    EXPECT_TRUE(geometry) << geometry.error().detail;
    std::vector<std::pair<double, double>> pages;
    for (const auto& page : *geometry) {
      // Entry 2 of the box is its right edge, which equals the width because the test boxes start
      // at 0. The -1 marks a missing box or rotation, so a page without Rotate (-1) differs from
      // one with an explicit rotation of 0.
      pages.emplace_back(page.media_box ? (*page.media_box)[2] : -1,
                         page.rotate ? (*page.rotate)[0] : -1);
    }
    return pages;
  }

  static const core::FileValidator& check_of(const core::OutputValidator& validator) {
    // std::get throws if the validator holds another alternative, so using this helper also checks
    // that the engine attached a validator of this kind. The reference points into the validator,
    // so the staged output must stay alive while it is used.
    return *std::get<core::CustomWithProgressValidator>(validator).validator;
  }

  std::vector<std::string> notes() const {
    std::vector<std::string> texts;
    for (const auto& note : context_.job_notes) texts.push_back(note.message);
    return texts;
  }

  qt::TempDir dir_;
  // Built without any PDFium location: the operations tested here work on the PDF's objects
  // through this engine and get no library path from the fixture.
  std::shared_ptr<const PdfEngine> engine_ =
      new_pdf_engine(PdfiumLocations{std::nullopt, std::nullopt, false});
  // Left empty, the limit set by new_job_context stands.
  std::optional<std::uint64_t> allocation_;
  core::PlannedJob plan_;
  core::JobContext context_;
  std::shared_ptr<RecordingSink> sink_;
};

core::ParamMap params(std::initializer_list<std::pair<const std::string, core::ParamValue>> items) {
  return core::ParamMap(items);
}

// Merge is tried apart from the loop because it is given two sources. The width itself is an
// ordinary value, so the refusal concerns the option and not its number.
TEST_F(PdfTools, CommonWidthIsRefusedByEveryOperation) {
  const fs::path a = dir_.write("a.pdf", numbered_pdf(2));
  const fs::path b = dir_.write("b.pdf", numbered_pdf(1));
  for (const char* operation :
       {"tool.pdf.compress", "tool.pdf.organize_pages", "tool.pdf.split_pages"}) {
    auto output = run(operation, {a}, params({{"common_width", core::ParamValue::of_int(500)}}));
    ASSERT_FALSE(output) << operation;
    EXPECT_EQ(output.error().detail, "not supported yet");
  }
  auto merged =
      run("tool.pdf.merge", {a, b}, params({{"common_width", core::ParamValue::of_int(500)}}));
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().kind, ErrorKind::InvalidOptions);
  EXPECT_EQ(merged.error().detail, "not supported yet");
  // The folder is also the destination, so finding just the two sources shows that the refused
  // runs published nothing.
  EXPECT_EQ((std::vector<std::string>{"a.pdf", "b.pdf"}), dir_.listing());
}

TEST_F(PdfTools, MergeFollowsTheOrderAndNotesDroppedFeaturesOnce) {
  // Both sources get an outline and a form, so a note made per source would appear twice in the
  // list below.
  const std::string features = "/Outlines << /Count 0 >> /AcroForm << /Fields [] >>";
  std::string first = numbered_pdf(2);
  std::string second = qt::make_test_pdf({{"/MediaBox [0 0 300 200]", qt::kHello}});
  for (std::string* pdf : {&first, &second}) {
    const auto at = pdf->find("/Type /Catalog");
    // Inserting ahead of the Type entry keeps the text inside the catalog dictionary.
    pdf->insert(at, features + " ");
  }
  const fs::path a = dir_.write("a.pdf", first);
  const fs::path b = dir_.write("b.pdf", second);
  auto output =
      run("tool.pdf.merge", {a, b}, params({{"order", core::ParamValue::of_order({1, 0})}}));
  ASSERT_TRUE(output) << core::error_text(output.error());
  auto& staged = std::get<core::StagedFileOutput>(*output).file;
  // Order {1, 0} counts sources from zero, so b.pdf with its 300 wide page comes first, then both
  // pages of a.pdf in their own order. The notes below show the repairs in merge order too, b.pdf
  // before a.pdf.
  EXPECT_EQ(pages_of(staged.file.path()),
            (std::vector<std::pair<double, double>>{{300, -1}, {101, -1}, {102, -1}}));
  // The features went in after the files were written, so their positions
  // are off and both sources are read repaired.
  EXPECT_EQ(notes(), (std::vector<std::string>{"b.pdf was damaged and has been repaired; check the result.",
                                               "a.pdf was damaged and has been repaired; check the result.",
                                               "Forms (AcroForm) were not carried over.",
                                               "Outlines were not carried over."}));
  EXPECT_TRUE(check_of(staged.validator).validate(staged.file.fd(), staged.file.path(), {}, {}));

  // The list has the right length and both indexes are in range, so it is the repeated 1 that
  // makes it no permutation. The error names the destination folder, since the fault belongs to no
  // single source.
  auto repeated =
      run("tool.pdf.merge", {a, b}, params({{"order", core::ParamValue::of_order({1, 1})}}));
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().detail, "order must be a permutation of every item");
  EXPECT_EQ(repeated.error().path, dir_.path());
}

// Two ways of counting meet here: pages holds page numbers from 1, while page_order holds
// positions from 0 within that selection. A page may be selected twice, but a position may be used
// just once.
TEST_F(PdfTools, OrganiseSelectsReordersAndRefusesBadSelections) {
  const fs::path ten = dir_.write("ten.pdf", numbered_pdf(10));
  {
    auto kept = run("tool.pdf.organize_pages", {ten},
                    params({{"pages", core::ParamValue::of_page_list({3, 1, 3})}}));
    ASSERT_TRUE(kept) << core::error_text(kept.error());
    EXPECT_EQ(pages_of(std::get<core::StagedFileOutput>(*kept).file.file.path()),
              (std::vector<std::pair<double, double>>{{103, -1}, {101, -1}, {103, -1}}));
    auto ordered = run("tool.pdf.organize_pages", {ten},
                       params({{"pages", core::ParamValue::of_page_list({3, 1, 3})},
                               {"page_order", core::ParamValue::of_order({2, 0, 1})}}));
    ASSERT_TRUE(ordered) << core::error_text(ordered.error());
    // The selection {3, 1, 3} has widths 103, 101, 103. Order {2, 0, 1} takes its entries 2, 0 and
    // 1, giving 103, 103, 101. Read the other way, as the place each entry moves to, it would give
    // 101, 103, 103, so this case fixes the direction.
    EXPECT_EQ(pages_of(std::get<core::StagedFileOutput>(*ordered).file.file.path()),
              (std::vector<std::pair<double, double>>{{103, -1}, {103, -1}, {101, -1}}));
  }  // the staged outputs are dropped here

  struct Case {
    std::vector<std::uint32_t> pages;
    // Empty means that page_order is not passed at all, so an empty order is not tested here.
    std::vector<std::uint64_t> order;
    const char* detail;
  };
  const Case cases[] = {
      {{0}, {}, "page numbers start at one"},
      {{99}, {}, "page selection is outside the PDF"},
      {{1, 2}, {0, 0}, "order must be a permutation of every item"},
      {{1, 2}, {0}, "order must be a permutation of every item"},
  };
  for (const Case& c : cases) {
    core::ParamMap map = params({{"pages", core::ParamValue::of_page_list(c.pages)}});
    if (!c.order.empty()) map.insert_or_assign("page_order", core::ParamValue::of_order(c.order));
    auto refused = run("tool.pdf.organize_pages", {ten}, std::move(map));
    ASSERT_FALSE(refused) << c.detail;
    EXPECT_EQ(refused.error().kind, ErrorKind::InvalidOptions);
    EXPECT_EQ(refused.error().detail, c.detail);
  }
  // The successful outputs went out of scope above, so this covers both their removal and the
  // refusals.
  EXPECT_EQ(std::vector<std::string>{"ten.pdf"}, dir_.listing());
}

TEST_F(PdfTools, RotationAddsToInheritedIntegerRotation) {
  // Here pages_extra supplies the rotation the pages start with, rotation is the option's choice,
  // and expected is the value read back from both pages.
  struct Case {
    const char* pages_extra;
    const char* rotation;
    double expected;
  };
  // Sums are brought into 0 to 270: 270 + 90 = 360 becomes 0, and -90 + 180 gives 90. A rotation
  // written as the real number 90.0 counts as none, so adding 90 gives 90 and not 180. The 0 in
  // the first case is an explicit value, since a missing rotation would read -1.
  const Case cases[] = {{"/Rotate 270", "90", 0},
                        {"/Rotate -90", "180", 90},
                        {"/Rotate 90.0", "90", 90},
                        {"", "270", 270}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages_extra);
    const fs::path source = dir_.write("r.pdf", numbered_pdf(2, c.pages_extra));
    auto output = run("tool.pdf.organize_pages", {source},
                      params({{"rotation", core::ParamValue::of_choice(c.rotation)}}));
    ASSERT_TRUE(output) << core::error_text(output.error());
    EXPECT_EQ(pages_of(std::get<core::StagedFileOutput>(*output).file.file.path()),
              (std::vector<std::pair<double, double>>{{101, c.expected}, {102, c.expected}}));
  }
}

TEST_F(PdfTools, CompressNotesAndTargets) {
  // Long unfiltered content deflates well; a second compress of the result
  // has nothing left to gain.
  std::string content;
  for (int i = 0; i < 200; ++i) content += "BT /F1 12 Tf 72 700 Td (The same line again) Tj ET\n";
  const fs::path loose = dir_.write("loose.pdf", qt::make_test_pdf({{qt::kLetterBox, content}}));
  auto first = run("tool.pdf.compress", {loose});
  ASSERT_TRUE(first) << core::error_text(first.error());
  // A first pass that gains something leaves the size note alone, without the "Already optimized"
  // note expected on the second pass.
  ASSERT_EQ(notes().size(), 1U);
  EXPECT_TRUE(notes()[0].starts_with("PDF size: " + std::to_string(fs::file_size(loose)) + " → "))
      << notes()[0];
  auto& staged = std::get<core::StagedFileOutput>(*first).file;
  const std::string compact = qt::read_file(staged.file.path());
  // The names appear as plain text because stream dictionaries are not compressed: ObjStm shows
  // that objects were packed together, FlateDecode that stream data was deflated.
  EXPECT_NE(compact.find("/ObjStm"), std::string::npos);
  EXPECT_NE(compact.find("/FlateDecode"), std::string::npos);
  const fs::path again = dir_.write("compact.pdf", compact);

  struct Case {
    core::ParamMap params;
    // Whether a third note about a missed target is expected after the two that appear in each
    // case.
    bool target_note;
  };
  std::vector<Case> cases;
  cases.push_back({{}, false});
  // Halving a file that is already compact cannot be done, so the target is missed. Next, 1000000
  // bytes is met before any work since the file is far smaller, and 10 bytes is out of reach for a
  // PDF.
  cases.push_back({params({{"reduction_percent", core::ParamValue::of_float(50)}}), true});
  cases.push_back({params({{"target_bytes", core::ParamValue::of_int(1000000)}}), false});
  cases.push_back({params({{"target_bytes", core::ParamValue::of_int(10)}}), true});
  for (Case& c : cases) {
    auto output = run("tool.pdf.compress", {again}, std::move(c.params));
    ASSERT_TRUE(output) << core::error_text(output.error());
    const auto texts = notes();
    ASSERT_EQ(texts.size(), c.target_note ? 3U : 2U);
    // Rewriting a compact file may make it slightly larger, and the percentage is then negative,
    // which is accepted here as well. The target note below must read 0.0% either way.
    EXPECT_TRUE(texts[0].ends_with(" bytes (0.0% reduction).") ||
                texts[0].find("(-") != std::string::npos)
        << texts[0];
    EXPECT_EQ(texts[1], "Already optimized; no size reduction.");
    if (c.target_note) {
      EXPECT_EQ(texts[2], "Target not reached without lossy compression; reduced by 0.0%");
    }
  }
}

TEST_F(PdfTools, CompressDropsTheOldCrossReferenceChain) {
  // An incremental update: a second body section whose trailer points back
  // with Prev.
  std::string pdf = numbered_pdf(1);
  // Redefines object 3, so the appended section supersedes an object of the first body instead of
  // adding a new number.
  const std::string appended_object =
      "3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
  // The 10 skips "startxref" and its newline, leaving the position of the offset's first digit.
  // rfind is used because the last startxref is the one in force.
  const std::size_t previous = pdf.rfind("startxref\n") + 10;
  const std::string previous_offset = pdf.substr(previous, pdf.find('\n', previous) - previous);
  // The size before appending is the offset at which the new object starts; it has to be taken
  // before the text is added, as does xref_at below.
  const std::size_t object_at = pdf.size();
  pdf += appended_object;
  const std::size_t xref_at = pdf.size();
  std::string number = std::to_string(object_at);
  // The subsection "3 1" covers one object starting at number 3. An entry must be exactly 20
  // bytes: the offset padded to ten digits, a five digit generation, the letter n, and a two byte
  // line end, here a space and a newline.
  pdf += "xref\n3 1\n" + std::string(10 - number.size(), '0') + number + " 00000 n \n";
  pdf += "trailer\n<< /Size 6 /Root 1 0 R /Prev " + previous_offset + " >>\nstartxref\n" +
         std::to_string(xref_at) + "\n%%EOF\n";
  const fs::path source = dir_.write("updated.pdf", pdf);
  auto output = run("tool.pdf.compress", {source});
  ASSERT_TRUE(output) << core::error_text(output.error());
  auto& staged = std::get<core::StagedFileOutput>(*output).file;
  const std::string written = qt::read_file(staged.file.path());
  // A Prev or XRefStm carried over would hold an offset into the source file, which means nothing
  // in the newly laid out output.
  EXPECT_EQ(written.find("/Prev"), std::string::npos);
  EXPECT_EQ(written.find("/XRefStm"), std::string::npos);
  EXPECT_TRUE(check_of(staged.validator).validate(staged.file.fd(), staged.file.path(), {}, {}));
}

TEST_F(PdfTools, SplitStagesNumberedOnePageFilesWithinProgress) {
  // Twelve pages make the page number two digits wide, so the names need a leading zero:
  // report-01.pdf, not report-1.pdf. The shared CropBox has to survive in the separate files,
  // whose check compares boxes.
  const fs::path source = dir_.write("report.pdf", numbered_pdf(12, "/CropBox [1 1 90 190]"));
  auto output = run("tool.pdf.split_pages", {source});
  ASSERT_TRUE(output) << core::error_text(output.error());
  auto& staged = std::get<core::StagedFilesOutput>(*output).outputs;
  ASSERT_EQ(staged.entries.size(), 12U);
  EXPECT_EQ(staged.entries.front().path, "report-01.pdf");
  EXPECT_EQ(staged.entries.back().path, "report-12.pdf");
  const fs::path seventh = staged.root() / staged.entries[6].path;
  EXPECT_EQ(pages_of(seventh), (std::vector<std::pair<double, double>>{{107, -1}}));
  // The engine's own share of the progress ends at 0.94; the run must neither pass that mark nor
  // stop short of it.
  for (const auto& [stage, fraction] : sink_->reports) EXPECT_LE(fraction, 0.94F);
  EXPECT_FLOAT_EQ(sink_->reports.back().second, 0.94F);
  // Entries of a split are reached by path under the staging root, so the test opens its own
  // descriptor for the validator and UniqueFd closes it.
  platform::UniqueFd fd(::open(seventh.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(check_of(staged.entries[6].validator).validate(fd.get(), seventh, {}, {}));
}

TEST_F(PdfTools, CheckRefusesChangedGeometryAndNewDanglingReferences) {
  const fs::path source = dir_.write("a.pdf", numbered_pdf(2));
  auto output = run("tool.pdf.organize_pages", {source});
  ASSERT_TRUE(output) << core::error_text(output.error());
  auto& staged = std::get<core::StagedFileOutput>(*output).file;
  const std::string written = qt::read_file(staged.file.path());
  // Refers into staged, so output has to live until the last case has run.
  const core::FileValidator& check = check_of(staged.validator);

  struct Case {
    std::string from, to;
    const char* detail;
  };
  // 101 and 109 have equally many digits, so this change moves no offset either. The file stays
  // readable, and the difference from the expected page boxes is what gets reported.
  const Case cases[] = {
      {"/MediaBox [0 0 101 200]", "/MediaBox [0 0 109 200]",
       "PDF page count, boxes or order changed"},
      // Same length, so every recorded offset still holds.
      {"/Type /Catalog", "/X 999999 0 R ", "new dangling PDF reference 999999 0 in output catalog"},
  };
  for (const Case& c : cases) {
    std::string altered = written;
    const std::size_t at = altered.find(c.from);
    // replace() throws when given npos. The search also relies on this operation writing its page
    // and catalog dictionaries as plain text, unlike compress, which packs objects into streams.
    ASSERT_NE(at, std::string::npos) << c.from;
    altered.replace(at, c.from.size(), c.to);
    const fs::path file = dir_.write("altered.pdf", altered);
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    auto result = check.validate(fd.get(), file, {}, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed);
    EXPECT_EQ(result.error().detail, c.detail);
  }
}

// Works on the assembled document directly, without an engine or a file, so the reference can be
// broken after the build.
TEST(PdfAssemble, NewDanglingReferenceIsRefused) {
  core::PdfBudget budget;
  budget.allocation_limit = 1U << 30;
  budget.output_byte_limit = 1U << 30;
  budget.entry_limit = 10000;
  budget.depth_limit = 128;
  // An hour counted from started keeps the time limit from deciding the result.
  budget.time_left = std::chrono::hours(1);
  budget.started = std::chrono::steady_clock::now();
  const std::string pdf = numbered_pdf(1);
  auto document = core::load_pdf_document(bytes_of(pdf), budget, "/x/a.pdf");
  ASSERT_TRUE(document) << document.error().detail;
  // A reference that already pointed nowhere is carried; one made after the
  // build is a fault.
  core::PdfObject& page = document->objects.at(core::PdfObjectId{4, 0});
  // Object 4 is the page, and 77 lies beyond the few objects of a one page file, so the reference
  // points nowhere before assembly begins.
  std::get<core::PdfDictionary>(page.value()).set("Old", core::pdf_reference(77));
  std::vector<core::PdfSourceEntry> entries;
  // The {0} is a zero-based page index. The document is moved into the entry, so neither it nor
  // the page reference taken above may be used afterwards.
  entries.push_back(core::PdfSourceEntry{std::move(*document), {0}});
  auto built = core::assemble_pdf_pages(std::move(entries), 0, budget, "/x/a.pdf");
  ASSERT_TRUE(built) << built.error().detail;
  // The build records the reference to 77 as known, which is why the check just below lets it
  // pass.
  EXPECT_EQ(built->expected_dangling.size(), 1U);
  EXPECT_TRUE(core::pdf_check_dangling_references(built->document, built->expected_dangling, budget,
                                                  "/x/a.pdf"));
  // The root is looked up through the trailer because the built document need not keep the
  // source's object numbers.
  const core::PdfObjectId root = *built->document.trailer.find("Root")->get_if<core::PdfObjectId>();
  std::get<core::PdfDictionary>(built->document.objects.at(root).value())
      .set("New", core::pdf_reference(999999));
  auto refused = core::pdf_check_dangling_references(built->document, built->expected_dangling,
                                                     budget, "/x/a.pdf");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "new dangling PDF reference 999999 0 in output catalog");
}

TEST(PdfCompressDocument, DeflatesOnlyWhatSavesMoreThan19BytesAndDropsTheUnreached) {
  core::PdfBudget budget;
  budget.allocation_limit = 1U << 30;
  budget.entry_limit = 10000;
  budget.depth_limit = 128;
  budget.time_left = std::chrono::hours(1);
  budget.started = std::chrono::steady_clock::now();
  // Filtered streams merely get a filter name; the content is stored as given and not encoded.
  const auto stream = [](std::string content, bool filtered) {
    core::PdfStream value;
    if (filtered) value.dictionary.set("Filter", core::pdf_name("ASCIIHexDecode"));
    value.content.assign(content.begin(), content.end());
    return core::PdfObject(std::in_place_type<core::PdfStream>, std::move(value));
  };
  core::PdfDocument document;
  // The catalog reaches 2, 3 and 4, points at 9, which does not exist, and leaves 5 without any
  // reference.
  document.objects[{1, 0}] = core::pdf_dictionary({{"Type", core::pdf_name("Catalog")},
                                                   {"A", core::pdf_reference(2)},
                                                   {"B", core::pdf_reference(3)},
                                                   {"C", core::pdf_reference(4)},
                                                   {"D", core::pdf_reference(9)}});
  // One letter repeated 100 times deflates to far fewer than the 80 bytes it must fit in to save
  // more than 19.
  document.objects[{2, 0}] = stream(std::string(100, 'x'), false);
  // 40 bytes of no pattern deflate to more than 21 bytes.
  document.objects[{3, 0}] = stream("q8Zr1mW0eT5yUa2sK9dLf3gH7jN4bV6cX0zPoQiR", false);
  // Would shrink just as well as object 2, so leaving it alone can be due to nothing but the
  // filter it already has.
  document.objects[{4, 0}] = stream(std::string(100, '0'), true);
  document.objects[{5, 0}] = core::pdf_integer(5);
  document.max_id = 5;
  document.trailer.set("Root", core::pdf_reference(1));
  auto dangling = core::pdf_compress_document(document, budget, "/x/a.pdf");
  ASSERT_TRUE(dangling) << dangling.error().detail;
  EXPECT_EQ(*dangling, (core::PdfIdSet{{9, 0}}));
  // max_id rises from 5 to 9 although object 9 does not exist. An object later numbered from
  // max_id + 1 then cannot take 9 and turn the dead reference into a live one.
  EXPECT_EQ(document.max_id, 9U);
  EXPECT_FALSE(document.objects.contains({5, 0}));
  const auto filter = [&](std::uint32_t number) {
    // at() throws for a missing object, so these lookups also show that the reached streams are
    // still there under their old numbers.
    const core::PdfObject* value = document.objects.at({number, 0}).get_if<core::PdfStream>()->dictionary.find("Filter");
    return value != nullptr ? value->get_if<core::PdfName>()->bytes : std::string("none");
  };
  EXPECT_EQ(filter(2), "FlateDecode");
  EXPECT_EQ(filter(3), "none");
  EXPECT_EQ(filter(4), "ASCIIHexDecode");
  EXPECT_EQ(document.objects.at({4, 0}).get_if<core::PdfStream>()->content.size(), 100U);
}

TEST_F(PdfTools, SourcesTogetherAreChargedAgainstTheAllocationLimit) {
  // 32 bytes of allocation per source byte, summed: each source fits alone,
  // the two together do not.
  std::string padding(20000, ' ');
  const fs::path a = dir_.write("a.pdf", numbered_pdf(1) + padding);
  const fs::path b = dir_.write("b.pdf", numbered_pdf(1) + padding);
  // At 32 bytes per source byte the limit allows 32768 source bytes. One file is a little over
  // 20000 bytes and needs about 650000; two need about 1300000 and exceed 1048576.
  allocation_ = 1048576;
  auto alone = run("tool.pdf.compress", {a});
  ASSERT_TRUE(alone) << core::error_text(alone.error());
  // Overwriting the result releases the staged output of the first run, so the listing at the end
  // shows only what the merge left.
  alone = std::unexpected(core::Error{});
  auto output = run("tool.pdf.merge", {a, b});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(output.error().detail, "PDF allocation limit exceeded");
  EXPECT_EQ((std::vector<std::string>{"a.pdf", "b.pdf"}), dir_.listing());
}

TEST_F(PdfTools, SourceChangedAfterIntakeIsRefused) {
  const fs::path source = dir_.write("a.pdf", numbered_pdf(2));
  // The steps of run() are written out here because the file has to change between pinning and
  // running, and run() does both in one call.
  plan_.inputs = {pin(source)};
  plan_.destination = dir_.path();
  plan_.operation = core::find_operation("tool.pdf.compress");
  const std::string changed = numbered_pdf(3);
  dir_.write("a.pdf", changed);
  // No sink is passed, as this test looks at no progress.
  context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  auto output = engine_->engine_run(plan_, context_);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(output.error().detail, "source changed since intake");
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"a.pdf"});
  // The refused run must leave the changed file as it found it, neither restoring the pinned
  // content nor writing over it.
  EXPECT_EQ(qt::read_file(source), changed);
}

}  // namespace
}  // namespace quorvanta::engines::pdf
