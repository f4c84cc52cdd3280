// The helper's pieces in-process: the request reading and check, the
// response text, the pixel conversion, the renderer agreement check and the
// frame's order of steps.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/vector/helper/svg_helper_frame.h"
#include "engines/vector/helper/svg_render.h"
#include "engines/vector/svg/document.h"
#include "engines/vector/svg/renderer_agreement.h"
#include "tests/engines/vector/svg/model_support.h"

namespace quorvanta::vector::helper {
namespace {

// Calls the helper's functions directly, from request text to finished response, so that cases
// awkward to reach through a process can be set up exactly. Reading and checking are separate
// steps: read_svg_request() turns JSON into a request, and svg_helper_check_request() answers with
// a failure or nothing. The frame test replaces the system calls, descriptors and renderer through
// SvgHelperSystem, which lets it fail the memory cap and see that later steps do not run.
TEST(SvgHelperProtocol, ReadsObjectsAndArraysAlike) {
  const std::string object =
      R"({"white":true,"scale":2,"version":1,"input_path":"/a/in.svg","output_path":"/a/out","input_bytes":5,)"
      R"("max_pixels":6,"max_dimension":7,"max_alloc":8})";
  // The keys are out of order and scale is a whole number; the array below relies on position
  // alone and writes 2.0.
  const auto from_object = read_svg_request(object);
  ASSERT_TRUE(from_object) << from_object.error().text();
  const auto from_array = read_svg_request(R"([1,"/a/in.svg","/a/out",5,6,7,8,2.0,true])");
  ASSERT_TRUE(from_array) << from_array.error().text();
  // The four limits have different values, so two swapped fields would show.
  for (const SvgHelperRequest& r : {*from_object, *from_array}) {
    EXPECT_EQ(r.input_path, "/a/in.svg");
    EXPECT_EQ(r.output_path, "/a/out");
    EXPECT_EQ(r.input_bytes, 5u);
    EXPECT_EQ(r.max_pixels, 6u);
    EXPECT_EQ(r.max_dimension, 7u);
    EXPECT_EQ(r.max_alloc, 8u);
    EXPECT_EQ(r.scale, 2.0);
    EXPECT_TRUE(r.white);
  }
  // Text after a complete array is an error, not ignored.
  EXPECT_EQ(read_svg_request(R"([1,"/a","/b",5,6,7,8,2.0,true] x)").error().message.substr(0, 6), "syntax");
}

TEST(SvgHelperProtocol, ChecksPathsFoldersAndLimits) {
  // The baseline that the cases below alter. Its folder does not exist and it still passes, so the
  // check does not require the folder to be there.
  SvgHelperRequest base;
  base.input_path = "/nonexistent-folder/in.svg";
  base.output_path = "/nonexistent-folder/out.rgba";
  base.input_bytes = 1;
  base.max_pixels = 1;
  base.max_dimension = 1;
  base.max_alloc = 1;
  base.scale = 1;
  EXPECT_EQ(svg_helper_check_request(base), std::nullopt);
  // Folders are compared component by component: a doubled slash and `.` make no difference, but
  // `..` is not resolved. So /d/../in.svg and /d/../out share a folder, while /e/../d/out does not
  // count as being in /d.
  const struct {
    const char* input;
    const char* output;
    bool accepted;
  } paths[] = {
      {"/d/in.svg", "//d/./out", true},
      {"/d/in.svg", "/d/sub/out", false},
      {"/d/in.svg", "/d/in.svg/", false},
      {"/in.svg", "/out", true},
      {"/", "/out", false},
      {"/d/../in.svg", "/d/../out", true},
      {"/d/in.svg", "/e/../d/out", false},
  };
  for (const auto& p : paths) {
    SvgHelperRequest r = base;
    r.input_path = p.input;
    r.output_path = p.output;
    // The check returns a value only for a refusal, so an empty result means accepted.
    EXPECT_EQ(!svg_helper_check_request(r).has_value(), p.accepted) << p.input << " " << p.output;
  }
  SvgHelperRequest nan = base;
  // Comparisons with NaN are false, so a range test that only looks for values too small or too
  // large would let it through.
  nan.scale = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(svg_helper_check_request(nan),
            (Failure{"protocol", "Invalid SVG helper version, private paths, existing output or limits"}));
}

TEST(SvgHelperProtocol, WritesCompactResponsesAndCutsLongMessages) {
  SvgHelperResponse ok;
  ok.width = 3;
  ok.height = 2;
  ok.warnings.emplace_back(kSvgBuiltinFontWarning);
  EXPECT_EQ(write_svg_helper_response(ok),
            "{\"version\":1,\"width\":3,\"height\":2,\"warnings\":[\"Text used Quorvanta\u2019s built-in font because "
            "no system fonts were found.\"],\"error\":null}");
  // Quotation marks and the newline must come out as JSON escapes; in the raw string the
  // backslashes are literal.
  EXPECT_EQ(write_svg_helper_response(svg_failure_response(svg_helper_failure("decode", "a \"b\"\n"))),
            R"({"version":1,"width":0,"height":0,"warnings":[],"error":{"code":"decode","message":"a \"b\"\n"}})");
  // 2,047 bytes of "a" and a two-byte character: cut before the character.
  const std::string long_text = std::string(2047, 'a') + "\u00e9" + "tail";
  // A cut at 2,048 bytes would keep the first half of the two-byte character and leave invalid
  // UTF-8.
  EXPECT_EQ(svg_helper_failure("io", long_text).message, std::string(2047, 'a'));
}

TEST(DemultiplyArgb, StraightensColoursByTheRoundingRule) {
  // Native-endian ARGB words: alpha in the top byte.
  const std::vector<std::uint32_t> words = {
      0x80404040,  // alpha 128, colour 64: (255 x 64 + 64) / 128 = 128
      0x00000000,  // transparent stays
      0xFF102030,  // opaque stays
      0x40FF0000,  // a colour above its alpha is held at 255
      0x01010000,  // alpha 1, red 1: 255
  };
  std::vector<std::uint8_t> pixels(words.size() * 4);
  // Copies the words in the machine's own byte order, which is how the conversion expects to find
  // them.
  std::memcpy(pixels.data(), words.data(), pixels.size());
  // Works in place: each four-byte word becomes R, G, B, A. For the fourth word red would be (255
  // x 255 + 32) / 64 = 1016, hence the cap at 255.
  demultiply_argb_to_rgba(pixels);
  const std::vector<std::uint8_t> expected = {128, 128, 128, 128, 0,   0, 0, 0, 0x10, 0x20, 0x30, 255,
                                              255, 0,   0,   0x40, 255, 0, 0, 1};
  EXPECT_EQ(pixels, expected);
}

TEST(RendererAgreement, RefusesWhatLibrsvgWouldReadDifferently) {
  using svg::testing::svg_text;
  // An empty `result` means the document is accepted. An unevaluable selector alone is no reason
  // to refuse: the rule must also set a property through url(), as the plain colour row shows.
  const struct {
    const char* name;
    std::string body;
    std::string result;
  } cases[] = {
      {"plain style", "<style>rect { fill: red; mask: url(#m) } .a > b { filter: url(#f) }</style>", ""},
      {"unevaluable selector, plain colour", "<style>rect:nth-child(2) { fill: red }</style>", ""},
      {"unevaluable selector, mask", "<style>rect:nth-child(2) { mask: url(#m) }</style>",
       "Cannot parse SVG: a style rule that sets `mask` has a selector that cannot be evaluated"},
      {"unevaluable selector, paint server", "<style>rect:not(.a) { stroke: url(#g) }</style>",
       "Cannot parse SVG: a style rule that sets `stroke` has a selector that cannot be evaluated"},
      {"split by a comment", "<style>rect { fill: red }<!-- x -->rect:nth-child(2) { marker-end: url(#m) }</style>",
       "Cannot parse SVG: a style rule that sets `marker-end` has a selector that cannot be evaluated"},
      {"media block", "<style>@media screen { rect { filter: url(#f) } }</style>",
       "Cannot parse SVG: a style rule that sets `filter` has a selector that cannot be evaluated"},
      {"import", "<style>@import url(other.css);</style>",
       "Cannot parse SVG: style sheet imports are not supported"},
      {"another style language", "<style type='text/x-other'>rect:nth-child(2) { mask: url(#m) }</style>", ""},
      {"XInclude", "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='a.svg'/>",
       "Cannot parse SVG: XInclude is not supported"},
  };
  for (const auto& c : cases) {
    const auto document = svg::parse_svg_document(svg_text(c.body), "in.svg", svg::SvgParseLimits{});
    // Parsing has to succeed even for the import and XInclude rows, so that the refusal comes from
    // the agreement check itself.
    ASSERT_TRUE(document) << c.name;
    const auto checked = svg::check_renderer_agreement(*document, "in.svg");
    EXPECT_EQ(checked ? std::string() : checked.error().detail, c.result) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().kind, core::ErrorKind::DecodeFailed) << c.name;
    }
  }
}

TEST(SvgHelperFrame, AFailedCapAnswersMemoryWithoutReadingTheRequest) {
  // The pipe stands in for standard output, so the response can be read back within the test.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  SvgHelperSystem system;
  // Null `wanted` asks for the current limits, otherwise they are to be set. Errors are returned
  // as the code itself, not through errno.
  system.address_space_limit = [](const rlimit* wanted, rlimit* old) {
    if (wanted == nullptr) {
      *old = rlimit{2'000'000'000, RLIM_INFINITY};
      return 0;
    }
    return EPERM;
  };
  system.input_fd = -1;  // never read
  system.output_fd = pipe_fds[1];
  bool rendered = false;
  system.render = [&](const SvgHelperRequest&) {
    rendered = true;
    return SvgHelperResponse{};
  };
  // Status 0 although the cap failed: the failure travels in the response.
  EXPECT_EQ(svg_helper_main({}, system), 0);
  ::close(pipe_fds[1]);
  char buffer[512] = {};
  const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
  ::close(pipe_fds[0]);
  // A failed read gives -1, which would turn into a huge length if it were not held at 0.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
            R"x({"version":1,"width":0,"height":0,"warnings":[],"error":{"code":"memory","message":"Limit SVG helper memory: Operation not permitted (os error 1)"}})x");
  EXPECT_FALSE(rendered);

  // The cap is the smallest of the soft limit, the hard limit and 1 GiB.
  rlimit set{};
  // The soft limit is unlimited and the hard limit 700,000,000, below 1 GiB, so the hard limit
  // decides and both values are set to it.
  system.address_space_limit = [&](const rlimit* wanted, rlimit* old) {
    if (wanted == nullptr) {
      *old = rlimit{RLIM_INFINITY, 700'000'000};
      return 0;
    }
    set = *wanted;
    return 0;
  };
  EXPECT_TRUE(svg_helper_limit_memory(system));
  EXPECT_EQ(set.rlim_cur, 700'000'000u);
  EXPECT_EQ(set.rlim_max, 700'000'000u);
}

}  // namespace
}  // namespace quorvanta::vector::helper
