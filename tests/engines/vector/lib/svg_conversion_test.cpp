// SVG conversions: the descriptor by helper availability, the SVG-helper
// client against fake helpers (crafted answers, broken pixel files, exits,
// floods, sleeps) and, in release builds, against the real helper, and the
// raster PDF with its validator.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/catalog/operation_catalog.h"
#include "core/output/staging_owner.h"
#include "engines/vector/lib/pixels_pdf.h"
#include "engines/vector/lib/svg_helper_client.h"
#include "engines/vector/lib/vector_engine.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::vector {
namespace {

using core::ErrorKind;

// Sets QUORVANTA_SVG_HELPER for one scope.
class HelperVariable {
 public:
  // The last argument replaces a value that is already set, and the destructor unsets the variable
  // instead of restoring that value. Scopes must therefore follow one another and never overlap;
  // the tests use inner blocks and loop bodies for this.
  explicit HelperVariable(const std::string& value) { ::setenv(kSvgHelperVariable.data(), value.c_str(), 1); }
  ~HelperVariable() { ::unsetenv(kSvgHelperVariable.data()); }
  // A copy would unset the variable at its own end while the first object still counts on it.
  HelperVariable(const HelperVariable&) = delete;
  HelperVariable& operator=(const HelperVariable&) = delete;
};

// Asks for a fresh descriptor on each call, so the answer follows the environment of that moment.
// The set makes the comparison independent of the order in which the descriptor lists its
// operations.
std::set<std::string> svg_conversions_served() {
  std::set<std::string> served;
  for (const std::string& id : describe_vector_engine().operations) {
    if (id.starts_with("convert.svg.")) served.insert(id);
  }
  return served;
}

TEST(SvgConversions, OfferedOnlyWhileAUsableHelperExists) {
  quorvanta::testing::TempDir tmp;
  // The two files have the same content and only this one is made executable below, so the mode
  // alone decides between them.
  const auto script = tmp.write("helper.sh", "#!/bin/sh\nexit 0\n");
  const auto plain = tmp.write("plain", "#!/bin/sh\nexit 0\n");
  ::chmod(script.c_str(), 0755);
  std::filesystem::create_symlink(script, tmp / "link");
  // Four ways to be unusable: an empty value, a relative path, a file without execute permission
  // and a path that does not exist.
  for (const std::string& value : {std::string(), std::string("relative/helper"), plain.string(),
                                   (tmp / "missing").string()}) {
    const HelperVariable variable(value);
    EXPECT_TRUE(svg_conversions_served().empty()) << value;
    const core::EngineDescriptor d = describe_vector_engine();
    // The operation is not merely absent: its note says why, so a caller can show the reason.
    EXPECT_EQ(d.notes.at("convert.svg.png"), kHelperMissingNote) << value;
  }
  // A link counts as usable when it leads to an executable file. The link is also an absolute
  // path, unlike the refused relative value.
  const HelperVariable variable((tmp / "link").string());
  // The whole set is compared, so a format that is added or dropped must be changed here too.
  EXPECT_EQ(svg_conversions_served(),
            (std::set<std::string>{"convert.svg.avif", "convert.svg.bmp", "convert.svg.heic", "convert.svg.jpg",
                                   "convert.svg.pdf", "convert.svg.png", "convert.svg.tiff", "convert.svg.webp"}));
  EXPECT_EQ(describe_vector_engine().notes.at("convert.svg.pdf"), "SVG to PDF renders one raster page.");
}

class SvgConversion : public ::testing::Test {
 protected:
  // The 30 by 20 size is what the real-helper test expects back. The fake helpers never look at
  // the drawing and report a size of their own.
  void SetUp() override {
    source_ = dir_.write("drawing.svg",
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
                         "<rect x=\"5\" y=\"5\" width=\"10\" height=\"10\" fill=\"red\"/></svg>");
    std::filesystem::create_directory(dir_ / "out");
  }

  // A fake helper: a shell script whose body answers the request.
  std::string fake(const std::string& body) {
    // The counter gives each script its own name, so several fakes can exist in one test. The
    // second argument is the path of the request file, and its folder is where the pixel file is
    // expected, hence the folder variable that the bodies use.
    const auto path = dir_.write("fake-" + std::to_string(++fakes_) + ".sh",
                                 "#!/bin/sh\nfolder=$(dirname \"$2\")\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  // Builds a new job and runs it in one call, so the earlier job and its notes are gone
  // afterwards. Tests that must change limits or take the cancel flag before the run fill job_
  // themselves. The default limit of 60 seconds leaves only the deadline test to run out of time.
  core::Result<core::EngineOutput> convert(std::string_view operation, core::ParamMap params = {},
                                           std::chrono::milliseconds wall_clock = std::chrono::seconds(60)) {
    job_.emplace(quorvanta::testing::pin(source_, "svg"), operation, dir_ / "out");
    job_->plan().params = std::move(params);
    job_->context().engine_limits.wall_clock_limit = wall_clock;
    return run_vector_operation(job_->plan(), job_->context());
  }

  // Reads the notes of the latest job, so job_ must hold one before this is called.
  std::vector<std::string> notes() {
    std::vector<std::string> out;
    for (const core::ReportNote& n : job_->context().job_notes) out.push_back(n.message);
    return out;
  }

  // Counts directories only: a staged output file that a successful result still holds is not a
  // leftover.
  bool private_folders_left() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out")) {
      if (entry.is_directory() && entry.path().filename().string().starts_with(".quorvanta-")) return true;
    }
    return false;
  }

  // Declared before job_ and so destroyed after it, which keeps the folder object alive while the
  // job is torn down.
  quorvanta::testing::TempDir dir_;
  std::filesystem::path source_;
  std::optional<quorvanta::testing::RasterJob> job_;
  int fakes_ = 0;
};

TEST_F(SvgConversion, FakeHelpersAnswersAreCheckedStrictly) {
  // 4 by 2 pixels at 4 bytes each make exactly 32 bytes. The cases with 31 and 33 bytes sit one
  // byte to either side.
  const std::string ok_4x2 = "head -c 32 /dev/zero > \"$folder/pixels.rgba\"; ";
  // A memory error gets this text in place of the helper's own message "m", while the limits and
  // io cases pass the helper's words through unchanged.
  const std::string memory_text =
      "Couldn\u2019t convert drawing.svg. It needs more memory than Quorvanta allows (1 GB). Try a simpler file.";
  // Each row is one answer and the exact error it must give. The order of checks shows in the
  // texts: the set of keys, then the metadata (version, and zero sizes beside an error), then the
  // dimensions, then the pixel file. 16385 is one above the largest side of 16384. A link is
  // refused even though its target has the right 32 bytes, and exit status 1 spoils an answer that
  // is otherwise complete.
  const struct {
    const char* name;
    std::string body;
    ErrorKind kind;
    std::string detail;
  } cases[] = {
      {"extra key", R"(printf '{"version":1,"width":0,"height":0,"warnings":[],"error":null,"x":1}')",
       ErrorKind::DecodeFailed, "Invalid SVG helper response"},
      {"missing warnings", R"(printf '{"version":1,"width":0,"height":0,"error":null}')", ErrorKind::DecodeFailed,
       "Invalid SVG helper response"},
      {"version 2", R"(printf '{"version":2,"width":0,"height":0,"warnings":[]}')", ErrorKind::DecodeFailed,
       "Invalid SVG helper response metadata"},
      {"error with a width",
       R"(printf '{"version":1,"width":1,"height":0,"warnings":[],"error":{"code":"limits","message":"m"}}')",
       ErrorKind::DecodeFailed, "Invalid SVG helper response metadata"},
      {"memory", R"(printf '{"version":1,"width":0,"height":0,"warnings":["w"],"error":{"code":"memory","message":"m"}}')",
       ErrorKind::LimitsExceeded, memory_text},
      {"limits", R"(printf '{"version":1,"width":0,"height":0,"warnings":[],"error":{"code":"limits","message":"too big"}}')",
       ErrorKind::LimitsExceeded, "too big"},
      {"io", R"(printf '{"version":1,"width":0,"height":0,"warnings":[],"error":{"code":"io","message":"disk"}}')",
       ErrorKind::DecodeFailed, "disk"},
      {"width 0 on success", R"(printf '{"version":1,"width":0,"height":2,"warnings":[]}')", ErrorKind::LimitsExceeded,
       "Invalid SVG helper pixel dimensions"},
      {"beyond max_dimension", R"(printf '{"version":1,"width":16385,"height":1,"warnings":[]}')",
       ErrorKind::LimitsExceeded, "Invalid SVG helper pixel dimensions"},
      {"pixel file one byte short", "head -c 31 /dev/zero > \"$folder/pixels.rgba\"; "
                                    R"(printf '{"version":1,"width":4,"height":2,"warnings":[]}')",
       ErrorKind::DecodeFailed, "Invalid SVG helper pixel file size"},
      {"pixel file one byte long", "head -c 33 /dev/zero > \"$folder/pixels.rgba\"; "
                                   R"(printf '{"version":1,"width":4,"height":2,"warnings":[]}')",
       ErrorKind::DecodeFailed, "Invalid SVG helper pixel file size"},
      {"pixel file a link", "head -c 32 /dev/zero > \"$folder/real\"; ln -s real \"$folder/pixels.rgba\"; "
                            R"(printf '{"version":1,"width":4,"height":2,"warnings":[]}')",
       ErrorKind::DecodeFailed, "Invalid SVG helper pixel file size"},
      {"exit 1", ok_4x2 + R"(printf '{"version":1,"width":4,"height":2,"warnings":[]}'; exit 1)",
       ErrorKind::DecodeFailed, "The SVG helper failed while opening or rendering this image"},
      {"stdout flood", "head -c 100000 /dev/zero | tr '\\0' ' '", ErrorKind::LimitsExceeded,
       "SVG helper response exceeds byte limit"},
  };
  for (const auto& c : cases) {
    // Lives for one iteration, so the variable is unset again before the next script is installed.
    const HelperVariable variable(fake(c.body));
    const auto output = convert("convert.svg.png");
    // Ends the test if the conversion succeeded, since the lines below read the error.
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error().kind, c.kind) << c.name;
    EXPECT_EQ(output.error().detail, c.detail) << c.name;
    // The memory case sends the warning "w" along with its error, so this also proves that
    // warnings of a failed run are dropped.
    EXPECT_TRUE(notes().empty()) << c.name;
    EXPECT_FALSE(private_folders_left()) << c.name;
  }

  // A good answer: the pixels are encoded, the warnings become notes.
  const HelperVariable variable(
      fake(ok_4x2 + R"(printf '{"version":1,"width":4,"height":2,"warnings":["Text used a font."]}')"));
  const auto output = convert("convert.svg.png");
  ASSERT_TRUE(output) << output.error().detail;
  const auto& report = std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(*output).details).report;
  EXPECT_EQ(report.width, 4u);
  EXPECT_EQ(report.height, 2u);
  // The pixels are all zero and so fully transparent; PNG can store that, so nothing is flattened.
  EXPECT_FALSE(report.alpha_flattened);
  EXPECT_EQ(notes(), (std::vector<std::string>{"Text used a font."}));
  EXPECT_FALSE(private_folders_left());
}

TEST_F(SvgConversion, DeadlineAndMissingHelper) {
  {
    const HelperVariable variable(fake("sleep 5"));
    // The script would sleep for 5 seconds, far beyond the 400 milliseconds allowed, so only the
    // deadline can end this run.
    const auto output = convert("convert.svg.png", {}, std::chrono::milliseconds(400));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().detail, "SVG conversion deadline exceeded");
    EXPECT_EQ(output.error().kind, ErrorKind::LimitsExceeded);
    EXPECT_FALSE(private_folders_left());
  }
  const HelperVariable variable("");
  const auto output = convert("convert.svg.png");
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::UnsupportedConversion);
  // Running the operation without a helper gives the same text as the descriptor's note, so both
  // must change together.
  EXPECT_EQ(output.error().detail, kHelperMissingNote);
}

TEST_F(SvgConversion, TheRequestCarriesTheJobsLimitsAndTheScale) {
  // The request lies in a private folder that does not outlive the run, so the script copies it to
  // the test folder. Its exit status then makes the conversion fail, which is all the run is
  // needed for.
  const HelperVariable variable(fake("cp \"$2\" \"" + (dir_ / "request.json").string() + "\"; exit 1"));
  core::ParamMap params{{"scale", core::ParamValue::of_float(2.5)}};
  ASSERT_FALSE(convert("convert.svg.jpg", params));
  std::ifstream in(dir_ / "request.json");
  const std::string request((std::istreambuf_iterator<char>(in)), {});
  // The first slash in the request opens the input path, because no key or value before it holds
  // one. A path of /t/out/x/input.svg therefore yields /t/out/x.
  const std::string folder = request.substr(request.find("/"), request.find("/input.svg") - request.find("/"));
  // Named as staging of this process, so the next job removes it if this one is killed.
  EXPECT_EQ(core::staged_name_owner(std::filesystem::path(folder).filename().string()),
            (core::StagingOwner{::getpid(), *core::process_start_time(::getpid())}))
      << request;
  // The text is compared whole, so key order and number format count. The limits are 64 MiB of
  // input (64 * 1024 * 1024), sides up to 16384 and 1 GiB of memory, the "1 GB" of the memory
  // message. 2.5 has an exact binary form and prints without a tail. White is asked for because
  // JPEG has no alpha channel.
  EXPECT_EQ(request, "{\"version\":1,\"input_path\":\"" + folder + "/input.svg\",\"output_path\":\"" + folder +
                         "/pixels.rgba\",\"input_bytes\":67108864,\"max_pixels\":64000000,\"max_dimension\":16384,"
                         "\"max_alloc\":1073741824,\"scale\":2.5,\"white\":true}");
}

TEST_F(SvgConversion, CancellationEnvironmentAndOutputLimits) {
  {
    const HelperVariable variable(fake("sleep 5"));
    // Built by hand because the cancel flag has to be taken from this job before the run blocks.
    job_.emplace(quorvanta::testing::pin(source_, "svg"), "convert.svg.png", dir_ / "out");
    // The flag is copied into the thread. At 300 milliseconds the script is still in its 5 second
    // sleep, so the cancel lands during the run.
    std::thread cancel([flag = job_->context().cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      core::request_cancel(flag);
    });
    const auto output = run_vector_operation(job_->plan(), job_->context());
    // Must come before the assertions: a failed one returns from the test, and destroying a thread
    // that was not joined terminates the program.
    cancel.join();
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, ErrorKind::Cancelled);
    EXPECT_EQ(output.error().detail, "SVG conversion cancelled");
    EXPECT_FALSE(private_folders_left());
  }
  {
    // The child sees only the passed-through variables.
    ::setenv("FONTCONFIG_FILE", "/nowhere/fonts.conf", 1);
    ::setenv("QUORVANTA_TEST_SECRET", "x", 1);
    const HelperVariable variable(fake("env > \"" + (dir_ / "env.txt").string() + "\"; exit 1"));
    ASSERT_FALSE(convert("convert.svg.png"));
    ::unsetenv("FONTCONFIG_FILE");
    ::unsetenv("QUORVANTA_TEST_SECRET");
    std::ifstream in(dir_ / "env.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
      const std::string name = line.substr(0, line.find('='));
      if (name != "PWD") names.push_back(name);  // the shell's own
    }
    std::sort(names.begin(), names.end());
    // HOME and XDG_CONFIG_HOME are expected only if the test process has them itself. The exact
    // comparison below also rules out the test secret, PATH and the helper variable.
    std::vector<std::string> expected = {"FONTCONFIG_FILE"};
    if (std::getenv("HOME") != nullptr) expected.push_back("HOME");
    if (std::getenv("XDG_CONFIG_HOME") != nullptr) expected.push_back("XDG_CONFIG_HOME");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
  const std::string ok_4x2 = "head -c 32 /dev/zero > \"$folder/pixels.rgba\"; "
                             R"(printf '{"version":1,"width":4,"height":2,"warnings":[]}')";
  const HelperVariable variable(fake(ok_4x2));
  {
    // A PDF over the output limit is refused before anything is published.
    job_.emplace(quorvanta::testing::pin(source_, "svg"), "convert.svg.pdf", dir_ / "out");
    // Too small for even a one-page PDF, so the limit is certain to be hit.
    job_->context().engine_limits.max_output_bytes = 100;
    const auto output = run_vector_operation(job_->plan(), job_->context());
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().detail, "output byte limit exceeded");
    // The raster note is already on the job although the output was refused.
    EXPECT_EQ(notes(), (std::vector<std::string>{std::string(kRasterPdfNote)}));
  }
  const auto avif = convert("convert.svg.avif");
  ASSERT_TRUE(avif) << avif.error().detail;
  // This is a new job with default limits, and the raster note belongs to PDF alone.
  EXPECT_TRUE(notes().empty());
  // A destination that is not UTF-8 cannot be named in the request.
  const std::filesystem::path odd = dir_ / std::string("out\xff");
  std::filesystem::create_directory(odd);
  job_.emplace(quorvanta::testing::pin(source_, "svg"), "convert.svg.png", odd);
  const auto refused = run_vector_operation(job_->plan(), job_->context());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::EncodeFailed);
  EXPECT_EQ(refused.error().detail, "path contains invalid UTF-8 characters");
  EXPECT_TRUE(std::filesystem::is_empty(odd));
}

TEST_F(SvgConversion, RasterPdfHasOnePageOfTheRenderedSize) {
  RgbaPixels one{1, 1, {10, 20, 30, 255}};
  // Only the context of this job is used; the PDF is built straight from pixels and needs no
  // helper.
  job_.emplace(quorvanta::testing::pin(source_, "svg"), "convert.svg.pdf", dir_ / "out");
  const core::JobContext& context = job_->context();
  const auto bytes = build_pixels_pdf(one, "out.pdf", context);
  ASSERT_TRUE(bytes) << bytes.error().detail;
  const std::string pdf(bytes->begin(), bytes->end());
  // The comment line of bytes above 127 marks the file as binary for tools that would otherwise
  // treat it as text.
  EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%\x80\x80\x80\x80\n\n"));
  // One pixel becomes one PDF unit, so the page has the pixel size of the image.
  EXPECT_NE(pdf.find("/MediaBox [0 0 1 1]"), std::string::npos);
  // A PDF image fills a unit square, so the matrix scales it by width and height, here 1 and 1.
  EXPECT_NE(pdf.find("stream\nq\n1 0 0 1 0 0 cm\n/Im0 Do\nQ\nendstream"), std::string::npos);
  // Size counts object 0, the head of the free list, besides objects 1 to 5.
  EXPECT_NE(pdf.find("trailer\n<< /Size 6 /Root 1 0 R >>"), std::string::npos);

  // Gives an empty string for an accepted file and the error detail for a refused one, so each
  // expectation below fits on one line.
  const auto check = [&](const std::string& text, std::uint32_t width, std::uint32_t height) {
    const auto path = dir_.write("check.pdf", text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    auto result = pixels_pdf_validator(width, height)->validate(fd, path, core::IntakeLimits{}, {});
    ::close(fd);
    return result ? std::string() : result.error().detail;
  };
  EXPECT_EQ(check(pdf, 1, 1), "");
  EXPECT_EQ(check(pdf, 1, 2), "PDF page size differs from the rendered SVG size");
  std::string taller = pdf;
  // The searched text has 19 characters and so has its replacement, so byte offsets stay valid and
  // only the page height differs.
  taller.replace(taller.find("/MediaBox [0 0 1 1]"), 19, "/MediaBox [0 0 1 2]");
  EXPECT_EQ(check(taller, 1, 1), "PDF page size differs from the rendered SVG size");
  std::string reals = pdf;
  // "1." is a PDF real number equal to 1. The text grows by one byte and the validator still
  // accepts the file.
  reals.replace(reals.find("/MediaBox [0 0 1 1]"), 19, "/MediaBox [0 0 1. 1]");
  EXPECT_EQ(check(reals, 1, 1), "");

  // The widest image the limits allow, opaque white: 16384 * 4 = 65536 bytes. Numbers of this size
  // must still be written as plain integers.
  RgbaPixels wide{16384, 1, std::vector<std::uint8_t>(16384 * 4, 255)};
  const auto wide_pdf = build_pixels_pdf(wide, "out.pdf", context);
  ASSERT_TRUE(wide_pdf);
  const std::string wide_text(wide_pdf->begin(), wide_pdf->end());
  EXPECT_NE(wide_text.find("/MediaBox [0 0 16384 1]"), std::string::npos);
  EXPECT_NE(wide_text.find("16384 0 0 1 0 0 cm"), std::string::npos);
  EXPECT_EQ(check(wide_text, 16384, 1), "");
}

TEST_F(SvgConversion, TheRealHelperRendersEveryFormat) {
  const HelperVariable variable(QV_SVG_HELPER_BINARY);
  auto png = convert("convert.svg.png");
  ASSERT_TRUE(png) << png.error().detail;
  // A copy, so the variable can be reused for the JPEG.
  auto report = std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(*png).details).report;
  EXPECT_EQ(report.width, 30u);
  EXPECT_EQ(report.height, 20u);
  EXPECT_FALSE(report.alpha_flattened);
  auto jpg = convert("convert.svg.jpg", {{"scale", core::ParamValue::of_float(2)}});
  ASSERT_TRUE(jpg) << jpg.error().detail;
  report = std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(*jpg).details).report;
  EXPECT_EQ(report.width, 60u);
  // JPEG cannot keep the transparent background, so the report must say that it was flattened.
  EXPECT_TRUE(report.alpha_flattened);
  auto pdf = convert("convert.svg.pdf");
  ASSERT_TRUE(pdf) << pdf.error().detail;
  EXPECT_EQ(notes(), (std::vector<std::string>{std::string(kRasterPdfNote)}));
  const auto& staged = std::get<core::StagedFileOutput>(*pdf).file;
  // The PDF output carries its own validator, which already knows the rendered size. Running it on
  // the staged descriptor shows that file and validator agree.
  const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
  EXPECT_TRUE(validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {}));
  // Holds while the staged PDF is still alive, so the private folder does not wait for the output
  // to be released.
  EXPECT_FALSE(private_folders_left());
}

}  // namespace
}  // namespace quorvanta::engines::vector
