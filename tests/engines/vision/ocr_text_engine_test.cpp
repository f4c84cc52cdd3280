// The "ocr-text" engine over a recognizer of the test's own: what it offers,
// how it prepares the image and asks for a language, its refusals, the text
// checks and the staged file with its content check.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/pixel_image.h"
#include "engines/vision/ocr_text_engine.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::vision {
namespace {

using core::ErrorKind;
using core::ParamValue;

// Stands in for a real recognizer: it records what the engine passes and returns `answer` whatever
// the image shows. Tests set `answer` and `available` before a run and read `calls` after it, in
// call order.
class FakeRecognizer final : public ocr::OcrRecognizer {
 public:
  bool available = true;
  ocr::OcrPage answer;
  // recognize_page is const in the interface, so the lock and the record it writes to must be
  // mutable.
  mutable std::mutex mutex;
  mutable std::vector<std::pair<ocr::OcrPageImage, ocr::OcrRequest>> calls;

  std::string credit_text() const override { return "Fake OCR"; }
  bool is_available() const override { return available; }
  ocr::OcrPage recognize_page(ocr::OcrPageImage image, ocr::OcrRequest request,
                              core::JobContext& /*context*/) const override {
    std::lock_guard lock(mutex);
    calls.emplace_back(std::move(image), std::move(request));
    return answer;
  }
};

// Builds a page with one block and one line for each string, leaving the other fields of a line
// empty. The Tesseract backend set here is what later puts "(Tesseract)" into the engine's note.
ocr::OcrPage page_of(std::vector<std::string> lines, ocr::OcrOutcome outcome = ocr::OcrOutcome::complete) {
  ocr::OcrPage page;
  page.backend = ocr::TesseractBackend{"tesseract 5.3.0"};
  page.outcome = outcome;
  ocr::Block block;
  for (std::string& text : lines) block.lines.push_back(ocr::Line{std::move(text), {}, {}, {}, {}});
  page.blocks.push_back(std::move(block));
  return page;
}

// The job context lives inside run(), so its notes are copied out here beside the output for the
// tests to read.
struct EngineRun {
  core::Result<core::EngineOutput> output;
  std::vector<core::ReportNote> notes;
};

class OcrTextEngineTest : public ::testing::Test {
 protected:
  // The blank picture only has to decode, since the text comes from the fake. Its two lines of 11
  // bytes and the newline between them make 23 bytes, the number the output limit cases rely on.
  void SetUp() override {
    fake->answer = page_of({"Hello world", "second line"});
    core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, 100, 50);
    testing::write_image(dir.path() / "page.png", image, "png");
  }

  core::IntakeRecord png() const { return testing::pin(dir.path() / "page.png", "png"); }

  // Calls engine_run directly with a hand-built plan whose destination is the test folder, so
  // listing() would show a file left there. A new engine is made for each run but shares `fake`,
  // so changes to its answer or availability take effect in the next run.
  EngineRun run(std::vector<core::IntakeRecord> inputs, std::string_view operation = "convert.png.txt",
          core::ParamMap params = {}, core::EngineLimits limits = {}, FormatLookup lookup = {}) const {
    core::PlannedJob plan;
    plan.inputs = std::move(inputs);
    plan.destination = dir.path();
    plan.operation = core::find_operation(operation);
    plan.params = std::move(params);
    core::JobContext context = core::new_job_context(plan, limits, core::new_cancel_flag(), nullptr);
    const OcrTextEngine engine(fake, std::move(lookup));
    auto output = engine.engine_run(plan, context);
    // The notes are read after engine_run has returned, because the engine adds them to the
    // context while it works.
    return {std::move(output), context.job_notes};
  }

  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }

  testing::TempDir dir;
  std::shared_ptr<FakeRecognizer> fake = std::make_shared<FakeRecognizer>();
};

TEST_F(OcrTextEngineTest, DescribesItselfByTheServiceAndItsAvailability) {
  const OcrTextEngine engine(fake);
  EXPECT_EQ(engine.engine_id(), "ocr-text");
  EXPECT_EQ(engine.engine_domain(), core::EngineDomain::ImageTools);
  core::EngineDescriptor served = engine.engine_describe();
  EXPECT_EQ(served.display, "Fake OCR");
  EXPECT_EQ(served.operations, (std::set<std::string, std::less<>>{"convert.jpg.txt", "convert.png.txt",
                                                                    "convert.webp.txt", "convert.jxl.txt",
                                                                    "convert.heic.txt", "convert.tiff.txt",
                                                                    "convert.bmp.txt"}));
  EXPECT_TRUE(served.notes.empty());

  // The same engine object is asked again after the switch, so availability must be looked up at
  // each engine_describe call and not remembered from construction.
  fake->available = false;
  core::EngineDescriptor none = engine.engine_describe();
  EXPECT_TRUE(none.operations.empty());
  // Each of the seven operations moves from the served set to a note with the reason, so a caller
  // can still explain why one is missing.
  ASSERT_EQ(none.notes.size(), 7U);
  for (const auto& [id, note] : none.notes) EXPECT_EQ(note, "Text recognition isn't included in this build") << id;
}

TEST_F(OcrTextEngineTest, RefusesWhatItCannotRun) {
  struct Case {
    std::string name;
    std::vector<core::IntakeRecord> inputs;
    std::string operation;
    bool available;
    core::EngineLimits limits;
    bool without_txt;
    ErrorKind kind;
    std::string_view operation_text;
    std::filesystem::path path;
    std::string detail;
  };
  const std::filesystem::path input = dir.path() / "page.png";
  // The 23-byte text is over the limit of 10 and exactly meets the limit of 23. The "no txt
  // format" case uses the second, so it gets past the size check and fails on the format alone.
  core::EngineLimits tight;
  tight.max_output_bytes = 10;  // "Hello world\nsecond line" is 23 bytes
  core::EngineLimits exact;
  exact.max_output_bytes = 23;
  // The expected path differs on purpose: an unavailable recognizer is reported against the input
  // picture, the other refusals against the destination folder.
  const Case cases[] = {
      {"two inputs", {png(), png()}, "convert.png.txt", true, {}, false, ErrorKind::InvalidOptions,
       "recognize image text", dir.path(), "Select one supported image"},
      {"no input", {}, "convert.png.txt", true, {}, false, ErrorKind::InvalidOptions, "recognize image text",
       dir.path(), "Select one supported image"},
      {"other operation", {png()}, "convert.png.jpg", true, {}, false, ErrorKind::InvalidOptions,
       "recognize image text", dir.path(), "Select one supported image"},
      {"unavailable", {png()}, "convert.png.txt", false, {}, false, ErrorKind::UnsupportedConversion,
       "recognize image text", input, "Text recognition isn't included in this build."},
      {"output limit", {png()}, "convert.png.txt", true, tight, false, ErrorKind::LimitsExceeded,
       "recognize image text", dir.path(), "Recognized text exceeds output limit"},
      {"no txt format", {png()}, "convert.png.txt", true, exact, true, ErrorKind::UnsupportedConversion,
       "recognize image text", dir.path(), "Text output format is unavailable"},
  };
  for (const Case& c : cases) {
    fake->available = c.available;
    FormatLookup lookup;
    // This lookup knows no format at all. In the other cases it stays empty, and the engine then
    // finds "txt" by itself, as the successful run after the loop shows.
    if (c.without_txt) lookup = [](std::string_view) { return std::optional<core::FormatId>(); };
    const EngineRun ran = run(c.inputs, c.operation, {}, c.limits, lookup);
    ASSERT_FALSE(ran.output.has_value()) << c.name;
    EXPECT_EQ(ran.output.error().kind, c.kind) << c.name;
    EXPECT_EQ(ran.output.error().operation, c.operation_text) << c.name;
    EXPECT_EQ(ran.output.error().path, c.path) << c.name;
    EXPECT_EQ(ran.output.error().detail, c.detail) << c.name;
    // The input must be the only file left, so a refusal that comes after recognition, such as the
    // output limit, may not leave a partly written text behind.
    EXPECT_EQ(listing(), std::vector<std::string>{"page.png"}) << c.name;
  }
  // A text exactly at the output limit is written.
  fake->available = true;
  EXPECT_TRUE(run({png()}, "convert.png.txt", {}, exact).output.has_value());
}

TEST_F(OcrTextEngineTest, FailedPagesAndEmptyTextBecomeSentences) {
  // The page carries a line of text as well as a failed outcome. The outcome has to win: the run
  // ends in an error and "ignored" is not written.
  fake->answer = page_of({"ignored"}, ocr::OcrOutcome::missing_language_pack);
  core::ParamMap params;
  params.emplace("language", ParamValue::of_choice("rus"));
  EngineRun ran = run({png()}, "convert.png.txt", params);
  ASSERT_FALSE(ran.output.has_value());
  EXPECT_EQ(ran.output.error().operation, "recognize text");
  EXPECT_EQ(ran.output.error().detail,
            "Recognizing Russian needs the extra language pack, which isn't included in this build");

  // Covers lines holding nothing but whitespace, including the wide space U+3000, and a page
  // without lines. Both end in the same sentence, reported against the input picture.
  for (const auto& lines : {std::vector<std::string>{" \n", "\t\u3000"}, std::vector<std::string>{}}) {
    fake->answer = page_of(lines, ocr::OcrOutcome::no_text_detected);
    ran = run({png()});
    ASSERT_FALSE(ran.output.has_value());
    EXPECT_EQ(ran.output.error().kind, ErrorKind::UnsupportedInput);
    EXPECT_EQ(ran.output.error().detail, "No text found in this image");
    EXPECT_EQ(ran.output.error().path, dir.path() / "page.png");
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"page.png"});
}

TEST_F(OcrTextEngineTest, AsksForTheChosenLanguageOrEnglish) {
  struct Case {
    std::optional<ParamValue> value;
    std::string expected;
  };
  // A missing parameter and one of the wrong type both fall back to "eng" instead of failing. A
  // choice or a text is handed to the recognizer as it stands.
  const Case cases[] = {
      {std::nullopt, "eng"},
      {ParamValue::of_choice("chi_sim"), "chi_sim"},
      {ParamValue::of_text("xx_yy"), "xx_yy"},  // passed on unchecked
      {ParamValue::of_int(7), "eng"},
      {ParamValue::of_bool(true), "eng"},
  };
  for (const Case& c : cases) {
    core::ParamMap params;
    if (c.value) params.emplace("language", *c.value);
    // The fake keeps its calls across runs, so without clearing them the second case would count
    // two and front() would still show the first request.
    fake->calls.clear();
    ASSERT_TRUE(run({png()}, "convert.png.txt", params).output.has_value());
    ASSERT_EQ(fake->calls.size(), 1U);
    const ocr::OcrRequest& request = fake->calls.front().second;
    EXPECT_EQ(request.languages, std::vector<std::string>{c.expected});
    EXPECT_FALSE(request.tesseract_only);
    EXPECT_EQ(request.layout, ocr::kLayoutAutomatic);
  }
}

TEST_F(OcrTextEngineTest, JpegXlIsScaledToFiveThousandPixelsOtherImagesKeepTheirSize) {
  const auto jxl = testing::jxl_with_extra_channels(100, 50, {});
  dir.write("page.jxl", std::string(jxl.begin(), jxl.end()));
  ASSERT_TRUE(run({testing::pin(dir.path() / "page.jxl", "jxl")}, "convert.jxl.txt").output.has_value());
  ASSERT_TRUE(run({png()}).output.has_value());
  ASSERT_EQ(fake->calls.size(), 2U);
  // The JPEG XL ran first, so it is calls[0]. Its longer side of 100 grows to 5000, a factor of
  // 50, which takes the height from 50 to 2500; at four bytes a pixel that is 50,000,000 bytes.
  // These references stay valid because no later run adds to `calls`.
  const ocr::OcrPageImage& scaled = fake->calls[0].first;
  EXPECT_EQ(std::pair(scaled.width, scaled.height), std::pair(5000U, 2500U));
  EXPECT_EQ(scaled.pixels.size(), 5000U * 2500U * 4U);
  const ocr::OcrPageImage& kept = fake->calls[1].first;
  EXPECT_EQ(std::pair(kept.width, kept.height), std::pair(100U, 50U));
  for (const auto& [image, request] : fake->calls) {
    EXPECT_EQ(image.page_index, 0U);
    EXPECT_EQ(image.dpi, 300U);
  }
  // The decoded JPEG XL's colour profile goes with its page.
  EXPECT_EQ(scaled.form, ocr::OcrPixelForm::rgba8_with_icc);
  EXPECT_FALSE(scaled.icc_profile.empty());
  // The PNG was written without alpha, yet it reaches the recognizer as RGBA too, here in the form
  // without a colour profile.
  EXPECT_EQ(kept.form, ocr::OcrPixelForm::rgba8);
  // The longer side becomes 5000 whether that means growing or shrinking: 10000x100 is halved to
  // 5000x50.
  EXPECT_EQ(ocr_scaled_size(10000, 100), std::pair(5000U, 50U));
  // The width would shrink to 0.05 here, but a side does not drop to zero and stays at 1 pixel.
  EXPECT_EQ(ocr_scaled_size(1, 100000), std::pair(1U, 5000U));
  // 3 * 5000 / 7 is about 2142.86 and gives 2143, so the shorter side is rounded and not cut off.
  EXPECT_EQ(ocr_scaled_size(3, 7), std::pair(2143U, 5000U));
}

TEST_F(OcrTextEngineTest, WritesTheTextWithTwoNotesAndChecksItBeforePublication) {
  const EngineRun ran = run({png()});
  ASSERT_TRUE(ran.output.has_value()) << ran.output.error().detail;
  EXPECT_EQ(ran.notes, (std::vector<core::ReportNote>{
                           {core::ReportNoteCode::Other, "Recognized text on 1 page (Tesseract)"},
                           {core::ReportNoteCode::Other, "Recognized text can contain mistakes."}}));
  // `staged` refers into `ran`, which therefore has to outlive the checks below; they go on using
  // its open descriptor and path.
  const auto& staged = std::get<core::StagedFileOutput>(*ran.output).file;
  EXPECT_EQ(staged.format, "txt");
  const auto bytes = testing::file_bytes(staged.file.path());
  // The lines are joined with a newline between them and none at the end.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Hello world\nsecond line");
  const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
  // The untouched file has to pass first, otherwise the failures below could come from a validator
  // that rejects everything.
  EXPECT_TRUE(validator->validate(staged.file.fd(), staged.file.path(), {}, {}));

  // Longer, different, or no longer UTF-8: each fails the content check.
  for (const std::string_view changed : {"Hello world\nsecond line!", "Hello World\nsecond line", "Hello"}) {
    // Emptying the file first matters for the shorter text: writing the 5 bytes of "Hello" over 23
    // would leave the old tail in place. The second text keeps the length of 23 and differs in one
    // letter, so comparing sizes would not be enough.
    ASSERT_EQ(::ftruncate(staged.file.fd(), 0), 0);
    ASSERT_EQ(::pwrite(staged.file.fd(), changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
    const auto result = validator->validate(staged.file.fd(), staged.file.path(), {}, {});
    ASSERT_FALSE(result.has_value()) << changed;
    EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed);
    EXPECT_EQ(result.error().operation, "validate image text");
    EXPECT_EQ(result.error().path, staged.file.path());
    EXPECT_EQ(result.error().detail, "Recognized text changed after encoding");
  }
  // Bytes that match but are not UTF-8 fail too.
  ASSERT_EQ(::ftruncate(staged.file.fd(), 0), 0);
  ASSERT_EQ(::pwrite(staged.file.fd(), "Hello\xff", 6, 0), 6);
  // This validator expects the very bytes in the file, so the comparison alone would pass. The
  // byte 0xFF cannot occur in UTF-8, and that is what makes it fail.
  EXPECT_FALSE(recognized_text_validator("Hello\xff")->validate(staged.file.fd(), staged.file.path(), {}, {}));

  // The name in brackets follows the backend stored in the page, not the recognizer's credit text
  // "Fake OCR". A page without a backend still yields its text, with "Unavailable" as the name.
  fake->answer.backend = ocr::VisionBackend{2};
  EXPECT_EQ(run({png()}).notes.front().message, "Recognized text on 1 page (Apple Vision)");
  fake->answer.backend = ocr::NoBackend{};
  EXPECT_EQ(run({png()}).notes.front().message, "Recognized text on 1 page (Unavailable)");
}

}  // namespace
}  // namespace quorvanta::engines::vision
