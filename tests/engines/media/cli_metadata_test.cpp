// Media metadata editing through the quorvanta executable; outputs read back
// with exiftool and ffprobe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engines/media/cli_audio_fixture.h"

namespace quorvanta::testing {
namespace {

class CliMetadata : public CliAudioTools {
 protected:
  CliRun edit(const std::string& kind, const std::string& input, const std::vector<std::string>& params) {
    std::vector<std::string> args = {"run", "tool." + kind + ".edit_metadata", input};
    for (const std::string& param : params) args.insert(args.end(), {"--param", param});
    return run_cli(args, dir_.path(), {"TMPDIR=" + tmp_.path().string(), "QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});
  }
};

TEST_F(CliMetadata, BothEditorsAreListedAsAvailable) {
  const CliRun listed = run_cli({"operations", "--available"}, dir_.path(), {"QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_NE(listed.out.find("tool.audio.edit_metadata"), std::string::npos);
  EXPECT_NE(listed.out.find("tool.video.edit_metadata"), std::string::npos);
}

TEST_F(CliMetadata, SetTitleIsReadByExiftoolAndFfprobe) {
  make("song.mp3", "-f lavfi -i sine=d=2 -metadata title=Alt");
  const CliRun result = edit("audio", "song.mp3", {R"(set={"title":"Neu"})"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const auto edited = dir_ / "song edited.mp3";
  EXPECT_EQ(shell("exiftool -s3 -Title " + quoted(edited)).value_or(""), "Neu\n");
  EXPECT_EQ(shell("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + quoted(edited)).value_or(""),
            "Neu\n");
  const std::string md5 = " -map 0:a -c copy -f md5 -";
  EXPECT_EQ(shell("ffmpeg -v error -i " + quoted(edited) + md5), shell("ffmpeg -v error -i " + quoted(dir_ / "song.mp3") + md5));
  expect_no_leftovers();
}

TEST_F(CliMetadata, BadInputsAreRefusedWithNothingWritten) {
  make("song.mp3", "-f lavfi -i sine=d=1");
  make("clip.gif", "-f lavfi -i testsrc=s=32x32:r=5:d=1");
  make("clip.mp4", "-f lavfi -i testsrc=s=32x32:r=5:d=1");
  struct Case {
    std::string kind;
    std::string input;
    std::string param;
    std::string message;
  };
  const Case cases[] = {
      {"audio", "song.mp3", R"(set={"nope":"x"})", "Unknown field nope"},
      {"video", "clip.mp4", R"(set={"location":"x"})", "set: location can only be removed"},
      {"video", "clip.gif", R"(set={"title":"x"})", "This file type can't store: title"},
  };
  for (const Case& c : cases) {
    const std::string before = file_bytes(dir_ / c.input);
    const auto listing = dir_.listing();
    const CliRun result = edit(c.kind, c.input, {c.param});
    EXPECT_NE(result.exit_code, 0) << c.param;
    EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << result.out << result.err;
    EXPECT_EQ(dir_.listing(), listing) << c.param;
    EXPECT_EQ(file_bytes(dir_ / c.input), before) << c.param;
  }
  expect_no_leftovers();
}

}  // namespace
}  // namespace quorvanta::testing
