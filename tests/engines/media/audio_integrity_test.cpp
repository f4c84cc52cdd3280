// Declared audio durations on byte files written here (MP3 frames and tags,
// FLAC STREAMINFO) and the integrity comparison's numbers.
#include "engines/media/audio_integrity.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/engines/media/walk_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::media {
namespace {

using core::ErrorKind;
using testing::be32;
using testing::le_bytes;
using testing::walk_context;

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes, 26,122 us.
std::string frame(char mode = '\x00', const std::string& body = "") {
  // The literal carries an explicit length and holds the first three header bytes; `mode` is the
  // fourth. The unpadded length is 144 * 128000 / 44100 = 417.96, cut to 417. `body` starts at
  // offset 4, where the side information sits, so callers pad by that block's size before placing
  // a tag.
  std::string out = std::string("\xFF\xFB\x90", 3) + mode + body;
  // Zero-fills the frame to its full length. A body over 413 bytes would be cut here, so the size
  // stays right whatever is passed.
  out.resize(417, '\0');
  return out;
}

std::string frames(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += frame();
  return out;
}

// Builds just the 10-byte ID3v2 header; callers append `size` bytes of body themselves, because
// the size field excludes the header. Flag 0x10 on version 4 announces a footer, which callers
// also add.
std::string id3v2(std::uint8_t major, std::uint32_t size, std::uint8_t flags = 0) {
  std::string out = "ID3";
  out += static_cast<char>(major);
  out += '\0';
  out += static_cast<char>(flags);
  // The size is syncsafe: seven bits per byte, top bit clear, most significant first. 5000 becomes
  // 0, 0, 39, 8, since 39 * 128 + 8 = 5000.
  for (int shift : {21, 14, 7, 0}) out += static_cast<char>((size >> shift) & 0x7F);
  return out;
}

// Makes an APE tag with a single item. The items take 4 + 4 + 6 + 5 = 19 bytes, the NUL after
// "Title" included. The tag is 51 bytes without a header block and 83 with one.
std::string ape_tag(bool with_header, std::uint32_t version = 2000) {
  const std::string items = le_bytes(5, 4) + le_bytes(0, 4) + std::string("Title") + '\0' + "hello";
  // Header and footer are the same 32-byte block apart from their flags. The size field covers the
  // items and the footer but leaves the header out, so it reads 51 in both forms.
  const auto block = [&](std::uint32_t flags) {
    return "APETAGEX" + le_bytes(version, 4) + le_bytes(items.size() + 32, 4) + le_bytes(1, 4) +
           le_bytes(flags, 4) + std::string(8, '\0');
  };
  // Bit 31 says the tag has a header, and bit 29 marks the block that is that header. Hence
  // 0xA0000000 goes in front and 0x80000000 behind, while a tag without a header has neither bit.
  return (with_header ? block(0xA0000000) : "") + items +
         block(with_header ? 0x80000000 : 0);
}

// An ID3v1 tag is exactly 128 bytes, 3 of marker and 125 of fields, and sits at the very end of a
// file. That is why the tests append it last.
std::string id3v1() { return "TAG" + std::string(125, 'x'); }

// Each helper writes its bytes to the same name, "in.bin", and inspects that file at once, so a
// result belongs to the bytes of its own call. `entries` becomes the walk's entry limit, which
// caps the trailing tags.
class AudioHeader : public ::testing::Test {
 protected:
  core::Result<DeclaredDuration> declared(const std::string& bytes, std::string_view format = "mp3",
                                          std::uint64_t entries = 8) {
    return inspect_audio_header(walk_context(dir_.write("in.bin", bytes), entries), format);
  }

  core::Result<Mp3TagCut> tags(const std::string& bytes, std::uint64_t entries = 8) {
    return open_and_inspect_mp3_tags(walk_context(dir_.write("in.bin", bytes), entries));
  }

  // ASSERT_FALSE leaves just this helper when it fails, which keeps error() from being read on a
  // success. The calling test goes on with its next input.
  void expect_damaged(const std::string& bytes, std::string_view format = "mp3") {
    auto result = declared(bytes, format);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailed);
    EXPECT_EQ(result.error().operation, "check audio integrity");
    EXPECT_EQ(result.error().detail, kDamagedAudioText);
  }

  quorvanta::testing::TempDir dir_;
};

// Two ways of rounding show in the numbers. Walked frames are each cut to whole microseconds and
// then added, so 10 frames give 10 * 26122 = 261220. A count from a Xing, Info or VBRI header is
// multiplied first: 10 * 1152 * 1000000 / 44100 = 261224.
TEST_F(AudioHeader, Mp3FrameWalk) {
  struct Case {
    std::string file;
    DeclaredDuration expected;
  };
  // 32 zero bytes stand for the side information of an MPEG-1 stereo frame, which puts "Xing" at
  // offset 36. The flags value 1 says that a frame count follows, here 100. Mono has 17 bytes of
  // side information, hence the shorter padding in the 0xC0 case.
  const std::string xing = std::string(32, '\0') + "Xing" + be32(1) + be32(100);
  const Case cases[] = {
      {frames(10), 261220},
      {id3v2(3, 100) + std::string(100, 'i') + std::string(65536, '\0') + frames(2), 52244},
      // MPEG-2, 80 kbit/s, 22050 Hz: 261 bytes of 576 samples.
      {[] { std::string f("\xFF\xF3\x90\x00", 4); f.resize(261, '\0'); return f + f; }(), 52244},
      {frame('\x00', xing) + frames(3), 2612244},
      // The walk ends on the header: a last frame cut short goes unnoticed.
      {frame('\x00', xing) + frames(3).substr(1), 2612244},
      {frame('\xC0', std::string(17, '\0') + "Info" + be32(3) + be32(10)) + frames(1), 261224},
      {frame('\x00', std::string(32, '\0') + "Info" + be32(1) + be32(0)), std::nullopt},
      // Without the frame-count flag the frames are walked.
      {frame('\x00', std::string(32, '\0') + "Xing" + be32(2) + be32(100)) + frames(1), 52244},
      {frame('\x00', std::string(32, '\0') + "VBRI" + std::string(10, '\0') + be32(50)), 1306122},
      {id3v2(4, 10, 0x10) + std::string(10, 'i') + "3DI" + id3v2(4, 10, 0x10).substr(3) + frames(1),
       26122},
  };
  for (const Case& c : cases) {
    auto result = declared(c.file);
    ASSERT_TRUE(result.has_value()) << core::error_text(result.error());
    // The result holds an optional, so a file that is sound but declares no duration, such as the
    // Info header with a count of 0, compares equal to nullopt instead of being an error.
    EXPECT_EQ(*result, c.expected);
  }
}

TEST_F(AudioHeader, DamagedMp3) {
  // This footer gives a size of 11 where its header gives 10. Apart from that the tag is well
  // formed, so the disagreement alone must cause the refusal.
  const std::string footer_off = "3DI" + id3v2(4, 11, 0x10).substr(3);
  // Many of these sit one step past an accepted input: a last frame one byte short, one stray byte
  // after the frames, and 65537 bytes of padding where 65536 pass. Others claim more than is
  // there, like the 5000-byte tag before 417 bytes of audio. The Lyrics3 size "000 15" has the
  // right six characters but a space among the digits.
  for (const std::string& damaged : {
           frames(3).substr(0, 3 * 417 - 1),
           frames(3) + "x",
           frames(2) + std::string(417, '\0') + frames(1),
           id3v2(3, 100) + std::string(100, 'i') + std::string(65537, '\0') + frames(2),
           std::string(100, '\0'),
           id3v2(5, 0) + frames(1),
           id3v2(3, 5000) + frames(1),
           id3v2(4, 10, 0x10) + std::string(10, 'i') + footer_off + frames(1),
           id3v2(3, 0),
           std::string("\xFF\xFB", 2),
           frames(1) + ape_tag(true, 1000),
           frames(1) + std::string(200, 'L') + "000 1" + std::string(1, '5') + "LYRICS200",
       }) {
    expect_damaged(damaged);
  }
}

TEST_F(AudioHeader, Mp3TrailingTags) {
  struct Case {
    std::string trailer;
    bool cut;
  };
  // The lyrics block is 11 + 10 + 13 = 34 bytes, so its size field reads "000034". That number
  // counts from LYRICSBEGIN and leaves out both itself and the closing LYRICS200.
  const std::string lyrics = "LYRICSBEGIN" + std::string("IND0000200LYR00005hello");
  const Case cases[] = {
      {"", false},
      {id3v1(), false},
      {"TAG+" + std::string(223, 'e') + id3v1(), false},
      {ape_tag(true) + id3v1(), false},
      {ape_tag(false) + id3v1(), true},
      {lyrics + fmt::format("{:06}", lyrics.size()) + "LYRICS200" + id3v1(), true},
      {"LYRICSBEGINsome words" + std::string("LYRICSEND") + id3v1(), true},
  };
  // The audio is 30 bytes of ID3v2 and 3 * 417 bytes of frames, 1281 in all. `audio_end` is an
  // offset from the start of the file, so the leading tag counts towards it.
  const std::string audio = id3v2(3, 20) + std::string(20, 'i') + frames(3);
  for (const Case& c : cases) {
    auto span = tags(audio + c.trailer);
    ASSERT_TRUE(span.has_value()) << core::error_text(span.error());
    EXPECT_EQ(span->audio_end, audio.size());
    // `cut` is true for a headerless APE tag and for both kinds of lyrics block, and false for
    // ID3v1, its "TAG+" extension and an APE tag with a header. The audio end and the duration
    // must come out the same in either case.
    EXPECT_EQ(span->cut, c.cut);
    auto duration = declared(audio + c.trailer);
    ASSERT_TRUE(duration.has_value()) << core::error_text(duration.error());
    EXPECT_EQ(*duration, 3 * 26122u);
  }

  // At most `max_entries` trailing tags; the leading ID3v2 tag is not one.
  EXPECT_TRUE(tags(audio + ape_tag(false) + id3v1(), 2).has_value());
  // The same two trailing tags pass with a limit of 2 and fail with 1, so the limit itself is
  // still allowed. With a limit of 0 even a lone ID3v1 tag is refused.
  auto bounded = tags(audio + ape_tag(false) + id3v1(), 1);
  ASSERT_FALSE(bounded.has_value());
  EXPECT_EQ(bounded.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(bounded.error().detail, "MP3 tag entry count exceeded");
  EXPECT_TRUE(tags(audio + id3v1(), 1).has_value());
  EXPECT_FALSE(tags(audio + id3v1(), 0).has_value());

  // An APE header block must repeat the footer.
  std::string mismatched = ape_tag(true);
  // Byte 12 is the low byte of the header's size field, after 8 bytes of marker and 4 of version.
  // The header now says 1 while the footer still says 51.
  mismatched[12] = '\x01';
  EXPECT_FALSE(tags(audio + mismatched).has_value());
}

std::string flac(std::uint32_t rate, std::uint64_t samples, std::uint8_t block_type = 0x80) {
  std::string out = "fLaC";
  out += static_cast<char>(block_type);
  // The block length 0x22 is 34, which the code below meets with 10 + 8 + 16 bytes. Changing one
  // of those parts means changing this length too.
  out += std::string("\x00\x00\x22", 3);
  out += std::string(10, '\x10');  // block sizes and frame sizes
  // Rate, channels less one, bits per sample less one and sample count share 64 bits as 20, 3, 5
  // and 36. The 1 and the 15 therefore mean stereo and 16-bit.
  const std::uint64_t packed = (std::uint64_t{rate} << 44) | (std::uint64_t{1} << 41) |
                               (std::uint64_t{15} << 36) | samples;
  out += testing::be64(packed);
  return out + std::string(16, 'm') + "frames";
}

TEST_F(AudioHeader, FlacAndOtherFormats) {
  // 441000 samples at 44100 Hz are 10 s. A sample count of 0 means unknown in FLAC, so the next
  // line expects no duration and no error, whereas a rate of 0 is damage.
  EXPECT_EQ(*declared(flac(44100, 441000), "flac"), 10000000u);
  EXPECT_EQ(*declared(flac(96000, 0), "flac"), std::nullopt);
  expect_damaged(flac(0, 5), "flac");
  expect_damaged(flac(44100, 5, 0x84), "flac");
  // The marker, block header and STREAMINFO need 4 + 4 + 34 = 42 bytes, so 41 is one short.
  expect_damaged(flac(44100, 5).substr(0, 41), "flac");
  expect_damaged("fLaX" + flac(44100, 5).substr(4), "flac");
  // Formats without a declared duration are opened but not read.
  EXPECT_EQ(*declared("anything", "ogg"), std::nullopt);
  // An absent file fails even for a format whose bytes are not examined, which proves that the
  // open does happen.
  auto missing = inspect_audio_header(walk_context(dir_ / "none.ogg"), "ogg");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

TEST(AudioIntegrity, ToleranceAndComparison) {
  // The MP3 allowance is three frames, cut to whole microseconds: 3 * 1152 / 44100 s is 78367 us.
  // At 22050 Hz a frame has 576 samples, which gives the same time. A rate of 0 counts as 1
  // instead of dividing by zero, and M4A gets two frames of 1024 samples.
  EXPECT_EQ(audio_duration_tolerance_us("mp3", 44100), 78367u);
  EXPECT_EQ(audio_duration_tolerance_us("mp3", 32000), 108000u);
  EXPECT_EQ(audio_duration_tolerance_us("mp3", 22050), 78367u);
  EXPECT_EQ(audio_duration_tolerance_us("mp3", 0), 1728000000u);
  EXPECT_EQ(audio_duration_tolerance_us("m4a", 48000), 42666u);
  EXPECT_EQ(audio_duration_tolerance_us("flac", 48000), 0u);

  struct Case {
    DeclaredDuration declared;
    std::uint64_t decoded;
    std::uint32_t tolerance;
    bool passes;
  };
  // The codec tolerance is not the whole limit: at 60 s a shortfall of 100000 us passes although
  // the tolerance is 78367, and 101000 fails. The one-hour and huge-tolerance rows both stop at
  // exactly 1000000 us, with one more microsecond refused.
  const Case cases[] = {
      {60000000, 59900000, 78367, true},
      {60000000, 59899000, 78367, false},
      {3600000000, 3599000000, 0, true},
      {3600000000, 3598999999, 0, false},
      {10000000, 9000000, 1728000000, true},   // the codec allowance, capped at 1 s
      {10000000, 8999999, 1728000000, false},
      {1000, 999999999, 0, true},              // longer decodes always pass
      {std::nullopt, 0, 0, true},
  };
  for (const Case& c : cases) {
    auto result = check_audio_integrity("/a.mp3", c.declared, c.decoded, c.tolerance);
    EXPECT_EQ(result.has_value(), c.passes) << c.decoded;
    if (!result) {
      EXPECT_EQ(result.error().detail, kDamagedAudioText);
    }
  }

  const core::Error decoder = core::error_new(ErrorKind::DecodeFailed, "run", "/a", "bad frame");
  // A decoder failure is replaced by the damaged-audio error for the path given here, so neither
  // "/a" nor "bad frame" survives. A limit error must come back unchanged, because a missed
  // deadline says nothing about the file.
  EXPECT_EQ(audio_decode_failure_as_damaged("/b.mp3", decoder), audio_damaged_error("/b.mp3"));
  const core::Error limit = core::error_new(ErrorKind::LimitsExceeded, "run", "/a", "deadline");
  EXPECT_EQ(audio_decode_failure_as_damaged("/b.mp3", limit), limit);
}

}  // namespace
}  // namespace quorvanta::engines::media
