// Trim, bleep and the waveform video through the quorvanta executable, on
// fixtures made here with ffmpeg; outputs are read back with ffprobe,
// ffmpeg decodes and exiftool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engines/media/cli_audio_fixture.h"
#include "tests/support/free_space.h"

namespace quorvanta::testing {
namespace {

// A bleep keeps 512 MiB free beside its decoded audio and output.
constexpr std::uint64_t kBleepSpace = 576ull << 20;

// Decoded interleaved 16-bit samples of the first audio stream.
std::vector<std::int16_t> decode_s16(const std::filesystem::path& path) {
  // A failed decode gives an empty vector. Stereo samples alternate left and right, so frame m
  // sits at 2 * m and 2 * m + 1, and size() counts both channels.
  const auto raw = shell("ffmpeg -nostdin -v error -i " + quoted(path) + " -map 0:a:0 -f s16le -");
  const std::string bytes = raw.value_or("");
  // Dividing by two drops an odd last byte, and the copy below uses the same count, so it stays
  // inside both buffers. The copy takes the little-endian bytes as they are, which assumes a
  // little-endian host.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::string probe(const std::filesystem::path& path, const std::string& arguments) {
  // nw=1 and nk=1 leave bare values, one per line, so two fields read as "s16\n48000". ffprobe
  // prints them in its own order and not in that of the request. A failed call gives an empty
  // string.
  std::string text = shell("ffprobe -v error " + arguments + " -of default=nw=1:nk=1 " + quoted(path)).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string exif_tag(const std::filesystem::path& path, const std::string& tag) {
  // -s3 prints the value without the tag's name, so the text can be compared directly.
  std::string text = shell("exiftool -s3 -" + tag + " " + quoted(path)).value_or("");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class CliAudioEdit : public CliAudioTools {
 protected:
  // Notes are looked for on standard output; standard error is added to the failure text as a
  // help.
  void expect_note(const CliRun& run, const std::string& note) {
    EXPECT_NE(run.out.find(note), std::string::npos) << run.out << run.err;
  }
};

TEST_F(CliAudioEdit, TrimIsSampleExactForLosslessFormats) {
  make("s.flac", "-f lavfi -i sine=frequency=440:duration=5:sample_rate=48000 -ac 2 -metadata title=Song");
  const CliRun flac = run("trim", "s.flac", {R"(range={"start":1.5,"end":3})"});
  ASSERT_EQ(flac.exit_code, 0) << flac.out << flac.err;
  expect_note(flac, "Kept 0:01.50\u20130:03.00 (1.50 s)");
  const auto out = dir_ / "s trimmed.flac";
  // 1.5 s at 48000 Hz are 72000 frames, times two channels.
  EXPECT_EQ(decode_s16(out).size(), 72000U * 2);
  EXPECT_EQ(probe(out, "-select_streams a:0 -show_entries stream=sample_fmt,sample_rate"), "s16\n48000");
  EXPECT_EQ(exif_tag(out, "Title"), "Song");
  // The kept samples are the source's own, from sample 72000 on.
  const std::vector<std::int16_t> source = decode_s16(dir_ / "s.flac");
  const std::vector<std::int16_t> kept = decode_s16(out);
  // Makes sure that the source reaches the end of the range, frame 144000, before the comparison
  // below reads that far into it.
  ASSERT_GE(source.size(), 144000U * 2);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), source.begin() + 72000 * 2));

  // 24-bit FLAC keeps its bits (FFmpeg 5.1 writes no 32-bit FLAC to test with).
  for (const char* bits : {"24"}) {
    const std::string name = std::string("b") + bits + ".flac";
    // FFmpeg holds 24-bit FLAC samples in the 32-bit format s32, so the true depth has to be asked
    // for, and later checked, through bits_per_raw_sample.
    make(name, std::string("-f lavfi -i sine=duration=4:sample_rate=44100 -c:a flac -sample_fmt s32 -strict experimental "
                           "-bits_per_raw_sample ") + bits);
    const CliRun deep = run("trim", name, {R"(range={"start":1,"end":2})"});
    ASSERT_EQ(deep.exit_code, 0) << deep.out << deep.err;
    const auto trimmed = dir_ / (std::string("b") + bits + " trimmed.flac");
    EXPECT_EQ(probe(trimmed, "-select_streams a:0 -show_entries stream=bits_per_raw_sample"), bits);
    // duration_ts counts in the stream's time base, one tick per sample here, so 44100 ticks are
    // exactly one second with no rounding.
    EXPECT_EQ(probe(trimmed, "-select_streams a:0 -show_entries stream=duration_ts"), "44100");
  }

  // ALAC in M4A is cut at its own rate; its title survives.
  make("a.m4a", "-f lavfi -i sine=duration=4:sample_rate=44100 -c:a alac -metadata title=Lossless");
  const CliRun alac = run("trim", "a.m4a", {R"(range={"start":0.5,"end":2.5})"});
  ASSERT_EQ(alac.exit_code, 0) << alac.out << alac.err;
  EXPECT_EQ(probe(dir_ / "a trimmed.m4a", "-select_streams a:0 -show_entries stream=codec_name,sample_rate"),
            "alac\n44100");
  // The source is mono, so 2 s at 44100 Hz are 88200 samples without a channel factor.
  EXPECT_EQ(decode_s16(dir_ / "a trimmed.m4a").size(), 88200U);
  EXPECT_EQ(exif_tag(dir_ / "a trimmed.m4a", "Title"), "Lossless");
  expect_no_leftovers();
}

TEST_F(CliAudioEdit, TrimKeepsMp3CoverArtAndReportsChapters) {
  make("cover.png", "-f lavfi -i testsrc2=size=64x64 -frames:v 1");
  // The PNG becomes a video stream marked as an attached picture, which is how FFmpeg stores cover
  // art in MP3. The 22050 Hz rate selects MPEG-2 frames of 576 samples.
  make("low.mp3", "-f lavfi -i sine=duration=5:sample_rate=22050 -i " + quoted(dir_ / "cover.png") +
                      " -map 0 -map 1 -c:v png -disposition:v attached_pic -metadata title=Cover -id3v2_version 3");
  const CliRun mp3 = run("trim", "low.mp3", {R"(range={"start":1.5,"end":3})"});
  ASSERT_EQ(mp3.exit_code, 0) << mp3.out << mp3.err;
  const auto out = dir_ / "low trimmed.mp3";
  EXPECT_EQ(probe(out, "-select_streams a:0 -show_entries stream=sample_rate"), "22050");
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream_disposition=attached_pic"), "1");
  EXPECT_EQ(exif_tag(out, "Title"), "Cover");
  const double decoded = static_cast<double>(decode_s16(out).size()) / 22050;
  // MP3 is cut in whole frames, so up to two of them, 1152 / 22050 = 0.052 s, may be off.
  EXPECT_NEAR(decoded, 1.5, 576.0 * 2 / 22050);

  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before ffmpeg reads it.
  std::ofstream(dir_ / "chapters.txt") << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\n";
  make("book.m4a", "-f lavfi -i sine=duration=4 -i " + quoted(dir_ / "chapters.txt") + " -map 0 -map_chapters 1");
  const CliRun chapters = run("trim", "book.m4a", {R"(range={"start":1,"end":2})"});
  ASSERT_EQ(chapters.exit_code, 0) << chapters.out << chapters.err;
  // All three chapters count as dropped, even the second one, which spans exactly the range kept.
  expect_note(chapters, "3 chapters were not carried over.");
  EXPECT_EQ(probe(dir_ / "book trimmed.m4a", "-show_chapters -show_entries chapter=id"), "");
  expect_no_leftovers();
}

TEST_F(CliAudioEdit, TrimRemovesLeadingAndTrailingSilence) {
  // 1 s silence, then 2 s of silence inside the range, 5 s tone, 3 s silence.
  make("talk.wav", "-f lavfi -i \"aevalsrc=if(between(t\\,3\\,8)\\,0.5*sin(2*PI*440*t)\\,0):d=12:s=44100\"");
  const CliRun cut = run("trim", "talk.wav", {R"(range={"start":1,"end":11})", "remove_silence=true"});
  ASSERT_EQ(cut.exit_code, 0) << cut.out << cut.err;
  // The note gives the range before silence is removed, so it says 10 s although the output is
  // about 5 s long.
  expect_note(cut, "Kept 0:01.00\u20130:11.00 (10.00 s)");
  // 2 s come off the front and 3 s off the back: the range starts at 1 s and the tone runs from 3
  // s to 8 s.
  expect_note(cut, "Removed 5.0 s of silence");
  const double seconds = std::stod(probe(dir_ / "talk trimmed.wav", "-show_entries format=duration"));
  EXPECT_NEAR(seconds, 5.0, 0.05);

  // The range ends 0.5 s before the tone starts, so removing silence would leave nothing and the
  // tool refuses.
  expect_refused("trim", "talk.wav", {R"(range={"start":0,"end":2.5})", "remove_silence=true"}, "This part is silent.");
  expect_refused("trim", "talk.wav", {R"(range={"start":0,"end":12})"},
                 "Nothing to trim: the range covers the whole audio.");
  expect_refused("trim", "talk.wav", {R"(range={"start":11,"end":12.5})"}, "The end is after the end of the audio (0:12.00)");
  // 3 to 3.05 s is 50 ms, half the minimum length.
  expect_refused("trim", "talk.wav", {R"(range={"start":3,"end":3.05})"}, "The range is too short (minimum 0.100 s).");
  expect_refused("trim", "talk.wav", {R"(range={"start":3,"end":2})"}, "range: wrong type, range or invalid value");
}

TEST_F(CliAudioEdit, BleepCoversThePassageOnly) {
  QV_SKIP_UNLESS_FREE_SPACE(dir_.path(), kBleepSpace);
  // Noise serves as the source because its samples hardly ever equal the tone's, so the changed
  // samples mark the passage closely.
  make("talk.wav", "-f lavfi -i anoisesrc=d=10:a=0.3:r=44100 -ac 2 -c:a pcm_s16le");
  const CliRun tone = run("bleep", "talk.wav", {"times=[1,2]"});
  ASSERT_EQ(tone.exit_code, 0) << tone.out << tone.err;
  expect_note(tone, "Bleeped 1 passages (1.00 s in total)");
  const std::vector<std::int16_t> source = decode_s16(dir_ / "talk.wav");
  const std::vector<std::int16_t> bleeped = decode_s16(dir_ / "talk bleeped.wav");
  ASSERT_EQ(bleeped.size(), source.size());
  // Starting at SIZE_MAX and 0 makes the bounds below fail if nothing changed at all. i / 2 turns
  // a sample index into a frame index for stereo.
  std::size_t changed_first = SIZE_MAX;
  std::size_t changed_last = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == bleeped[i]) continue;
    changed_first = std::min(changed_first, i / 2);
    changed_last = i / 2;
  }
  // Seconds 1 to 2 are frames 44100 to 88199. The tone fades in and out, so both end frames carry
  // the source at full weight.
  EXPECT_GT(changed_first, 44100U);  // the first frame of the passage keeps the source
  EXPECT_LT(changed_last, 88199U);   // and so does its last
  // The ramp's first steps may round back to the source.
  EXPECT_LE(changed_first, 44110U);
  EXPECT_GE(changed_last, 88189U);
  // Past the 221-sample ramp the frame is the -15 dBFS tone.
  for (const std::size_t m : {44100U + 221U, 60000U, 88199U - 221U}) {
    // 0.1778 is 10^(-15/20), and 6283.19 is 2 * pi * 1000, a 1 kHz tone whose phase starts with
    // the passage. Taking the frame modulo 44100 removes whole seconds, each a whole number of
    // cycles, so the value is unchanged.
    const double s = 0.1778279410038923 * std::sin(static_cast<double>((m - 44100) % 44100) * 6283.185307179586 / 44100);
    EXPECT_EQ(bleeped[2 * m], static_cast<std::int16_t>(std::round(s * 32768))) << m;
    // Both channels get the same tone, although the noise under them may differ.
    EXPECT_EQ(bleeped[2 * m + 1], bleeped[2 * m]) << m;
  }

  const CliRun silence = run("bleep", "talk.wav", {"times=[1,2,5,6]", "sound=silence"});
  ASSERT_EQ(silence.exit_code, 0) << silence.out << silence.err;
  expect_note(silence, "Silenced 2 passages (2.00 s in total)");
  // The first run already took "talk bleeped.wav", so this output has a number added to its name.
  const std::vector<std::int16_t> silenced = decode_s16(dir_ / "talk bleeped 2.wav");
  // Frame 50000 lies in the first passage and 240000 in the second, which runs from frame 220500
  // to 264600.
  for (const std::size_t m : {50000U, 240000U}) EXPECT_EQ(silenced[2 * m], 0) << m;

  // The passages must come in ascending order; they are refused and not sorted. The next two cases
  // end 0.05 s after the audio and last just 0.07 s.
  expect_refused("bleep", "talk.wav", {"times=[3,4,1,2]"}, "times: wrong type, range or invalid value");
  expect_refused("bleep", "talk.wav", {"times=[9.9,10.05]"}, "The end is after the end of the audio (0:10.00)");
  expect_refused("bleep", "talk.wav", {"times=[0.95,1.02]"}, "A bleep is too short (minimum 0.100 s).");
  make("low.wav", "-f lavfi -i sine=duration=3:sample_rate=3000");
  expect_refused("bleep", "low.wav", {"times=[1,2]"},
                 "This audio's sample rate (3000 Hz) is too low for the bleep tone. Choose Silence instead.");
  // The same low-rate file works with silence, which shows that the limit comes from the tone and
  // not from the tool.
  const CliRun low = run("bleep", "low.wav", {"times=[1,2]", "sound=silence"});
  EXPECT_EQ(low.exit_code, 0) << low.out << low.err;
  expect_no_leftovers();
}

TEST_F(CliAudioEdit, BleepKeepsFormatTagsAndCover) {
  QV_SKIP_UNLESS_FREE_SPACE(dir_.path(), kBleepSpace);
  make("cover.png", "-f lavfi -i testsrc2=size=64x64 -frames:v 1");
  make("song.mp3", "-f lavfi -i sine=duration=4 -i " + quoted(dir_ / "cover.png") +
                       " -map 0 -map 1 -c:v png -disposition:v attached_pic -metadata title=Tagged -metadata artist=Band "
                       "-id3v2_version 3");
  const CliRun mp3 = run("bleep", "song.mp3", {"times=[1,2]"});
  ASSERT_EQ(mp3.exit_code, 0) << mp3.out << mp3.err;
  const auto out = dir_ / "song bleeped.mp3";
  EXPECT_EQ(exif_tag(out, "Title"), "Tagged");
  EXPECT_EQ(exif_tag(out, "Artist"), "Band");
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream_disposition=attached_pic"), "1");

  make("song.m4a", "-f lavfi -i sine=duration=4 -c:a aac -metadata title=Titled");
  const CliRun m4a = run("bleep", "song.m4a", {"times=[1,2]"});
  ASSERT_EQ(m4a.exit_code, 0) << m4a.out << m4a.err;
  EXPECT_EQ(exif_tag(dir_ / "song bleeped.m4a", "Title"), "Titled");

  // 64-bit integer samples travel through an RF64 staging file.
  make("deep.wav", "-f lavfi -i sine=duration=3 -c:a pcm_s64le");
  // The codec check below proves that the output goes back to 64-bit samples and does not stay in
  // some narrower working format.
  const CliRun deep = run("bleep", "deep.wav", {"times=[1,2]"});
  ASSERT_EQ(deep.exit_code, 0) << deep.out << deep.err;
  EXPECT_EQ(probe(dir_ / "deep bleeped.wav", "-select_streams a:0 -show_entries stream=codec_name"), "pcm_s64le");

  make("deep24.flac", "-f lavfi -i sine=duration=3:sample_rate=48000 -c:a flac -sample_fmt s32 -bits_per_raw_sample 24");
  const CliRun flac = run("bleep", "deep24.flac", {"times=[1,2]"});
  ASSERT_EQ(flac.exit_code, 0) << flac.out << flac.err;
  // The depth is read from the raw sample bits, because the sample format s32 would look the same
  // for more than 24.
  EXPECT_EQ(probe(dir_ / "deep24 bleeped.flac", "-select_streams a:0 -show_entries stream=bits_per_raw_sample"), "24");
  expect_no_leftovers();
}

// The RGB of one pixel of the frame at one second.
std::array<int, 3> pixel_at(const std::filesystem::path& video, int width, int x, int y) {
  // Decodes a single frame to packed RGB, three bytes a pixel, row after row from the top. `width`
  // has to be the video's real width, or the offset lands on another pixel.
  const std::string raw =
      shell("ffmpeg -nostdin -v error -ss 1 -i " + quoted(video) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -").value_or("");
  // For x = 540 and y = 990 at width 1080 the offset is (990 * 1080 + 540) * 3 = 3209220.
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  // A failed decode or a point past the end gives -1, which no real pixel can have, so the checks
  // for a bright channel fail on it.
  if (raw.size() < at + 3) return {-1, -1, -1};
  // The casts go through unsigned char because a plain char may be signed, and 255 would then read
  // as -1.
  return {static_cast<unsigned char>(raw[at]), static_cast<unsigned char>(raw[at + 1]),
          static_cast<unsigned char>(raw[at + 2])};
}

TEST_F(CliAudioEdit, VisualizeMakesAWaveformVideo) {
  // FFmpeg's sine source has an amplitude of one eighth, so volume=8 brings it to about full scale
  // and the waveform fills its band.
  make("song.wav", "-f lavfi -i sine=frequency=200:duration=3 -af volume=8");
  const CliRun square = run("visualize", "song.wav", {"aspect=square"});
  ASSERT_EQ(square.exit_code, 0) << square.out << square.err;
  const auto out = dir_ / "song waveform.mp4";
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=codec_name,width,height"), "h264\n1080\n1080");
  EXPECT_EQ(probe(out, "-select_streams a:0 -show_entries stream=codec_name"), "aac");
  // The video may run over or under the audio slightly, since it ends on a whole frame; 0.06 s
  // allows for that.
  EXPECT_NEAR(std::stod(probe(out, "-show_entries format=duration")), 3.0, 0.06);

  // A red picture behind a band along the bottom: red above y = 900, the
  // waveform's colour inside the band.
  make("bg.png", "-f lavfi -i color=c=red:s=64x48 -frames:v 1");
  const CliRun image = run("visualize", "song.wav", {"visual=image", "image=bg.png", "aspect=square"});
  ASSERT_EQ(image.exit_code, 0) << image.out << image.err;
  const auto picture = dir_ / "song waveform 2.mp4";
  // 895 lies just above the band, so a band that is too tall would show here. Red must be strong
  // and blue weak at all three heights.
  for (const int y : {100, 850, 895}) {
    const auto rgb = pixel_at(picture, 1080, 540, y);
    EXPECT_GT(rgb[0], 200) << y;
    EXPECT_LT(rgb[2], 60) << y;
  }
  const auto wave = pixel_at(picture, 1080, 540, 990);
  // The waveform colour has blue at 255 and red at 144, while the picture behind has red near 255
  // and blue near 0. Both checks fail if the picture shows through in place of the wave.
  EXPECT_GT(wave[2], 200);  // 0x90B0FF
  EXPECT_LT(wave[0], 180);

  expect_refused("visualize", "song.wav", {"visual=image", "image=missing.png"}, "");
  expect_no_leftovers();
}

}  // namespace
}  // namespace quorvanta::testing
