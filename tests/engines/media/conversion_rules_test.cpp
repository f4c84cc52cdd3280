// Encoder choice, capability checks, stream selection, notes and argument
// rules of the media conversions, against hand-built snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <map>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "engines/media/audio_runs.h"
#include "engines/media/conversions.h"
#include "engines/media/encoder_choice.h"
#include "engines/media/media_engine.h"
#include "engines/media/media_tools.h"
#include "tests/engines/media/media_fixture.h"
#include "tests/engines/media/media_snapshot.h"

namespace quorvanta::engines::media {
namespace {

using testing::full_snapshot;

// Checks the media engine's decisions without converting a file: hand-built capability snapshots,
// fake probes and made-up stream headers go in, and the chosen encoder, the served operations, the
// notes or the arguments are compared. The helper here fixes the encoder pair, and a name with no
// table row leaves a default-constructed H.264 profile, which is how tests passing "" reach the
// state without an H.264 encoder. That pair enters a MediaEngineState for the capability tests and
// goes straight to select_media_streams for the stream tests. Many expectations are whole
// sentences, so a wording change in the engine shows up here.
EncoderChoices choices_of(std::string_view h264) {
  const EncoderProfile* row = find_encoder_row(h264);
  return EncoderChoices{row != nullptr ? *row : EncoderProfile{}, *find_encoder_row("libx265")};
}

TEST(EncoderChoice, FallsThroughTheH264ListToNone) {
  core::FfmpegCapabilities caps = full_snapshot();
  // The snapshot doesn't list libopenh264 by itself, as the lazy test below shows by going from
  // libx264 straight to mpeg4. Adding it gives the chain three steps to fall through.
  caps.encoders["libopenh264"] = core::CodecEntry{"", "", core::CodecKind::Video};
  std::vector<std::string> failing;
  std::vector<std::string> tried;
  // Both vectors are captured by reference, so the same probe serves each stage of the test:
  // changing failing changes its answers, and tried shows which names were really probed and in
  // what order.
  const auto probe = [&](const EncoderProfile& profile) {
    tried.emplace_back(profile.name);
    return std::ranges::find(failing, std::string(profile.name)) == failing.end();
  };
  // Each row fails one more encoder than the row before, so the expected winner moves one place
  // down the candidate list.
  const std::pair<std::vector<std::string>, std::string_view> steps[] = {
      {{}, "libx264"},
      {{"libx264"}, "libopenh264"},
      {{"libx264", "libopenh264"}, "mpeg4"},
  };
  for (const auto& [fail, want] : steps) {
    failing = fail;
    EXPECT_EQ(choose_working_encoder(kH264Candidates, caps, probe)->name, want);
  }
  failing = {"libx264", "libopenh264", "mpeg4"};
  tried.clear();
  const core::Result<EncoderProfile> none = choose_working_encoder(kH264Candidates, caps, probe);
  // Running out of candidates is not an error. The result still holds a profile, and callers
  // recognise it by its media kind.
  EXPECT_EQ(none->media_kind, kNoEncoder);
  // The platform-bound encoders are never tried here, even when listed.
  caps.encoders["h264_videotoolbox"] = core::CodecEntry{"", "", core::CodecKind::Video};
  tried.clear();
  (void)choose_working_encoder(kH264Candidates, caps, probe);
  // All three probes still fail here, so the walk covers the whole list. The order of tried is
  // therefore the full candidate order, and the VideoToolbox name would appear if it had been
  // probed.
  EXPECT_EQ(tried, (std::vector<std::string>{"libx264", "libopenh264", "mpeg4"}));
  // A name listed as something other than a video encoder does not count.
  caps.encoders["libx264"].kind = core::CodecKind::Audio;
  tried.clear();
  (void)choose_working_encoder(kH264Candidates, caps, probe);
  // The kind is checked before the probe runs, so libx264 is passed over without being tried and
  // the first name recorded is the next candidate.
  EXPECT_EQ(tried.front(), "libopenh264");
}

TEST(EncoderChoice, CacheProbesOneExecutableAndVersionOnce) {
  core::ProbedFfmpeg ffmpeg;
  // No cache object is passed in, so the stored choices outlive a single call. A program path used
  // by no other test here keeps this one from meeting entries they left behind.
  ffmpeg.command.program = "/cache-test/ffmpeg";
  ffmpeg.capabilities = full_snapshot();
  ffmpeg.capabilities.version = "cache-test 1";
  // The two chains are probed side by side, so the count is shared by two
  // threads.
  std::atomic<int> probes = 0;
  // Accepting every encoder makes each chain stop at its first candidate, so one full resolution
  // costs exactly two probes, one for H.264 and one for HEVC.
  const auto probe = [&probes](const EncoderProfile&) {
    ++probes;
    return true;
  };
  const EncoderChoices first = cached_encoder_choices(ffmpeg, probe);
  EXPECT_EQ(first.h264()->name, "libx264");
  EXPECT_EQ(first.hevc()->name, "libx265");
  EXPECT_EQ(probes.load(), 2);
  (void)cached_encoder_choices(ffmpeg, probe);
  EXPECT_EQ(probes.load(), 2);
  // Only the version changes while the program path stays the same. Two more probes, 2 + 2 = 4,
  // show that the version is part of the key, so an FFmpeg upgraded in place is probed anew.
  ffmpeg.capabilities.version = "cache-test 2";
  (void)cached_encoder_choices(ffmpeg, probe);
  EXPECT_EQ(probes.load(), 4);
}

TEST(EncoderChoice, EachChainIsProbedWhenFirstReadAndCopiesShareIt) {
  core::ProbedFfmpeg ffmpeg;
  ffmpeg.command.program = "/lazy-test/ffmpeg";
  ffmpeg.capabilities = full_snapshot();
  std::vector<std::string> tried;
  // The probe keeps a reference to tried, which is declared before choices and so outlives it. A
  // plain vector is enough because the two chains are read one after the other.
  const EncoderChoices choices = EncoderChoices::on_first_use(ffmpeg, [&tried](const EncoderProfile& profile) {
    tried.emplace_back(profile.name);
    return profile.name != "libx264";
  });
  // Building the choices must cost nothing. The probes run only when h264() or hevc() is read.
  EXPECT_TRUE(tried.empty());
  const EncoderChoices copy = choices;
  EXPECT_EQ(copy.h264()->name, "mpeg4");
  // libopenh264 is missing from the snapshot and is skipped without a probe, so only two names are
  // recorded. Reading the HEVC chain has not started yet.
  EXPECT_EQ(tried, (std::vector<std::string>{"libx264", "mpeg4"}));
  EXPECT_EQ(choices.h264()->name, "mpeg4");
  EXPECT_EQ(choices.hevc()->name, "libx265");
  EXPECT_EQ(copy.hevc()->name, "libx265");
  // Both objects were read for both codecs, yet each name appears once. The copy and the original
  // share one resolved result, whichever of them is read first.
  EXPECT_EQ(tried, (std::vector<std::string>{"libx264", "mpeg4", "libx265"}));
  // The same executable and version are not probed again.
  EXPECT_EQ(cached_encoder_choices(ffmpeg, [](const EncoderProfile&) { return false; }).h264()->name, "mpeg4");
  // Setting an encoder by hand detaches only this object. The copy it was made from must keep the
  // probed mpeg4, or one job's override would leak into others.
  EncoderChoices fixed = copy;
  fixed.set_h264(*find_encoder_row("libopenh264"));
  EXPECT_EQ(fixed.h264()->name, "libopenh264");
  EXPECT_EQ(copy.h264()->name, "mpeg4");
}

TEST(EncoderChoice, BitrateAndNotes) {
  const EncoderProfile& openh264 = *find_encoder_row("libopenh264");
  // The bitrate follows the picture size and frame rate: 1920 × 1080 × 30 = 62208000, and a tenth
  // of that is 6220800 bits per second.
  EXPECT_EQ(build_video_encoder_args(openh264, 1920, 1080, 30.0),
            (std::vector<std::string>{"-pix_fmt", "yuv420p", "-b:v", "6220800"}));
  // A frame rate that is not a number gives the same bitrate as 30 frames per second, so an
  // unreadable rate in a source doesn't spoil the argument.
  EXPECT_EQ(build_video_encoder_args(openh264, 1920, 1080, std::nan("")).back(), "6220800");
  // A tenth of 16 × 16 × 1 would be about 26 bits per second, so the lower bound of 128000 takes
  // over.
  EXPECT_EQ(build_video_encoder_args(openh264, 16, 16, 1.0).back(), "128000");
  EXPECT_EQ(build_video_encoder_args(*find_encoder_row("libx264"), 1920, 1080, 30.0).size(), 6u);
  const EncoderProfile& mpeg4 = *find_encoder_row("mpeg4");
  // For mp4 the MPEG-4 encoder is a fallback, and the note gives the reason first. For avi it is
  // the regular encoder, so the same profile gets the plain note.
  EXPECT_EQ(video_reencode_note(mpeg4, "mp4"),
            "Your FFmpeg can't encode H.264 on this computer. Video re-encoded as MPEG-4 (mpeg4), quality 3.");
  EXPECT_EQ(video_reencode_note(mpeg4, "avi"), "Video re-encoded as MPEG-4 (mpeg4), quality 3.");
}

TEST(VideoConversionCheck, ListsEverythingMissingInOrder) {
  const VideoFormatProfile& mp4 = *find_video_format_profile("mp4");
  const VideoFormatProfile& gif = *find_video_format_profile("gif");
  // An empty snapshot makes every requirement of this pair fail at once. The check collects them
  // all, joined by "; ", instead of stopping at the first, and the order of the list is part of
  // what is compared.
  EXPECT_EQ(check_video_conversion(core::FfmpegCapabilities{}, mp4, gif).error(),
            "missing mp4 source decoder (h264); missing encoder gif; missing demuxer mov; missing demuxer gif; "
            "missing muxer gif; missing muxer null; missing geometry muxer framehash; missing geometry encoder "
            "rawvideo; missing filter fps; missing filter scale; missing filter split; missing filter palettegen; "
            "missing filter paletteuse; missing filter drawbox; missing filter overlay; missing validation encoder "
            "wrapped_avframe; missing file/pipe protocol support");

  core::FfmpegCapabilities caps = full_snapshot();
  EXPECT_TRUE(check_video_conversion(caps, mp4, gif).has_value());
  // Neither reading mp4 nor writing webm needs this decoder. It is wanted because the finished
  // file is decoded again to validate it, so its absence alone refuses the conversion.
  caps.decoders.erase("vp9");
  EXPECT_EQ(check_video_conversion(caps, mp4, *find_video_format_profile("webm")).error(),
            "missing output validation decoder vp9");
  // An audio extraction needs no filters and no wrapped_avframe.
  caps = full_snapshot();
  caps.filters.clear();
  caps.encoders.erase("wrapped_avframe");
  EXPECT_TRUE(check_video_conversion(caps, mp4, *find_video_format_profile("mp3")).has_value());
  caps = full_snapshot();
  caps.muxers.erase("null");
  caps.output_protocols.erase("pipe");
  // Two unrelated gaps are reported together and keep the relative order they have in the long
  // list above, with the protocols last.
  EXPECT_EQ(check_video_conversion(caps, mp4, *find_video_format_profile("mkv")).error(),
            "missing muxer null; missing file/pipe protocol support");
}

// Runs media_capabilities on a snapshot with the encoder choice already fixed, so no probe takes
// part in the result.
core::EngineDescriptor describe(core::FfmpegCapabilities caps, std::string_view h264) {
  MediaEngineState state;
  // The optional has to be filled before the next line writes through it. An engaged value is also
  // what tells a configured engine from the unavailable one tested further down.
  state.ffmpeg = core::ProbedFfmpeg{};
  state.ffmpeg->capabilities = std::move(caps);
  state.choices = choices_of(h264);
  return media_capabilities(state);
}

TEST(MediaCapabilities, SnapshotsDecideServedConversionsAndNotes) {
  const core::EngineDescriptor full = describe(full_snapshot(), "libx264");
  // The 107 conversions and the one audio tool that needs no filter.
  EXPECT_EQ(full.operations.size(), 108u);
  EXPECT_TRUE(full.operations.contains("tool.audio.compress"));
  EXPECT_EQ(full.display, "ffmpeg version test");
  // "When encoding:" appears because this pair may be copied without encoding at all. The note has
  // to cover both outcomes, since the streams are not known yet.
  EXPECT_EQ(full.notes.at("convert.mov.mp4"),
            "When encoding: Video re-encoded as H.264 (libx264), CRF 23. Compatible tracks can be copied.");
  // A tool that cannot run is left out of the operations, and its note then carries the reason in
  // place of a description.
  EXPECT_EQ(full.notes.at("tool.video.trim"), "missing filter trim");

  const core::EngineDescriptor mpeg4 = describe(full_snapshot(), "mpeg4");
  EXPECT_EQ(mpeg4.notes.at("convert.mkv.mp4"),
            "When encoding: Your FFmpeg can't encode H.264 on this computer. Video re-encoded as MPEG-4 (mpeg4), "
            "quality 3. Compatible tracks can be copied.");
  const core::EngineDescriptor none = describe(full_snapshot(), "");
  // Losing the H.264 encoder doesn't withdraw the conversion, because compatible tracks can still
  // be copied. Only the note changes, and a source that does need encoding is refused later,
  // during stream selection.
  EXPECT_TRUE(none.operations.contains("convert.mov.mp4"));
  EXPECT_EQ(none.notes.at("convert.mov.mp4"),
            "Your FFmpeg can't encode H.264 on this computer. Compatible tracks can be copied.");

  core::FfmpegCapabilities shine = full_snapshot();
  shine.encoders.erase("libmp3lame");
  // Another MP3 encoder doesn't stand in for libmp3lame in the conversions. The audio tools are
  // less strict: the same swap in the tool test below still leaves all 15 served.
  shine.encoders["libshine"] = core::CodecEntry{"", "", core::CodecKind::Audio};
  const core::EngineDescriptor no_lame = describe(shine, "libx264");
  EXPECT_EQ(no_lame.notes.at("convert.wav.mp3"), "missing encoder libmp3lame");
  EXPECT_FALSE(no_lame.operations.contains("convert.flac.mp3"));

  core::FfmpegCapabilities no_vorbis = full_snapshot();
  no_vorbis.encoders.erase("libvorbis");
  EXPECT_EQ(describe(no_vorbis, "libx264").notes.at("convert.wav.ogg"), "missing encoder libvorbis");

  core::FfmpegCapabilities no_null = full_snapshot();
  no_null.muxers.erase("null");
  const core::EngineDescriptor nulls = describe(no_null, "libx264");
  for (const core::OperationRecord& record : core::operation_catalog()) {
    // The whole catalog is walked, and select_audio_conversion acts as the filter: ids outside the
    // audio conversion family give an empty result and are skipped.
    if (!select_audio_conversion(record.id)) continue;
    // Searching for the phrase leaves room for other text in the note. A conversion with no note
    // at all makes at() throw, which fails the test as well.
    EXPECT_NE(nulls.notes.at(std::string(record.id)).find("missing null/pcm_s16le decode validation support"),
              std::string::npos);
  }

  // A default state has no FFmpeg. Nothing is served then, but the 107 conversions and 15 tools
  // each still get a note, so a caller can explain every refusal.
  const MediaEngineState unavailable;
  const core::EngineDescriptor missing = media_capabilities(unavailable);
  EXPECT_TRUE(missing.operations.empty());
  EXPECT_EQ(missing.display, kFfmpegNotConfigured);
  EXPECT_EQ(missing.notes.size(), 107u + 15u);
  EXPECT_EQ(missing.notes.at("convert.flac.mp3"), kFfmpegNotConfigured);
}

// Calls the two tool checks directly on one shared descriptor, without the conversions, so the
// counts below concern tools alone.
core::EngineDescriptor tool_descriptor(core::FfmpegCapabilities caps, std::string_view h264) {
  MediaEngineState state;
  state.ffmpeg = core::ProbedFfmpeg{};
  state.ffmpeg->capabilities = std::move(caps);
  state.choices = choices_of(h264);
  core::EngineDescriptor descriptor;
  video_tool_capabilities(state, descriptor);
  audio_tool_capabilities(state, descriptor);
  return descriptor;
}

TEST(ToolCapabilities, FirstMissingRequirementIsTheToolsReason) {
  const core::EngineDescriptor all = tool_descriptor(testing::tool_snapshot(), "libx264");
  EXPECT_EQ(all.operations.size(), 15u);
  // Tools get a note only when they are refused. This is what lets later checks count the notes to
  // find how many tools were lost.
  EXPECT_TRUE(all.notes.empty());

  core::FfmpegCapabilities no_loudnorm = testing::tool_snapshot();
  no_loudnorm.filters.erase("loudnorm");
  const core::EngineDescriptor loud = tool_descriptor(no_loudnorm, "libx264");
  // Comparing the whole map shows that the loudness tool alone depends on this filter; another
  // affected tool would add an entry.
  EXPECT_EQ(loud.notes, (std::map<std::string, std::string, std::less<>>{
                            {"tool.audio.normalize_loudness", "missing filter loudnorm"}}));

  core::FfmpegCapabilities shine = testing::tool_snapshot();
  shine.encoders.erase("libmp3lame");
  shine.encoders["libshine"] = core::CodecEntry{"", "", core::CodecKind::Audio};
  EXPECT_EQ(tool_descriptor(shine, "libx264").operations.size(), 15u);

  const core::EngineDescriptor mpeg4 = tool_descriptor(testing::tool_snapshot(), "mpeg4");
  // These three accept the MPEG-4 fallback, while the tools in the next loop insist on H.264 and
  // are refused with the same sentence used for conversions.
  for (const char* served : {"tool.video.compress", "tool.video.change_speed", "tool.video.join"}) {
    EXPECT_TRUE(mpeg4.operations.contains(served)) << served;
  }
  for (const char* refused : {"tool.video.trim", "tool.video.crop", "tool.video.redact", "tool.audio.visualize"}) {
    EXPECT_EQ(mpeg4.notes.at(refused), "Your FFmpeg can't encode H.264 on this computer.") << refused;
  }
  const core::EngineDescriptor none = tool_descriptor(testing::tool_snapshot(), "");
  EXPECT_EQ(none.notes.size(), 7u);  // six video tools and visualize
  EXPECT_TRUE(none.operations.contains("tool.video.extract_frames"));

  // Two things are removed but each reason names just one. Tools report the first gap they meet,
  // unlike check_video_conversion, which lists them all.
  core::FfmpegCapabilities no_png = testing::tool_snapshot();
  no_png.muxers.erase("image2");
  no_png.filters.erase("showinfo");
  const core::EngineDescriptor broken = tool_descriptor(no_png, "libx264");
  EXPECT_EQ(broken.notes.at("tool.video.extract_frames"), "missing filter showinfo");
  EXPECT_EQ(broken.notes.at("tool.video.split"), "missing filter showinfo");

  // Every tool's runner is part of the build.
  const core::EngineDescriptor engine = describe(testing::tool_snapshot(), "libx264");
  for (const char* served : {"tool.audio.bleep", "tool.audio.trim", "tool.audio.visualize", "tool.video.trim",
                             "tool.video.compress", "tool.video.change_speed", "tool.video.join",
                             "tool.video.remove_audio", "tool.video.crop", "tool.video.split",
                             "tool.video.extract_frames", "tool.video.redact"}) {
    EXPECT_TRUE(engine.operations.contains(served)) << served;
  }
  // The same reason must survive the full path through media_capabilities, not only the direct
  // call to the tool checks.
  EXPECT_EQ(describe(no_loudnorm, "libx264").notes.at("tool.audio.normalize_loudness"), "missing filter loudnorm");
}

TEST(MediaDispatch, OperationsOutsideEveryFamilyReachTheAudioBranch) {
  core::OperationRecord record;
  // Converting a format to itself belongs to no family, so the id passes the earlier branches and
  // is refused by the audio one.
  record.id = "convert.wav.wav";
  core::PlannedJob plan;
  // The plan holds a plain pointer, so the record must outlive both the plan and the context built
  // from it.
  plan.operation = &record;
  plan.destination = "/dest";
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  // The state has no FFmpeg, yet the error below is about the family. The id is therefore judged
  // before the engine looks for a program to run.
  MediaEngineState state;
  const auto result = run_media_operation(state, plan, context);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().detail, "operation is outside the audio conversion family");
  EXPECT_EQ(result.error().path, "/dest");
  EXPECT_TRUE(is_video_tool_id("tool.video.redact"));
  EXPECT_FALSE(is_video_tool_id("tool.audio.trim"));
}

// Builds a stream with a fixed even size of 640 × 480, so the tests vary only the codec, the pixel
// format and the rotation that decide between copying and encoding.
MediaStream video_stream(std::uint64_t index, std::string codec, std::string pixel_format, double rotation = 0) {
  MediaStream stream;
  stream.index = index;
  stream.kind = MediaStreamKind::Video;
  stream.codec = std::move(codec);
  stream.pixel_format = std::move(pixel_format);
  stream.width = 640;
  stream.height = 480;
  stream.rotation = rotation;
  return stream;
}

MediaStream audio_stream(std::uint64_t index, std::string codec) {
  MediaStream stream;
  stream.index = index;
  stream.kind = MediaStreamKind::Audio;
  stream.codec = std::move(codec);
  return stream;
}

// Flattens the variant into one short text, so a table row can state the expected choice and a
// failure prints it readably. The final return covers StreamOmit.
std::string describe_choice(const StreamChoice& choice) {
  if (const auto* copy = std::get_if<StreamCopy>(&choice)) return "copy " + copy->codec;
  if (const auto* encode = std::get_if<StreamEncode>(&choice)) return "encode " + std::string(encode->profile.name);
  return "omit";
}

TEST(StreamSelection, CopiesWhatTheTargetCarries) {
  struct Case {
    MediaStream video;
    const char* target;
    const char* want;
  };
  // The rows pair near misses. A quarter turn is copied into mp4 and mov but forces encoding for
  // mkv, while 360 degrees counts as no rotation. HEVC is copied with 10 bits and encoded with 12,
  // and avi takes MPEG-4 even from plain H.264.
  const Case cases[] = {
      {video_stream(0, "h264", "yuv420p", 90), "mp4", "copy h264"},
      {video_stream(0, "h264", "yuv420p", 90), "mov", "copy h264"},
      {video_stream(0, "h264", "yuv420p", -270), "mkv", "encode libx264"},
      {video_stream(0, "h264", "yuv420p", 90), "webm", "encode libvpx-vp9"},
      {video_stream(0, "h264", "yuv420p", 360), "mkv", "copy h264"},
      {video_stream(0, "hevc", "yuv420p10le"), "mov", "copy hevc"},
      {video_stream(0, "hevc", "yuv420p12le"), "mp4", "encode libx264"},
      {video_stream(0, "vp9", "yuv420p"), "webm", "copy vp9"},
      {video_stream(0, "h264", "yuv420p"), "avi", "encode mpeg4"},
  };
  for (const Case& c : cases) {
    MediaHeader header;
    // The AAC track is the same in each case, so it cannot be the cause of a difference between
    // rows.
    header.streams = {c.video, audio_stream(1, "aac")};
    const auto selection =
        select_media_streams(full_snapshot(), choices_of("libx264"), header, *find_video_format_profile(c.target), "/in");
    ASSERT_TRUE(selection.has_value()) << c.target;
    EXPECT_EQ(describe_choice(selection->video), c.want) << c.video.codec << " -> " << c.target;
  }
  MediaHeader silent;
  silent.streams = {video_stream(0, "h264", "yuv420p")};
  const auto no_audio = select_media_streams(full_snapshot(), choices_of("libx264"), silent,
                                             *find_video_format_profile("mp3"), "/in");
  ASSERT_FALSE(no_audio.has_value());
  EXPECT_EQ(no_audio.error().detail, "source has no audio track");
  const auto video_only = select_media_streams(full_snapshot(), choices_of("libx264"), silent,
                                               *find_video_format_profile("mp4"), "/in");
  ASSERT_TRUE(video_only.has_value());
  // A missing audio track is an error only when audio is all the target holds, as with mp3 above.
  // A video target simply omits it.
  EXPECT_EQ(describe_choice(video_only->audio), "omit");
  const auto no_h264 = select_media_streams(full_snapshot(), choices_of(""), silent,
                                            *find_video_format_profile("mkv"), "/in");
  ASSERT_TRUE(no_h264.has_value());  // compatible video is still copied
  MediaHeader vp9;
  // This pixel format keeps the track from being copied into mkv, so an encoder is needed. With
  // none available the selection fails, where the H.264 source just above got through by copying.
  vp9.streams = {video_stream(0, "vp9", "yuv444p")};
  const auto refused = select_media_streams(full_snapshot(), choices_of(""), vp9, *find_video_format_profile("mkv"), "/in");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "Your FFmpeg can't encode H.264 on this computer.");
}

// Collects the notes in the order they were added. An empty plan is enough, since the context
// serves here only as the place where the notes gather.
std::vector<std::string> notes_of(const MediaHeader& header, std::string_view source, std::string_view target,
                                  const StreamSelection& selection) {
  core::PlannedJob plan;
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  add_video_conversion_notes(header, source, *find_video_format_profile(target), selection, context);
  std::vector<std::string> texts;
  for (const core::ReportNote& note : context.job_notes) texts.push_back(note.message);
  return texts;
}

TEST(VideoConversionNotes, NameWhatWasDroppedOrChanged) {
  MediaHeader two_videos;
  // An audio target drops the main video track by nature, and no note says so. Only the second
  // video track counts as not carried over, and the copied audio adds nothing.
  two_videos.streams = {video_stream(0, "h264", "yuv420p"), video_stream(1, "h264", "yuv420p"), audio_stream(2, "aac")};
  EXPECT_EQ(notes_of(two_videos, "mkv", "mp3", {StreamOmit{}, StreamCopy{"aac"}}),
            (std::vector<std::string>{"Not carried over: 1 extra video track."}));

  MediaHeader chaptered;
  chaptered.streams = {video_stream(0, "h264", "yuv420p")};
  chaptered.chapter_count = 1;
  const StreamSelection encoded{StreamEncode{*find_encoder_row("mpeg4")}, StreamOmit{}};
  EXPECT_EQ(notes_of(chaptered, "mp4", "avi", encoded),
            (std::vector<std::string>{"1 chapters were not carried over.", "Video re-encoded as MPEG-4 (mpeg4), quality 3."}));

  MediaHeader alpha;
  // Three separate causes meet in one job: a second audio track, a pixel format with alpha, and an
  // encoded video. The expected order puts losses first and the encoding last.
  alpha.streams = {video_stream(0, "png", "rgba"), audio_stream(1, "aac"), audio_stream(2, "aac")};
  const StreamSelection vp9{StreamEncode{*find_encoder_row("libvpx-vp9")}, StreamCopy{"aac"}};
  EXPECT_EQ(notes_of(alpha, "mov", "webm", vp9),
            (std::vector<std::string>{"Not carried over: 1 extra audio track.", "Transparent areas were filled with white.",
                                      "Video re-encoded as VP9 (libvpx-vp9), CRF 32."}));
  // A GIF source is composed over white without that note.
  MediaHeader gif;
  gif.streams = {video_stream(0, "gif", "bgra")};
  EXPECT_EQ(notes_of(gif, "gif", "webm", {StreamEncode{*find_encoder_row("libvpx-vp9")}, StreamOmit{}}),
            (std::vector<std::string>{"Video re-encoded as VP9 (libvpx-vp9), CRF 32."}));
  EXPECT_TRUE(build_video_filter(gif.streams[0], "gif", "webm").starts_with("split[a][b];[a]format=yuva444p,drawbox=c=white@1"));
  // Halving, truncating and doubling rounds each side down to an even number, so 641 becomes 640.
  // The yuv420p format stores colour at half size in both directions and needs that.
  EXPECT_EQ(build_video_filter(chaptered.streams[0], "mp4", "mkv"), "crop=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p");
  EXPECT_FALSE(pixel_format_has_alpha("rgba64le"));
  EXPECT_TRUE(pixel_format_has_alpha("yuva420p"));
  EXPECT_TRUE(pixel_format_has_alpha("ya8"));
}

TEST(VideoConversionTruncation, ToleratesTwoPercentAndAtLeastOneSecond) {
  struct Case {
    std::uint64_t duration_s;
    std::uint64_t final_us;
    bool video;
    bool passes;
  };
  // The allowed gap is the larger of 2 percent and one second. For 180 s that is 3.6 s, so 177 s
  // passes and 170 s fails; for 20 s it is one second, so 19.1 s passes and 18.9 s fails. Without
  // video, 5 s of 20 s is accepted and only the empty result fails.
  const Case cases[] = {
      {180, 170000000, true, false}, {180, 177000000, true, true},  {20, 18900000, true, false},
      {20, 19100000, true, true},    {20, 0, false, false},         {20, 5000000, false, true},
  };
  for (const Case& c : cases) {
    MediaHeader header;
    header.duration_us = c.duration_s * 1000000;
    // Both branches are wrapped in StreamChoice because the conditional operator needs one common
    // type, and StreamCopy and StreamOmit don't share one.
    const StreamSelection selection{c.video ? StreamChoice{StreamCopy{"h264"}} : StreamChoice{StreamOmit{}},
                                    StreamCopy{"aac"}};
    const auto checked = check_conversion_truncation("/in", header, selection, c.final_us, "diag");
    EXPECT_EQ(checked.has_value(), c.passes) << c.duration_s << " " << c.final_us;
    if (!checked) {
      EXPECT_EQ(checked.error().kind, core::ErrorKind::ValidationFailed);
      EXPECT_EQ(checked.error().detail,
                "source appears truncated or damaged; header Some(" + std::to_string(c.duration_s * 1000000) +
                    "), final out_time_us " + std::to_string(c.final_us) + "; stderr tail: diag");
    }
  }
}

TEST(AudioEncodeRun, FlacArgumentsAndProgress) {
  const MediaInput input = testing::test_input();
  const auto args = audio_encode_args(input, "/in.wav", find_audio_format_profile("wav")->description(), "/out.flac",
                                      *find_audio_format_profile("flac"), "flac", 1000);
  ASSERT_TRUE(args.has_value());
  std::vector<std::string> texts;
  for (const core::CommandArg& arg : *args) texts.push_back(arg.value);
  // The shared input prefix ends with "-vn" and has its own test, so only the part added for
  // encoding is compared.
  const auto tail_at = std::ranges::find(texts, "-vn") + 1;
  EXPECT_EQ(std::vector<std::string>(tail_at, texts.end()),
            (std::vector<std::string>{"-map_metadata", "0", "-map_metadata", "0:s:a:0", "-c:a", "flac",
                                      "-compression_level", "5", "-threads", "1", "-f", "flac", "-fs", "1000",
                                      "-progress", "pipe:1", "-y", "file:/out.flac"}));
  // Half of the duration must already reach 0.645 and the full duration 0.79. A time nine times
  // too long stays at or below 0.94, so a wrong header cannot push the bar to its end.
  EXPECT_GE(audio_encode_progress(50000000, 100000000), 0.645F);
  EXPECT_GE(audio_encode_progress(100000000, 100000000), 0.79F);
  EXPECT_LE(audio_encode_progress(900000000, 100000000), 0.94F);
  EXPECT_EQ(select_audio_conversion("convert.m4a.opus")->target->encoder, "libopus");
  // A pair with the same format on both sides is no conversion, so the lookup gives an empty
  // result.
  EXPECT_FALSE(select_audio_conversion("convert.mp3.mp3").has_value());
}

}  // namespace
}  // namespace quorvanta::engines::media
