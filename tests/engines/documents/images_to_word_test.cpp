// Pictures into Word through the engine: page geometry, the exact parts, the
// kept and the re-encoded picture, every refusal leaving the folders as they
// were, and the picture document check against damaged packages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/detect/zip_writer.h"
#include "core/imaging/bounded_output.h"
#include "core/imaging/image_encoders.h"
#include "core/intake/intake.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/images_to_word.h"
#include "engines/documents/picture_docx_check.h"
#include "platform/files/unique_fd.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/documents/working_folder_probe.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

// GCC 12 reports the engine's empty optional path as uninitialised when it
// inlines the fixture's constructor into the tests (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

// Encodes an image into memory and hands the bytes back as a string. The byte limit is the largest
// possible and the deadline an hour away, so the limits play no part and a failure here points at
// the encoder.
std::string encode(const core::PixelImage& image, bool jpeg, const std::vector<std::uint8_t>& icc = {}) {
  std::vector<std::uint8_t> sink;
  core::BufferedOutput out(8192, core::BoundedOutput::to_memory("fixture", sink, std::numeric_limits<std::uint64_t>::max(),
                                                               core::new_cancel_flag(),
                                                               std::chrono::steady_clock::now() + std::chrono::hours(1)));
  core::IccProfile profile;
  // With no profile given it stays empty and the encoder receives an empty one. The span only
  // points into the caller's vector, which outlives the encoding below.
  if (!icc.empty()) profile = std::span<const std::uint8_t>(icc);
  auto encoded = jpeg ? core::encode_jpeg(out, 90, image, profile, "fixture") : core::encode_png(out, image, profile, "fixture");
  EXPECT_TRUE(encoded.has_value());
  // The writer is buffered, so the tail of the file may still be in its buffer. Copying the sink
  // before this flush could return a cut picture.
  EXPECT_TRUE(out.flush().has_value());
  return std::string(sink.begin(), sink.end());
}

std::string png(std::uint32_t width, std::uint32_t height) {
  return encode(testing::pattern_image(core::PixelLayout::Rgb8, width, height), false);
}

// Pixels that do not compress, so the picture spans many reads.
std::string noise_png(std::uint32_t width, std::uint32_t height) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, width, height);
  // A fixed seed gives the same picture on each run, so sizes and cut points derived from it do
  // not vary between runs.
  std::uint32_t state = 12345;
  for (std::uint8_t& sample : image.bytes()) {
    // A linear congruential step that relies on unsigned 32-bit wrap-around. The sample is the top
    // byte because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    sample = static_cast<std::uint8_t>(state >> 24);
  }
  return encode(image, false);
}

std::string jpeg(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& icc = {}) {
  return encode(testing::pattern_image(core::PixelLayout::Rgb8, width, height), true, icc);
}

// An EXIF block holding only the orientation, put right after SOI.
std::string with_orientation(std::string jpeg_bytes, char orientation) {
  // A little-endian TIFF block with one directory entry. The explicit length of 18 is needed
  // because the text holds NUL bytes, at the first of which a plain C string would end. The last 7
  // bytes are six written zeros plus the literal's own terminator: three fill the entry's
  // four-byte value, four say that no directory follows.
  const std::string tiff = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) + orientation +
                           std::string("\0\0\0\0\0\0", 7);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment length counts its own two bytes but not the marker. Here the TIFF block has 18
  // + 1 + 7 = 26 bytes, with the Exif prefix 32, so the length is 34, stored high byte first as
  // 0x00 0x22.
  const std::size_t length = exif.size() + 2;
  const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                              static_cast<char>(length & 0xFF) + exif;
  // Offset 2 is just behind the two SOI bytes. The rest of the picture moves back unchanged, so
  // the pixels stay the same and only their declared orientation differs.
  return jpeg_bytes.insert(2, segment);
}

// The members of a written package, by name and in archive order. A name that occurred twice would
// collapse in the map but show twice in the order, so tests compare the order to pin the exact set
// of parts.
struct Package {
  std::map<std::string, std::string> members;
  std::vector<std::string> order;
};

// Reads a finished package back from disk through the project's own zip reader, without a size
// limit of its own.
Package read_package(const fs::path& path) {
  const std::string bytes = testing::read_file(path);
  core::MemoryDetectionFile file(bytes);
  auto list = core::read_zip_member_records(file, bytes.size(), path, core::zip_unbounded_limits("test"));
  EXPECT_TRUE(list.has_value());
  Package package;
  // The expectation above has already failed the test by now. Returning the empty package avoids
  // dereferencing an error, and a later lookup with at() then throws instead of reading nonsense.
  if (!list) return package;
  for (const core::ZipMemberRecord& member : list->members) {
    // Members have to be stored without compression. As an expectation it records a wrong one and
    // still goes on to read the remaining members.
    EXPECT_EQ(member.method, core::kZipStored) << member.name;
    package.order.push_back(member.name);
    package.members[member.name] = *core::read_zip_member_data(file, *list, member, path, "test");
  }
  return package;
}

// Runs picture conversions from one temporary folder into another and collects what came out.
// Tests pin a source in the input folder, call run(), and then either pass the output to checked()
// or look at the error and the output folder.
class ImagesToWord : public ::testing::Test {
 protected:
  // The outcome of a job together with the notes it left, taken out of the job context before that
  // context goes away.
  struct Run {
    core::Result<core::EngineOutput> output;
    std::vector<core::ReportNote> notes;
  };

  // Builds the plan by hand and runs it as a job with its own fresh cancel flag. Default limits
  // and empty hooks make it the ordinary path through the engine.
  Run run(std::string_view operation, std::vector<core::IntakeRecord> inputs, core::EngineLimits limits = {},
          const ImagesToDocxHooks& hooks = {}) {
    core::PlannedJob plan;
    plan.inputs = std::move(inputs);
    plan.destination = out_.path();
    plan.operation = core::find_operation(operation);
    EXPECT_NE(plan.operation, nullptr) << operation;
    core::JobContext context = core::new_job_context(plan, limits, core::new_cancel_flag(), nullptr);
    // The engine's entry point takes no hooks, so a test that sets one calls the conversion
    // function directly. All other runs go through the engine and so cover its routing as well.
    auto output = hooks.before_reinspection ? images_to_docx(plan, context, hooks) : engine_.engine_run(plan, context);
    return Run{std::move(output), std::move(context.job_notes)};
  }

  // The staged package after the check the framework runs.
  static Package checked(const core::EngineOutput& output) {
    // The output has to be a single staged file with a custom validator. Any other alternative
    // makes std::get throw, which fails the test.
    const auto& staged = std::get<core::StagedFileOutput>(output).file;
    EXPECT_EQ(staged.format, "docx");
    const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
    // The check reads through the descriptor of the staged file, while the read-back below opens
    // the same file by its path. The error text is streamed only when the expectation fails, so
    // error() is not called on a success.
    const auto result = validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
    EXPECT_TRUE(result.has_value()) << result.error().detail;
    return read_package(staged.file.path());
  }

  // Looks for leftover working folders in the destination. A staged file may rightly still be
  // there while its output is alive, so an entry counts only when it has the prefix and is a
  // directory.
  void expect_no_private_folder() const {
    for (const std::string& name : out_.listing()) {
      EXPECT_FALSE(name.starts_with(".quorvanta-") && std::filesystem::is_directory(out_ / name)) << name;
    }
  }

  // Input and output are separate folders, so a listing of the output folder shows nothing but
  // what the conversion put there.
  testing::TempDir in_;
  testing::TempDir out_;
  DocumentsEngine engine_{std::nullopt, nullptr};
};

// Pins page side and picture extent for four shapes. A 100 x 100 picture keeps its natural size of
// 9525 units per pixel, 952500 each way, and a square counts as portrait. The larger ones are
// scaled to fit: at 1000 x 800 the height is held at 6107430 and the width follows as 6107430 *
// 1000 / 800 = 7634287.5, cut to 7634287. The 1 x 100000 strip shows that a very thin side still
// comes out above zero, at 92.
TEST(PicturePage, FollowsThePictureOrientation) {
  struct Case {
    std::uint32_t width, height;
    bool landscape;
    std::uint64_t cx, cy;
  };
  for (const Case& c : {Case{1000, 800, true, 7634287, 6107430}, Case{100, 100, false, 952500, 952500},
                        Case{800, 1000, false, 6120130, 7650162}, Case{1, 100000, false, 92, 9239250}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const PicturePage page = picture_page_geometry(c.width, c.height);
    EXPECT_EQ(page.landscape, c.landscape);
    // Both orientations use the same two page sides; landscape merely swaps them.
    EXPECT_EQ(page.page_width, c.landscape ? 16838u : 11906u);
    EXPECT_EQ(page.page_height, c.landscape ? 11906u : 16838u);
    EXPECT_EQ(page.cx, c.cx);
    EXPECT_EQ(page.cy, c.cy);
  }
}

// Compares each generated part byte for byte with a stored file. The title contains markup
// characters on purpose, so the escaping is pinned along with the rest.
TEST(PictureParts, EqualTheGoldenFiles) {
  const PictureParts parts = picture_document_parts("chart <1> & co", "png", 1000, 800);
  const std::vector<std::string> names = {"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                          "docProps/app.xml", "word/_rels/document.xml.rels", "word/document.xml"};
  // Stops the test on a different count, because the loop below indexes the names by the position
  // of the part.
  ASSERT_EQ(parts.size(), names.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].first, names[i]);
    std::string golden = parts[i].first;
    // The golden files lie flat in one folder, so slashes become underscores:
    // "word/_rels/document.xml.rels" is looked up as "word__rels_document.xml.rels".
    std::replace(golden.begin(), golden.end(), '/', '_');
    EXPECT_EQ(parts[i].second, testing::read_file(fs::path(QV_PICTURE_GOLDEN) / golden)) << parts[i].first;
  }
  // The golden files cover a PNG only. For a JPEG the content types, which are the first part,
  // have to declare the jpeg extension instead.
  EXPECT_NE(picture_document_parts("t", "jpeg", 10, 10)[0].second.find(
                "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"),
            std::string::npos);
}

TEST(PictureParts, TitleIsTheFileStem) {
  // Only the last extension goes, so inner dots survive. A leading dot does not start an
  // extension, which keeps ".hidden" whole.
  EXPECT_EQ(picture_document_title("/d/a.b.png"), "a.b");
  EXPECT_EQ(picture_document_title("/d/.hidden"), ".hidden");
  EXPECT_EQ(picture_document_title("/d/photo.jpg"), "photo");
  // A byte that is not valid UTF-8 becomes U+FFFD, since the title is written into an XML part. A
  // path without a file name falls back to "image".
  EXPECT_EQ(picture_document_title("/d/bad\xFF.png"), "bad\uFFFD");
  EXPECT_EQ(picture_document_title("/"), "image");
}

// The plain path for a PNG: the staged package passes its own validator, holds exactly seven
// members in a fixed order and leaves no working folder or note behind.
TEST_F(ImagesToWord, PngIsReencodedIntoACheckedPackage) {
  const auto record = testing::pin(in_.write("chart.png", png(1000, 800)));
  const Run done = run("convert.png.docx", {record});
  ASSERT_TRUE(done.output.has_value()) << done.output.error().detail;
  const Package package = checked(*done.output);
  EXPECT_EQ(package.order,
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                      "word/_rels/document.xml.rels", "word/document.xml", "word/media/image1.png"}));
  const std::string& document = package.members.at("word/document.xml");
  // The same numbers as the 1000 x 800 case of the geometry test, here read from the document that
  // was really written.
  EXPECT_NE(document.find("<wp:extent cx=\"7634287\" cy=\"6107430\"/>"), std::string::npos);
  EXPECT_NE(document.find("w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\""), std::string::npos);
  EXPECT_NE(package.members.at("docProps/core.xml").find("<dc:title>chart</dc:title>"), std::string::npos);
  // Only the signature is compared, because a re-encoded PNG need not have the bytes of its
  // source.
  EXPECT_TRUE(package.members.at("word/media/image1.png").starts_with("\x89PNG"));
  EXPECT_TRUE(done.notes.empty());
  expect_no_private_folder();
}

// The picture's private copy sits in the destination in a folder named as
// staging, so a killed job's copy is removed by the next job there.
TEST_F(ImagesToWord, TheWorkingFolderIsNamedAsStagingOfThisProcess) {
  const auto record = testing::pin(in_.write("chart.png", png(40, 30)));
  // The plan is built here and not through run(), because run() passes a null pointer where this
  // test hands its probe to the job context.
  core::PlannedJob plan;
  plan.inputs = {record};
  plan.destination = out_.path();
  plan.operation = core::find_operation("convert.png.docx");
  const auto probe = std::make_shared<testing::WorkingFolderProbe>(out_.path());
  core::JobContext context = core::new_job_context(plan, {}, core::new_cancel_flag(), probe);
  const auto output = engine_.engine_run(plan, context);
  ASSERT_TRUE(output.has_value()) << output.error().detail;
  // The probe speaks for the time while the job was running, the folder check after it for the
  // time when the job is over: the working folder has to exist first and be gone at the end.
  probe->expect_owned_by_this_process();
  expect_no_private_folder();
}

// A JPEG without an orientation to apply is copied, not decoded and encoded again, so no quality
// is lost. Comparing all bytes is what proves this.
TEST_F(ImagesToWord, UprightJpegIsEmbeddedByteForByte) {
  const std::string bytes = jpeg(120, 90);
  const auto record = testing::pin(in_.write("photo.jpg", bytes));
  const Run done = run("convert.jpg.docx", {record});
  ASSERT_TRUE(done.output.has_value()) << done.output.error().detail;
  const Package package = checked(*done.output);
  // The part is named after the format, so a source called photo.jpg still becomes image1.jpeg, in
  // line with the extension declared in the content types.
  EXPECT_EQ(package.members.at("word/media/image1.jpeg"), bytes);
  EXPECT_NE(package.members.at("[Content_Types].xml").find("ContentType=\"image/jpeg\""), std::string::npos);
  EXPECT_TRUE(done.notes.empty());
  expect_no_private_folder();
}

TEST_F(ImagesToWord, RotatedJpegIsReencodedUprightWithItsProfile) {
  const std::vector<std::uint8_t> icc = testing::srgb_profile();
  // Orientation 6 asks for a quarter turn, so the stored 200 x 100 pixels are 100 x 200 when
  // upright. At 9525 units per pixel this gives the extent 952500 x 1905000 expected below.
  const std::string bytes = with_orientation(jpeg(200, 100, icc), 6);
  const auto record = testing::pin(in_.write("turned.jpg", bytes));
  const Run done = run("convert.jpg.docx", {record});
  ASSERT_TRUE(done.output.has_value()) << done.output.error().detail;
  const Package package = checked(*done.output);
  const std::string& picture = package.members.at("word/media/image1.jpeg");
  EXPECT_NE(picture, bytes);
  // The pixels are already turned, so an orientation tag left in the file would make a viewer turn
  // them a second time. The colour profile, in contrast, has to survive the new encoding.
  EXPECT_EQ(picture.find("Exif"), std::string::npos);
  EXPECT_NE(picture.find("ICC_PROFILE"), std::string::npos);
  // Upright it is 100 x 200: portrait, natural size.
  EXPECT_NE(package.members.at("word/document.xml").find("<wp:extent cx=\"952500\" cy=\"1905000\"/>"),
            std::string::npos);
  // Asserts the count before indexing. The note is due because the new encoding dropped the EXIF
  // block; the upright JPEG, kept as it was, gives none.
  ASSERT_EQ(done.notes.size(), 1u);
  EXPECT_EQ(done.notes[0].message, "Source EXIF/XMP metadata was not copied.");
}

// From a megapixel up the re-encoded picture is decoded while it is written;
// the check takes that decode for the package's identical picture.
TEST_F(ImagesToWord, LargeReencodedPicturesPassTheCheck) {
  struct Case {
    std::string operation, name, bytes, part;
  };
  // Both pictures have 1024 * 1024 = 1048576 pixels, just over a million. The JPEG carries
  // orientation 6 because an upright one would be copied and never reach the encoder.
  const std::vector<Case> cases = {
      {"convert.png.docx", "wide.png", png(1024, 1024), "word/media/image1.png"},
      {"convert.jpg.docx", "turned.jpg", with_orientation(jpeg(1024, 1024), 6), "word/media/image1.jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const Run done = run(c.operation, {testing::pin(in_.write(c.name, c.bytes))});
    ASSERT_TRUE(done.output.has_value()) << done.output.error().detail;
    const Package package = checked(*done.output);
    EXPECT_TRUE(package.members.contains(c.part));
    expect_no_private_folder();
  }
}

// Runs refused conversions from a table and checks the error kind, its text and path, that the
// output folder is empty and that the source was left alone.
TEST_F(ImagesToWord, RefusalsLeaveNothingBehind) {
  const std::string picture = jpeg(64, 48);
  const std::string noisy = noise_png(300, 300);
  // One refusal. after_pin changes the source between intake and start, hook changes it during the
  // conversion, and an empty detail means that the error text is not compared.
  struct Case {
    std::string name;
    std::string operation;
    std::string file_name;
    std::string bytes;
    std::function<void(const fs::path&)> after_pin;
    core::EngineLimits limits;
    ErrorKind kind;
    std::string detail;
    bool hook = false;
  };
  core::EngineLimits tiny;
  tiny.max_output_bytes = 200;
  core::EngineLimits package_only;
  // Room for the picture and 600 bytes more. The embedded picture therefore stays within the limit
  // by itself, and it is the other parts of the package that go over it.
  package_only.max_output_bytes = picture.size() + 600;
  const auto grow = [](const fs::path& path) { std::ofstream(path, std::ios::app) << "tail"; };
  // A PNG written in place over the JPEG, same size, time put back.
  const auto swap_in_png = [&](const fs::path& path) {
    struct stat status {};
    // An ASSERT inside a lambda returns from the lambda only, which is why this one returns void;
    // the surrounding test carries on after such a failure.
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    std::string swapped = png(4, 4);
    ASSERT_LT(swapped.size(), picture.size());
    // Zero padding brings the small PNG to the exact length of the JPEG, so the size gives nothing
    // away.
    swapped.resize(picture.size(), '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << swapped;
    // Puts back the access and modification times saved before the write. With size and time as
    // they were at intake, the refusal has to come from the leading bytes of the file.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  // The truncated PNG names no text, so only its kind is fixed. The two limit cases differ in
  // where the limit strikes: 200 bytes are too few for the picture itself, while the second limit
  // lets the picture through and stops the package.
  const std::vector<Case> cases = {
      {"truncated png", "convert.png.docx", "cut.png", noisy.substr(0, noisy.size() / 2), {}, {},
       ErrorKind::DecodeFailed, "", false},
      {"rewritten before start", "convert.jpg.docx", "a.jpg", picture, grow, {}, ErrorKind::SourceChanged,
       "image changed since intake"},
      {"rewritten during conversion", "convert.jpg.docx", "b.jpg", picture, {}, {}, ErrorKind::SourceChanged,
       "image changed during conversion", true},
      {"png under a jpg name", "convert.jpg.docx", "c.jpg", noisy, {}, {}, ErrorKind::SourceChanged,
       "image signature changed since intake"},
      {"png swapped in after intake", "convert.jpg.docx", "s.jpg", picture, swap_in_png, {},
       ErrorKind::SourceChanged, "image signature changed since intake"},
      {"picture over the output limit", "convert.png.docx", "d.png", noisy, {}, tiny, ErrorKind::LimitsExceeded,
       "embedded image output byte limit exceeded"},
      {"package over the output limit", "convert.jpg.docx", "e.jpg", picture, {}, package_only,
       ErrorKind::LimitsExceeded, "document package output byte limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = in_.write(c.file_name, c.bytes);
    const auto record = testing::pin(source);
    // Runs after the pin, so the record describes the file as it was before the change.
    if (c.after_pin) c.after_pin(source);
    // Read after the change made above, so the comparison at the end shows writes by the
    // conversion and not those of the test.
    const std::string before = testing::read_file(source);
    ImagesToDocxHooks hooks;
    // Setting the hook also makes run() bypass the engine. The lambda refers to locals of this
    // iteration, which is fine because it is used only within the run below.
    if (c.hook) hooks.before_reinspection = [&] { grow(source); };
    const Run refused = run(c.operation, {record}, c.limits, hooks);
    ASSERT_FALSE(refused.output.has_value());
    EXPECT_EQ(refused.output.error().kind, c.kind) << refused.output.error().detail;
    if (!c.detail.empty()) {
      EXPECT_EQ(refused.output.error().detail, c.detail);
    }
    // The error has to name the user's source, even when the failure concerns the embedded copy or
    // the package.
    EXPECT_EQ(refused.output.error().path, source);
    // Stricter than the check for working folders: after a refusal no staged file may remain
    // either.
    EXPECT_EQ(out_.listing(), std::vector<std::string>{});
    // In the hook case the test itself appends to the source during the run, so the earlier copy
    // cannot match.
    if (!c.hook) {
      EXPECT_EQ(testing::read_file(source), before);
    }
  }
}

TEST_F(ImagesToWord, NeedsExactlyOneFile) {
  const auto a = testing::pin(in_.write("a.png", png(4, 4)));
  const auto b = testing::pin(in_.write("b.png", png(4, 4)));
  const auto folder = testing::pin(in_.path());
  // An empty input list has its own text; too many files and a folder share another one.
  const Run none = run("convert.png.docx", {});
  ASSERT_FALSE(none.output.has_value());
  EXPECT_EQ(none.output.error().detail, "missing image input");
  // Two valid pictures are refused as a pair, and a lone folder is refused although the count is
  // right.
  for (const auto& inputs : {std::vector{a, b}, std::vector{folder}}) {
    const Run refused = run("convert.png.docx", inputs);
    ASSERT_FALSE(refused.output.has_value());
    EXPECT_EQ(refused.output.error().kind, ErrorKind::UnsupportedInput);
    EXPECT_EQ(refused.output.error().detail, "expected one image file");
  }
  EXPECT_EQ(out_.listing(), std::vector<std::string>{});
}

// Both operations have to be offered even when the descriptor is asked for with its other
// arguments false or empty.
TEST(PictureDocxEngine, ServesBothOperations) {
  const core::EngineDescriptor descriptor = document_capabilities(false, {}, false);
  EXPECT_TRUE(descriptor.operations.contains("convert.jpg.docx"));
  EXPECT_TRUE(descriptor.operations.contains("convert.png.docx"));
  EXPECT_EQ(route_document_op("convert.png.docx"), DocumentRoute::ImagesToWord);
}

// Damaged packages against the check.
class PictureCheck : public ::testing::Test {
 protected:
  // A matching pair of a small picture and its document parts. Each test damages a copy, or
  // replaces both together so that they still agree.
  void SetUp() override {
    picture_ = png(30, 20);
    parts_ = picture_document_parts("p", "png", 30, 20);
  }

  // The check of a 1200 x 900 JPEG, large enough to be followed.
  PictureDocxCheck followed_jpeg_check() const {
    PictureDocxCheck jpeg_check = check();
    jpeg_check.extension = "jpeg";
    jpeg_check.width = 1200;
    jpeg_check.height = 900;
    jpeg_check.output_limit = 8 << 20;
    return jpeg_check;
  }

  // The expectations that fit the picture from SetUp, with a fresh cancel flag on each call and an
  // hour to go, so that neither interferes unless a test changes them.
  PictureDocxCheck check() const {
    PictureDocxCheck check;
    check.extension = "png";
    check.width = 30;
    check.height = 20;
    check.output_limit = 1 << 20;
    check.cancel = core::new_cancel_flag();
    check.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    return check;
  }

  // Writes the parts, the picture and any extra members into a package in this order and runs the
  // check on the file through a read-only descriptor. Parts go in exactly as given, so damage made
  // by a test reaches the check untouched.
  core::Result<void> verify(const PictureParts& parts, const std::string& picture, const PictureDocxCheck& check,
                            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    core::MemoryZipSink sink;
    core::ZipWriter writer(sink, "p.docx", "test");
    for (const auto& [name, text] : parts) EXPECT_TRUE(writer.add_stored(name, text).has_value());
    // The picture's name follows the extension in the check, so the two always agree here; a PNG
    // check gives "word/media/image1.png".
    EXPECT_TRUE(writer.add_stored("word/media/image1." + check.extension, picture).has_value());
    for (const auto& [name, text] : extra) EXPECT_TRUE(writer.add_stored(name, text).has_value());
    EXPECT_TRUE(writer.finish().has_value());
    const fs::path path = dir_.write("p.docx", sink.bytes());
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return check_picture_docx(check, fd.get(), path);
  }

  // Returns a copy of the parts with the first occurrence of a text in one part replaced.
  PictureParts replaced(std::string_view name, std::string_view from, std::string_view to) const {
    PictureParts parts = parts_;
    for (auto& [part, text] : parts) {
      if (part != name) continue;
      const std::size_t at = text.find(from);
      // A text that is not found fails the test. Otherwise the package would stay undamaged and
      // the case would prove nothing.
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return parts;
  }

  testing::TempDir dir_;
  std::string picture_;
  PictureParts parts_;
};

TEST_F(PictureCheck, RefusesDamagedPackages) {
  // The untouched package has to pass first; without that, the refusals below could all have some
  // other common cause.
  EXPECT_TRUE(verify(parts_, picture_, check()).has_value());

  PictureParts without_app = parts_;
  std::erase_if(without_app, [](const auto& part) { return part.first == "docProps/app.xml"; });
  PictureParts padded = parts_;
  // Fills the first part with spaces to exactly 65537 bytes whatever its length was: a part of 500
  // bytes would get 65037 of them. They go in 8 characters before the end, not after it.
  padded[0].second.insert(padded[0].second.size() - 8, 65537 - padded[0].second.size(), ' ');
  PictureDocxCheck narrower = check();
  // The check now expects 31 pixels while the picture and the document both say 30.
  narrower.width = 31;
  struct Case {
    std::string name;
    PictureParts parts;
    PictureDocxCheck check;
    std::vector<std::pair<std::string, std::string>> extra;
    ErrorKind kind;
    std::string detail;
  };
  // Six parts and the picture make seven entries, so one more or one fewer is refused with the
  // same text. Two cases are refused although they would resolve: Internal is the default target
  // mode, and "../word/media/" leads from the word folder back to the same picture.
  const std::vector<Case> cases = {
      {"eighth entry", parts_, check(), {{"word/extra.xml", "<a/>"}}, ErrorKind::ValidationFailed,
       "missing or duplicate DOCX part"},
      {"no app part", without_app, check(), {}, ErrorKind::ValidationFailed, "missing or duplicate DOCX part"},
      {"other blip id", replaced("word/document.xml", "r:embed=\"rIdImage\"", "r:embed=\"rId9\""), check(), {},
       ErrorKind::ValidationFailed, "DOCX image relationship is missing"},
      {"no image relationship",
       replaced("word/_rels/document.xml.rels", "Id=\"rIdImage\"", "Id=\"rIdOther\""), check(), {},
       ErrorKind::ValidationFailed, "DOCX image relationship is missing"},
      {"target mode", replaced("word/_rels/document.xml.rels", "/>", " TargetMode=\"Internal\"/>"), check(), {},
       ErrorKind::ValidationFailed, "relationship target is missing or external"},
      {"parent step", replaced("word/_rels/document.xml.rels", "Target=\"media/", "Target=\"../word/media/"), check(),
       {}, ErrorKind::ValidationFailed, "relationship target is missing or external"},
      {"one pixel narrower", parts_, narrower, {}, ErrorKind::ValidationFailed,
       "embedded image dimensions or allocation are invalid"},
      {"oversized content types", padded, check(), {}, ErrorKind::ValidationFailed, "DOCX part byte limit exceeded"},
      {"doctype", replaced("docProps/app.xml", "?>", "?><!DOCTYPE x>"), check(), {}, ErrorKind::ValidationFailed,
       "unsupported document XML declaration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = verify(c.parts, picture_, c.check, c.extra);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().detail, c.detail);
    EXPECT_EQ(result.error().path.filename(), "p.docx");
  }
  // Confirms the padding arithmetic, so the size case really ran with the length it is meant to
  // have.
  EXPECT_EQ(padded[0].second.size(), 65537u);
}

// The JPEG header alone passes a cut picture: every scan must be decoded.
TEST_F(PictureCheck, DecodesTheWholeJpegPicture) {
  // The intact picture passes first, then two cuts are tried: half of the file, and all but the
  // last 64 bytes, where nearly the whole picture is still there.
  const std::string whole = jpeg(1200, 900);
  const PictureParts parts = picture_document_parts("p", "jpeg", 1200, 900);
  PictureDocxCheck jpeg_check = check();
  jpeg_check.extension = "jpeg";
  jpeg_check.width = 1200;
  jpeg_check.height = 900;
  jpeg_check.output_limit = 8 << 20;
  EXPECT_TRUE(verify(parts, whole, jpeg_check).has_value());
  for (const std::size_t keep : {whole.size() / 2, whole.size() - 64}) {
    SCOPED_TRACE(keep);
    const auto result = verify(parts, whole.substr(0, keep), jpeg_check);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed);
    // The message for a cut picture is not fixed, but it must not be empty.
    EXPECT_FALSE(result.error().detail.empty());
  }
  PictureDocxCheck taller = jpeg_check;
  // The picture is whole this time and one row shorter than the check expects, so it is the size
  // comparison that refuses it.
  taller.height = 901;
  const auto other_size = verify(parts, whole, taller);
  ASSERT_FALSE(other_size.has_value());
  EXPECT_EQ(other_size.error().detail, "embedded image dimensions or allocation are invalid");
}

// A followed file written in two pieces; `rewritten` replaces it afterwards.
struct FollowedFile {
  // The reader holds the decode made during writing, the descriptor the file it belongs to. The
  // check gets both, because the decode counts only while the file still has those bytes.
  std::shared_ptr<core::FollowingReadBack> reader;
  std::shared_ptr<const platform::UniqueFd> file;
};

FollowedFile follow_file(const fs::path& path, std::string_view bytes, std::uint32_t width, std::uint32_t height,
                         std::string_view rewritten) {
  // Opened for reading and writing, since the test writes through the same descriptor that the
  // reader is started on. Truncating matters because the cases of a test reuse one path.
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_TRUE(fd.valid());
  // Started while the file is still empty, so the decode has to follow the file as it grows.
  auto reader = core::FollowingReadBack::start(path, fd.get(), "jpg", width, height,
                                               core::validation_limits(core::IntakeLimits{}));
  EXPECT_NE(reader, nullptr);
  const std::size_t half = bytes.size() / 2;
  EXPECT_EQ(::write(fd.get(), bytes.data(), half), static_cast<ssize_t>(half));
  // The reader is told the total length written so far, not the size of the last piece: first the
  // half, then the full length. Each call comes after its write, so it never announces bytes that
  // are not there yet.
  reader->growth().advance(half);
  EXPECT_EQ(::write(fd.get(), bytes.data() + half, bytes.size() - half), static_cast<ssize_t>(bytes.size() - half));
  reader->growth().advance(bytes.size());
  reader->writer_done(fd.get(), true);
  // Happens after the writer reported its end, so the decode belongs to the old bytes. The file is
  // emptied first, or a shorter text would leave an old tail, and pwrite names offset 0 because
  // the file position still stands behind the earlier writes.
  if (!rewritten.empty()) {
    EXPECT_EQ(::ftruncate(fd.get(), 0), 0);
    EXPECT_EQ(::pwrite(fd.get(), rewritten.data(), rewritten.size(), 0), static_cast<ssize_t>(rewritten.size()));
  }
  // The descriptor is given away last, after all uses of fd.get() above.
  return {std::move(reader), std::make_shared<const platform::UniqueFd>(std::move(fd))};
}

// The decode made while the picture was written counts only for exactly its
// bytes, as they were when the writer finished, and only when it succeeded.
TEST_F(PictureCheck, TakesTheFollowedDecodeOnlyForTheSameBytes) {
  const std::string whole = jpeg(1200, 900);
  const std::string cut = whole.substr(0, whole.size() / 2);
  const PictureDocxCheck base = followed_jpeg_check();
  struct Case {
    std::string name, followed, rewritten, part;
    bool passes;
  };
  // Each refusal breaks one condition. In the second case the part is not what the file holds; in
  // the third file and part agree, but the decode saw other bytes; in the fourth all bytes agree,
  // but the decode itself met a cut picture.
  const std::vector<Case> cases = {
      {"same bytes", whole, "", whole, true},
      {"part differs from the file", whole, "", cut, false},
      {"file rewritten after writing", whole, cut, cut, false},
      {"followed decode failed", cut, "", cut, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FollowedFile followed = follow_file(dir_.path() / "embedded", c.followed, 1200, 900, c.rewritten);
    PictureDocxCheck followed_check = base;
    followed_check.followed = followed.reader;
    followed_check.followed_file = followed.file;
    const auto result = verify(picture_document_parts("p", "jpeg", 1200, 900), c.part, followed_check);
    EXPECT_EQ(result.has_value(), c.passes);
    if (!result) {
      EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed);
    }
  }
}

// Cancels the check once a piece of the picture was read; `pieces_after`
// counts the pieces it goes on to start.
void cancel_after_first_piece(PictureDocxCheck& check, int& pieces_after) {
  // Copied by value because the callback is stored in the check itself and has to work in copies
  // of it. The counter is held by reference, so it must outlive the check.
  const core::CancelFlag flag = check.cancel;
  check.on_picture_piece = [flag, &pieces_after](std::uint64_t read) {
    // A negative counter means not cancelled yet, so callers start it at -1. The call that reaches
    // 65536 bytes cancels and sets it to 0; since this line runs first, that call does not count
    // itself, and a further piece would make it 1.
    if (pieces_after >= 0) ++pieces_after;
    if (read >= 65536 && pieces_after < 0) {
      core::request_cancel(flag);
      pieces_after = 0;
    }
  };
}

// A followed picture is compared with its file piece by piece; what does not
// pass so is read and checked in full and fails with that check's text.
TEST_F(PictureCheck, AFollowedPictureComparedPieceByPieceFailsAsTheFullCheckDoes) {
  std::string whole = jpeg(1200, 900);
  // Comments of 320 KiB before the frame: the header lies past the first
  // bytes kept while comparing.
  std::string commented = whole.substr(0, 2);
  // The length field 0xFFFF is the largest possible and includes its own two bytes, which leaves
  // 65533 for the text. With the marker a comment takes 65537 bytes, five of them 327685.
  for (int i = 0; i < 5; ++i) commented += std::string("\xFF\xFE\xFF\xFF", 4) + std::string(65533, 'c');
  commented += whole.substr(2);
  const PictureDocxCheck base = followed_jpeg_check();
  // The byte strings are held by reference to avoid copying the pictures, so the two locals above
  // have to stay unchanged while the table is in use.
  const struct {
    const char* name;
    const std::string& bytes;
    std::uint32_t height;
    const char* detail;  // empty: passes
  } cases[] = {{"same bytes", whole, 900, ""},
               {"header past the kept bytes", commented, 900, ""},
               {"another recorded size", whole, 901, "embedded image dimensions or allocation are invalid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Followed with the true height of 900 in each case, even where the check and the document are
    // told 901.
    const FollowedFile followed = follow_file(dir_.path() / "embedded", c.bytes, 1200, 900, "");
    PictureDocxCheck followed_check = base;
    followed_check.height = c.height;
    followed_check.followed = followed.reader;
    followed_check.followed_file = followed.file;
    std::uint64_t pieces = 0;
    followed_check.on_picture_piece = [&](std::uint64_t) { ++pieces; };
    // The document is generated with the recorded height, so it agrees with the check and the
    // picture alone disagrees.
    const auto result = verify(picture_document_parts("p", "jpeg", 1200, c.height), c.bytes, followed_check);
    EXPECT_EQ(result.has_value(), std::string_view(c.detail).empty());
    if (!result) {
      EXPECT_EQ(result.error().detail, c.detail);
    }
    // More calls than whole pieces in the picture: the 327685 bytes of comments alone hold five
    // pieces of 65536. It holds for the refused case too.
    EXPECT_GT(pieces, c.bytes.size() / 65536);
  }

  const FollowedFile followed = follow_file(dir_.path() / "embedded", whole, 1200, 900, "");
  // The copy shares its cancel flag with the check it was made from, so cancelling it also cancels
  // that one. It therefore comes after all the cases that have to run through.
  PictureDocxCheck cancelled = base;
  cancelled.followed = followed.reader;
  cancelled.followed_file = followed.file;
  int pieces_after = -1;
  cancel_after_first_piece(cancelled, pieces_after);
  const auto result = verify(picture_document_parts("p", "jpeg", 1200, 900), whole, cancelled);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().detail, "DOCX validation cancelled");
  // Zero says two things: the cancel did happen, as the counter would otherwise still be -1, and
  // no further piece was started after it.
  EXPECT_EQ(pieces_after, 0);
}

TEST_F(PictureCheck, CancellingWhileThePictureIsReadStopsWithinOnePiece) {
  // The small fixture picture would be read in one piece, leaving nothing to stop. Noise hardly
  // compresses, so this one spans several.
  picture_ = noise_png(600, 600);
  parts_ = picture_document_parts("p", "png", 600, 600);
  // Guards the premise of the test: pieces have to remain after the first one for the cancel to
  // cut short.
  ASSERT_GT(picture_.size(), 3u * 65536);
  PictureDocxCheck cancelled = check();
  cancelled.width = cancelled.height = 600;
  cancelled.output_limit = 4 << 20;
  int pieces_after = -1;
  cancel_after_first_piece(cancelled, pieces_after);
  const auto result = verify(parts_, picture_, cancelled);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(result.error().detail, "DOCX validation cancelled");
  EXPECT_EQ(pieces_after, 0);

  // This check still expects 30 x 20 while the package holds 600 x 600. The deadline has already
  // come when the check begins, and its text has to win over the size mismatch.
  PictureDocxCheck late = check();
  late.output_limit = 4 << 20;
  late.deadline = std::chrono::steady_clock::now();
  const auto expired = verify(parts_, picture_, late);
  ASSERT_FALSE(expired.has_value());
  EXPECT_EQ(expired.error().detail, "DOCX validation deadline exceeded");
}

}  // namespace
}  // namespace quorvanta::engines::documents
