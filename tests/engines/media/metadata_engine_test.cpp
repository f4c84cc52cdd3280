// The media metadata engine on files made by the ffmpeg of this machine:
// reading through the registry, editing through the engine, and the
// verification of the staged copy (with ffprobe as the independent reader).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "core/engine/engine_registry.h"
#include "core/engine/metadata_summary.h"
#include "engines/media/media_metadata.h"
#include "tests/engines/media/real_engine_fixture.h"

namespace quorvanta::engines::media {
namespace {

// Runs a command through the shell and returns what it wrote to standard output. Standard error
// isn't captured, and the exit status is dropped when the pipe closes. If the pipe can't be
// opened, the result is an empty string. The tests use it for ffprobe and ffmpeg, so that tags and
// packets are read by something other than the engine.
std::string run_output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  // fread returns 0 at the end of the output or on a read error, which ends the loop. Appending
  // exactly n bytes keeps any NUL bytes and leaves out what an earlier, longer read left in the
  // buffer.
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  return out;
}

// Binary mode keeps the bytes unchanged for comparison. A file that can't be opened reads as an
// empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class MediaMetadataEngineTest : public RealMediaEngine {
 protected:
  // The base SetUp must run first, because ffmpeg_, which is used for the probe options, belongs
  // to the base fixture. The engine is kept in metadata_ and also registered, so a test can go
  // through the registry or call the engine directly.
  void SetUp() override {
    RealMediaEngine::SetUp();
    core::FfmpegProbeOptions options = core::default_command_spec();
    options.candidate_path = ffmpeg_;
    metadata_ = create_media_metadata_engine(core::probe_ffmpeg(options));
    registry_ = core::empty_engine_registry();
    core::register_engine(registry_, metadata_);
  }

  // Takes the intake record at the moment of the call, so the file must already be in its final
  // state. The operation name must be a known one, since the lookup result is dereferenced
  // unchecked.
  core::Result<core::MetadataValue> read(std::string_view operation, const std::filesystem::path& path) {
    return core::read_metadata_with_deadline(registry_, *core::find_operation(operation), intake_of(path),
                                             core::new_cancel_flag());
  }

  // Uses EXPECT because ASSERT needs a function that returns void. On failure it returns an empty
  // summary, so the caller's own checks still run. The streamed error text is evaluated only when
  // the expectation fails, so error() isn't called on a good result. A value of another type makes
  // the reference cast throw std::bad_cast.
  core::MetadataSummary summary(const core::Result<core::MetadataValue>& value) {
    EXPECT_TRUE(value) << core::error_text(value.error());
    if (!value) return {};
    return dynamic_cast<const core::MetadataSummary&>(**value);
  }

  // An MP4 with tags, two chapters, cover art and both location keys.
  std::filesystem::path movie(const std::string& name) {
    // With a time base of 1/1000, the chapters cover 0 to 1 s and 1 to 2 s, which matches the two
    // seconds of picture and sound below.
    const auto chapters = dir_.write("chapters.txt",
                                     ";FFMETADATA1\ntitle=Film\nlocation=+48.8577+002.2950/\n"
                                     "location-eng=+48.8577+002.2951/\n"
                                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n");
    const auto cover = make("cover.png", "-f lavfi -i color=c=blue:s=32x32:d=1 -frames:v 1");
    // Inputs count from 0: picture, tone, text file, cover. Mapping 0, 1 and 3 gives video, audio
    // and cover streams, while input 2 supplies only tags and chapters. The cover is the second
    // video stream, hence the v:1 options, and attached_pic is what marks it as cover art and not
    // as a second film.
    return make(name, "-f lavfi -i testsrc=s=128x96:r=25:d=2 -f lavfi -i sine=d=2 -i '" + chapters.string() +
                          "' -i '" + cover.string() +
                          "' -map 0 -map 1 -map 3 -map_metadata 2 -map_chapters 2 -c:v:0 libx264 -c:a aac "
                          "-c:v:1 mjpeg -disposition:v:1 attached_pic -t 2");
  }

  // The nw=1 option drops ffprobe's section wrappers, which leaves bare lines such as
  // "TAG:title=Neu". A tag that isn't there gives no line at all, so tests compare with an empty
  // string.
  std::string probe(const std::filesystem::path& path, const std::string& what) {
    return run_output("ffprobe -v error " + what + " -of default=nw=1 '" + path.string() + "'");
  }

  core::Result<core::EngineOutput> edit(std::string_view operation, const std::filesystem::path& input,
                                        core::ParamMap params) {
    // Replaces the job of an earlier edit. The new one stays in the fixture after the return,
    // because notes() reads the messages from its context.
    job_ = job(operation, {input});
    job_->plan.params = std::move(params);
    return metadata_->engine_run(job_->plan, job_->context);
  }

  // Runs the validator and publishes the staged copy under `name`.
  std::filesystem::path publish(core::Result<core::EngineOutput> output, const std::string& name) {
    EXPECT_TRUE(output) << core::error_text(output.error());
    if (!output) return {};
    // The empty callback leaves the staged copy as the engine wrote it.
    // AlteredCopyFailsAndNothingRemains passes one that rewrites the copy at this same point,
    // before it is checked.
    const auto validated = validate_after(*output, [](const std::filesystem::path&) {});
    EXPECT_TRUE(validated) << core::error_text(validated.error());
    const auto& staged = std::get<core::StagedFileOutput>(*output).file;
    const auto target = dir_ / name;
    // The copy gives ffprobe a file that stays when the staged one goes with its output. Without
    // options copy_file throws if the target exists, so the name must be new within the test
    // directory.
    std::filesystem::copy_file(staged.file.path(), target);
    return target;
  }

  // The parameters as the planner hands them over, defaults filled in.
  static core::ParamMap params(std::string set, std::string remove = "[]", bool remove_all = false) {
    // "set" and "remove" travel as JSON text, an object and an array, so "{}" and "[]" stand for
    // no change. Only remove_all is a real boolean.
    core::ParamMap map;
    map.emplace("set", core::ParamValue::of_text(std::move(set)));
    map.emplace("remove", core::ParamValue::of_text(std::move(remove)));
    map.emplace("remove_all", core::ParamValue::of_bool(remove_all));
    return map;
  }
  static core::ParamMap set(std::string json) { return params(std::move(json)); }

  // Needs an earlier edit() in the same test, since job_ is null until then.
  std::vector<std::string> notes() const {
    std::vector<std::string> texts;
    for (const auto& note : job_->context.job_notes) texts.push_back(note.message);
    return texts;
  }

  std::shared_ptr<const core::Engine> metadata_;
  core::EngineRegistry registry_;
  // Holds the plan and context of the latest edit only; each further edit() replaces it.
  std::unique_ptr<Job> job_;
};

TEST_F(MediaMetadataEngineTest, DescribesBothEditorsAsServed) {
  const auto descriptor = metadata_->engine_describe();
  EXPECT_TRUE(descriptor.operations.contains("tool.audio.edit_metadata"));
  EXPECT_TRUE(descriptor.operations.contains("tool.video.edit_metadata"));
  EXPECT_EQ(descriptor.notes.at("tool.audio.edit_metadata"), "Metadata is edited without re-encoding.");
}

TEST_F(MediaMetadataEngineTest, ReadsAudioFieldsInTableOrder) {
  const auto song = make("song.mp3", "-f lavfi -i sine=d=1 -metadata title=Song -metadata album_artist=Band "
                                     "-metadata mood=calm");
  const core::MetadataSummary read_back = summary(read("tool.audio.edit_metadata", song));
  // Eleven rows come back although the file carries only two of these tags: a key of the table
  // without a tag still gets a row, with no value, as row 1 shows below.
  ASSERT_EQ(read_back.fields.size(), 11U);
  EXPECT_EQ(read_back.fields[0], (core::MetadataField{"title", "Title", "Song", true}));
  EXPECT_EQ(read_back.fields[3], (core::MetadataField{"album_artist", "Album artist", "Band", true}));
  EXPECT_FALSE(read_back.fields[1].value);
  // "mood" and the encoder tag are not fields.
  EXPECT_EQ(read_back.other_count, 2U);
  EXPECT_TRUE(read_back.notes.empty());
}

TEST_F(MediaMetadataEngineTest, ReadsVideoNotesAndOneLocation) {
  const auto film = movie("film.mp4");
  const core::MetadataSummary read_back = summary(read("tool.video.edit_metadata", film));
  ASSERT_EQ(read_back.fields.size(), 9U);
  EXPECT_EQ(read_back.fields[0].value, "Film");
  // movie() writes both "location" and "location-eng", yet they share this one row, the last of
  // the nine. It is shown with its value but marked as not editable.
  EXPECT_EQ(read_back.fields[8].key, "location");
  EXPECT_TRUE(read_back.fields[8].value.has_value());
  EXPECT_FALSE(read_back.fields[8].editable);
  EXPECT_EQ(read_back.notes, (std::vector<std::string>{"Chapters are present.", "Cover art is present."}));
}

TEST_F(MediaMetadataEngineTest, GifHasNoFieldsAndOtherInputsAreRefused) {
  const auto gif = make("clip.gif", "-f lavfi -i testsrc=s=32x32:r=5:d=1");
  // GIF is an accepted input that has nothing to list, so the read succeeds with no fields. WebM
  // below is refused outright, which is a different answer.
  EXPECT_TRUE(summary(read("tool.video.edit_metadata", gif)).fields.empty());

  const auto webm = make("clip.webm", "-f lavfi -i testsrc=s=32x32:r=5:d=1 -c:v libvpx");
  const auto refused = read("tool.video.edit_metadata", webm);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Unsupported metadata input type");

  const auto song = make("song.mp3", "-f lavfi -i sine=d=1");
  // Calls the engine directly, so that the refusal comes from its own check of the operation and
  // not from the registry.
  const auto wrong = metadata_->engine_read_metadata(*core::find_operation("tool.audio.trim"), intake_of(song),
                                                     core::MetadataBudget{}, core::new_cancel_flag());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().detail, "Metadata reading is not supported for this operation");
}

TEST_F(MediaMetadataEngineTest, TouchedSourceIsRefusedBeforeFfmpegRuns) {
  const auto song = make("song.mp3", "-f lavfi -i sine=d=1");
  // The record has to be taken before utimes() runs. Taken afterwards, it would describe the
  // touched file and there would be no difference to find.
  const core::IntakeRecord record = intake_of(song);
  // The two entries are the access and the modification time. The contents stay the same, so the
  // refusal rests on the file's times and not on its bytes.
  const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(song.c_str(), times), 0);
  const auto refused = metadata_->engine_read_metadata(*core::find_operation("tool.audio.edit_metadata"), record,
                                                       core::MetadataBudget{}, core::new_cancel_flag());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Source changed since intake");
  EXPECT_EQ(refused.error().kind, core::ErrorKind::SourceChanged);
}

TEST_F(MediaMetadataEngineTest, SetTitleKeepsAudioPacketsAndDuration) {
  const auto song = make("song.mp3", "-f lavfi -i sine=d=2 -metadata title=Alt -metadata artist=Someone");
  // An empty value asks for the tag to go, which is why the artist is expected to be absent and
  // not present as an empty text.
  const auto edited = publish(edit("tool.audio.edit_metadata", song, set(R"({"title":"Neu","artist":""})")),
                              "edited.mp3");
  EXPECT_EQ(probe(edited, "-show_entries format_tags=title"), "TAG:title=Neu\n");
  EXPECT_EQ(probe(edited, "-show_entries format_tags=artist"), "");
  // Copies the audio packets without decoding and hashes them. Tags don't enter the hash, so equal
  // sums show that the edit didn't re-encode the sound.
  auto packets = [&](const std::filesystem::path& p) {
    return run_output("ffmpeg -v error -i '" + p.string() + "' -map 0:a -c copy -f md5 -");
  };
  EXPECT_EQ(packets(edited), packets(song));
  EXPECT_EQ(probe(edited, "-show_entries format=duration"), probe(song, "-show_entries format=duration"));
  // The source was written by ffmpeg, which leaves an encoder tag of its own. The edit reports the
  // loss of that tag although the request never mentioned it.
  EXPECT_EQ(notes(), (std::vector<std::string>{"The encoder tag couldn't be kept and was removed."}));
}

TEST_F(MediaMetadataEngineTest, RemoveAllDropsCoverChaptersAndTags) {
  const auto film = movie("film.mp4");
  const auto edited = publish(edit("tool.video.edit_metadata", film, params("{}", "[]", true)), "edited.mp4");
  EXPECT_EQ(probe(edited, "-show_chapters"), "");
  // Only the brand keys the muxer itself writes remain.
  EXPECT_EQ(probe(edited, "-show_entries format_tags=title,location,location-eng,encoder"), "");
  EXPECT_EQ(probe(edited, "-show_entries stream_tags=encoder"), "");
  // movie() made three streams, so the two lines here show that the mjpeg cover is gone while
  // picture and sound keep their codecs.
  EXPECT_EQ(probe(edited, "-show_entries stream=codec_name"), "codec_name=h264\ncodec_name=aac\n");
  const auto texts = notes();
  // The notes are searched for, not compared as a whole list, so further notes or another order
  // don't fail the test.
  EXPECT_NE(std::ranges::find(texts, "Cover art was removed"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Chapters were removed"), texts.end());
}

TEST_F(MediaMetadataEngineTest, RemovingLocationClearsEveryLocationKey) {
  const auto clip = make("clip.mov", "-f lavfi -i testsrc=s=64x64:r=25:d=1 -metadata location=+10.0+20.0/ "
                                     "-metadata location-eng=+10.0+20.0/ -metadata title=Keep");
  // One name is asked for, and both keys written above must disappear. The surviving title shows
  // that the removal is limited to the location and doesn't clear the other tags.
  const auto edited = publish(edit("tool.video.edit_metadata", clip, params("{}", R"(["location"])")), "edited.mov");
  const std::string tags = probe(edited, "-show_entries format_tags");
  EXPECT_EQ(tags.find("location"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:title=Keep"), std::string::npos) << tags;
}

TEST_F(MediaMetadataEngineTest, GifSetIsRefusedBeforeFfmpegRuns) {
  const auto gif = make("clip.gif", "-f lavfi -i testsrc=s=32x32:r=5:d=1");
  const auto refused = edit("tool.video.edit_metadata", gif, set(R"({"title":"x"})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "This file type can't store: title");
  EXPECT_FALSE(leftovers());
}

TEST_F(MediaMetadataEngineTest, KeyTheMuxerDropsFailsAfterTheRun) {
  // WAV keeps no "disc".
  const auto wav = make("tone.wav", "-f lavfi -i sine=d=1");
  // Unlike the GIF case, the edit itself succeeds here. The lost key is found only when the
  // finished copy is read back, and the message has the same wording as the early refusal.
  auto output = edit("tool.audio.edit_metadata", wav, set(R"({"disc":"2"})"));
  ASSERT_TRUE(output) << core::error_text(output.error());
  const auto failed = validate_after(*output, [](const std::filesystem::path&) {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().detail, "This file type can't store: disc");
}

TEST_F(MediaMetadataEngineTest, FileWithoutSoundOrPictureIsRefused) {
  // The export and the stream lengths come from one FFmpeg run, which has no
  // stream to measure here: the edit still answers as the two steps do.
  const auto subtitles = dir_ / "lines.srt";
  std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n";
  const auto only_text = make("text.mkv", "-i '" + subtitles.string() + "' -c:s srt");
  auto refused = edit("tool.video.edit_metadata", only_text, set(R"({"title":"Neu"})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, core::ErrorKind::UnsupportedInput);
  EXPECT_EQ(refused.error().detail, "Metadata input has no audio or video stream");
  EXPECT_FALSE(leftovers());
}

TEST_F(MediaMetadataEngineTest, MatroskaEncoderTagIsTolerated) {
  const auto clip = make("clip.mkv", "-f lavfi -i testsrc=s=64x64:r=25:d=1 -f lavfi -i sine=d=1 -c:a flac -t 1");
  // The edit passes only if the validator accepts the copy, so publish() carries the main check:
  // an encoder tag that the Matroska muxer writes on its own must not count as an unexpected key.
  const auto edited = publish(edit("tool.video.edit_metadata", clip, set(R"({"title":"Neu"})")), "edited.mkv");
  EXPECT_EQ(probe(edited, "-show_entries format_tags=title"), "TAG:title=Neu\n");
}

TEST_F(MediaMetadataEngineTest, AlteredCopyFailsAndNothingRemains) {
  const auto clip = make("clip.mp4", "-f lavfi -i testsrc=s=64x64:r=25:d=2 -f lavfi -i sine=d=2 -t 2");
  // Taken once before the loop, so each case is compared with the untouched source and not with
  // what the previous case left.
  const std::string before = file_bytes(clip);
  struct Case {
    std::string name;
    std::string rewrite;  // ffmpeg arguments between the staged input and the replacement
    std::string detail;
  };
  const Case cases[] = {
      {"unexpected key", "-map 0 -c copy -metadata title=Neu -metadata artist=Other -f mp4",
       "Unexpected metadata key added during metadata editing: artist"},
      {"stream dropped", "-map 0:v -c copy -metadata title=Neu -f mp4",
       "Stream count or codecs changed during metadata editing"},
      {"shortened", "-map 0 -c copy -t 1 -metadata title=Neu -f mp4",
       "Stream duration changed during metadata editing"},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh edit, because the rewrite below replaces the staged copy. The edit
    // is the same in all of them, so only the rewrite decides which error appears.
    auto output = edit("tool.video.edit_metadata", clip, set(R"({"title":"Neu"})"));
    ASSERT_TRUE(output) << core::error_text(output.error());
    const auto failed = validate_after(*output, [&](const std::filesystem::path& staged) {
      // ffmpeg can't write to the file it is reading, so the altered version goes to a temporary
      // name and is then renamed over the staged path, where the validator looks. The .tmp ending
      // tells ffmpeg nothing about the format, so each rewrite names it with -f mp4.
      const auto temp = dir_ / "rewrite.tmp";
      const std::string command = "'" + ffmpeg_.string() + "' -v error -y -i '" + staged.string() + "' " +
                                  c.rewrite + " '" + temp.string() + "'";
      // ASSERT leaves only the lambda, not the test. The rename is then skipped and the staged
      // copy stays as it was.
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::filesystem::rename(temp, staged);
    });
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().detail, c.detail) << c.name;
    // Overwriting the result destroys the staged output it held, and the reset then drops the job.
    // Both must happen before leftovers() is asked, or it would look while their owners still
    // exist.
    output = core::Result<core::EngineOutput>(std::unexpected(failed.error()));
    job_.reset();
    EXPECT_FALSE(leftovers()) << c.name;
    EXPECT_EQ(file_bytes(clip), before) << c.name;
  }
}

}  // namespace
}  // namespace quorvanta::engines::media
