// The built quorvanta-svg-helper: one table of requests, from a file and on
// standard input, compared byte for byte with the response and exit status;
// the pixel file; the address-space cap; the built-in font.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engines/vector/helper/helper_run.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// Starts the built helper as a separate process and compares its JSON answers with text put
// together here by hand. Small builders make the drawing, the request and the expected answer;
// expect_answer() sends one request by both routes, while render() writes a drawing, runs it once
// and leaves the pixel file for the test to read. Within a test's temporary folder in.svg,
// request.json and out.rgba are reused between runs. The helper refuses an output that already
// exists, so an old out.rgba must go before the next run. Refusals also end with status 0, so the
// error object tells them from successes.
const std::string kInvalid = "Invalid SVG helper version, private paths, existing output or limits";
// Stops inside the opening quote of the code, so that it serves both failure() and the table rows
// that know only the start of a message.
const std::string kFailureStart = R"({"version":1,"width":0,"height":0,"warnings":[],"error":{"code":")";

// The message goes in unescaped, so a caller must pass text that is already valid inside a JSON
// string.
std::string failure(std::string_view code, std::string_view message) {
  return kFailureStart + std::string(code) + R"(","message":")" + std::string(message) + "\"}}";
}

// `warnings` is the raw content of the JSON array: a warning must bring its own quotation marks,
// and the empty default gives [].
std::string success(unsigned width, unsigned height, std::string_view warnings = "") {
  return "{\"version\":1,\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
         ",\"warnings\":[" + std::string(warnings) + "],\"error\":null}";
}

// There is no viewBox, so body coordinates are pixels at scale 1. The body is inserted as it
// stands and must be well-formed XML.
std::string svg(unsigned width, unsigned height, std::string_view body = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\">" + std::string(body) + "</svg>";
}

// A request against `tmp`: in.svg (written by the caller) and a fresh output.
SvgRequestText request_in(const TempDir& tmp, std::string_view output = "out.rgba") {
  // Only the paths are set here. The tests assign the other fields as text, which lets them send
  // values such as 8.0001 or a quoted number unchanged.
  SvgRequestText r;
  r.input_path = (tmp / "in.svg").string();
  r.output_path = (tmp / std::string(output)).string();
  return r;
}

// Runs the request from a file and from standard input; both must answer
// `expected` (or start with it) with status 0 and nothing on standard error.
void expect_answer(const TempDir& tmp, const std::string& request, const std::string& expected, bool exact = true) {
  const auto file = tmp.write("request.json", request);
  for (const bool from_file : {true, false}) {
    SCOPED_TRACE(from_file ? "--request-file" : "stdin");
    // Without this the second pass would find the first pass's pixels and be refused for an
    // existing output.
    std::filesystem::remove(tmp / "out.rgba");
    // Both passes use the same bytes: first the file is named as an argument, then it is fed to
    // standard input with no arguments.
    const ProgramRun run = from_file ? run_svg_helper_with({"--request-file", file.string()})
                                     : run_svg_helper_with({}, file);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    if (exact) {
      EXPECT_EQ(run.out, expected);
    } else {
      // For messages that go on with details the table leaves out, such as a column number; the
      // closing quote and braces still show that the response is complete.
      EXPECT_TRUE(run.out.starts_with(expected)) << run.out;
      EXPECT_TRUE(run.out.ends_with("\"}}")) << run.out;
    }
    // An answer other than success must not leave a pixel file behind, not even a partial one.
    if (!run.out.ends_with("\"error\":null}")) {
      EXPECT_FALSE(std::filesystem::exists(tmp / "out.rgba"));
    }
  }
}

TEST(SvgHelperProcess, AnswersEveryRequestWithOneExactResponse) {
  TempDir tmp;
  tmp.write("in.svg", svg(100, 50));
  // The folder exists, so the refusal of an output in it is about the differing folder, not a
  // missing one.
  std::filesystem::create_directory(tmp / "other");
  tmp.write("existing.rgba", "x");
  // The link's target does not exist, so a test that follows links would call this path free; the
  // helper must still refuse it.
  std::filesystem::create_symlink(tmp / "nowhere", tmp / "dangling.rgba");
  std::filesystem::create_directory(tmp / "folder.svg");

  // Starts from a fresh request for each row and turns it into text at once, so a change made for
  // one row cannot reach another.
  const auto with = [&](auto change) {
    SvgRequestText r = request_in(tmp);
    change(r);
    return r.text();
  };
  // Sizes follow from the 100 x 50 drawing: scale 0.25 gives 25 x 12.5, answered as 25 x 13, and
  // the array's scale of 2 gives 200 x 100. Limits are tried on both sides: 0.25 and 8 pass,
  // 0.2499 and 8.0001 do not. Rows with `exact` false give only the start of the answer.
  const struct {
    const char* name;
    std::string request;
    std::string expected;
    bool exact = true;
  } cases[] = {
      {"plain", with([](SvgRequestText&) {}), success(100, 50)},
      {"scale 0.25", with([](SvgRequestText& r) { r.scale = "0.25"; }), success(25, 13)},
      {"scale 8", with([](SvgRequestText& r) { r.scale = "8"; }), success(800, 400)},
      {"scale 0.2499", with([](SvgRequestText& r) { r.scale = "0.2499"; }), failure("protocol", kInvalid)},
      {"scale 8.0001", with([](SvgRequestText& r) { r.scale = "8.0001"; }), failure("protocol", kInvalid)},
      {"max_dimension 16384", with([](SvgRequestText& r) { r.max_dimension = "16384"; }), success(100, 50)},
      {"max_dimension 16385", with([](SvgRequestText& r) { r.max_dimension = "16385"; }), failure("protocol", kInvalid)},
      {"input_bytes 0", with([](SvgRequestText& r) { r.input_bytes = "0"; }), failure("protocol", kInvalid)},
      {"max_alloc over 1 GiB", with([](SvgRequestText& r) { r.max_alloc = "1073741825"; }),
       failure("protocol", kInvalid)},
      {"version 2", with([](SvgRequestText& r) { r.version = "2"; }), failure("protocol", kInvalid)},
      {"output in another folder",
       with([&](SvgRequestText& r) { r.output_path = (tmp / "other" / "out.rgba").string(); }),
       failure("protocol", kInvalid)},
      {"output equal to the input", with([&](SvgRequestText& r) { r.output_path = r.input_path; }),
       failure("protocol", kInvalid)},
      {"output equal component by component",
       with([&](SvgRequestText& r) { r.output_path = tmp.path().string() + "//./in.svg"; }),
       failure("protocol", kInvalid)},
      {"existing output", with([&](SvgRequestText& r) { r.output_path = (tmp / "existing.rgba").string(); }),
       failure("protocol", kInvalid)},
      {"dangling link as output", with([&](SvgRequestText& r) { r.output_path = (tmp / "dangling.rgba").string(); }),
       failure("protocol", kInvalid)},
      {"relative input", with([](SvgRequestText& r) { r.input_path = "in.svg"; }), failure("protocol", kInvalid)},
      {"a directory as input", with([&](SvgRequestText& r) { r.input_path = (tmp / "folder.svg").string(); }),
       failure("limits", "SVG input exceeds byte limit or is not a regular file")},
      {"a missing input", with([&](SvgRequestText& r) { r.input_path = (tmp / "none.svg").string(); }),
       failure("io", "No such file or directory (os error 2)")},
      {"input over input_bytes", with([](SvgRequestText& r) { r.input_bytes = "10"; }),
       failure("limits", "SVG input exceeds byte limit or is not a regular file")},
      {"a tenth key", with([](SvgRequestText& r) { r.extra = R"(,"extra":1)"; }),
       kFailureStart + "protocol\",\"message\":\"unknown field `extra`, expected one of `version`, `input_path`, "
                       "`output_path`, `input_bytes`, `max_pixels`, `max_dimension`, `max_alloc`, `scale`, `white` "
                       "at line 1 column",
       false},
      {"white missing",
       "{\"version\":1,\"input_path\":\"/a.svg\",\"output_path\":\"/b\",\"input_bytes\":1,\"max_pixels\":1,"
       "\"max_dimension\":1,\"max_alloc\":1,\"scale\":1}",
       kFailureStart + "protocol\",\"message\":\"missing field `white` at line 1 column", false},
      {"white repeated", with([](SvgRequestText& r) { r.extra = R"(,"white":true)"; }),
       kFailureStart + "protocol\",\"message\":\"duplicate field `white` at line 1 column", false},
      {"scale as text", with([](SvgRequestText& r) { r.scale = "\"1\""; }),
       kFailureStart + "protocol\",\"message\":\"invalid type: string \\\"1\\\", expected f64 at line 1 column", false},
      {"max_dimension above u32", with([](SvgRequestText& r) { r.max_dimension = "4294967296"; }),
       kFailureStart + "protocol\",\"message\":\"invalid value: integer `4294967296`, expected u32", false},
      {"nine-element array",
       "[1,\"" + (tmp / "in.svg").string() + "\",\"" + (tmp / "out.rgba").string() +
           "\",1000,64000000,16384,1073741824,2,true]",
       success(200, 100)},
      {"eight-element array", "[1,\"/a.svg\",\"/b\",1,1,1,1,1]",
       kFailureStart + "protocol\",\"message\":\"invalid length 8, expected struct Request with 9 elements", false},
      {"empty request", "", kFailureStart + "protocol\",\"message\":\"", false},
  };
  // The rows share one folder and one in.svg, which therefore has to survive the rows that name it
  // as the output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_answer(tmp, c.request, c.expected, c.exact);
  }
}

TEST(SvgHelperProcess, RequestsOverTheByteLimitAreNotRead) {
  TempDir tmp;
  tmp.write("in.svg", svg(4, 2));
  // Must stay below 16384 bytes, temporary paths included, or the padding length below would wrap
  // around.
  const std::string base = request_in(tmp).text();
  // Padded with white space to exactly 16384 bytes, then one byte more.
  const std::string at_limit = base + std::string(16384 - base.size(), ' ');
  expect_answer(tmp, at_limit, success(4, 2));
  // The added byte is white space too, so the JSON is still valid and only its length can cause
  // the refusal.
  expect_answer(tmp, at_limit + " ", failure("protocol", "SVG helper request exceeds byte limit"));
}

TEST(SvgHelperProcess, ArgumentFormsOtherThanTheTwoAreRefused) {
  TempDir tmp;
  tmp.write("in.svg", svg(4, 2));
  const auto file = tmp.write("request.json", request_in(tmp).text());
  const std::string expected = failure("protocol", "Expected stdin JSON or --request-file <absolute path>");
  // Too few arguments, a relative path, an empty path, one argument too many, the joined form and
  // an unknown option.
  const std::vector<std::vector<std::string>> forms = {
      {"--request-file"},
      {"--request-file", "request.json"},
      {"--request-file", ""},
      {"--request-file", file.string(), "extra"},
      {"--request-file=" + file.string()},
      {"--request", file.string()},
  };
  for (const auto& args : forms) {
    // A valid request waits on standard input as well, so a helper that ignored bad arguments and
    // read it would answer with a 4 x 2 success and fail here.
    const auto run = run_svg_helper_with(args, file);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
  }
  // The form is right and the path absolute, so this gets past the argument check and fails on
  // opening the file.
  const auto missing = run_svg_helper_with({"--request-file", (tmp / "none.json").string()});
  EXPECT_EQ(missing.out, failure("protocol", "Read SVG request: No such file or directory (os error 2)"));
  // One check at the end is enough: nothing above removes the output, so a file written by any of
  // these runs would still be there.
  EXPECT_FALSE(std::filesystem::exists(tmp / "out.rgba"));
}

TEST(SvgHelperProcess, AClosedStandardOutputEndsWithStatusOne) {
  TempDir tmp;
  tmp.write("in.svg", svg(4, 2));
  ProgramLaunch launch;
  launch.argv = {QV_SVG_HELPER_BINARY};
  launch.input = tmp.write("request.json", request_in(tmp).text());
  // With no place to write the response, the exit status is the only thing left to report the
  // failure.
  launch.close_stdout = true;
  const auto run = run_program(launch);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "");
}

// One render request for `document`.
ProgramRun render(const TempDir& tmp, const std::string& document, SvgRequestText request,
                  std::vector<std::string> environment = {}) {
  // The request's input_path has to name this file, as the one from request_in() does.
  tmp.write("in.svg", document);
  // Lets a test render repeatedly to the same output path, which the helper would otherwise refuse
  // from the second run on.
  std::filesystem::remove(tmp / "out.rgba");
  ProgramLaunch launch;
  launch.argv = {QV_SVG_HELPER_BINARY, "--request-file", tmp.write("request.json", request.text()).string()};
  launch.environment = std::move(environment);
  return run_program(launch);
}

TEST(SvgHelperProcess, RendersAtTheScaledSizeOrRefusesByTheLimits) {
  TempDir tmp;
  SvgRequestText r = request_in(tmp);
  r.scale = "0.25";
  auto run = render(tmp, svg(100, 50, R"(<rect width="100" height="50" fill="blue"/>)"), r);
  EXPECT_EQ(run.out, success(25, 13));
  // Four bytes per pixel with no header or row padding: 25 x 13 x 4 = 1300.
  EXPECT_EQ(std::filesystem::file_size(tmp / "out.rgba"), 25u * 13 * 4);
  EXPECT_EQ((std::filesystem::status(tmp / "out.rgba").permissions() & std::filesystem::perms::owner_write),
            std::filesystem::perms::owner_write);

  r.scale = "1";
  // 20000 x 10 is only 200,000 pixels, so it is the side above 16,384 that is refused, not the
  // area.
  run = render(tmp, svg(20000, 10), r);
  EXPECT_EQ(run.out, failure("limits", "SVG render is too large: maximum 16,384 pixels per side and 64 MP, within "
                                       "the job allocation budget; lower scale."));
  // 11 x 10 is 110 pixels: over a limit of 100, but accepted below at exactly 110, so the limit is
  // inclusive.
  r.max_pixels = "100";
  run = render(tmp, svg(11, 10), r);
  EXPECT_EQ(run.out, failure("limits", "SVG render exceeds pixel limit"));
  r.max_pixels = "110";
  run = render(tmp, svg(11, 10), r);
  EXPECT_EQ(run.out, success(11, 10));

  // Drops the pixel limit set above, which would otherwise stay in the request for the next
  // drawings.
  r = request_in(tmp);
  run = render(tmp, svg(10, 10, R"(<image width="10" height="10" href="file:///etc/hostname"/>)"), r);
  EXPECT_EQ(run.out, failure("decode", "External image resources are refused; only data: image URLs are allowed."));
  run = render(tmp,
               svg(10, 10, R"(<xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href="/etc/hostname" parse="text"/>)"),
               r);
  EXPECT_EQ(run.out, failure("decode", "Cannot parse SVG: XInclude is not supported"));
  // Speaks for the XInclude run, since render() clears the output before it starts the helper.
  EXPECT_FALSE(std::filesystem::exists(tmp / "out.rgba"));
}

TEST(SvgHelperProcess, WhiteBackgroundsAreOpaqueAndColoursAreStraight) {
  TempDir tmp;
  SvgRequestText r = request_in(tmp);
  // The rectangle covers the two left columns of four, so each row has two half-red pixels
  // followed by two empty ones.
  const std::string half_red = svg(4, 4, R"(<rect width="2" height="4" fill="red" fill-opacity="0.5"/>)");
  r.white = "true";
  // Stops the test on failure, because the pixel checks below need the file this run writes.
  ASSERT_EQ(render(tmp, half_red, r).out, success(4, 4));
  std::string pixels = read_file(tmp / "out.rgba");
  // Alpha is the fourth byte of a pixel, hence the start at 3 and the step of 4.
  for (std::size_t i = 3; i < pixels.size(); i += 4) EXPECT_EQ(static_cast<unsigned char>(pixels[i]), 255) << i;

  r.white = "false";
  ASSERT_EQ(render(tmp, half_red, r).out, success(4, 4));
  pixels = read_file(tmp / "out.rgba");
  // Left half: red at half opacity, not premultiplied; right half: transparent.
  EXPECT_EQ(static_cast<unsigned char>(pixels[0]), 255);
  EXPECT_EQ(static_cast<unsigned char>(pixels[1]), 0);
  // Half of 255 is 127.5, so the rounding may go either way.
  EXPECT_NEAR(static_cast<unsigned char>(pixels[3]), 128, 1);
  // Bytes 8 to 15 are the third and fourth pixels of the first row; their colour must be zero too,
  // not just their alpha.
  EXPECT_EQ(pixels.substr(8, 8), std::string(8, '\0'));
}

TEST(SvgHelperProcess, TextWithoutSystemFontsUsesTheBuiltInFont) {
  TempDir tmp;
  // The configuration names no font folders, so fontconfig finds no fonts whatever the machine has
  // installed.
  const auto config = tmp.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  const std::string text = svg(60, 20, R"(<text x="2" y="15" font-size="14">Quorvanta</text>)");
  const auto run = render(tmp, text, request_in(tmp),
                          {"FONTCONFIG_FILE=" + config.string(), "XDG_CACHE_HOME=" + (tmp / "cache").string()});
  EXPECT_EQ(run.out, success(60, 20, "\"Text used Quorvanta\u2019s built-in font because no system fonts were found.\""));
  // The text was drawn.
  const std::string pixels = read_file(tmp / "out.rgba");
  bool inked = false;
  // One pixel with non-zero alpha counts as ink.
  for (std::size_t i = 3; i < pixels.size(); i += 4) inked = inked || pixels[i] != 0;
  EXPECT_TRUE(inked);
  // The same drawing in the ordinary environment must give no warning, so the machine running this
  // test needs a system font.
  EXPECT_EQ(render(tmp, text, request_in(tmp)).out, success(60, 20));
}

TEST(SvgHelperProcess, CapsItsMemoryAtOneGibibyteOrLower) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the cap is the sanitizer's resident-memory limit,
  // given by whoever starts the helper: 64 MiB fit, 3 GiB do not, and the
  // sanitizer watches the helper's heap.
  EXPECT_EQ(run_capped_helper(QV_SVG_HELPER_BINARY, {"--sanitizer-check", "allocate", "64"}, 1U << 30U).exit_code, 0);
  const auto over = run_capped_helper(QV_SVG_HELPER_BINARY, {"--sanitizer-check", "allocate", "3072"}, 1U << 30U);
  EXPECT_NE(over.exit_code, 0);
  EXPECT_NE(over.err.find("rss limit"), std::string::npos) << over.err;
  // The report's own name for the error is looked for, since a non-zero status could have other
  // causes.
  const auto overflow = run_capped_helper(QV_SVG_HELPER_BINARY, {"--sanitizer-check", "heap-overflow"}, 1U << 30U);
  EXPECT_NE(overflow.err.find("AddressSanitizer: heap-buffer-overflow"), std::string::npos) << overflow.err;
#else
  // 1073741824 bytes is 1 GiB. Both limits are checked, because a higher hard limit would let the
  // process raise its soft limit again.
  auto [soft, hard] = address_space_while_waiting({QV_SVG_HELPER_BINARY}, "1073741824");
  EXPECT_EQ(soft, "1073741824");
  EXPECT_EQ(hard, "1073741824");
  // prlimit starts the helper with a soft limit already below 1 GiB: the smaller 500,000,000 must
  // stay, and the hard limit must come down from 900,000,000 to meet it.
  std::tie(soft, hard) = address_space_while_waiting(
      {"prlimit", "--as=500000000:900000000", QV_SVG_HELPER_BINARY}, "500000000");
  EXPECT_EQ(soft, "500000000");
  EXPECT_EQ(hard, "500000000");
#endif
}

}  // namespace
}  // namespace quorvanta::testing
