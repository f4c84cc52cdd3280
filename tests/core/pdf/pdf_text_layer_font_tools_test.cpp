// The text layer's font program read by fontTools with its table checksums
// verified.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/pdf/pdf_text_layer_font.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

TEST(TextLayerFontTools, FontToolsReadsOneGlyphWithExactChecksums) {
  const testing::TempDir dir;
  const std::vector<std::uint8_t> program = text_layer_font_program();
  const auto file = dir.write("layer.ttf", std::string(program.begin(), program.end()));
  const std::string command =
      "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; "
      "f = TTFont(sys.argv[1], checkChecksums=2); f.ensureDecompiled(); "
      "print(f['maxp'].numGlyphs, len(f['glyf']['.notdef'].coordinates), f['name'].getDebugName(6), "
      "f['OS/2'].achVendID)\" '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The output is read to its end first; pclose then waits for the child and returns its wait
  // status, not the plain exit code.
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // fontTools remarks on the zero timestamps before its answer.
  EXPECT_TRUE(out.ends_with("\n1 4 QuorvantaInvisible QVTA\n")) << out;
}

}  // namespace
}  // namespace quorvanta::core
