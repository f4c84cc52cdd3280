// The media metadata engine's pure parts: the FFMETADATA parser, key
// normalisation, field labels, the edit argument list and the comparison of
// an edited copy with its source.
#include <gtest/gtest.h>

#include <string>

#include "engines/media/id3_comment.h"
#include "engines/media/media_metadata.h"

namespace quorvanta::engines::media {
namespace {

using namespace std::string_literals;
using Entries = std::vector<MetadataEntry>;

// Puts the header line in front, so a test lists only the lines that matter to it. The bound
// limits the counted lines, not the bytes. Tests that need a broken header or an exact total size
// call parse_ffmetadata() directly.
core::Result<FfmetadataExport> parse(std::string_view body, std::uint64_t bound = 100) {
  return parse_ffmetadata("/in.mp3", std::string(";FFMETADATA1\n") + std::string(body), bound);
}

TEST(Ffmetadata, ReadsEntriesSectionsAndEscapes) {
  const auto parsed = parse(
      "Title=a\\=b\\\\\n"
      "comment=line\\\none\n"
      "; a comment\n"
      "# another\n"
      "\n"
      "[STREAM]\nlanguage=und\n"
      "[CHAPTER]\nTIMEBASE=1/1000\ntitle=Intro\n"
      "[STREAM]\nhandler_name=x=y");
  ASSERT_TRUE(parsed) << parsed.error().detail;
  EXPECT_EQ(parsed->global_entries, (Entries{{"title", "a=b\\"}, {"comment", "line\none"}}));
  ASSERT_EQ(parsed->stream_sections.size(), 2U);
  EXPECT_EQ(parsed->stream_sections[0], (Entries{{"language", "und"}}));
  EXPECT_EQ(parsed->stream_sections[1], (Entries{{"handler_name", "x=y"}}));
  // The chapter's own title isn't among the global entries above; of chapters only the number is
  // recorded.
  EXPECT_EQ(parsed->chapter_count, 1U);
}

TEST(Ffmetadata, RefusesMalformedTexts) {
  struct Case {
    std::string text;
    std::string detail;
  };
  const std::string header = ";FFMETADATA1\n";
  // In order: a header without its line break, a cut header, a backslash with nothing after it, a
  // line without "=", a byte that isn't valid UTF-8, and a section name in lower case. Section
  // names are matched with their case, unlike keys.
  const Case cases[] = {
      {";FFMETADATA1", "Invalid FFMETADATA export"},
      {";FFMETA", "Invalid FFMETADATA export"},
      {header + "title=x\\", "Invalid FFMETADATA export"},
      {header + "no separator\n", "Invalid FFMETADATA export"},
      {header + "title=\xff\n", "Invalid FFMETADATA export"},
      {header + "[stream]\n", "Invalid FFMETADATA export"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_ffmetadata("/in.mp3", c.text, 100);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().detail, c.detail) << c.text;
    EXPECT_EQ(parsed.error().kind, core::ErrorKind::DecodeFailed);
  }
}

TEST(Ffmetadata, BoundsBytesAndCountedLines) {
  std::string exact = ";FFMETADATA1\ntitle=";
  // Fills the title with "x" until the whole text, header included, is exactly as long as the
  // bound. One more byte then tips it over.
  exact.resize(kFfmetadataByteBound, 'x');
  ASSERT_TRUE(parse_ffmetadata("/in", exact, 10)) << "exactly 1 MiB is accepted";
  const auto over = parse_ffmetadata("/in", exact + "x", 10);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail, "Metadata export exceeded byte bound");
  EXPECT_EQ(over.error().kind, core::ErrorKind::LimitsExceeded);

  // Comments and empty lines are free; section headers count.
  EXPECT_TRUE(parse(";c\n#c\n\n\na=1\n[STREAM]\n", 2));
  // One entry and two section headers make three counted lines against a bound of 2. The text
  // before has one entry and one header, so it just fits.
  const auto many = parse("a=1\n[STREAM]\n[CHAPTER]\n", 2);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().detail, "Metadata entry count exceeded");
}

TEST(MetadataKeys, LocationKeysNormaliseAndFieldsFollowTheTable) {
  EXPECT_EQ(normalize_metadata_key("location-eng"), "location");
  EXPECT_EQ(normalize_metadata_key("com.apple.quicktime.location.iso6709"), "location");
  // The suffix must be exactly three lower-case letters: "-eng" is cut off, while "-EN1" and the
  // four letters of "-engl" leave the key as it was.
  EXPECT_EQ(normalize_metadata_key("location-EN1"), "location-EN1");
  EXPECT_EQ(normalize_metadata_key("location-engl"), "location-engl");

  // Two of these keys normalise to "location". The video table has one row for them, and the
  // QuickTime key, which comes second, supplies its value.
  const Entries entries = {{"album_artist", "Band"}, {"location", "+1+2/"}, {"com.apple.quicktime.location.iso6709", "+3+4/"}};
  const auto audio = build_metadata_fields(audio_metadata_keys(), entries);
  ASSERT_EQ(audio.size(), 11U);
  EXPECT_EQ(audio[3], (core::MetadataField{"album_artist", "Album artist", "Band", true}));
  EXPECT_EQ(audio[0], (core::MetadataField{"title", "Title", std::nullopt, true}));
  const auto video = build_metadata_fields(video_metadata_keys(), entries);
  ASSERT_EQ(video.size(), 9U);
  EXPECT_EQ(video[8], (core::MetadataField{"location", "Location", "+3+4/", false}));
}

TEST(MetadataKeys, MatroskaDurationSubtractsStart) {
  MediaHeader header;
  header.duration_us = 10000000;
  header.start_us = 2000000;
  // The length is the duration less the start: 10 s - 2 s = 8 s for Matroska, while MP4 keeps its
  // 10 s. A start of 20 s lies past the end and gives 0 instead of wrapping the unsigned value. A
  // start of -1 s lengthens it to 11 s.
  EXPECT_EQ(matroska_adjusted_duration(header, "mkv").duration_us, 8000000U);
  EXPECT_EQ(matroska_adjusted_duration(header, "mp4").duration_us, 10000000U);
  header.start_us = 20000000;
  EXPECT_EQ(matroska_adjusted_duration(header, "mkv").duration_us, 0U);
  header.start_us = -1000000;
  EXPECT_EQ(matroska_adjusted_duration(header, "mkv").duration_us, 11000000U);
}

TEST(MetadataKeys, KeysFfmpegWritesAreTolerated) {
  EXPECT_TRUE(allowed_ffmpeg_global_key("major_brand", "isom", "mov"));
  // The value must match as a whole, not just at its beginning: "Lavf" passes for Matroska, the
  // same word with a version after it doesn't, and mov doesn't get this allowance.
  EXPECT_TRUE(allowed_ffmpeg_global_key("encoder", "Lavf", "matroska"));
  EXPECT_FALSE(allowed_ffmpeg_global_key("encoder", "Lavf59.27.100", "matroska"));
  EXPECT_FALSE(allowed_ffmpeg_global_key("encoder", "Lavf", "mov"));
  EXPECT_TRUE(allowed_ffmpeg_stream_key("handler_name", "SoundHandler", "mov", MediaStreamKind::Audio));
  // The default handler name is tied to the kind of stream, so the audio name on a video stream
  // counts as a foreign value.
  EXPECT_FALSE(allowed_ffmpeg_stream_key("handler_name", "SoundHandler", "mov", MediaStreamKind::Video));
  EXPECT_TRUE(allowed_ffmpeg_stream_key("vendor_id", "[0][0][0][0]", "mov", MediaStreamKind::Video));
  EXPECT_TRUE(allowed_ffmpeg_stream_key("duration", "00:00:01.000000000", "matroska", MediaStreamKind::Audio));
  // Hours may have two digits or more, so 123 passes and a single 0 doesn't. The fraction needs
  // nine digits; the last line has eight and is refused.
  EXPECT_TRUE(allowed_ffmpeg_stream_key("duration", "123:00:01.000000000", "matroska", MediaStreamKind::Audio));
  EXPECT_FALSE(allowed_ffmpeg_stream_key("duration", "0:00:01.000000000", "matroska", MediaStreamKind::Audio));
  EXPECT_FALSE(allowed_ffmpeg_stream_key("duration", "00:00:01.00000000", "matroska", MediaStreamKind::Audio));
}

// Leaves all other members at their defaults. Tests set the codec tag, the cover flag or the frame
// rate afterwards where a case depends on them.
MediaStream stream(std::uint64_t index, MediaStreamKind kind, std::string codec) {
  MediaStream s;
  s.index = index;
  s.kind = kind;
  s.codec = std::move(codec);
  return s;
}

TEST(MetadataEditArgs, LocationRemovalBrandsAndRemoveAll) {
  MetadataSnapshot before;
  before.global_entries = {{"location", "+1+2/"}, {"location-eng", "+1+2/"}, {"com.apple.quicktime.location.iso6709", "+1+2/"}};
  before.header.streams = {stream(0, MediaStreamKind::Video, "h264"), stream(1, MediaStreamKind::Data, "bin_data"),
                           stream(2, MediaStreamKind::Video, "mjpeg")};
  // This is how FFmpeg shows the chapter text track of an MP4 or MOV file. The muxer writes a new
  // track from the chapters, so the old one is mapped out below with -0:1.
  before.header.streams[1].codec_tag = "text";
  before.header.streams[2].attached_pic = true;
  before.chapter_count = 2;

  core::MetadataEdits remove;
  // An empty value in "set" becomes "title=", which makes ffmpeg delete the tag. Removal through
  // "set" and removal through "remove" thus end in the same kind of option.
  remove.set = {{"title", ""}};
  remove.remove = {"location"};
  const auto args = metadata_edit_args("tool.video.edit_metadata", before, remove, "mov");
  // The order counts, since the lists are compared element by element and -map -0:1 can only take
  // away what -map 0 has added. Removing "location" grows into four options, covering the plain
  // key, the language variant and both spellings of the QuickTime key. With use_metadata_tags the
  // mov muxer stores arbitrary keys, so the brand keys of the source are emptied or they would be
  // copied as ordinary tags.
  const std::vector<std::string> expected = {
      "-map", "0", "-c", "copy", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-flags:v", "+bitexact",
      "-map", "-0:1", "-map_metadata", "0", "-metadata", "title=", "-metadata", "location=",
      "-metadata", "com.apple.quicktime.location.ISO6709=", "-metadata", "location-eng=",
      "-metadata", "com.apple.quicktime.location.iso6709=",
      "-movflags", "use_metadata_tags", "-metadata", "major_brand=", "-metadata", "minor_version=",
      "-metadata", "compatible_brands="};
  EXPECT_EQ(args, expected);

  core::MetadataEdits all;
  all.remove_all = true;
  const auto cleared = metadata_edit_args("tool.audio.edit_metadata", before, all, "mov");
  // Negative indices stop tags and chapters from being carried over, so no key has to be emptied
  // by name. Stream 2, the cover, is now mapped out too, whereas the edit above keeps it.
  const std::vector<std::string> expected_all = {
      "-map", "0", "-c", "copy", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-flags:v", "+bitexact",
      "-map_metadata", "-1", "-map_metadata:s", "-1", "-map_chapters", "-1", "-map", "-0:1", "-map", "-0:2"};
  EXPECT_EQ(cleared, expected_all) << "an audio edit of a mov-family file carries no brand options";
}

// An ID3v2 tag of `frames`, `padding` zero bytes after them.
std::string id3_tag(unsigned major, const std::string& frames, std::size_t padding = 0) {
  // The size field counts frames and padding but not the ten bytes of the tag header.
  const std::size_t size = frames.size() + padding;
  std::string out = "ID3"s + static_cast<char>(major) + '\0' + '\0';
  // Seven bits go into each byte, highest first, so the top bit stays clear. A size of 200 is 1 *
  // 128 + 72 and is written as 00 00 01 48 in hex.
  for (int i = 3; i >= 0; --i) out += static_cast<char>((size >> (7 * i)) & 0x7F);
  return out + frames + std::string(padding, '\0');
}

std::string id3_frame(unsigned major, std::string_view id, const std::string& body) {
  std::string out(id);
  for (int i = 3; i >= 0; --i) {
    // Version 2.4 uses seven bits per byte here too, while 2.3 uses all eight. A body of 200 bytes
    // gives 00 00 01 48 in 2.4 and 00 00 00 C8 in 2.3. Mixing them up would go unnoticed for
    // bodies under 128 bytes.
    out += static_cast<char>(major == 4 ? (body.size() >> (7 * i)) & 0x7F : (body.size() >> (8 * i)) & 0xFF);
  }
  return out + std::string(2, '\0') + body;
}

TEST(Id3Comment, TheCommentFrameTakesTheUserFramesPlace) {
  // The literal is split because a hex escape takes in every hex digit that follows: the "A" of
  // "Alt" would become part of the number. The "c" of "comment" needs the same split, the "m" of
  // "mood" doesn't.
  const std::string title = id3_frame(4, "TIT2", "\x03"s + "Alt");
  const std::string other = id3_frame(4, "TXXX", "\x03mood\0calm"s);
  // The leading 01 announces UTF-16, and FF FE is the little-endian byte order mark. Description
  // and value each carry their own mark and a two-byte terminator. The s suffix keeps the zero
  // bytes, where a plain literal would end at the first one.
  const std::string utf16_comment = "\x01\xFF\xFE"s + "c\0o\0m\0m\0e\0n\0t\0"s + "\0\0"s + "\xFF\xFEh\0i\0\0\0"s;
  // The bytes saved by the shorter frame become padding, so the tag keeps its length. In the first
  // case the body shrinks from 14 bytes to 10, and the padding grows from 4 to 8. The Latin-1 body
  // goes from 13 to 9, leaving 4, and the UTF-16 body from 27 to 16, leaving 11. The new frame
  // stands where the old one was, between its neighbours.
  const struct {
    std::string name;
    std::string tag;
    std::optional<std::string> expected;
  } cases[] = {
      {"utf-8 in 2.4", id3_tag(4, title + id3_frame(4, "TXXX", "\x03"s + "comment\0Pier\0"s) + other, 4),
       id3_tag(4, title + id3_frame(4, "COMM", "\x03"s + "eng\0Pier\0"s) + other, 8)},
      {"latin-1 in 2.3", id3_tag(3, id3_frame(3, "TXXX", "\0comment\0Pier"s)),
       id3_tag(3, id3_frame(3, "COMM", "\0eng\0Pier"s), 4)},
      {"utf-16 with its byte order mark", id3_tag(3, id3_frame(3, "TXXX", utf16_comment)),
       id3_tag(3, id3_frame(3, "COMM", "\x01"s + "eng\xFF\xFE\0\0"s + "\xFF\xFEh\0i\0\0\0"s), 11)},
      {"another user frame", id3_tag(4, other), std::nullopt},
      {"an unsynchronised tag", "ID3\x04\0\x80"s + id3_tag(4, id3_frame(4, "TXXX", "\x03"s + "comment\0x"s)).substr(6),
       std::nullopt},
      {"a tag cut short", id3_tag(4, id3_frame(4, "TXXX", "\x03"s + "comment\0x"s)).substr(0, 20), std::nullopt},
  };
  for (const auto& c : cases) {
    // No value means that no rewritten tag is offered. That covers a tag without a comment frame
    // to change as well as the two that aren't rewritten: one with the unsynchronisation flag set,
    // and one whose stated size runs past its data.
    EXPECT_EQ(id3_tag_with_comment_frames(c.tag), c.expected) << c.name;
  }
}

TEST(MetadataEditArgs, UnstorableKeysAreListedInKeyOrder) {
  const std::map<std::string, std::string> set = {{"album", "A"}, {"comment", ""}, {"title", "T"}};
  // "album" is missing although a value was asked for, and "comment" was to be emptied but still
  // holds text, so both are listed. "title" matches its request and isn't.
  const std::map<std::string, std::string> after = {{"comment", "left"}, {"title", "T"}};
  const auto keys = unstorable_set_keys(set, after);
  EXPECT_EQ(keys, (std::vector<std::string>{"album", "comment"}));
  const core::Error error = unstorable_keys_error("/out.gif", keys);
  EXPECT_EQ(error.detail, "This file type can't store: album, comment");
  EXPECT_EQ(error.kind, core::ErrorKind::UnsupportedInput);
}

// A 25 fps video with one audio stream, as the edit saw it.
MetadataEditCheck video_check() {
  MetadataEditCheck check;
  check.demuxer = "mov";
  check.format_id = "mp4";
  check.before.header.duration_us = 2000000;
  check.before.header.streams = {stream(0, MediaStreamKind::Video, "h264"), stream(1, MediaStreamKind::Audio, "aac")};
  // At 25 frames per second one frame lasts 40000 microseconds, which is the room the video length
  // gets in the comparison.
  check.before.header.streams[0].frame_rate = 25;
  // One section for each stream, in stream order, even when it is empty as it is for the audio.
  // The durations below follow the same order.
  check.before.stream_sections = {{{"handler_name", "VideoHandler"}}, {}};
  check.before.stream_durations = {2000000, 1990000};
  check.before.global_entries = {{"title", "Old"}};
  check.edits.set = {{"title", "New"}};
  return check;
}

TEST(MetadataVerification, ComparesTheCopyWithTheSource) {
  struct Case {
    std::string name;
    std::function<void(MetadataSnapshot&)> change;
    std::string detail;  // empty: passes
  };
  // The limits are inclusive. Video may move by one frame: 2000000 + 40000 = 2040000 passes and
  // 2040001 fails. Audio may move by 10 ms: 1990000 + 10000 = 2000000 passes and 2000001 fails.
  const Case cases[] = {
      {"unchanged apart from the edit", [](MetadataSnapshot&) {}, ""},
      {"video moved by one frame", [](MetadataSnapshot& a) { a.stream_durations[0] = 2040000; }, ""},
      {"video moved by more than a frame", [](MetadataSnapshot& a) { a.stream_durations[0] = 2040001; },
       "Stream duration changed during metadata editing"},
      {"audio moved by 10 ms", [](MetadataSnapshot& a) { a.stream_durations[1] = 2000000; }, ""},
      {"audio moved by more than 10 ms", [](MetadataSnapshot& a) { a.stream_durations[1] = 2000001; },
       "Stream duration changed during metadata editing"},
      {"key added", [](MetadataSnapshot& a) { a.global_entries.push_back({"encoder", "x"}); },
       "Unexpected metadata key added during metadata editing: encoder"},
      {"stream key added", [](MetadataSnapshot& a) { a.stream_sections[1].push_back({"language", "eng"}); },
       "Unexpected metadata key added during metadata editing: language"},
      {"brand keys tolerated", [](MetadataSnapshot& a) { a.global_entries.push_back({"major_brand", "isom"}); }, ""},
      {"section lost", [](MetadataSnapshot& a) { a.stream_sections.pop_back(); },
       "Stream metadata count changed during metadata editing"},
      {"title not written", [](MetadataSnapshot& a) { a.global_entries = {{"title", "Old"}}; },
       "This file type can't store: title"},
      {"codec changed", [](MetadataSnapshot& a) { a.header.streams[1].codec = "mp3"; },
       "Stream count or codecs changed during metadata editing"},
      {"media duration missing", [](MetadataSnapshot& a) { a.header.duration_us.reset(); },
       "Media duration changed during metadata editing"},
  };
  for (const Case& c : cases) {
    const MetadataEditCheck check = video_check();
    MetadataSnapshot after = check.before;
    // Gives the copy the title that was asked for, so the unchanged case passes. The change must
    // come after this, or the "title not written" case would have its old title overwritten.
    after.global_entries = {{"title", "New"}};
    c.change(after);
    const auto result = compare_metadata_snapshots(check, after, "/out.mp4");
    if (c.detail.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().detail;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().detail, c.detail) << c.name;
    }
  }
}

TEST(MetadataVerification, RemovalsAndRemoveAll) {
  MetadataEditCheck check = video_check();
  check.edits.set.clear();
  check.edits.remove = {"title"};
  // The copy still holds the title "Old" that the edit was to remove, so the comparison has to
  // fail without any further change.
  MetadataSnapshot after = check.before;
  const auto kept = compare_metadata_snapshots(check, after, "/out.mp4");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().detail, "Removed metadata is still present");

  check.edits.remove.clear();
  check.edits.remove_all = true;
  // Streams, sections and durations run in parallel, so the cover needs an entry in each of them.
  // Otherwise the comparison would stumble over the counts before it reaches the rule under test.
  check.before.header.streams.push_back(stream(2, MediaStreamKind::Video, "mjpeg"));
  check.before.header.streams.back().attached_pic = true;
  check.before.stream_sections.emplace_back();
  check.before.stream_durations.emplace_back();
  check.before.chapter_count = 1;
  after = check.before;
  // Takes the cover out of all three lists again. The stream count now differs from the source,
  // which is accepted because remove_all is set and the missing stream was marked as attached
  // picture.
  after.header.streams.pop_back();
  after.stream_sections.pop_back();
  after.stream_durations.pop_back();
  after.chapter_count = 0;
  after.global_entries.clear();
  EXPECT_TRUE(compare_metadata_snapshots(check, after, "/out.mp4")) << "cover dropped, tags cleared";
  // The tags stay cleared, so the one chapter alone must bring up the error.
  after.chapter_count = 1;
  const auto chapters = compare_metadata_snapshots(check, after, "/out.mp4");
  ASSERT_FALSE(chapters);
  EXPECT_EQ(chapters.error().detail, "Metadata or chapters remain after remove_all");
}

}  // namespace
}  // namespace quorvanta::engines::media
