// The pure pieces of the video tools: display sizes, showinfo lines and the
// durations they give, the checks of a produced video, and the arithmetic
// and filter texts of compress, change speed and join.
#include <gtest/gtest.h>

#include "engines/media/video_tools.h"

namespace quorvanta::engines::media {
namespace {

// Width and height are the stored size, before the pixel aspect ratio or the rotation in degrees
// is applied. The defaults leave the display size equal to them.
MediaStream video(std::uint32_t width, std::uint32_t height, double sar = 1.0, double rotation = 0) {
  MediaStream stream;
  stream.kind = MediaStreamKind::Video;
  stream.codec = "h264";
  stream.width = width;
  stream.height = height;
  stream.sample_aspect_ratio = sar;
  stream.rotation = rotation;
  return stream;
}

TEST(VideoTools, DisplaySize) {
  struct Case {
    MediaStream stream;
    std::pair<std::uint32_t, std::uint32_t> expected;
  };
  // Stored 720x576 with this aspect ratio and quarter turn would show as 576x768. A decoded size
  // replaces all of that: 1024x576 is expected back, neither widened nor swapped.
  MediaStream decoded = video(720, 576, 16.0 / 15, 90);
  decoded.decoded_size = std::pair<std::uint32_t, std::uint32_t>{1024, 576};
  // The aspect ratio widens first, 720 * 16/15 = 768, and a quarter turn either way then swaps the
  // sides, giving 576x768. Turning first would widen the wrong side. A half turn swaps nothing.
  const Case cases[] = {
      {video(320, 240), {320, 240}},
      {video(320, 240, 1, 90), {240, 320}},
      {video(320, 240, 1, -90), {240, 320}},
      {video(320, 240, 1, 180), {320, 240}},
      {video(320, 240, 1, 270), {240, 320}},
      {video(720, 576, 16.0 / 15), {768, 576}},
      {video(720, 576, 16.0 / 15, 90), {576, 768}},
      {decoded, {1024, 576}},
  };
  for (const Case& c : cases) {
    const auto size = video_display_size(c.stream, "/v.mp4");
    ASSERT_TRUE(size) << size.error().detail;
    EXPECT_EQ(*size, c.expected) << c.stream.width.value() << " " << c.stream.rotation;
  }
  // One zero side is enough for a refusal, even with the other side known.
  MediaStream missing = video(0, 240);
  const auto refused = video_display_size(missing, "/v.mp4");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Missing video dimensions");
  EXPECT_EQ(refused.error().kind, core::ErrorKind::DecodeFailed);
}

TEST(VideoTools, ShowinfoLines) {
  ShowinfoState state;
  // The flag tells two sources apart: true for log lines of the showinfo filters, false for
  // progress lines carrying out_time_us.
  parse_showinfo_line(state, true, "[Parsed_showinfo_2 @ 0x1] n:   0 pts:  12800 pts_time:1       duration:512");
  parse_showinfo_line(state, true, "[Parsed_showinfo_2 @ 0x1] n:   1 pts:  13312 pts_time:1.04");
  // This line has another filter's prefix, so its values must be ignored. A rate taken from it
  // would show in the audio_sample_rate check below.
  parse_showinfo_line(state, true, "[other @ 0x1] pts_time:0.5 rate:44100");
  parse_showinfo_line(state, false, "out_time_us=4000000");
  // A lower progress time must not pull the end back, so 4000000 stays.
  parse_showinfo_line(state, false, "out_time_us=3000000");
  EXPECT_EQ(state.first_pts_us, 1000000);
  EXPECT_EQ(state.last_out_time_us, 4000000U);
  EXPECT_FALSE(state.audio_sample_rate);
  // The duration is the last progress time less the first frame time: 4000000 - 1000000 = 3000000
  // us.
  const auto measured = showinfo_measurement(state);
  ASSERT_TRUE(measured);
  EXPECT_EQ(measured->duration_us, 3000000U);

  ShowinfoState audio;
  parse_showinfo_line(audio, true, "[Parsed_ashowinfo_0 @ 0x1] n:0 pts:0 pts_time:0 fmt:fltp rate:48000 nb_samples:1024");
  // A rate of 0 clears the 48000 read before it, while the sample count keeps its maximum: 2048
  // also outlasts the later 512.
  parse_showinfo_line(audio, true, "[Parsed_ashowinfo_0 @ 0x1] n:1 pts:1024 pts_time:0.02 rate:0 nb_samples:2048");
  EXPECT_FALSE(audio.audio_sample_rate);
  EXPECT_EQ(audio.max_samples_per_frame, 2048U);
  parse_showinfo_line(audio, true, "[Parsed_ashowinfo_0 @ 0x1] n:2 pts:3072 pts_time:0.06 rate:44100 nb_samples:512");
  EXPECT_EQ(audio.audio_sample_rate, 44100U);
  EXPECT_EQ(audio.max_samples_per_frame, 2048U);

  // The last progress time equal to the first frame time is no measurement.
  ShowinfoState still;
  parse_showinfo_line(still, true, "[Parsed_showinfo_2 @ 0x1] n:0 pts_time:2");
  parse_showinfo_line(still, false, "out_time_us=2000000");
  EXPECT_FALSE(showinfo_measurement(still));
  EXPECT_EQ(showinfo_field_value("a key:1.5e1 b", "key:"), 15.0);
  EXPECT_EQ(showinfo_field_value("a key:x", "key:"), std::nullopt);
}

TEST(VideoTools, DurationsAndChecks) {
  std::vector<core::ReportNote> notes;
  // The measurement holds, in order, sample rate, samples per frame, duration, start and end, with
  // times in microseconds. A measured duration wins over the container's 9000000 and leaves no
  // note.
  const auto measured = measured_or_container_duration(
      "/v.mp4", "Video", ShowinfoMeasurement{std::nullopt, std::nullopt, 2500000, 0, 2500000}, 9000000, notes);
  EXPECT_EQ(measured, 2500000U);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(measured_or_container_duration("/v.mp4", "Video", std::nullopt, 9000000, notes), 9000000U);
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].message, "Video stream duration is unknown for /v.mp4; using the container duration.");
  // With no measurement and a container duration of 0 there is nothing to fall back on, so the
  // result is an error and not a zero duration.
  const auto none = measured_or_container_duration("/v.mp4", "Audio", std::nullopt, 0, notes);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().detail, "Missing positive Audio stream and container duration");

  MediaHeader mkv;
  // For mkv the start is taken off the duration, 10000000 - 1000000 = 9000000, while the same
  // header read as mp4 keeps the whole value.
  mkv.duration_us = 10000000;
  mkv.start_us = 1000000;
  EXPECT_EQ(container_duration(mkv, "mkv"), 9000000U);
  EXPECT_EQ(container_duration(mkv, "mp4"), 10000000U);

  // The arguments are expected, measured and tolerance. A gap of 250000 us passes under 307500;
  // the next call's gap of 40001 us misses its tolerance by one.
  EXPECT_TRUE(check_video_duration("/o.mp4", 10250000, 10000000, 307500));
  const auto off = check_video_duration("/o.mp4", 1500000, 1540001, 40000);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().detail, "Video duration 1540001 us differs from expected 1500000 us (tolerance 40000 us)");
  // A measured duration of 0 fails although the gap of 1500000 us lies within the tolerance.
  EXPECT_FALSE(check_video_duration("/o.mp4", 1500000, 0, 2000000));

  const ShowinfoMeasurement picture{std::nullopt, std::nullopt, 2000000, 0, 2000000};
  // One audio frame is 1024 / 48000 s, or 21333.3 us, rounded up to 21334. An end exactly that far
  // after the picture passes, and one microsecond more fails.
  ShowinfoMeasurement sound{48000, 1024, 2021334, 0, 2021334};
  EXPECT_TRUE(check_audio_end_alignment("/o.mp4", picture, sound));
  sound.last_out_time_us = 2021335;
  const auto late = check_audio_end_alignment("/o.mp4", picture, sound);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().detail,
            "Audio end 2021335 us differs from video end 2000000 us by more than one audio frame (21334 us)");
  // Matroska keeps AAC's priming: the sound starts 23 ms before the picture
  // and its last frame ends up to a frame plus that lead after it. Ends are
  // read on the file's timeline, so a picture starting late is no excuse for
  // sound that ends early.
  const ShowinfoMeasurement shifted{std::nullopt, std::nullopt, 3000333, 23000, 3023333};
  // An audio frame here is 1024 / 44100 s, rounded up to 23220 us, and the late picture start
  // raises the limit to 47220. The gaps to the picture's end are 18390 us for primed, 43667 for
  // padded and 200000 for cut, so cut alone fails.
  const ShowinfoMeasurement primed{44100, 1024, 3041723, 0, 3041723};
  const ShowinfoMeasurement padded{44100, 1024, 3067000, 0, 3067000};
  const ShowinfoMeasurement cut{44100, 1024, 2823333, 0, 2823333};
  EXPECT_TRUE(check_audio_end_alignment("/o.mkv", shifted, primed));
  EXPECT_TRUE(check_audio_end_alignment("/o.mkv", shifted, padded));
  EXPECT_EQ(check_audio_end_alignment("/o.mkv", shifted, cut).error().detail,
            "Audio end 2823333 us differs from video end 3023333 us by more than one audio frame (47220 us)");
  EXPECT_FALSE(check_audio_end_alignment("/o.mp4", picture, ShowinfoMeasurement{44100, 1024, 1800000, 0, 1800000}));
  // A picture ending on its last whole frame, 28 ms before the sound: one
  // picture frame more is allowed for that side only.
  const ShowinfoMeasurement frames{std::nullopt, std::nullopt, 1040000, 0, 1040000};
  // The sound ends 28118 us after the picture, more than its 23220 us frame. The extra 40000 us,
  // one picture frame at 25 a second, raises the limit to 63220.
  const ShowinfoMeasurement longer{44100, 1024, 1068118, 0, 1068118};
  EXPECT_FALSE(check_audio_end_alignment("/o.mp4", frames, longer));
  EXPECT_TRUE(check_audio_end_alignment("/o.mp4", frames, longer, 40000));
  // The same 28118 us gap with the picture ending last: the extra allowance must not apply.
  const ShowinfoMeasurement late_picture{std::nullopt, std::nullopt, 1068118, 0, 1068118};
  EXPECT_FALSE(check_audio_end_alignment("/o.mp4", late_picture, ShowinfoMeasurement{44100, 1024, 1040000, 0, 1040000}, 40000));
  // Without a sample rate the frame length cannot be worked out, so that is reported and the ends
  // are not compared.
  sound.audio_sample_rate.reset();
  EXPECT_EQ(check_audio_end_alignment("/o.mp4", picture, sound).error().detail,
            "Cannot measure output audio frame duration");
}

TEST(VideoTools, ContainerProfiles) {
  for (const char* id : {"mp4", "mov", "mkv"}) {
    const auto profile = lookup_container_profile(id, "/v");
    ASSERT_TRUE(profile) << id;
    EXPECT_EQ((*profile)->extension, id);
  }
  // Ids match exactly, so upper case and the empty id are refused like an unknown one.
  for (const char* id : {"webm", "mpeg", "", "MP4"}) {
    const auto refused = lookup_container_profile(id, "/v");
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().detail, "Expected an MP4, MOV or MKV video");
  }
}

TEST(VideoTools, CompressArithmetic) {
  // Both sides shrink by the same 0.633, which keeps 16:9, and stay even. The next call needs no
  // scaling but still drops a pixel from each odd side, and the last shows the floor of 2x2.
  EXPECT_EQ(compress_output_size(1920, 1080, 2000000, 30), (std::pair<std::uint32_t, std::uint32_t>{1216, 684}));
  EXPECT_EQ(compress_output_size(1281, 721, 100000000, 30), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
  EXPECT_EQ(compress_output_size(64, 64, 1, 30), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));

  core::ParamMap params;
  // Without parameters the target is half the source, 500.5 rounded to 501.
  EXPECT_EQ(compress_target_bytes("/v.mp4", params, 1001), 501.0);
  params.emplace("reduction_percent", core::ParamValue::of_float(25));
  EXPECT_EQ(compress_target_bytes("/v.mp4", params, 1000), 750.0);
  // The 25 percent is still in the map, so this shows that an explicit byte count wins over a
  // percentage.
  params.emplace("target_bytes", core::ParamValue::of_int(100));
  EXPECT_EQ(compress_target_bytes("/v.mp4", params, 1000), 100.0);
  core::ParamMap nothing_off;
  nothing_off.emplace("reduction_percent", core::ParamValue::of_float(0));
  const auto refused = compress_target_bytes("/v.mp4", nothing_off, 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "This video is already smaller than that.");
}

TEST(VideoTools, TempoChainsAndJoinGraph) {
  // A speed outside 0.5 to 2 is split into stages whose product is the speed: 0.25 = 0.5 * 0.5 and
  // 3 = 2 * 1.5. apad adds endless silence, so the atrim after it is what ends the sound, at
  // exactly the given length.
  EXPECT_EQ(build_tempo_filter(1500000, 0.25), "asetpts=PTS-STARTPTS,atempo=0.5,atempo=0.5,apad,atrim=duration=1.5");
  EXPECT_EQ(build_tempo_filter(2000000, 1), "asetpts=PTS-STARTPTS,atempo=1,apad,atrim=duration=2");
  EXPECT_EQ(build_tempo_filter(2000000, 3), "asetpts=PTS-STARTPTS,atempo=2,atempo=1.5,apad,atrim=duration=2");
  EXPECT_EQ(build_tempo_filter(2000000, 4), "asetpts=PTS-STARTPTS,atempo=2,atempo=2,apad,atrim=duration=2");

  VideoClip wide;
  wide.display_width = 1920;
  wide.display_height = 1080;
  wide.frame_rate = 25;
  wide.duration_us = 2000000;
  MediaStream sound;
  sound.kind = MediaStreamKind::Audio;
  sound.codec = "aac";
  wide.header.streams = {video(1920, 1080), sound};
  VideoClip small;
  small.display_width = 1280;
  small.display_height = 720;
  small.frame_rate = 30000.0 / 1001;
  small.duration_us = 1500000;
  small.header.streams = {video(1280, 720)};
  // Both clips must leave with the same size, rate and sound format, because concat joins matching
  // streams. The small clip is scaled up to 1920x1080 and 25 fps, and having no sound it gets 1.5
  // s of generated silence.
  EXPECT_EQ(build_join_filter_graph({wide, small}),
            "[0:V:0]scale=1920:1080,setsar=1,scale=1920:1080:force_original_aspect_ratio=decrease:force_divisible_by=2,"
            "pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25,format=yuv420p,setpts=PTS-STARTPTS,trim=duration=2[v0];"
            "[0:a:0]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,asetpts=PTS-STARTPTS,apad,"
            "atrim=duration=2[a0];"
            "[1:V:0]scale=1280:720,setsar=1,scale=1920:1080:force_original_aspect_ratio=decrease:force_divisible_by=2,"
            "pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25,format=yuv420p,setpts=PTS-STARTPTS,trim=duration=1.5[v1];"
            "anullsrc=r=48000:cl=stereo,atrim=duration=1.5,asetpts=PTS-STARTPTS[a1];"
            "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]");
  // A second sound track in one clip: every clip contributes two, the
  // missing ones silent.
  small.header.streams = {video(1280, 720), sound};
  // Now wide has two sound tracks and small has one. With small first, the silent filler a0_1
  // belongs to input 0.
  wide.header.streams.push_back(sound);
  const std::string two = build_join_filter_graph({small, wide});
  for (const char* piece : {"[0:a:0]aresample", "atrim=duration=1.5[a0_0];anullsrc=r=48000:cl=stereo,atrim=duration=1.5,"
                            "asetpts=PTS-STARTPTS[a0_1];", "[1:a:1]aresample", "atrim=duration=2[a1_1];",
                            "[v0][a0_0][a0_1][v1][a1_0][a1_1]concat=n=2:v=1:a=2[v][a_0][a_1]"}) {
    EXPECT_NE(two.find(piece), std::string::npos) << piece << "\n" << two;
  }
}

}  // namespace
}  // namespace quorvanta::engines::media
