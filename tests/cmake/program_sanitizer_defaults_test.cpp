// The programs of a sanitizer build carry the tests' leak suppressions
// compiled in. Run by hand, without the tests' LSAN_OPTIONS, the
// command-line tool numbering a PDF (fontconfig keeps memory to the end) and
// the SVG helper drawing text along two paths (cairo does) answer as the
// release build does, while a leak of our own still fails its program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/subprocess/sanitizer_cap.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

namespace fs = std::filesystem;

class ProgramRunByHand : public ::testing::Test {
 protected:
  // As a person starts them: no suppressions named in the environment.
  void SetUp() override {
    ::unsetenv("LSAN_OPTIONS");
    ::unsetenv("ASAN_OPTIONS");
  }
};

ProgramRun run(std::vector<std::string> argv) {
  ProgramLaunch launch;
  launch.argv = std::move(argv);
  return run_program(launch);
}

TEST_F(ProgramRunByHand, PageNumbersExitZeroWithoutALeakReport) {
  const TempDir dir;
  const fs::path source = dir.write("in.pdf", make_test_pdf({{kLetterBox, kHello}}));
  fs::create_directory(dir / "out");
  const ProgramRun numbered =
      run({QV_CLI_BINARY, "run", "--out-dir", (dir / "out").string(), "tool.pdf.add_page_numbers", source.string()});
  EXPECT_EQ(numbered.exit_code, 0) << numbered.err;
  EXPECT_EQ(numbered.err.find("Sanitizer"), std::string::npos) << numbered.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "in numbered.pdf")) << numbered.out;
}

TEST_F(ProgramRunByHand, SvgHelperDrawsTextAlongTwoPathsAsTheReleaseBuildDoes) {
  // Text on two paths at a hundredfold scale, shifted by a tiny dy, the
  // white space between the paths' text laid out too: cairo keeps memory of
  // it until the helper ends.
  const TempDir dir;
  const fs::path svg = dir.write("in.svg", R"svg(<svg viewBox="0 0 200 200" xmlns="http://www.w3.org/2000/svg"
     xmlns:xlink="http://www.w3.org/1999/xlink">
  <g transform="scale(100)">
    <path id="a" d="M 0.2 0.7 C 0.4 1.1 0.8 1.1 1 0.7 C 1.2 0.4 1.6 0.4 1.8 0.7" fill="none" stroke="gray"
          stroke-width="0.01"/>
    <path id="b" d="M 0.2 1.3 C 0.4 1.6 0.8 1.6 1 1.3 C 1.2 0.9 1.6 0.9 1.8 1.3" fill="none" stroke="gray"
          stroke-width="0.01"/>
    <text font-family="sans-serif" font-size="0.2" dy="0.1">
      <textPath xlink:href="#a">Words along a curve</textPath>
      <textPath xlink:href="#b">Words along a curve</textPath>
    </text>
  </g>
</svg>
)svg");
  const fs::path request = dir.write(
      "request.json", "{\"version\":1,\"input_path\":\"" + svg.string() + "\",\"output_path\":\"" +
                          (dir / "out.rgba").string() +
                          "\",\"input_bytes\":1000000,\"max_pixels\":64000000,\"max_dimension\":16384,"
                          "\"max_alloc\":1073741824,\"scale\":1,\"white\":false}");
  const ProgramRun drawn = run({QV_SVG_HELPER_BINARY, "--request-file", request.string()});
  EXPECT_EQ(drawn.exit_code, 0);
  EXPECT_EQ(drawn.out, "{\"version\":1,\"width\":200,\"height\":200,\"warnings\":[],\"error\":null}");
  EXPECT_TRUE(fs::exists(dir / "out.rgba"));
}

// The suppressions name a library's own functions, never a library as such:
// a block of ours lost under QtCore's or glib's frames is still reported.
class ALeakOfOurOwn : public ProgramRunByHand, public ::testing::WithParamInterface<const char*> {};

TEST_P(ALeakOfOurOwn, StillFailsItsProgram) {
  if (!core::sanitizer_build()) GTEST_SKIP() << "only a sanitizer build checks for leaks";
  std::vector<std::string> argv{QV_LEAK_PROBE_BINARY};
  if (*GetParam() != '\0') argv.emplace_back(GetParam());
  const ProgramRun probe = run(argv);
  EXPECT_EQ(probe.out, "one block lost\n");
  EXPECT_NE(probe.exit_code, 0);
  EXPECT_NE(probe.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << probe.err;
  EXPECT_NE(probe.err.find("4096 byte(s) in 1 object(s)"), std::string::npos) << probe.err;
}

INSTANTIATE_TEST_SUITE_P(Where, ALeakOfOurOwn, ::testing::Values("", "qt-slot", "glib-callback"),
                         [](const auto& info) {
                           const std::string where = info.param;
                           if (where.empty()) return std::string("InMain");
                           return where == "qt-slot" ? std::string("InAQtSlot") : std::string("InAGlibCallback");
                         });

}  // namespace
}  // namespace quorvanta::testing
