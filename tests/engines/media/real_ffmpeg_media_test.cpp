// run_ffmpeg_media with the ffmpeg installed on this machine.
#include "engines/media/ffmpeg_media.h"

#include <gtest/gtest.h>

#include "core/subprocess/program_search.h"
#include "engines/media/input_pinning.h"
#include "tests/core/subprocess/child_fixture.h"
#include "tests/engines/media/media_fixture.h"

namespace quorvanta::engines::media {
namespace {

using testing::test_input;

// Runs the installed ffmpeg through run_ffmpeg_media to check how input files reach it. tone()
// makes short sine files, and md5_of() reduces a file's audio to one line that can be compared
// between runs. A MediaInput carries state from one call to the next: once it has opened a path it
// keeps to that file, so tests use a fresh one when they want the path read anew. The tests cover
// replaced, shortened, unlisted and oversized inputs.
class RealFfmpegMedia : public quorvanta::testing::ChildFixture {
 protected:
  void SetUp() override {
    auto found = core::find_program_on_path("ffmpeg");
    ASSERT_TRUE(found.has_value()) << "ffmpeg is needed";
    ffmpeg_ = *found;
  }

  // Writes a short tone with lavfi through run_ffmpeg_media (no listed input).
  std::filesystem::path tone(const char* name, const char* frequency, const char* format) {
    const auto path = dir() / name;
    const MediaInput media = test_input(ffmpeg_);
    const ArgumentList args = {
        core::text_arg("-hide_banner"), core::text_arg("-nostdin"), core::text_arg("-loglevel"),
        core::text_arg("error"), core::text_arg("-f"), core::text_arg("lavfi"),
        core::text_arg("-i"), core::text_arg(std::string("sine=frequency=") + frequency + ":duration=1"),
        core::text_arg("-ac"), core::text_arg("1"), core::text_arg("-f"), core::text_arg(format), core::text_arg("-y"), core::text_arg(path.native())};
    // The path list is empty because lavfi generates the sound and the output is named by a plain
    // path.
    auto made = run_ffmpeg_media(media, args, {}, core::new_cancel_flag());
    EXPECT_TRUE(made.has_value()) << core::error_text(made.error());
    return path;
  }

  // The md5 muxer's line for the file's audio, read through the pinned input.
  core::Result<core::CapturedOutput> md5_of(const MediaInput& media, const std::filesystem::path& path,
                                            const char* demuxer) {
    // The built arguments end with the input, so the options added next apply to the output. A
    // refused argument list makes value() throw, which fails the test.
    ArgumentList args = ffmpeg_job_args(media, path, demuxer, std::nullopt, "error").value();
    for (const char* extra : {"-map", "0:a:0", "-f", "md5", "-"}) args.push_back(core::text_arg(extra));
    // 1 << 30 allows the file up to 1 GiB, far above these one-second tones.
    return run_ffmpeg_media(media, args, media_run_paths(path, 1 << 30, {}), core::new_cancel_flag());
  }

  std::filesystem::path ffmpeg_;
};

TEST_F(RealFfmpegMedia, ReplacedFileIsStillReadAsPinned) {
  const auto path = tone("a.wav", "440", "wav");
  const auto other = tone("b.wav", "880", "wav");
  // The reference is taken through a separate input, so that nothing it opened is carried over to
  // the one under test.
  const auto expected = md5_of(test_input(ffmpeg_), path, "wav");
  ASSERT_TRUE(expected.has_value()) << core::error_text(expected.error());
  EXPECT_TRUE(expected->stdout.starts_with("MD5="));

  const MediaInput media = test_input(ffmpeg_);
  // Pinning must come before the rename. Opened afterwards, the path would already lead to the 880
  // Hz file.
  ASSERT_TRUE(open_media_input(media, path, 1 << 30).has_value());
  // The rename puts a different file under the same name, while the pinned one stays readable
  // through what was opened before.
  std::filesystem::rename(other, path);
  const auto pinned = md5_of(media, path, "wav");
  ASSERT_TRUE(pinned.has_value()) << core::error_text(pinned.error());
  EXPECT_EQ(pinned->stdout, expected->stdout);
  // A fresh input reads the 880 Hz tone and gives another sum. Without this the match above could
  // also mean that the two files were equal.
  const auto fresh = md5_of(test_input(ffmpeg_), path, "wav");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(fresh->stdout, expected->stdout);
}

TEST_F(RealFfmpegMedia, Mp4WithItsIndexAtTheEndIsSeekable) {
  // The mp4 muxer writes its index after the data unless told otherwise.
  const auto path = tone("a.m4a", "440", "mp4");
  // FFmpeg reads MP4 with its mov demuxer. It has to jump to the index at the end and back to the
  // samples, which an input that can only be read forward would not allow.
  const auto read = md5_of(test_input(ffmpeg_), path, "mov");
  ASSERT_TRUE(read.has_value()) << core::error_text(read.error());
  EXPECT_TRUE(read->stdout.starts_with("MD5="));
}

TEST_F(RealFfmpegMedia, PinnedSourceIsReadOnlyUpToItsLength) {
  // One second of raw 16-bit mono samples at 44100 Hz, pinned at half.
  const auto path = tone("a.pcm", "440", "s16le");
  // 44100 samples of 2 bytes make 88200. The half used below is right only if the file has this
  // size.
  ASSERT_EQ(std::filesystem::file_size(path), 88200u);
  // 44100 bytes are 22050 samples, half a second. The file on disk keeps its full length, so any
  // longer decode means that the limit was not applied.
  const MediaInput media = media_input_set_override(test_input(ffmpeg_), path, 44100);
  ArgumentList args = ffmpeg_job_args(media, path, "s16le", std::nullopt, "info").value();
  // Progress goes to standard output as text lines, and the null muxer discards the decoded sound,
  // so the two do not mix.
  for (const char* extra : {"-map", "0:a:0", "-progress", "pipe:1", "-f", "null", "-"}) {
    args.push_back(core::text_arg(extra));
  }
  std::uint64_t decoded = 0;
  auto ran = run_ffmpeg_media(media, args, media_run_paths(path, 1 << 30, {}), core::new_cancel_flag(),
                              [&](int stream, std::string_view line) {
                                // Stream 0 is the child's standard output, where the progress
                                // lines arrive; log lines from stderr are skipped.
                                if (stream != 0) return;
                                // Progress may be reported several times, so the largest time is
                                // kept.
                                if (auto t = parse_progress_out_time(line)) decoded = std::max(decoded, *t);
                              });
  ASSERT_TRUE(ran.has_value()) << core::error_text(ran.error());
  // Half a second in microseconds, with no tolerance: a sample more or less would show.
  EXPECT_EQ(decoded, 500000u);
}

TEST_F(RealFfmpegMedia, TwoStagedInputsAreMixed) {
  const auto a = tone("a.wav", "440", "wav");
  const auto b = tone("b.wav", "660", "wav");
  const auto out = dir().write("mix.wav", "");
  const MediaInput media = test_input(ffmpeg_);
  const ArgumentList args = {
      core::text_arg("-hide_banner"), core::text_arg("-nostdin"), core::text_arg("-loglevel"),
      core::text_arg("error"), core::text_arg("-protocol_whitelist"), core::text_arg("file,pipe"),
      core::text_arg("-f"), core::text_arg("wav"), core::text_arg("-i"), core::text_arg("file:" + a.native()),
      core::text_arg("-protocol_whitelist"), core::text_arg("file,pipe"), core::text_arg("-f"),
      core::text_arg("wav"), core::text_arg("-i"), core::text_arg("file:" + b.native()),
      core::text_arg("-filter_complex"), core::text_arg("amix=inputs=2"), core::text_arg("-f"),
      core::text_arg("wav"), core::text_arg("-y"), core::text_arg("file:" + out.native())};
  const std::vector<MediaPathBound> outputs = {{out, 1 << 30}};
  // Both inputs appear in the arguments, but just the first is in the path list. The run is
  // refused because of b, even though the file exists and the whitelist permits the file protocol.
  auto ran = run_ffmpeg_media(media, args, media_run_paths(a, 1 << 30, outputs),
                              core::new_cancel_flag());
  ASSERT_FALSE(ran.has_value()) << "b is not listed";
  EXPECT_EQ(ran.error().detail, "unrecognized media input");
  // The same arguments pass once b has an entry of its own, so the list was the only thing in the
  // way.
  const std::vector<MediaPathBound> all = {{a, 1 << 30}, {b, 1 << 30}, {out, 1 << 30}};
  ran = run_ffmpeg_media(media, args, all, core::new_cancel_flag());
  ASSERT_TRUE(ran.has_value()) << core::error_text(ran.error());
  // A plain WAV header takes 44 bytes, so a larger file holds mixed samples. The output was
  // created empty, so its mere existence would prove nothing.
  EXPECT_GT(std::filesystem::file_size(out), 44u);
}

TEST_F(RealFfmpegMedia, OversizedPictureIsADecodeLimit) {
  const auto path = dir() / "big.png";
  {
    const MediaInput media = test_input(ffmpeg_);
    const ArgumentList args = {
        core::text_arg("-hide_banner"), core::text_arg("-loglevel"), core::text_arg("error"),
        core::text_arg("-f"), core::text_arg("lavfi"), core::text_arg("-i"),
        core::text_arg("color=size=300x300:duration=0.04"), core::text_arg("-frames:v"),
        core::text_arg("1"), core::text_arg("-y"), core::text_arg(path.native())};
    // The picture is made under the ordinary limits; the strict ones below apply to reading it.
    ASSERT_TRUE(run_ffmpeg_media(media, args, {}, core::new_cancel_flag()).has_value());
  }
  MediaLimits limits = test_input().limits;
  // The 300 × 300 picture is three times too large on each side, so the decoder refuses it
  // although the file is valid.
  limits.max_picture_side = 100;
  const MediaInput media =
      media_input_new(ffmpeg_, std::chrono::steady_clock::now() + std::chrono::seconds(60), limits);
  ArgumentList args = ffmpeg_job_args(media, path, "png_pipe", std::nullopt, "error").value();
  for (const char* extra : {"-f", "null", "-"}) args.push_back(core::text_arg(extra));
  auto ran = run_ffmpeg_media(media, args, media_run_paths(path, 1 << 30, {}), core::new_cancel_flag());
  ASSERT_FALSE(ran.has_value());
  // An unreadable picture would be a decode failure. This kind shows that the cause was recognised
  // as a limit.
  EXPECT_EQ(ran.error().kind, core::ErrorKind::LimitsExceeded) << ran.error().detail;
  EXPECT_TRUE(ran.error().detail.starts_with("Video is too large for the decode limits; "));
}

}  // namespace
}  // namespace quorvanta::engines::media
