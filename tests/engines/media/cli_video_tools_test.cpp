// The video tools through the quorvanta executable, on small lavfi clips
// made here; outputs are read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engines/media/cli_audio_fixture.h"

namespace quorvanta::testing {
namespace {

// Drives the video tools end to end and measures what they wrote instead of relying on their
// messages alone. Tests generate clips with make() or clip(), run a tool through video(), and use
// the free helpers to turn outputs into durations, timestamps or raw pixels. probe() strips
// trailing line breaks so that a single value compares directly with a string, and gives "" when
// ffprobe fails or finds nothing. Runs within a test share one directory, and a repeated tool on
// the same source gets a numbered name such as "wide cropped 2.mp4", so their order matters.
std::string probe(const std::filesystem::path& path, const std::string& arguments) {
  // The format options drop section marks and keys, leaving one value per line. Values come in
  // ffprobe's own field order, not in the order the caller asked for.
  std::string text = shell("ffprobe -v error " + arguments + " -of default=nw=1:nk=1 " + quoted(path)).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Gives -1 when the stream is missing or its container stores no stream duration, as with
// Matroska. Parsing "N/A" with std::stod would throw instead.
double seconds_of(const std::filesystem::path& path, const std::string& stream) {
  const std::string text = probe(path, "-select_streams " + stream + " -show_entries stream=duration");
  return text.empty() || text == "N/A" ? -1 : std::stod(text);
}

// The decoded duration of the first video stream, from its frames.
double decoded_video_seconds(const std::filesystem::path& path) {
  // -count_frames decodes the whole stream, so the count does not rest on what the header claims.
  // The reply has two lines, such as "25/1" and "75", which makes 75 / 25 = 3 seconds. Dividing by
  // a single rate suits constant frame rates only.
  const std::string text = probe(path, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames,r_frame_rate");
  const std::size_t slash = text.find('/');
  const std::size_t newline = text.find('\n');
  // probe() has already removed the trailing line break, so a newline here means that both values
  // are present.
  if (slash == std::string::npos || newline == std::string::npos) return -1;
  // For "25/1\n75" the slash is at 2 and the newline at 4, so the denominator is the one character
  // between them. Rates such as 30000/1001 need this division too.
  const double rate = std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1, newline - slash - 1));
  return std::stod(text.substr(newline + 1)) / rate;
}

// Adds video runs, refusal checks and a standard clip to the shared media fixture. File names
// passed to these helpers are relative to dir_.
class CliVideoTools : public CliAudioTools {
 protected:
  // Inputs go before the parameters and keep their order, which join depends on. The exit code is
  // not checked here, because refusals come through this helper as well.
  CliRun video(const std::string& tool, const std::vector<std::string>& inputs, const std::vector<std::string>& params = {}) {
    std::vector<std::string> args = {"run", "tool.video." + tool};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (const std::string& param : params) args.insert(args.end(), {"--param", param});
    return run_cli(args, dir_.path(), {"TMPDIR=" + tmp_.path().string(), "QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});
  }

  // Checks a refusal from every side: a non-zero exit, the expected message on either output
  // stream, no new or missing file, and an unchanged first input. `inputs` must not be empty,
  // since front() is read.
  void expect_video_refused(const std::string& tool, const std::vector<std::string>& inputs,
                            const std::vector<std::string>& params, const std::string& message) {
    // The snapshot includes outputs of earlier runs, so a refusal can be tested after successful
    // runs in the same directory.
    std::vector<std::string> listing = dir_.listing();
    const std::string before = file_bytes(dir_ / inputs.front());
    const CliRun result = video(tool, inputs, params);
    EXPECT_NE(result.exit_code, 0) << tool;
    EXPECT_NE((result.out + result.err).find(message), std::string::npos) << result.out << result.err;
    EXPECT_EQ(dir_.listing(), listing) << tool;
    EXPECT_EQ(file_bytes(dir_ / inputs.front()), before);
    expect_no_leftovers();
  }

  // 320x240 at 25 fps with a tone, keyframes two seconds apart.
  // `subtitles` adds an SRT track.
  void clip(const std::string& name, double seconds = 3, bool subtitles = false) {
    const std::string d = std::to_string(seconds);
    std::string inputs = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=" + d + " -f lavfi -i sine=duration=" + d;
    if (subtitles) {
      // The temporary stream is closed at the end of this statement, so the cue is fully on disk
      // before ffmpeg opens it.
      std::ofstream(dir_ / "cue.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
      // A third input needs explicit maps, because ffmpeg's default selection is switched off by
      // the first -map. MP4 cannot hold SRT text, so it gets mov_text, while other names get srt.
      inputs += " -i " + quoted(dir_ / "cue.srt") + " -map 0 -map 1 -map 2 -c:s " +
                (name.ends_with(".mp4") ? "mov_text" : "srt");
    }
    make(name, inputs + " -c:v libx264 -g 50 -c:a aac");
  }
};

TEST_F(CliVideoTools, ListedAsAvailable) {
  const CliRun listed = run_cli({"operations", "--available"}, dir_.path(), {"QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  for (const char* id : {"tool.video.compress", "tool.video.change_speed", "tool.video.join", "tool.video.remove_audio",
                         "tool.video.trim", "tool.video.split", "tool.video.extract_frames", "tool.video.crop",
                         "tool.video.redact"}) {
    // The tab ends the id, so a longer id that merely begins with this one does not count as a
    // match.
    EXPECT_NE(listed.out.find(std::string(id) + "\t"), std::string::npos) << id;
  }
}

TEST_F(CliVideoTools, Compress) {
  // 3 Mbit/s for 8 seconds asks for about 3 MB of picture, which leaves the default compression
  // plenty to remove.
  make("big.mp4", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=8 -f lavfi -i anoisesrc=d=8:a=0.2 -c:v libx264 "
                  "-b:v 3M -c:a aac -shortest");
  const std::uint64_t size = std::filesystem::file_size(dir_ / "big.mp4");
  const CliRun half = video("compress", {"big.mp4"});
  ASSERT_EQ(half.exit_code, 0) << half.out << half.err;
  const auto out = dir_ / "big compressed.mp4";
  EXPECT_LT(std::filesystem::file_size(out), size);
  EXPECT_NE(half.out.find("Video re-encoded with libx264, target video bitrate "), std::string::npos) << half.out;
  // The message has to quote the source's exact size in bytes, so the number is taken from the
  // file rather than written here.
  EXPECT_NE(half.out.find("% smaller (" + std::to_string(size) + " → "), std::string::npos) << half.out;
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=codec_name"), "h264");

  // A reduction of 0 percent asks for nothing smaller than the source, and this is refused instead
  // of producing a pointless re-encode.
  expect_video_refused("compress", {"big.mp4"}, {"reduction_percent=0"}, "This video is already smaller than that.");
  // 20,000 bytes over 8 seconds leave 20 kbit/s for picture and sound together.
  expect_video_refused("compress", {"big.mp4"}, {"target_bytes=20000"}, "That size is too small for this video");
}

TEST_F(CliVideoTools, ChangeSpeed) {
  clip("talk.mp4", 4);
  const CliRun fast = video("change_speed", {"talk.mp4"}, {"speed=2"});
  ASSERT_EQ(fast.exit_code, 0) << fast.out << fast.err;
  const auto out = dir_ / "talk retimed.mp4";
  // Four seconds at double speed make 2. The 3 percent margin is 0.06 s, one and a half frames at
  // 25 fps.
  EXPECT_NEAR(decoded_video_seconds(out), 2.0, 2.0 * 0.03);
  // AAC comes in packets of 1024 samples, about 23 ms at 44.1 kHz, so the sound can miss the
  // picture's end by up to one packet. The extra millisecond absorbs rounding.
  EXPECT_NEAR(seconds_of(out, "a:0"), seconds_of(out, "v:0"), 1024.0 / 44100 + 0.001);

  // This clip has no sound and a fractional frame rate, so the tool must retime the picture
  // without relying on an audio stream or a whole-number rate.
  make("silent.mkv", "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=2 -c:v libx264");
  const CliRun slow = video("change_speed", {"silent.mkv"}, {"speed=0.5"});
  ASSERT_EQ(slow.exit_code, 0) << slow.out << slow.err;
  EXPECT_NEAR(decoded_video_seconds(dir_ / "silent retimed.mkv"), 4.0, 4.0 * 0.03);
  // No audio stream may be invented for a silent source.
  EXPECT_EQ(probe(dir_ / "silent retimed.mkv", "-select_streams a -show_entries stream=index"), "");
  expect_no_leftovers();
}

TEST_F(CliVideoTools, Join) {
  clip("a.mp4", 2);
  // The second clip differs in size, frame rate and container and has no sound, so joining cannot
  // be a plain copy of packets.
  make("b.mkv", "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=1.5 -c:v libx264");
  const CliRun joined = video("join", {"a.mp4", "b.mkv"});
  ASSERT_EQ(joined.exit_code, 0) << joined.out << joined.err;
  const auto out = dir_ / "a joined.mp4";
  // The first clip sets the picture size.
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=width,height"), "320\n240");
  // ffprobe prints the sample rate before the channel count although they are requested the other
  // way round. The silent second clip does not cost the output its sound.
  EXPECT_EQ(probe(out, "-select_streams a:0 -show_entries stream=channels,sample_rate"), "48000\n2");
  EXPECT_NEAR(decoded_video_seconds(out), 3.5, 3.5 * 0.03);
  // The smaller clip is scaled to fit and centred: black bars left and right
  // of a 320x240 picture would be absent, so look at its first frame's corner.
  const std::string corner = shell("ffmpeg -nostdin -v error -ss 2.5 -i " + quoted(out) +
                                   " -frames:v 1 -vf crop=4:4:0:0 -f rawvideo -pix_fmt gray -").value_or("");
  // 4 x 4 gray samples of one byte each make 16. The frame is taken at 2.5 s, half a second into
  // the second clip.
  ASSERT_EQ(corner.size(), 16U);

  // With the order reversed, b.mkv gives the output both its name and its 160x120 size, yet the
  // container is still MP4.
  const CliRun swapped = video("join", {"a.mp4", "b.mkv"}, {"order=[1,0]"});
  ASSERT_EQ(swapped.exit_code, 0) << swapped.out << swapped.err;
  EXPECT_EQ(probe(dir_ / "b joined.mp4", "-select_streams v:0 -show_entries stream=width,height"), "160\n120");

  // A repeated index is rejected as an invalid value. [0] holds a valid index but leaves out a
  // file, so it gets a different message.
  expect_video_refused("join", {"a.mp4", "b.mkv"}, {"order=[1,1]"}, "order: wrong type, range or invalid value");
  expect_video_refused("join", {"a.mp4", "b.mkv"}, {"order=[0]"},
                       "must be a permutation of the complete selection");
}

TEST_F(CliVideoTools, RemoveAudio) {
  clip("subbed.mkv", 3, true);
  const CliRun quiet = video("remove_audio", {"subbed.mkv"});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.out << quiet.err;
  const auto out = dir_ / "subbed no audio.mkv";
  // The subtitle track must survive: removing sound is not to cost the clip its other streams.
  EXPECT_EQ(probe(out, "-show_entries stream=codec_type"), "video\nsubtitle");

  make("silent.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264");
  // With nothing to remove, the tool refuses instead of writing an identical copy.
  expect_video_refused("remove_audio", {"silent.mp4"}, {}, "This video has no sound to remove.");
}

TEST_F(CliVideoTools, Trim) {
  clip("talk.mp4", 4, true);
  const CliRun cut = video("trim", {"talk.mp4"}, {R"(range={"start":1,"end":2.5})"});
  ASSERT_EQ(cut.exit_code, 0) << cut.out << cut.err;
  // The message gives the range as minutes, seconds and hundredths, joined by an en dash, then the
  // length kept: 2.5 - 1 = 1.50 s.
  EXPECT_NE(cut.out.find("Kept 0:01.00\u20130:02.50 (1.50 s)"), std::string::npos) << cut.out;
  EXPECT_NE(cut.out.find("Subtitles were not kept"), std::string::npos) << cut.out;
  const auto out = dir_ / "talk trimmed.mp4";
  // One frame at 25 fps lasts 0.04 s, so the cut may be off by a single frame at most.
  EXPECT_NEAR(decoded_video_seconds(out), 1.5, 0.04);
  EXPECT_EQ(probe(out, "-show_entries stream=codec_type"), "video\naudio");

  // Matroska cannot store the audio's priming: its picture starts later. A
  // cut inside a picture frame, and a variable frame rate (25 fps, then
  // 12.5), leave the sound up to a frame longer than the picture.
  clip("talk.mkv", 4);
  // Frames 0 to 49 are 40 ms apart and later ones 80 ms: frame 49 is at 1960 ms, frame 50 at 2000
  // and frame 51 at 2080. Passthrough and the millisecond encoder time base keep these times.
  // Without them ffmpeg could even out the spacing.
  make("vfr.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=4 -vf "
                  "'settb=1/1000,setpts=if(lt(N\\,50)\\,N*40\\,2000+(N-50)*80)' -fps_mode passthrough "
                  "-enc_time_base:v 1:1000 -c:v libx264 -c:a aac");
  // Only success is asked for here. 0.3 s falls between the frames at 0.28 and 0.32 s, and the
  // last range runs across the change of rate at 2 s.
  for (const auto& [name, range] : std::vector<std::pair<std::string, std::string>>{
           {"talk.mkv", R"(range={"start":1,"end":2.5})"},
           {"talk.mp4", R"(range={"start":0.3,"end":1.345})"},
           {"vfr.mp4", R"(range={"start":1.5,"end":2.6})"}}) {
    const CliRun cut_again = video("trim", {name}, {range});
    EXPECT_EQ(cut_again.exit_code, 0) << name << range << cut_again.out << cut_again.err;
  }

  // A range equal to the whole clip is refused, although both of its ends are valid.
  expect_video_refused("trim", {"talk.mp4"}, {R"(range={"start":0,"end":4})"},
                       "Nothing to trim: the range covers the whole video.");
  expect_video_refused("trim", {"talk.mp4"}, {R"(range={"start":3,"end":4.5})"},
                       "The end is after the end of the video (0:04.00)");
}

// Change speed retimes the picture and sound; chapters would keep their old
// times (and the old length), so they go with a note.
TEST_F(CliVideoTools, ChangeSpeedDropsChapters) {
  std::ofstream(dir_ / "chapters.txt") << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=5000\ntitle=One\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=10000\ntitle=Two\n";
  // The chapter file is input 2, counting from 0. It carries no streams, so it is named in
  // -map_chapters but not in -map.
  make("chaptered.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=10 -f lavfi -i sine=duration=10 -i " +
                            quoted(dir_ / "chapters.txt") + " -map 0 -map 1 -map_chapters 2 -c:v libx264 -c:a aac");
  const CliRun fast = video("change_speed", {"chaptered.mp4"}, {"speed=2"});
  ASSERT_EQ(fast.exit_code, 0) << fast.out << fast.err;
  EXPECT_NE(fast.out.find("2 chapters were not carried over."), std::string::npos) << fast.out;
  const auto out = dir_ / "chaptered retimed.mp4";
  // Ten seconds at double speed make 5. The container's duration is read because a chapter left at
  // its old time could stretch it to 10.
  EXPECT_NEAR(std::stod(probe(out, "-show_entries format=duration")), 5.0, 0.04);
  EXPECT_EQ(probe(out, "-show_chapters"), "");
}

// Compress keeps every sound and subtitle track; change speed, join and trim
// keep every sound track and name the subtitles they leave.
TEST_F(CliVideoTools, EveryTrackKeptOrNamed) {
  std::ofstream(dir_ / "cue.srt") << "1\n00:00:00,500 --> 00:00:02,000\nHello\n";
  // The two tones differ in pitch and sample rate, 44.1 kHz by default and 48 kHz, so the tools
  // face audio tracks that are not alike.
  const std::string tracks = "-f lavfi -i testsrc2=size=640x360:rate=25:duration=4 -f lavfi -i sine=duration=4 -f lavfi "
                             "-i sine=duration=4:frequency=880:sample_rate=48000 -i " + quoted(dir_ / "cue.srt") +
                             " -map 0 -map 1 -map 2 -map 3 -c:v libx264 -b:v 3M -c:a aac -c:s srt";
  make("tracks.mkv", tracks);
  make("other.mkv", tracks);
  // `streams` is the exact list of stream types in output order, so a lost, added or moved track
  // fails. An empty `note` means that no message is looked for.
  struct Case {
    std::string tool;
    std::vector<std::string> inputs;
    std::vector<std::string> params;
    std::string output;
    std::string streams;
    std::string note;
  };
  const std::string sounds = "video\naudio\naudio";
  // Join is given two sources with one subtitle track each, so its note counts 2, while its output
  // has the two sound tracks and not four.
  const std::vector<Case> cases = {
      {"compress", {"tracks.mkv"}, {}, "tracks compressed.mkv", sounds + "\nsubtitle", ""},
      {"change_speed", {"tracks.mkv"}, {"speed=2"}, "tracks retimed.mkv", sounds, "Not carried over: 1 subtitle track."},
      {"join", {"tracks.mkv", "other.mkv"}, {}, "tracks joined.mp4", sounds, "Not carried over: 2 subtitle tracks."},
      {"trim", {"tracks.mkv"}, {R"(range={"start":1,"end":3})"}, "tracks trimmed.mkv", sounds, "Subtitles were not kept"},
  };
  for (const Case& c : cases) {
    const CliRun run = video(c.tool, c.inputs, c.params);
    ASSERT_EQ(run.exit_code, 0) << c.tool << run.out << run.err;
    EXPECT_EQ(probe(dir_ / c.output, "-show_entries stream=codec_type"), c.streams) << c.tool;
    if (!c.note.empty()) {
      EXPECT_NE(run.out.find(c.note), std::string::npos) << c.tool << run.out;
    }
  }
  // Both sounds of the retimed clip last as long as its picture.
  const auto retimed = dir_ / "tracks retimed.mkv";
  for (const char* track : {"a:0", "a:1"}) {
    // Matroska keeps the length in a DURATION tag such as 00:00:02.000000000. The text after the
    // last colon is the seconds, which is enough for a clip under a minute.
    const std::string seconds = probe(retimed, std::string("-select_streams ") + track + " -show_entries stream_tags=DURATION");
    EXPECT_NEAR(std::stod(seconds.substr(seconds.rfind(':') + 1)), 2.0, 0.05) << track << seconds;
  }
  expect_no_leftovers();
}

// Matroska keeps AAC's priming, so its sound starts before the picture;
// clips made as players and phones make them, and our own mp4 -> mkv output,
// are cropped, redacted (solid, at odd coordinates) and trimmed.
TEST_F(CliVideoTools, MatroskaWithAac) {
  // The clips differ in both sample rate and frame rate, so the offset between sound and picture
  // is not the same in each.
  make("44k.mkv", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -f lavfi -i sine=duration=3:sample_rate=44100 "
                  "-c:v libx264 -c:a aac");
  make("48k.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=5 -f lavfi -i sine=duration=5:sample_rate=48000 "
                  "-c:v libx264 -c:a aac");
  // Hard texture that changes every frame: without extra bits on the box the
  // encoder rings its surroundings into the fill.
  make("texture.mkv", "-f lavfi -i cellauto=size=320x240:rate=25:rule=30 -f lavfi -i sine=duration=3:sample_rate=48000 "
                      "-t 3 -c:v libx264 -c:a aac");
  // The fourth source comes from the program's own converter and is read below as own.mkv.
  clip("own.mp4", 4);
  const CliRun converted = run_cli({"run", "convert.mp4.mkv", "own.mp4"}, dir_.path(), {"TMPDIR=" + tmp_.path().string()});
  ASSERT_EQ(converted.exit_code, 0) << converted.out << converted.err;
  for (const std::string name : {"44k", "48k", "texture", "own"}) {
    const std::string source = name + ".mkv";
    // Odd position and odd size together: H.264 in the usual 4:2:0 format needs even sizes, so the
    // tool has to round instead of failing in the encoder.
    const CliRun cropped = video("crop", {source}, {R"(rect={"x":1,"y":1,"width":101,"height":51})"});
    EXPECT_EQ(cropped.exit_code, 0) << source << cropped.out << cropped.err;
    // One cut starts inside the clip and one at zero, where sound that begins before the picture
    // has nothing in front of it. Both ranges fit the shortest source of 3 seconds.
    for (const char* range : {R"(range={"start":0.7,"end":2.3})", R"(range={"start":0,"end":1.1})"}) {
      const CliRun cut = video("trim", {source}, {range});
      EXPECT_EQ(cut.exit_code, 0) << source << range << cut.out << cut.err;
    }
    // In 4:2:0 video one colour sample covers 2 x 2 pixels, so a box with odd edges shares samples
    // with the picture around it.
    const CliRun solid = video("redact", {source}, {R"(regions=[{"rect":{"x":101,"y":57,"width":33,"height":21}}])"});
    ASSERT_EQ(solid.exit_code, 0) << source << solid.out << solid.err;
    // The user must not be shown names containing this prefix.
    EXPECT_EQ((solid.out + solid.err).find(".quorvanta-"), std::string::npos);
    // Every sample of the asked box, in every frame, decodes black.
    const std::string box = shell("ffmpeg -nostdin -v error -i " + quoted(dir_ / (name + " redacted.mkv")) +
                                  " -vf crop=33:21:101:57,format=rgb24 -f rawvideo -").value_or("");
    // A box is 33 x 21 pixels of 3 bytes, 2079 bytes per frame, so more than 50 decoded frames are
    // required. This also rules out an empty string, whose largest element could not be read.
    ASSERT_GT(box.size(), 33U * 21 * 3 * 50) << source;
    EXPECT_LE(static_cast<unsigned char>(*std::ranges::max_element(box)), 16) << source;
  }
  expect_no_leftovers();
}

// A clip whose sound stops 240 ms before its picture: every video tool takes
// it, keeps the sound as it is or pads it, and says so with the gap its
// output has. ffprobe reads the streams' ends back.
TEST_F(CliVideoTools, ASoundThatStopsBeforeThePictureIsAcceptedWithANote) {
  make("short.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=duration=2.76:sample_rate=48000 "
                    "-c:v libx264 -g 50 -c:a aac");
  // Where the stream ends: the latest end of its packets (a picture's last
  // packet in decoding order need not be its last one shown).
  const auto stream_end = [&](const std::filesystem::path& path, const std::string& stream) {
    // Each packet is printed as its time and duration, so a last picture of "2.96,0.04" ends at 3
    // s. The largest sum wins, whatever the packet order.
    const std::string text =
        shell("ffprobe -v error -select_streams " + stream + " -show_entries packet=pts_time,duration_time -of csv=p=0 " +
              quoted(path) + " | awk -F, '{ if ($1 + $2 > end) end = $1 + $2 } END { print end }'")
            .value_or("");
    return text.empty() ? -1.0 : std::stod(text);
  };
  // The gap is measured, not taken as 3 - 2.76 = 0.24, because the sound ends on a packet boundary
  // and Matroska shifts its start.
  const double gap = stream_end(dir_ / "short.mkv", "v:0") - stream_end(dir_ / "short.mkv", "a:0");
  ASSERT_GT(gap, 0.2);
  struct Case {
    std::string tool;
    std::string param;
    std::string output;
    std::string note;    // the end of the note's sentence
    double sound_until;    // where the output's sound ends, about
    double picture_until;  // and its picture
    double speed = 1;      // the gap in the output is the source's over this
  };
  // Crop keeps the sound, so it still ends at 2.76 s. The other tools fill it up to the picture's
  // end: 3 - 1 = 2 s for trim, 3 s for redact and 3 / 2 = 1.5 s for double speed.
  const Case cases[] = {
      {"crop", R"(rect={"x":0,"y":0,"width":160,"height":120})", "short cropped.mkv", "it is kept as it is.", 2.76, 3.0},
      {"trim", R"(range={"start":1,"end":3})", "short trimmed.mkv", "silence fills the rest.", 2.0, 2.0},
      {"redact", R"(regions=[{"rect":{"x":10,"y":10,"width":40,"height":40}}])", "short redacted.mkv",
       "silence fills the rest.", 3.0, 3.0},
      // The sound is re-encoded at the new tempo and filled to the picture's end.
      {"change_speed", "speed=2", "short retimed.mkv", "silence fills the rest.", 1.5, 1.5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const CliRun run = video(c.tool, {"short.mkv"}, {c.param});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string words = run.out + run.err;
    const std::string lead = "The sound ends ";
    const std::size_t at = words.find(lead);
    ASSERT_NE(at, std::string::npos) << words;
    // std::stod stops at the first character that is not part of a number, so the words after the
    // figure do no harm. At double speed the expected gap is halved, from about 0.24 to 0.12 s.
    EXPECT_NEAR(std::stod(words.substr(at + lead.size())), gap / c.speed, 0.03) << words;
    // The search starts at the lead, so the ending must belong to text that follows it and not to
    // an earlier message.
    EXPECT_NE(words.find(c.note, at), std::string::npos) << words;
    // The margin of 0.06 s leaves room for one AAC packet, 21 ms at 48 kHz, or one 40 ms frame.
    EXPECT_NEAR(stream_end(dir_ / c.output, "a:0"), c.sound_until, 0.06) << words;
    EXPECT_NEAR(stream_end(dir_ / c.output, "v:0"), c.picture_until, 0.06) << words;
  }
  expect_no_leftovers();
}

// The mean absolute difference of two equally sized rgb24 pictures, or -1.
double picture_difference(const std::string& a, const std::string& b) {
  // Real results lie between 0 and 255, so -1 cannot be mistaken for a measured difference.
  if (a.empty() || a.size() != b.size()) return -1;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The bytes pass through unsigned char because a plain char may be signed, and 255 would then
    // count as -1. Subtracting as int lets the difference go below zero before std::abs.
    sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<int>(static_cast<unsigned char>(b[i])));
  }
  return sum / static_cast<double>(a.size());
}

// Decodes the image to width x height x 3 bytes, so pictures are compared by their pixels and not
// by how a PNG happened to be compressed. A failed decode gives "".
std::string rgb_of_png(const std::filesystem::path& png) {
  return shell("ffmpeg -nostdin -v error -i " + quoted(png) + " -f rawvideo -pix_fmt rgb24 -").value_or("");
}

// Frame `n` of the first video stream, counted from the stream's own start.
std::string rgb_of_frame(const std::filesystem::path& video, int n) {
  // The comma in the expression is escaped because ffmpeg would otherwise read it as the start of
  // the next filter. Frames count from 0, and -frames:v 1 ends the output after the match.
  return shell("ffmpeg -nostdin -v error -i " + quoted(video) + " -map 0:v:0 -vf 'select=eq(n\\," + std::to_string(n) +
               ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -")
      .value_or("");
}

TEST_F(CliVideoTools, Split) {
  make("clip.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=duration=3 -c:v libx264 "
                   "-g 25 -c:a aac");
  // Measured from the source before splitting, for comparison with the sum of the parts.
  const double source = decoded_video_seconds(dir_ / "clip.mp4");
  const CliRun split = video("split", {"clip.mp4"}, {"segment_seconds=1"});
  ASSERT_EQ(split.exit_code, 0) << split.out << split.err;
  EXPECT_NE(split.out.find("Parts start at the nearest keyframe"), std::string::npos) << split.out;
  const auto folder = dir_ / "clip parts";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator returns entries in no particular order, so the names are sorted before
  // they are compared.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"part 1.mp4", "part 2.mp4", "part 3.mp4"}));
  double total = 0;
  for (const std::string& name : names) {
    total += decoded_video_seconds(folder / name);
    // Streams are copied, not re-encoded.
    EXPECT_EQ(probe(folder / name, "-show_entries stream=codec_name,profile"),
              probe(dir_ / "clip.mp4", "-show_entries stream=codec_name,profile"));
  }
  // Parts that add up to the source neither lose nor repeat pictures at the cuts. The margin is a
  // little over one frame of 0.04 s.
  EXPECT_NEAR(total, source, 0.05);
  expect_no_leftovers();

  // Splits the same clip again and counts the files in the folder the caller names. Each run makes
  // a new numbered folder, so the calls below must stay in this order for "clip parts 2" to 4 to
  // fit.
  const auto parts_of = [&](const std::vector<std::string>& params, const std::string& folder_name) {
    const CliRun run = video("split", {"clip.mp4"}, params);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_ / folder_name)) ++count;
    return count;
  };
  // Once in the middle (keyframes at 0, 1 and 2 s: the cut lands on 2 s).
  EXPECT_EQ(parts_of({}, "clip parts 2"), 2U);
  // A segment as long as the clip gives one part. It is not refused the way a trim over the whole
  // video is.
  EXPECT_EQ(parts_of({"segment_seconds=3"}, "clip parts 3"), 1U);
  // Two cut points inside one keyframe interval start one part at 2 s.
  EXPECT_EQ(parts_of({"times=[1.2,1.4]"}, "clip parts 4"), 2U);

  // A cut at 0 would leave an empty first part, so the start is excluded. The refusal of 3 at the
  // end of this test shows the same for the clip's end.
  expect_video_refused("split", {"clip.mp4"}, {"times=[0,1]"}, "Times must fall inside the video duration");
  // 11 s in parts of a millisecond: more than the 10,000 outputs a job may have.
  make("long.mkv", "-f lavfi -i testsrc2=size=64x64:rate=25:duration=11 -c:v libx264");
  expect_video_refused("split", {"long.mkv"}, {"segment_seconds=0.001"}, "too many video parts");
  expect_video_refused("split", {"clip.mp4"}, {"times=[1,3]"}, "Times must fall inside the video duration");
}

TEST_F(CliVideoTools, ExtractFrames) {
  make("clip.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=10 -c:v libx264 -g 25");
  // Five frames over 10 seconds are 2 seconds apart, starting at 0.
  const CliRun five = video("extract_frames", {"clip.mp4"}, {"count=5"});
  ASSERT_EQ(five.exit_code, 0) << five.out << five.err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "clip frames")) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"frame 01.png", "frame 02.png", "frame 03.png", "frame 04.png",
                                             "frame 05.png"}));
  for (int k = 0; k < 5; ++k) {
    // The zero-padded numbers make the sorted names follow time, so index k is the k-th extracted
    // picture.
    const std::string frame = rgb_of_png(dir_ / "clip frames" / names[static_cast<std::size_t>(k)]);
    // Each frame is the one shown at 0, 2, 4, 6 and 8 s, not its neighbour a second away.
    EXPECT_LT(picture_difference(frame, rgb_of_frame(dir_ / "clip.mp4", k * 50)), 2.0) << k;
    // 25 frames are one second here: for k = 1 the picture must match frame 50 and differ from
    // frame 75. This shows that the test pattern moves enough for the match to mean something.
    EXPECT_GT(picture_difference(frame, rgb_of_frame(dir_ / "clip.mp4", k * 50 + 25)), 4.0) << k;
  }

  // Non-square pixels: the picture as shown, with square pixels.
  make("pal.mkv", "-f lavfi -i testsrc2=size=720x576:rate=25:duration=1 -vf setsar=16/15 -c:v libx264");
  const CliRun pal = video("extract_frames", {"pal.mkv"}, {"times=[0.5]"});
  ASSERT_EQ(pal.exit_code, 0) << pal.out << pal.err;
  const auto pal_frame = dir_ / "pal frames" / "frame 01.png";
  // Pixels with a 16:15 shape widen the picture: 720 x 16 / 15 = 768, with the height unchanged.
  EXPECT_EQ(probe(pal_frame, "-show_entries stream=width,height"), "768\n576");
  EXPECT_EQ(rgb_of_png(pal_frame).size(), 768U * 576 * 3);

  // The picture starts 1.5 s after the sound: times count from the picture.
  make("late.mp4", "-f lavfi -i sine=duration=5 -itsoffset 1.5 -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 "
                   "-map 0:a -map 1:v -c:v libx264 -g 25 -c:a aac");
  // On the picture's own clock 2 s is frame 50. Counted from the start of the sound it would be
  // only half a second into the picture, near frame 12.
  const CliRun late = video("extract_frames", {"late.mp4"}, {"times=[2]"});
  ASSERT_EQ(late.exit_code, 0) << late.out << late.err;
  EXPECT_LT(picture_difference(rgb_of_png(dir_ / "late frames" / "frame 01.png"), rgb_of_frame(dir_ / "late.mp4", 50)),
            2.0);
  expect_no_leftovers();

  // The snapshot is taken by hand because this case requires exit code 2 exactly, while
  // expect_video_refused() accepts any non-zero code.
  const std::vector<std::string> listing = dir_.listing();
  const CliRun empty = video("extract_frames", {"clip.mp4"}, {"times=[]"});
  EXPECT_EQ(empty.exit_code, 2) << empty.out << empty.err;
  EXPECT_EQ(dir_.listing(), listing);
  // The clip lasts 10 s and its last frame starts at 9.96, so a time equal to the duration has no
  // picture.
  expect_video_refused("extract_frames", {"clip.mp4"}, {"times=[10]"}, "Times must fall inside the video duration");
}

TEST_F(CliVideoTools, Crop) {
  // The sound is encoded at 64 kbit/s so that a copied track can be told from one re-encoded at
  // 160 kbit/s.
  make("wide.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=1 -f lavfi -i sine=duration=1 -c:v libx264 "
                   "-preset ultrafast -c:a aac -b:a 64k");
  const CliRun cropped = video("crop", {"wide.mp4"}, {R"(rect={"x":1,"y":1,"width":101,"height":51})"});
  ASSERT_EQ(cropped.exit_code, 0) << cropped.out << cropped.err;
  EXPECT_NE(cropped.out.find("Rounded to 100 × 50 px for the video encoder"), std::string::npos) << cropped.out;
  const auto out = dir_ / "wide cropped.mp4";
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=codec_name,width,height"), "h264\n100\n50");
  // No rotation entry may appear on a clip that had none.
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream_side_data=rotation"), "");
  // AAC in MP4 is copied: the source's bit rate, not the re-encode's 160k.
  const double rate = std::stod(probe(out, "-select_streams a:0 -show_entries stream=bit_rate"));
  // The limit lies between the source's 64k and the re-encode's 160k.
  EXPECT_LT(rate, 100000);

  // Only the width is given, so the height follows the selection's shape: 201 becomes the even
  // 200, and 200 x 300 / 400 = 150.
  const CliRun scaled = video("crop", {"wide.mp4"}, {R"(rect={"x":100,"y":100,"width":400,"height":300})", "width=201"});
  ASSERT_EQ(scaled.exit_code, 0) << scaled.out << scaled.err;
  EXPECT_EQ(probe(dir_ / "wide cropped 2.mp4", "-select_streams v:0 -show_entries stream=width,height"), "200\n150");

  // A quarter-turned 320x240 source is 240 wide and 320 high upright.
  make("upright.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx264");
  make("turned.mp4", "-i " + quoted(dir_ / "upright.mp4") + " -c copy -metadata:s:v:0 rotate=90");
  // The source must really carry the rotation, or the checks below would pass on an ordinary clip.
  ASSERT_EQ(probe(dir_ / "turned.mp4", "-select_streams v:0 -show_entries stream_side_data=rotation"), "90");
  // A height of 300 fits only the upright picture, which is 320 high. Measured against the stored
  // 240 lines, the selection would be out of bounds.
  const CliRun turned = video("crop", {"turned.mp4"}, {R"(rect={"x":0,"y":0,"width":100,"height":300})"});
  ASSERT_EQ(turned.exit_code, 0) << turned.out << turned.err;
  EXPECT_EQ(probe(dir_ / "turned cropped.mp4", "-select_streams v:0 -show_entries stream=width,height"), "100\n300");
  // The turn is now part of the pixels. A rotation left in the file would make players turn the
  // picture a second time.
  EXPECT_EQ(probe(dir_ / "turned cropped.mp4", "-select_streams v:0 -show_entries stream_side_data=rotation"), "");

  // FLAC cannot be copied into MP4: AAC 160k, as long as the picture.
  make("flac.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=1.5 -c:v libx264 "
                   "-c:a flac -strict -2");
  const CliRun flac = video("crop", {"flac.mp4"}, {R"(rect={"x":0,"y":0,"width":160,"height":120})"});
  ASSERT_EQ(flac.exit_code, 0) << flac.out << flac.err;
  const auto flac_out = dir_ / "flac cropped.mp4";
  EXPECT_EQ(probe(flac_out, "-select_streams a:0 -show_entries stream=codec_name"), "aac");
  // The source's sound is half a second shorter than its picture, yet here both must end together,
  // to within one AAC packet.
  EXPECT_NEAR(seconds_of(flac_out, "a:0"), seconds_of(flac_out, "v:0"), 1024.0 / 44100 + 0.001);

  make("silent.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx264");
  const CliRun silent = video("crop", {"silent.mkv"}, {R"(rect={"x":10,"y":10,"width":100,"height":100})"});
  ASSERT_EQ(silent.exit_code, 0) << silent.out << silent.err;
  EXPECT_EQ(probe(dir_ / "silent cropped.mkv", "-show_entries stream=codec_type"), "video");
  expect_no_leftovers();

  // The edges of what is allowed: 15.9 is not rounded up to the minimum of 16, and 1000 + 921 =
  // 1921 passes the frame's right side by a single pixel.
  const std::pair<const char*, const char*> refusals[] = {
      {R"(rect={"x":0,"y":0,"width":1920,"height":1080})", "Nothing to crop: the selection covers the whole frame."},
      {R"(rect={"x":0,"y":0,"width":15.9,"height":100})", "The crop must be at least 16 × 16 px after rounding"},
      {R"(rect={"x":1000,"y":0,"width":921,"height":100})", "The crop selection must be inside the upright video frame"},
  };
  for (const auto& [rect, message] : refusals) expect_video_refused("crop", {"wide.mp4"}, {rect}, message);
  // The selection itself is valid here. It is the requested output size of 1 x 1 that is too
  // small.
  expect_video_refused("crop", {"wide.mp4"}, {R"(rect={"x":0,"y":0,"width":100,"height":100})", "width=1", "height=1"},
                       "The output must be at least 2 × 2 px after rounding");
}

// The pts_time of every video frame, one per line.
std::string frame_times(const std::filesystem::path& video) {
  // The times stay as text, so comparing two videos is exact, with no rounding, and also covers
  // the number of frames.
  return shell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " + quoted(video))
      .value_or("");
}

// The rgb24 pixels of `w` x `h` at (x, y) in frame `n`, decoded by ffmpeg.
std::string box_pixels(const std::filesystem::path& video, int n, int x, int y, int w, int h) {
  // ffmpeg's crop filter takes the size first and then the position, the reverse of this
  // function's parameters.
  return shell("ffmpeg -nostdin -v error -i " + quoted(video) + " -map 0:v:0 -vf 'select=eq(n\\," + std::to_string(n) +
               "),crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" +
               std::to_string(y) + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -")
      .value_or("");
}

// The mean absolute difference of the box of frame `n` from one colour.
double colour_difference(const std::filesystem::path& video, int n, int r, int g, int b) {
  // The reference is a flat 36 x 36 picture, matched against the box at (12, 12). That lies 2
  // pixels inside a 40 x 40 region at (10, 10), so colours blended along the region's edge are not
  // counted. The function therefore fits only a region placed there.
  std::string colour;
  for (int i = 0; i < 36 * 36; ++i) colour += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  return picture_difference(box_pixels(video, n, 12, 12, 36, 36), colour);
}

TEST_F(CliVideoTools, RedactSolidAndBlur) {
  clip("clip.mp4", 2);
  // The fill #ff1000 is 255, 16, 0 in decimal, the values compared with the decoded pixels below.
  const CliRun solid = video("redact", {"clip.mp4"},
                             {R"(regions=[{"rect":{"x":10,"y":10,"width":40,"height":40},"time":{"start":0.5,"end":1.5}}])",
                              "color=#ff1000"});
  ASSERT_EQ(solid.exit_code, 0) << solid.out << solid.err;
  EXPECT_NE(solid.out.find("Location and device details were removed"), std::string::npos) << solid.out;
  EXPECT_NE(solid.out.find("Video re-encoded as H.264 (libx264), CRF 23."), std::string::npos) << solid.out;
  const auto out = dir_ / "clip redacted.mp4";
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=codec_name,width,height"), "h264\n320\n240");
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream_side_data=rotation"), "");
  // Equal lists of times mean that the re-encode neither dropped, repeated nor moved a frame.
  EXPECT_EQ(frame_times(out), frame_times(dir_ / "clip.mp4"));
  // At 25 fps the frames shown between 0.5 and 1.5 s are 12 to 37.
  for (const int n : {12, 20, 37}) {
    // Frame 12 is on screen from 0.48 to 0.52 s, so it is covered although it starts before 0.5.
    // Frame 37 starts at 1.48, the last one before the end.
    const double filled = colour_difference(out, n, 255, 16, 0);
    // The lower bound is needed because a failed decode gives -1, which would otherwise pass as a
    // perfect match.
    EXPECT_TRUE(filled >= 0 && filled < 3) << n << ": " << filled;
  }
  // The direct neighbours of the range: frame 11 is gone by 0.48 s and frame 38 appears at 1.52.
  for (const int n : {11, 38}) {
    EXPECT_GT(colour_difference(out, n, 255, 16, 0), 30) << n;
    // Outside the range the picture is the plain re-encode of the source.
    const double plain = picture_difference(box_pixels(out, n, 12, 12, 36, 36), box_pixels(dir_ / "clip.mp4", n, 12, 12, 36, 36));
    EXPECT_TRUE(plain >= 0 && plain < 4) << n << ": " << plain;
  }

  const CliRun blur = video("redact", {"clip.mp4"},
                            {R"(regions=[{"rect":{"x":100,"y":50,"width":80,"height":60}}])", "mode=blur", "blur=20"});
  ASSERT_EQ(blur.exit_code, 0) << blur.out << blur.err;
  EXPECT_NE(blur.out.find("Blur is not a secure way to hide information"), std::string::npos) << blur.out;
  // The second redaction of the same clip gets a numbered name, and blurring must keep the frame
  // times just as filling does.
  EXPECT_EQ(frame_times(dir_ / "clip redacted 2.mp4"), frame_times(dir_ / "clip.mp4"));
  expect_no_leftovers();

  // A variable frame rate (25 fps, then 12.5) in a 1/1000 time base: the
  // encode keeps the source's timestamps.
  make("vfr.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -vf "
                  "'settb=1/1000,setpts=if(lt(N\\,25)\\,N*40\\,1000+(N-25)*80)' -fps_mode passthrough "
                  "-enc_time_base:v 1:1000 -c:v libx264");
  // The source's frames are 40 ms apart up to 1000 ms and 80 ms after that, so an encode at a
  // constant rate would not reproduce its times.
  const CliRun vfr = video("redact", {"vfr.mp4"}, {R"(regions=[{"rect":{"x":0,"y":0,"width":40,"height":40}}])"});
  ASSERT_EQ(vfr.exit_code, 0) << vfr.out << vfr.err;
  EXPECT_EQ(frame_times(dir_ / "vfr redacted.mp4"), frame_times(dir_ / "vfr.mp4"));

  // Fifty whole-frame blurs of a 2560 x 1440 picture need more working memory than a job may use.
  make("large.mkv", "-f lavfi -i testsrc2=size=2560x1440:rate=25:duration=0.2 -c:v libx264 -preset ultrafast");
  std::string boxes = "regions=[";
  // A comma goes before each region except the first, and the closing bracket is added in the call
  // below.
  for (int i = 0; i < 50; ++i) boxes += std::string(i ? "," : "") + R"({"rect":{"x":0,"y":0,"width":2560,"height":1440}})";
  expect_video_refused("redact", {"large.mkv"}, {boxes + "]", "mode=blur"}, "redaction filter allocation exceeds bound");

  // An empty list and a range with equal ends are refused as bad parameters, with exit code 2 and
  // the message on the error stream. This is stricter than expect_video_refused(), so the checks
  // are written out.
  for (const char* regions : {"regions=[]", R"(regions=[{"rect":{"x":0,"y":0,"width":10,"height":10},"time":{"start":3,"end":3}}])"}) {
    const std::vector<std::string> listing = dir_.listing();
    const CliRun refused = video("redact", {"clip.mp4"}, {regions});
    EXPECT_EQ(refused.exit_code, 2) << regions;
    EXPECT_NE(refused.err.find("regions: wrong type, range or invalid value"), std::string::npos) << refused.err;
    EXPECT_EQ(dir_.listing(), listing);
  }
  // This range is well formed but begins where the 2-second clip ends, so it is refused with a
  // message about the video and not about the parameter.
  expect_video_refused("redact", {"clip.mp4"},
                       {R"(regions=[{"rect":{"x":0,"y":0,"width":10,"height":10},"time":{"start":2,"end":3}}])"},
                       "A redaction time range is outside the video");
}

}  // namespace
}  // namespace quorvanta::testing
