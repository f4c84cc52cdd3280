// `quorvanta run tool.image.annotate` end to end: an arrow changes only the
// pixels within its extent (read back with ImageMagick), the copy is the
// owner's alone, text never depends on installed fonts, and a refusal
// writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// The pixels as 8-bit RGBA rows, as ImageMagick reads them.
std::string rgba_of(const std::filesystem::path& path) {
  // A convert that fails reads as an empty string, so a caller that compares two results should
  // first check that there is something to compare, as the arrow test does with the byte count.
  return run_capture("convert '" + path.string() + "' -depth 8 rgba:-").value_or("");
}

// Directory iteration has no fixed order, so the names are sorted before a test compares them with
// a list.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AnnotateCliTest, ArrowChangesOnlyItsExtentAndTheCopyHasTheModeOfANewFile) {
  TempDir dir;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 320, 200), "png");
  const auto original = file_bytes(dir / "photo.png");
  const CliRun run = run_cli({"run", "tool.image.annotate", "--param",
                              R"(annotations=[{"type":"arrow","from":[10,10],"to":[200,120],"color":"#ff0000","width":6}])",
                              "photo.png"},
                             dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto out = dir / "photo annotated.png";
  // Staged privately, published as any new file beside its source.
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  struct stat source {};
  ASSERT_EQ(::stat((dir / "photo.png").c_str(), &source), 0);
  // The mask can only be read by setting it, so it is put to 0 and restored at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The owner gets read and write, while group and others get only the read and write bits that
  // the source grants them, less the mask. A source of 0644 under mask 022 gives 0600 | 0044 =
  // 0644; under mask 077 it gives 0600.
  EXPECT_EQ(st.st_mode & 0777, (0600U | (source.st_mode & 0066U)) & ~mask);
  EXPECT_EQ(file_bytes(dir / "photo.png"), original);

  const std::string before = rgba_of(dir / "photo.png"), after = rgba_of(out);
  // 320 x 200 pixels of four bytes are 256,000 bytes. Both sizes are asserted because the loop
  // below indexes both strings with the same offset.
  ASSERT_EQ(before.size(), 320U * 200 * 4);
  ASSERT_EQ(after.size(), before.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.size(); i += 4) {
    if (before.compare(i, 4, after, i, 4) == 0) continue;
    ++changed;
    // Byte offset to pixel: i = 1284 is pixel 321, which is x = 1, y = 1 in rows of 320.
    const std::size_t x = i / 4 % 320, y = i / 4 / 320;
    // The slack of 4 is half the stroke width of 6 plus one pixel for soft edges, so changes may
    // lie in 6..204 by 6..124.
    EXPECT_TRUE(x >= 10 - 4 && x <= 200 + 4 && y >= 10 - 4 && y <= 120 + 4) << x << "," << y;
  }
  // Without a lower bound a copy with no arrow would pass the loop. The shaft alone is about 219
  // long and 6 wide, some 1,300 pixels.
  EXPECT_GT(changed, 1000U);
}

TEST(AnnotateCliTest, TextIgnoresInstalledFonts) {
  TempDir dir;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 200, 120), "png");
  // A configuration that names no font directory, so fontconfig has no font to offer in the second
  // run.
  const std::string conf = "<?xml version=\"1.0\"?><fontconfig></fontconfig>";
  write_bytes(dir / "empty-fonts.conf", std::vector<std::uint8_t>(conf.begin(), conf.end()));
  // The magnifier's source, 8..68 by 8..38, lies over the text, so a change of glyphs would show
  // in the disc too.
  const std::string items =
      R"(annotations=[{"type":"text","text":"Hello, Quorvanta\nline two","at":[8,8],"color":"#ffffff","size":18,"background":"#000000c0"},)"
      R"({"type":"number","number":42,"at":[170,90],"color":"#ffd400","size":36},)"
      R"({"type":"magnifier","source":{"x":8,"y":8,"width":60,"height":30},"at":[150,40],"radius":30,"magnification":2,"color":"#ffffff","width":3}])";
  const CliRun plain = run_cli({"run", "tool.image.annotate", "--param", items, "photo.png"}, dir.path());
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // Both runs publish under the same name, so the first copy is moved away before the second run.
  std::filesystem::rename(dir / "photo annotated.png", dir / "plain.png");
  const CliRun bare = run_cli({"run", "tool.image.annotate", "--param", items, "photo.png"}, dir.path(),
                              {"FONTCONFIG_FILE=" + (dir / "empty-fonts.conf").string()});
  ASSERT_EQ(bare.exit_code, 0) << bare.err;
  EXPECT_EQ(rgba_of(dir / "photo annotated.png"), rgba_of(dir / "plain.png"));
  // Equal results would prove nothing if neither run had drawn, so the copy must also differ from
  // the photo.
  EXPECT_NE(rgba_of(dir / "plain.png"), rgba_of(dir / "photo.png"));
}

TEST(AnnotateCliTest, RefusalsWriteNothing) {
  TempDir dir;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 64, 48), "png");
  const auto original = file_bytes(dir / "photo.png");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"annotations=[]", "annotations[0]: expected 1–200 annotations"},
      {R"(annotations=[{"type":"arrow","colour":"#ff0000"}])", "annotations[0].colour: unknown field"},
  };
  for (const auto& [param, message] : cases) {
    const CliRun run = run_cli({"run", "tool.image.annotate", "--param", param, "photo.png"}, dir.path());
    EXPECT_EQ(run.exit_code, 1) << param;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    // The photo alone in the directory means that neither a result nor a staging file was left
    // behind.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"photo.png"});
  }
  EXPECT_EQ(file_bytes(dir / "photo.png"), original);

  const CliRun listed = run_cli({"operations", "--available"}, dir.path());
  EXPECT_NE(listed.out.find("tool.image.annotate"), std::string::npos);
}

}  // namespace
}  // namespace quorvanta::testing
