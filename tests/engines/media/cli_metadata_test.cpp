// Media metadata editing through the quorvanta executable; outputs read back
// with exiftool and ffprobe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engines/media/cli_audio_fixture.h"

namespace quorvanta::testing {
namespace {

// Runs the metadata editors as a user would and lets other programs judge the result. A test has
// make() synthesise a tagged file in dir_, passes its name to edit(), and inspects the "edited"
// copy written beside the source. Tags are read back with exiftool, ffprobe or mat2, and hashes of
// the copied audio packets show whether the sound was touched. Refused edits are judged the other
// way round, by directory listings and source bytes that must not change.
class CliMetadata : public CliAudioTools {
 protected:
  // The kind picks the operation, so "audio" runs tool.audio.edit_metadata. The exit code is left
  // to the caller, which lets successful and refused edits share this helper.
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
  // The old title Alt is there so that reading back Neu alone shows a replacement, not a first
  // title.
  make("song.mp3", "-f lavfi -i sine=d=2 -metadata title=Alt");
  const CliRun result = edit("audio", "song.mp3", {R"(set={"title":"Neu"})"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const auto edited = dir_ / "song edited.mp3";
  // -s3 prints bare values, so the whole output must be the new title and one line break. A failed
  // command becomes "" and cannot match.
  EXPECT_EQ(shell("exiftool -s3 -Title " + quoted(edited)).value_or(""), "Neu\n");
  EXPECT_EQ(shell("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + quoted(edited)).value_or(""),
            "Neu\n");
  // With -c copy the hash covers the compressed packets, so even a re-encode that sounds the same
  // would change it.
  const std::string md5 = " -map 0:a -c copy -f md5 -";
  EXPECT_EQ(shell("ffmpeg -v error -i " + quoted(edited) + md5), shell("ffmpeg -v error -i " + quoted(dir_ / "song.mp3") + md5));
  expect_no_leftovers();
}

// Players show an MP3's comment from a COMM frame; a user-defined TXXX frame
// named "comment" is another tag to them.
TEST_F(CliMetadata, Mp3CommentIsWrittenAsACommFrame) {
  make("song.mp3", "-f lavfi -i sine=d=2 -metadata title=Alt");
  for (const std::string comment : {"Recorded on the pier", "Grüße aus 日本"}) {
    SCOPED_TRACE(comment);
    // Both passes write to this name. Without the removal, the second could meet the first pass's
    // file.
    std::filesystem::remove(dir_ / "song edited.mp3");
    const CliRun result = edit("audio", "song.mp3", {"set={\"comment\":\"" + comment + "\"}"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const auto edited = dir_ / "song edited.mp3";
    // -a also lists duplicate tags and -G1 names the group each came from, so a second copy of the
    // comment elsewhere would show.
    const auto tags = shell("exiftool -a -G1 -s " + quoted(edited));
    ASSERT_TRUE(tags);
    EXPECT_NE(tags->find("[ID3v2_4]       Comment                         : " + comment), std::string::npos) << *tags;
    // UserDefinedText is exiftool's name for a TXXX frame.
    EXPECT_EQ(tags->find("UserDefinedText"), std::string::npos) << *tags;
    EXPECT_NE(shell("mat2 -s " + quoted(edited)).value_or("").find("COMM::eng: " + comment), std::string::npos);
    // Only the comment was set, so the title Alt has to survive the edit.
    EXPECT_EQ(shell("ffprobe -v error -show_entries format_tags=comment,title -of default=nw=1:nk=1 " + quoted(edited))
                  .value_or(""),
              "Alt\n" + comment + "\n");
    const std::string md5 = " -map 0:a -c copy -f md5 -";
    EXPECT_EQ(shell("ffmpeg -v error -i " + quoted(edited) + md5),
              shell("ffmpeg -v error -i " + quoted(dir_ / "song.mp3") + md5));
  }
  expect_no_leftovers();
}

TEST_F(CliMetadata, RemoveAllTakesTheCoverArtToo) {
  // The second input is a single red 16x16 frame, marked as an attached picture. The leading space
  // lets the text follow the sine input directly.
  const std::string cover = " -f lavfi -i color=red:s=16x16:d=1 -frames:v 1 -map 0 -map 1 -disposition:v attached_pic"
                            " -metadata title=Alt -metadata artist=Ann";
  make("song.mp3", "-f lavfi -i sine=d=2" + cover + " -c:a libmp3lame -c:v mjpeg");
  make("song.flac", "-f lavfi -i sine=d=2" + cover + " -c:a flac -c:v png");
  make("song.m4a", "-f lavfi -i sine=d=2" + cover + " -c:a aac -c:v mjpeg");
  for (const std::string input : {"song.mp3", "song.flac", "song.m4a"}) {
    SCOPED_TRACE(input);
    const auto source = dir_ / input;
    // The source must really have a cover, or its absence afterwards would prove nothing.
    ASSERT_NE(shell("ffprobe -v error -show_streams " + quoted(source)).value_or("").find("attached_pic=1"),
              std::string::npos);
    const CliRun result = edit("audio", input, {"remove_all=true"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Cover art was removed"), std::string::npos) << result.out;
    const auto edited = dir_ / (std::filesystem::path(input).stem().string() + " edited" +
                                std::filesystem::path(input).extension().string());
    const auto streams =
        shell("ffprobe -v error -show_entries stream=codec_type -of default=nw=1:nk=1 " + quoted(edited));
    // The match is exact: one audio stream is left and the picture stream is gone.
    EXPECT_EQ(streams.value_or(""), "audio\n");
    const auto tags = shell("exiftool -a -G1 -s " + quoted(edited));
    ASSERT_TRUE(tags);
    // exiftool reports covers as Picture in ID3 and FLAC and as CoverArt in MP4, so both names are
    // searched.
    for (const char* gone : {"Picture", "CoverArt", "Title", "Artist"}) {
      EXPECT_EQ(tags->find(gone), std::string::npos) << gone << " in:\n" << *tags;
    }
  }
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
  // Three different reasons to refuse: a field that does not exist, a field that may be removed
  // but not set, and a known field the GIF container has no place for.
  const Case cases[] = {
      {"audio", "song.mp3", R"(set={"nope":"x"})", "Unknown field nope"},
      {"video", "clip.mp4", R"(set={"location":"x"})", "set: location can only be removed"},
      {"video", "clip.gif", R"(set={"title":"x"})", "This file type can't store: title"},
  };
  for (const Case& c : cases) {
    // Taken before the run, the bytes and the listing together reveal a changed source as well as
    // a stray output.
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
