/*
 * Checks the EXIF and TIFF code on blocks that BlockBuilder lays out byte by byte: strict parsing,
 * reading fields, rewriting, and collecting image strips. The helper rewrite() parses a block,
 * applies the edits and parses the result again, so a rewrite that yields an unreadable block
 * fails there. Tests then look at the result in two ways: through the parsed directories, with
 * value_of, and through the raw bytes, where superseded values must be gone and kept data must sit
 * at its old offset. Where an entry has to hold the offset of trailing data, the block is built
 * twice, first to learn the offset and then to store it.
 */
#include "engines/image_metadata/stores/exif.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "engines/image_metadata/stores/iptc.h"
#include "tests/engines/image_metadata/exif_block_builder.h"

namespace quorvanta::engines::image_metadata {
namespace {

using namespace std::string_literals;
using testing::ascii_entry;
using testing::BlockBuilder;
using testing::bytes_entry;
using testing::long_entry;
using testing::pointer_entry;
using testing::short_entry;
using testing::TestDirectory;
using testing::TestEntry;
using testing::xp_value;

// Lets a case name its edits in one expression; whatever else MetadataEdits holds keeps its
// default.
core::MetadataEdits edits_of(std::map<std::string, std::string> set, std::set<std::string> remove = {}) {
  core::MetadataEdits edits;
  edits.set = std::move(set);
  edits.remove = std::move(remove);
  return edits;
}

// Turns a parse into one comparable text: the error's detail, or "parsed" on success. Each failure
// is also checked for the same kind, operation and path, so the tables need to list the detail
// alone.
std::string parse_error(std::string_view bytes) {
  const auto block = core::parse_exif_block(bytes, "in.jpg");
  if (block) return "parsed";
  EXPECT_EQ(block.error().kind, ErrorKind::EncodeFailed);
  EXPECT_EQ(block.error().operation, "process image tool");
  EXPECT_EQ(block.error().path, "in.jpg");
  return block.error().detail;
}

// A chain of `n` directories each holding one entry.
std::vector<TestDirectory> chain(int n) {
  std::vector<TestDirectory> dirs;
  // Each directory names the following index as its next, and the last one has -1, which the
  // builder writes as offset 0.
  for (int i = 0; i < n; ++i) dirs.push_back({{short_entry(1, {1})}, i + 1 < n ? i + 1 : -1});
  return dirs;
}

std::vector<TestDirectory> with_entries(std::size_t n) {
  TestDirectory dir;
  // Tags run from 1 to n without repeats, since a duplicate would be refused for another reason
  // than the count. The range takes in tag 330, a directory pointer; its value 0 means there is
  // nothing to follow.
  for (std::size_t i = 0; i < n; ++i) dir.entries.push_back(short_entry(static_cast<std::uint16_t>(i + 1), {0}));
  return {dir};
}

TEST(ExifParse, RefusesUnsafeBlocks) {
  BlockBuilder le;
  // A directory with one entry makes a block of 8 + 2 + 12 + 4 = 26 bytes. Cutting it to 20 ends
  // inside the entry, which spans bytes 10 to 22. The value outside has 100 bytes at offset 10 and
  // would need 110. A next index of 0 leads back to IFD0 itself.
  const struct {
    std::string name;
    std::string bytes;
    std::string_view detail;
  } cases[] = {
      {"one byte", "I", "Malformed EXIF byte order"},
      {"bad order", "IM*\0\b\0\0\0"s, "Malformed EXIF byte order"},
      {"three bytes", "II*", "Truncated EXIF integer"},
      {"not 42", "II+\0\b\0\0\0"s, "Unsupported TIFF header"},
      {"short offset", "II*\0\b\0"s, "Truncated EXIF offset"},
      {"ifd0 at 4", le.build({{}}, 4), "Invalid EXIF directory offset"},
      {"ifd0 past end", le.build({{}}, 400), "Invalid EXIF directory offset"},
      {"truncated directory", le.build({{{short_entry(1, {1})}}}).substr(0, 20), "Truncated EXIF directory"},
      {"type 14", le.build({{{TestEntry{1, 14, 1, {}, {}, {}, {}}}}}), "Unsupported EXIF value type"},
      {"value outside", le.build({{{TestEntry{1, 7, 100, {}, {}, {}, 10}}}}), "EXIF value outside block"},
      {"ifd0 next is ifd0", le.build({{{short_entry(1, {1})}, 0}}), "EXIF offset cycle or shared directory"},
      {"exif equals gps",
       le.build({{{pointer_entry(34665, 1), pointer_entry(34853, 1)}}, {{short_entry(1, {1})}}}),
       "EXIF offset cycle or shared directory"},
      {"33 directories", le.build(chain(33)), "EXIF exceeds 32 directories"},
      {"4097 entries", le.build(with_entries(4097)), "EXIF directory exceeds 4096 entries"},
      {"duplicate 270", le.build({{{ascii_entry(270, "a"), ascii_entry(270, "b")}}}), "Duplicate EXIF tag"},
      {"short exif pointer", le.build({{{short_entry(34665, {8})}}}), "Malformed EXIF directory pointer"},
      {"count-2 pointer", le.build({{{long_entry(34665, {8, 8})}}}), "Malformed EXIF directory pointer"},
      {"zero exif pointer", le.build({{{long_entry(34665, {0})}}}), "Invalid EXIF directory offset"},
      {"zero gps pointer", le.build({{{long_entry(34853, {0})}}}), "Invalid EXIF directory offset"},
      {"subifds of type rational", le.build({{{TestEntry{330, 5, 1, std::string(8, '\0'), {}, {}, {}}}}}),
       "Invalid TIFF image offsets"},
  };
  // The Exif and GPS pointers are held to stricter rules than the others: one LONG, not zero. A
  // zero in the SubIFD or interoperability pointer is accepted by the next test.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.bytes), c.detail) << c.name;
}

// The counterpart of the table above: the limits are inclusive, so 32 directories and 4096 entries
// pass where one more is refused. Duplicate tags are judged within a directory, not across the
// block.
TEST(ExifParse, AcceptsTheLimitsAndSkipsZeroSubPointers) {
  BlockBuilder le;
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"32 directories", le.build(chain(32))},
      {"4096 entries", le.build(with_entries(4096))},
      {"same tag in two directories",
       le.build({{{ascii_entry(270, "a"), pointer_entry(34665, 1)}}, {{ascii_entry(270, "b")}}})},
      {"zero subifd and interop", le.build({{{long_entry(330, {0, 0}), long_entry(40965, {0})}}})},
      {"no ifd0", le.build({}, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.bytes), "parsed") << c.name;
}

TEST(ExifParse, SplitsDirectoriesIntoTheirLists) {
  // Big-endian, so that the counts, tags and offsets below prove the byte order is honoured.
  BlockBuilder be(false);
  // 0: IFD0 -> 1 (IFD1); pointers to 2 (Exif), 3 (GPS); Exif -> 4 (interop).
  const std::string bytes = be.build({{{ascii_entry(315, "Ann"), pointer_entry(34665, 2), pointer_entry(34853, 3)}, 1},
                                      {{long_entry(513, {0}), long_entry(514, {0})}},
                                      {{pointer_entry(40965, 4), ascii_entry(36867, "2024:05:01 12:30:00")}},
                                      {{short_entry(1, {'N'})}},
                                      {{ascii_entry(1, "R98")}}});
  const auto block = core::parse_exif_block(bytes, "in.jpg");
  ASSERT_TRUE(block) << block.error().detail;
  EXPECT_FALSE(block->little_endian);
  EXPECT_EQ(block->ifd0.size(), 3u);
  EXPECT_EQ(block->exif.size(), 2u);
  EXPECT_EQ(block->gps.size(), 1u);
  EXPECT_EQ(block->other.size(), 3u);  // IFD1's two entries, then interop's one
  // Tag 1 occurs in the GPS directory as well; the tag number has a meaning only together with the
  // list it stands in.
  EXPECT_EQ(block->other[2].tag, 1);
  EXPECT_NE(block->ifd0_next, 0u);
  // The result has two layers: the outer one reports an error, the inner one whether the tag
  // exists. A missing tag is a success with an empty inside, as 33432 shows below.
  const auto artist = core::find_ifd0_value(*block, 315);
  ASSERT_TRUE(artist && *artist);
  // The value comes back raw, with its terminating NUL, so the length 4 must be given explicitly.
  EXPECT_EQ(**artist, std::string_view("Ann\0", 4));
  const auto none = core::find_ifd0_value(*block, 33432);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(ExifParse, OrientationAndDateReadersUseTheStrictParse) {
  BlockBuilder le;
  const std::string good = le.build({{{short_entry(0x0112, {6}), pointer_entry(34665, 1)}},
                                     {{ascii_entry(36867, "2024:05:01 12:30:00")}}});
  // A view of the string's bytes without a copy; the string has to outlive the call.
  const auto span = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(core::exif_orientation(span(good)), 6);
  EXPECT_EQ(core::exif_date_taken(span(good)), "2024:05:01 12:30:00");
  // Two orientation entries make the whole block invalid, so the reader falls back to 1 and picks
  // neither 6 nor 3.
  const std::string duplicate = le.build({{{short_entry(0x0112, {6}), short_entry(0x0112, {3})}}});
  EXPECT_EQ(core::exif_orientation(span(duplicate)), 1);
}

TEST(ExifFields, ReadsTheEightFields) {
  BlockBuilder be(false);
  const std::string maker_note = "MAKER\0\0\0\x10\0\0\0"s;
  // Several entries compete or are damaged on purpose. Tag 270 wins over the XP comment in 40092,
  // the lone surrogate D800 in the XP title becomes U+FFFD (EF BF BD), the artist stops at its
  // first NUL, and 36881 supplies the offset for the date.
  const std::string bytes = be.build(
      {{{ascii_entry(270, "Harbour at dusk"), bytes_entry(40092, xp_value(u"ignored comment"), 1),
         bytes_entry(40091, xp_value(u"T\xD800itle"), 1), ascii_entry(315, std::string("Ann\0Bob", 7)),
         ascii_entry(271, "Canon"), ascii_entry(33432, "(c) Ann"), bytes_entry(40094, xp_value(u"sea; boat"), 1),
         short_entry(0x0112, {1}), pointer_entry(34665, 1), pointer_entry(34853, 2)}},
       {{ascii_entry(36867, "2024:05:01 12:30:00"), ascii_entry(36881, "+02:00"), bytes_entry(37500, maker_note),
         short_entry(42034, {1})}},
       {{short_entry(1, {'N'})}}});
  const auto block = core::parse_exif_block(bytes, "in.tif");
  ASSERT_TRUE(block) << block.error().detail;
  const auto fields = read_exif_fields(*block);
  ASSERT_TRUE(fields) << fields.error().detail;
  const std::map<std::string, std::string> expected = {
      {"description", "Harbour at dusk"}, {"title", "T\xEF\xBF\xBDitle"}, {"artist", "Ann"},
      {"camera", "Present"}, {"copyright", "(c) Ann"}, {"keywords", "sea; boat"},
      {"date_taken", "2024-05-01T12:30:00+02:00"}, {"location", "Present"}};
  // Comparing whole maps also rules out unexpected extra keys.
  EXPECT_EQ(fields->values, expected);
  EXPECT_TRUE(fields->maker_notes);
  // The directory pointers, the GPS entry and the offset tag do not count as other entries, since
  // the fields above already stand for them.
  EXPECT_EQ(fields->other_entries, 3u);  // orientation, maker note, LensSpecification
}

// Keeps the new bytes beside the block parsed from them, so a test can check raw offsets and
// parsed entries of the same result.
struct Rewritten {
  std::string bytes;
  ExifBlock block;
};

// A refusal to parse or rewrite counts as a test failure here, so tests that expect a refusal call
// rewrite_exif_block themselves.
Rewritten rewrite(const std::string& in, const core::MetadataEdits& edits, bool tiff_mode = false) {
  const auto block = core::parse_exif_block(in, "in.jpg");
  EXPECT_TRUE(block) << block.error().detail;
  auto out = rewrite_exif_block(*block, edits, tiff_mode);
  EXPECT_TRUE(out) << out.error().detail;
  Rewritten result{std::move(*out), {}};
  // Parses result.bytes and not *out, whose content has been moved away.
  auto parsed = core::parse_exif_block(result.bytes, "out.jpg");
  EXPECT_TRUE(parsed) << parsed.error().detail;
  result.block = std::move(*parsed);
  return result;
}

std::string value_of(const ExifBlock& block, const std::vector<ExifEntry>& list, std::uint16_t tag) {
  for (const ExifEntry& entry : list) {
    if (entry.tag == tag) return std::string(*core::exif_entry_value(block, entry));
  }
  return "<none>";
}

// The input is a bare eight-byte header with IFD0 offset 0. The edit must create the directory and
// put its offset into the header, which is why only the first four bytes are compared.
TEST(ExifRewrite, NoIfd0GainsOneHoldingOnlyTheDescription) {
  const std::string in = BlockBuilder().build({}, 0);
  const auto out = rewrite(in, edits_of({{"description", "Quay"}}));
  EXPECT_EQ(out.bytes.substr(0, 4), in.substr(0, 4));
  ASSERT_EQ(out.block.ifd0.size(), 1u);
  EXPECT_EQ(value_of(out.block, out.block.ifd0, 270), std::string("Quay\0", 5));
  // TIFF wants directories on even offsets. "Quay" and its NUL take 5 bytes, so a directory placed
  // right behind them needs a pad byte.
  EXPECT_EQ(out.block.ifd0_offset % 2, 0u);
}

// XP tags are updated where they exist but not added: the block has the comment tag 40092 and gets
// a new one, while the title finds no 40091 and leaves none.
TEST(ExifRewrite, DescriptionReplacesBothTagsWithLittleEndianXpInABigEndianBlock) {
  const std::string in = BlockBuilder(false).build(
      {{{ascii_entry(270, "old"), bytes_entry(40092, xp_value(u"old"), 1)}}});
  const auto out = rewrite(in, edits_of({{"description", "Näs"}, {"title", "Head"}}));
  EXPECT_FALSE(out.block.little_endian);
  EXPECT_EQ(value_of(out.block, out.block.ifd0, 270), "N\xC3\xA4s"s + '\0');
  // XP text is UTF-16LE whatever the block's byte order: ä is E4 00 here and C3 A4 in tag 270.
  EXPECT_EQ(value_of(out.block, out.block.ifd0, 40092), xp_value(u"N\u00E4s"));
  EXPECT_EQ(value_of(out.block, out.block.ifd0, 40091), "<none>");  // no XPTitle before, none after
  EXPECT_EQ(out.bytes.substr(0, 4), in.substr(0, 4));
  EXPECT_EQ(out.bytes.find("old"), std::string::npos);  // superseded values are wiped
  // A separate search, because the UTF-16 form has a zero after each letter and would not match
  // "old".
  EXPECT_EQ(out.bytes.find(xp_value(u"old")), std::string::npos);
}

// The character is U+1F31E, which UTF-16 can hold only as a surrogate pair. The block has an XP
// title, so the new title must be written in that form. The error kind is InvalidOptions, as the
// fault lies in the requested value and not in the file.
TEST(ExifRewrite, XpCharactersAboveTheBasicPlaneAreRefused) {
  const std::string in = BlockBuilder().build({{{bytes_entry(40091, xp_value(u"t"), 1)}}});
  const auto block = core::parse_exif_block(in, "in.jpg");
  const auto out = rewrite_exif_block(*block, edits_of({{"title", "sun \xF0\x9F\x8C\x9E"}}), false);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::InvalidOptions);
  EXPECT_EQ(out.error().operation, "edit image metadata");
  EXPECT_EQ(out.error().detail, "XP metadata requires UCS-2 characters");
}

TEST(ExifRewrite, ValuesDatesAndCameraRemoval) {
  BlockBuilder le;
  const std::string in = le.build(
      {{{ascii_entry(271, "Make"), ascii_entry(272, "Model X"), pointer_entry(34665, 1)}},
       {{ascii_entry(42033, "SN-0042-77"), ascii_entry(42036, "Lens 50mm"),
         TestEntry{42034, 5, 4, std::string(32, '\x01'), {}, {}, {}},
         ascii_entry(36867, "2020:01:01 00:00:00"), ascii_entry(36881, "-05:00")}}});
  // A new date replaces the old time zone as well: keeping -05:00 beside a date given without an
  // offset would state a different moment. Removing the date takes both tags for the same reason.
  const struct {
    std::string name;
    core::MetadataEdits edits;
    std::string artist, date, offset;
  } cases[] = {
      {"inline artist", edits_of({{"artist", "Ann"}}), "Ann\0"s, "2020:01:01 00:00:00\0"s, "-05:00\0"s},
      {"date without offset", edits_of({{"date_taken", "2024-05-01 12:30"}}), "<none>",
       "2024:05:01 12:30:00\0"s, "<none>"},
      {"date with offset", edits_of({{"date_taken", "2024-05-01T12:30+02:00"}}), "<none>",
       "2024:05:01 12:30:00\0"s, "+02:00\0"s},
      {"date removed", edits_of({}, {"date_taken"}), "<none>", "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    const auto out = rewrite(in, c.edits);
    EXPECT_EQ(value_of(out.block, out.block.ifd0, 315), c.artist) << c.name;
    EXPECT_EQ(value_of(out.block, out.block.exif, 36867), c.date) << c.name;
    EXPECT_EQ(value_of(out.block, out.block.exif, 36881), c.offset) << c.name;
  }
  const auto artist = rewrite(in, edits_of({{"artist", "Ann"}}));
  // "Ann" and its NUL are exactly 4 bytes, the most that fits into an entry's value field, so the
  // value must stand there and not behind an offset.
  for (const ExifEntry& entry : artist.block.ifd0) {
    if (entry.tag == 315) {
      EXPECT_EQ(std::string(entry.value_field.begin(), entry.value_field.end()), "Ann\0"s);
    }
  }

  // Camera removal reaches into two directories: make and model in IFD0, serial number and lens
  // model in Exif. The lens specification in 42034 stays.
  const auto out = rewrite(in, edits_of({}, {"camera"}));
  for (const std::uint16_t tag : {271, 272}) EXPECT_EQ(value_of(out.block, out.block.ifd0, tag), "<none>");
  for (const std::uint16_t tag : {42033, 42036}) EXPECT_EQ(value_of(out.block, out.block.exif, tag), "<none>");
  EXPECT_EQ(value_of(out.block, out.block.exif, 42034), std::string(32, '\x01'));
  // Dropping the entries is not enough; the texts stored outside them must be overwritten too.
  for (const std::string_view gone : {"Model X", "SN-0042-77", "Lens 50mm"}) {
    EXPECT_EQ(out.bytes.find(gone), std::string::npos) << gone;
  }
  // What remains is the lens specification, the date and its offset.
  EXPECT_EQ(out.block.exif.size(), 3u);
}

TEST(ExifRewrite, KeepsUnchangedExifIfd1ThumbnailAndDropsTheMakerNoteWithTheLocation) {
  BlockBuilder le;
  const std::string thumbnail = "\xFF\xD8 thumbnail bytes \xFF\xD9";
  // A maker note whose inner offsets are relative to the block, as cameras write them.
  const auto layout = [&](std::uint32_t thumb_at) {
    return std::vector<TestDirectory>{
        {{ascii_entry(315, "Old Artist Name"), pointer_entry(34665, 2), pointer_entry(34853, 3)}, 1},
        {{long_entry(513, {thumb_at}), long_entry(514, {static_cast<std::uint32_t>(thumbnail.size())})}},
        {{bytes_entry(37500, "Nikon\0\x02\x10\0\0MM\0\x2A\0\0\0\x08\0\0\0\0\0\0"s), short_entry(42034, {7})}},
        {{TestEntry{2, 5, 3, "\x00\x00\x00\x3B\x00\x00\x00\x01\x00\x00\x00\x11\x00\x00\x00\x01\x00\x00\x11\x5C\x00\x00\x00\x64"s, {}, {}, {}},
          ascii_entry(1, "N")}}};
  };
  // The first build serves only to set tail_at(). The offset is a LONG inside its entry, so
  // replacing the 0 changes no size and the tail stays put. Do not build with le again before the
  // last checks, which still use tail_at().
  le.build(layout(0), std::nullopt, thumbnail);
  const std::string in = le.build(layout(le.tail_at()), std::nullopt, thumbnail);
  const auto old_block = core::parse_exif_block(in, "in.jpg");
  ASSERT_TRUE(old_block);

  // An edit of the artist alone leaves the Exif directory and its maker note in place.
  const auto artist = rewrite(in, edits_of({{"artist", "Ann Other"}}));
  // The Exif directory must not move when the edit does not touch it, since offsets inside a maker
  // note may count from the start of the block.
  EXPECT_EQ(artist.block.exif_offset, old_block->exif_offset);
  EXPECT_EQ(value_of(artist.block, artist.block.exif, 37500), value_of(*old_block, old_block->exif, 37500));
  // Nothing kept moved: the old block's bytes outside the wiped ranges are unchanged.
  EXPECT_EQ(artist.bytes.substr(old_block->exif_offset, 30), in.substr(old_block->exif_offset, 30));

  // The maker note can hold the place too: it goes with the location.
  const auto out = rewrite(in, edits_of({{"artist", "Ann Other"}}, {"location"}));
  // IFD0 is written at a new place, but its link to IFD1 must be carried over, or the thumbnail's
  // directory would be lost.
  EXPECT_NE(out.block.ifd0_offset, old_block->ifd0_offset);
  EXPECT_EQ(out.block.ifd0_next, old_block->ifd0_next);
  EXPECT_EQ(out.block.gps_offset, 0u);
  EXPECT_EQ(out.bytes.find("Old Artist Name"), std::string::npos);
  EXPECT_EQ(out.bytes.find("\x00\x00\x11\x5C\x00\x00\x00\x64"s), std::string::npos);  // old GPS rationals
  EXPECT_EQ(value_of(out.block, out.block.exif, 37500), "<none>");
  EXPECT_EQ(out.bytes.find("Nikon"), std::string::npos);
  EXPECT_EQ(value_of(out.block, out.block.exif, 42034), value_of(*old_block, old_block->exif, 42034));
  // IFD1 stores the thumbnail's position as a plain offset, so the bytes must be found at the old
  // place and tag 513 must be unchanged.
  EXPECT_EQ(out.bytes.substr(le.tail_at(), thumbnail.size()), thumbnail);
  EXPECT_EQ(value_of(out.block, out.block.other, 513), value_of(*old_block, old_block->other, 513));
}

TEST(ExifRewrite, SeedBlockAndSizeLimits) {
  const auto seeded = rewrite(std::string(EMPTY_EXIF_BLOCK), edits_of({{"artist", "Ann Seed"}}));
  EXPECT_TRUE(seeded.block.little_endian);
  // The new directory is appended behind the seed block; the seed itself is not enlarged in the
  // middle.
  EXPECT_GE(seeded.block.ifd0_offset, EMPTY_EXIF_BLOCK.size());
  EXPECT_EQ(value_of(seeded.block, seeded.block.ifd0, 315), "Ann Seed\0"s);

  // The block grows by the description, its NUL and the new IFD0 (all even
  // here), so the result size is linear in the description's length.
  const auto make = [](std::size_t filler) {
    return BlockBuilder().build({{{bytes_entry(1, std::string(filler, 'f'))}}});
  };
  const std::size_t limit = kExifBlockLimit;
  const std::string in = make(limit / 2);
  const auto block = core::parse_exif_block(in, "in.jpg");
  // Five characters and the NUL make 6 bytes: too long for the entry's own field and already even.
  // A shorter text of up to three characters would sit inline and spoil the linear sum.
  const std::size_t size_for_five = rewrite(in, edits_of({{"description", "xxxxx"}})).bytes.size();
  // Were the five-character result 1000 bytes below the limit, the description would need 1000 + 5
  // = 1005 characters to reach it exactly.
  const std::size_t exact = limit - size_for_five + 5;  // description bytes for a 16 MiB result
  const auto at_limit = rewrite_exif_block(*block, edits_of({{"description", std::string(exact, 'd')}}), false);
  ASSERT_TRUE(at_limit) << at_limit.error().detail;
  EXPECT_EQ(at_limit->size(), limit);
  const auto over = edits_of({{"description", std::string(exact + 1, 'd')}});
  const auto refused = rewrite_exif_block(*block, over, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "EXIF block exceeds 16 MiB");
  // In TIFF mode the block is the whole image file, so the limit does not apply to the result's
  // size.
  const auto tiff = rewrite_exif_block(*block, over, true);
  ASSERT_TRUE(tiff) << tiff.error().detail;
  EXPECT_GT(tiff->size(), limit);

  // The metadata itself stays bounded in TIFF mode: the description alone fills the limit and its
  // NUL goes over. The message differs from the one for the block's size.
  const auto huge = rewrite_exif_block(*block, edits_of({{"description", std::string(limit, 'd')}}), true);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().detail, "EXIF metadata exceeds 16 MiB");
}

// Superseded values are overwritten, but an entry may claim any range inside the block. Here 20
// bytes from offset 0 cover the header and the start of IFD0; wiping them blindly would destroy
// the byte order mark and the 42.
TEST(ExifRewrite, ValuesOverlappingTheHeaderAreNotWipedThere) {
  // The old date's value starts at offset 0, over the header.
  const std::string in = BlockBuilder().build({{{pointer_entry(34665, 1)}},
                                               {{TestEntry{36867, 2, 20, {}, {}, {}, 0u}}}});
  const auto out = rewrite(in, edits_of({{"date_taken", "2024-05-01 09:30"}}));
  EXPECT_EQ(out.bytes.substr(0, 4), in.substr(0, 4));
  EXPECT_EQ(value_of(out.block, out.block.exif, 36867), "2024:05:01 09:30:00\0"s);
}

TEST(ExifRewrite, OffsetsMustFitIn32Bits) {
  // The largest 32-bit value is still a valid offset; the next one cannot be stored in a TIFF and
  // is refused, not truncated.
  EXPECT_EQ(checked_exif_offset(0xFFFF'FFFFu, "in.tif"), 0xFFFF'FFFFu);
  const auto over = checked_exif_offset(0x1'0000'0000u, "in.tif");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail, "TIFF exceeds offset range");
  EXPECT_EQ(over.error().kind, ErrorKind::EncodeFailed);
}

// Some files declare IPTC as LONG, and then each group of four bytes is stored in the block's byte
// order. In a little-endian file 1C 02 05 00 appears as 00 05 02 1C, and the reader has to swap it
// back. The stream is 8 bytes, so two full words.
TEST(TiffIptc, LongWordsAreTurnedBackIntoTheByteStream) {
  // The dataset 2:5 "Hi" stored as little-endian LONG words.
  const std::string stream = "\x1C\x02\x05\x00\x02Hi\x00"s;
  std::string words;
  for (std::size_t i = 0; i < stream.size(); i += 4) {
    std::string group = stream.substr(i, 4);
    std::reverse(group.begin(), group.end());
    words += group;
  }
  BlockBuilder le;
  const std::string in = le.build({{{TestEntry{33723, 4, std::nullopt, words, {}, {}, {}}}}});
  const auto block = core::parse_exif_block(in, "in.tif");
  const auto iptc = read_tiff_iptc_block(*block);
  ASSERT_TRUE(iptc && *iptc);
  EXPECT_EQ(**iptc, stream);

  // The size limit belongs to the IPTC reader: the parser accepts this block, and the refusal
  // comes with the read.
  const std::string huge = le.build({{{bytes_entry(33723, std::string(kIptcBlockLimit + 1, '\x1C'))}}});
  const auto huge_block = core::parse_exif_block(huge, "in.tif");
  ASSERT_TRUE(huge_block);
  EXPECT_EQ(read_tiff_iptc_block(*huge_block).error().detail, "IPTC block exceeds 16 MiB");
}

// A one-strip TIFF built by hand: IFD0 with the strip's offset and size.
std::string strip_tiff(std::vector<TestEntry> extra, std::string_view pixels, bool le = true) {
  // Entries are written in the order given, so extra tags should be above 279 to keep the
  // directory sorted as TIFF asks.
  BlockBuilder builder(le);
  const auto dirs = [&](std::uint32_t at) {
    std::vector<TestEntry> entries = {short_entry(256, {4}), short_entry(257, {1}),
                                      long_entry(273, {at}), long_entry(279, {static_cast<std::uint32_t>(pixels.size())})};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return std::vector<TestDirectory>{{entries}};
  };
  // As with the thumbnail, a first build finds where the pixels land and the second stores that
  // offset; the sizes are the same in both.
  builder.build(dirs(0), std::nullopt, pixels);
  return builder.build(dirs(builder.tail_at()), std::nullopt, pixels);
}

TEST(TiffRewrite, AppendsValuesAndKeepsStripsInPlace) {
  const std::string pixels = "PIXELDATA";
  const std::string in = strip_tiff({ascii_entry(315, "Former Artist"), bytes_entry(33723, "\x1C\x02\x05\x00\x03Old"s)},
                                    pixels, false);
  const auto out = rewrite(in, edits_of({{"artist", "New Artist"}, {"title", "Quay"}}), true);
  EXPECT_EQ(out.bytes.substr(0, 4), in.substr(0, 4));
  const auto old_block = core::parse_exif_block(in, "in.tif");
  // The strips must keep both offset and length, because image data is not moved by a metadata
  // edit.
  EXPECT_EQ(collect_tiff_image_segments(out.block), collect_tiff_image_segments(*old_block));
  const auto segments = collect_tiff_image_segments(out.block);
  ASSERT_TRUE(segments);
  EXPECT_EQ(out.bytes.substr(segments->front().start, segments->front().length), pixels);
  EXPECT_EQ(value_of(out.block, out.block.ifd0, 315), "New Artist\0"s);
  EXPECT_EQ(value_of(out.block, out.block.ifd0, 33723), "<none>");  // the title was its only dataset
  // The file had no XMP. The edit adds a packet in tag 700 that carries the title, for which IFD0
  // has no entry here, and repeats the artist.
  const std::string xmp = value_of(out.block, out.block.ifd0, 700);
  EXPECT_NE(xmp.find("Quay"), std::string::npos);
  EXPECT_NE(xmp.find("New Artist"), std::string::npos);
  EXPECT_EQ(out.bytes.find("Former Artist"), std::string::npos);
  EXPECT_EQ(out.bytes.find("\x03Old"), std::string::npos);
}

TEST(TiffSegments, RefusesBrokenImageData) {
  const struct {
    std::string name;
    std::vector<TestDirectory> dirs;
    std::string_view detail;
  } cases[] = {
      {"count mismatch", {{{long_entry(273, {8, 9, 10}), long_entry(279, {1, 1})}}}, "TIFF image segment count mismatch"},
      {"one byte past the end", {{{long_entry(273, {8}), long_entry(279, {31})}}}, "TIFF image outside file"},
      {"rational offsets", {{{TestEntry{273, 5, 1, std::string(8, '\0'), {}, {}, {}}, long_entry(279, {1})}}},
       "Invalid TIFF image offsets"},
      {"no byte counts", {{{long_entry(273, {8})}}}, "Missing TIFF image byte counts"},
      {"no strips or tiles", {{{short_entry(256, {1})}}}, "TIFF has no strips or tiles"},
      {"tile count mismatch", {{{long_entry(324, {8}), long_entry(325, {1, 1})}}}, "TIFF image segment count mismatch"},
  };
  // One offset more than allowed, as raw LONG values; the builder derives the count from the size.
  // The byte counts entry has a single value, yet the message is about the number of segments, so
  // that limit is checked before the two counts are compared.
  const std::string many_offsets(4 * (core::kExifMaxOffsets + 1), '\0');
  const std::string too_many = BlockBuilder().build({{{TestEntry{273, 4, std::nullopt, many_offsets, {}, {}, {}},
                                                       long_entry(279, {1})}}});
  const auto many_block = core::parse_exif_block(too_many, "in.tif");
  ASSERT_TRUE(many_block);
  EXPECT_EQ(collect_tiff_image_segments(*many_block).error().detail, "Too many TIFF image segments");
  for (const auto& c : cases) {
    const std::string bytes = BlockBuilder().build(c.dirs);
    const auto block = core::parse_exif_block(bytes, "in.tif");
    // These blocks are valid EXIF. The parser must accept them, so that the refusal is shown to
    // come from the strip check.
    ASSERT_TRUE(block) << c.name << ": " << block.error().detail;
    const auto segments = collect_tiff_image_segments(*block);
    ASSERT_FALSE(segments) << c.name;
    EXPECT_EQ(segments.error().detail, c.detail) << c.name;
  }
  // The file above is 38 bytes long: a strip that ends exactly there is inside it.
  const std::string fits = BlockBuilder().build({{{long_entry(273, {8}), long_entry(279, {30})}}});
  // 8 for the header, 2 for the count, two entries of 12 and 4 for the next offset make 38. A
  // strip at 8 with 30 bytes ends at 38, while the 31 bytes in the table end at 39.
  ASSERT_EQ(fits.size(), 38u);
  const auto block = core::parse_exif_block(fits, "in.tif");
  ASSERT_TRUE(collect_tiff_image_segments(*block));
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
