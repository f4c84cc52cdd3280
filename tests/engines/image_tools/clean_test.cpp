// Clean for sharing's two checks: the container allow-lists of the metadata
// verifier (one accepted and one refused form per forbidden part) and the
// rebuilt ICC profile's byte layout.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>
#include <string>

#include "engines/imagetools/icc_clean.h"
#include "engines/imagetools/location_scan.h"

namespace quorvanta::engines::imagetools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as PNG and ICC store their numbers: 0x00023333 becomes 00 02 33 33.
void be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void be16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
// Least significant byte first, for RIFF sizes and the "II" form of TIFF.
void le32(Bytes& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
// Adds the characters without a terminator. A NUL inside the text survives only if the caller
// gives the view an explicit length, since a plain literal ends at its first NUL.
void text(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Builds only the chunk framing: every payload is zeros, so the result is no decodable picture.
// IHDR gets its fixed 13 bytes, IEND none, and other types 3. The trailer follows the last chunk,
// whichever that is.
Bytes png(std::initializer_list<std::string_view> chunks, std::string_view trailer = "") {
  Bytes out;
  text(out, "\x89PNG\r\n\x1a\n");
  for (std::string_view type : chunks) {
    const std::size_t length = type == "IHDR" ? 13 : type == "IEND" ? 0 : 3;
    be32(out, static_cast<std::uint32_t>(length));
    text(out, type);
    out.insert(out.end(), length, 0);
    be32(out, 0);  // the verifier does not look at CRCs
  }
  text(out, trailer);
  return out;
}

// A little-endian TIFF with one directory of the given tags, optionally
// linking back to itself.
Bytes tiff(std::initializer_list<std::uint16_t> tags, bool loop = false) {
  // The last four header bytes hold the offset of the first directory, which is 8, directly behind
  // the header.
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // The entry count takes two bytes but only the low one is filled, so a list can have at most 255
  // tags.
  out.push_back(static_cast<std::uint8_t>(tags.size()));
  out.push_back(0);
  for (std::uint16_t tag : tags) {
    out.push_back(static_cast<std::uint8_t>(tag));
    out.push_back(static_cast<std::uint8_t>(tag >> 8));
    // Every entry is a single 16-bit value of 1. With its tag number it takes 12 bytes, so one tag
    // gives a file of 8 + 2 + 12 + 4 = 26 bytes.
    out.insert(out.end(), {3, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  }
  // Zero ends the chain of directories; 8 points back at the one just written.
  le32(out, loop ? 8 : 0);
  return out;
}

Bytes jpeg_segment(std::uint8_t marker, const Bytes& payload) {
  Bytes out = {0xFF, marker};
  // The length counts its own two bytes but not the marker, so a payload of 65 bytes is written as
  // 67. It has to fit in 16 bits, which limits a payload to 65,533 bytes.
  be16(out, static_cast<std::uint16_t>(payload.size() + 2));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes jpeg(std::initializer_list<Bytes> segments) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  // A scan with a stuffed byte and a restart marker inside.
  const Bytes sos = jpeg_segment(0xDA, {1, 1, 0, 0, 63, 0});
  out.insert(out.end(), sos.begin(), sos.end());
  // Neither FF 00 nor FF D0 ends the scan; only FF D9 does. A verifier that stopped at the first
  // FF would misjudge every JPEG built here.
  out.insert(out.end(), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9});
  return out;
}

Bytes with_prefix(std::string_view prefix, const Bytes& body) {
  Bytes out;
  text(out, prefix);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes webp(std::initializer_list<std::pair<std::string_view, Bytes>> chunks) {
  Bytes body;
  text(body, "WEBP");
  for (const auto& [type, data] : chunks) {
    text(body, type);
    le32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    // RIFF chunks start on even offsets. The pad byte is not counted in the chunk's own size:
    // three bytes are recorded as 3 and stored as 4.
    if (data.size() % 2 != 0) body.push_back(0);
  }
  Bytes out;
  text(out, "RIFF");
  // This size covers "WEBP" and the chunks but not the eight bytes of "RIFF" and the field itself.
  le32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(CleanVerifierTest, AllowListsPerContainer) {
  // The explicit length of 5 keeps the NUL that belongs to the identifier; the other views with a
  // length below do the same.
  const Bytes jfif = jpeg_segment(0xE0, with_prefix(std::string_view("JFIF\0", 5), {1, 1, 0, 0, 1, 0, 1, 0, 0}));
  const Bytes icc = jpeg_segment(0xE2, with_prefix(std::string_view("ICC_PROFILE\0", 12), {1, 1}));
  const Bytes adobe = jpeg_segment(0xEE, with_prefix("Adobe", {0, 100, 0, 0, 0, 0, 1}));
  const Bytes orientation = jpeg_segment(0xE1, with_prefix(std::string_view("Exif\0\0", 6), tiff({274})));
  // Differs from the accepted EXIF block by one tag, the GPS pointer 34853, so that tag alone must
  // cause the refusal.
  const Bytes gps = jpeg_segment(0xE1, with_prefix(std::string_view("Exif\0\0", 6), tiff({274, 34853})));
  const Bytes xmp = jpeg_segment(0xE1, with_prefix(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29), {'<'}));
  const Bytes comment = jpeg_segment(0xFE, {'h', 'i'});
  const Bytes iptc = jpeg_segment(0xED, with_prefix("Photoshop 3.0", {0}));
  // One byte for precision and table number, then 64 entries. The parentheses matter: braces would
  // make a vector of the two bytes 65 and 1.
  const Bytes dqt = jpeg_segment(0xDB, Bytes(65, 1));
  Bytes after_eoi = jpeg({jfif});
  after_eoi.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
    bool clean;
  };
  // The VP8X rows with a flag set contain no metadata chunk, so the announcement alone is enough
  // for a refusal. An empty VP8X has no flag byte to read and is refused too. Anything
  // unrecognised, such as a GIF header, counts as not verified.
  const Case cases[] = {
      {"PNG colour chunks", png({"IHDR", "iCCP", "sRGB", "gAMA", "cHRM", "pHYs", "PLTE", "tRNS", "IDAT", "IEND"}), true},
      {"PNG tEXt", png({"IHDR", "tEXt", "IDAT", "IEND"}), false},
      {"PNG eXIf", png({"IHDR", "eXIf", "IDAT", "IEND"}), false},
      {"PNG bytes after IEND", png({"IHDR", "IDAT", "IEND"}, "x"), false},
      {"PNG without IEND", png({"IHDR", "IDAT"}), false},
      {"JPEG JFIF, ICC, Adobe and tables", jpeg({jfif, icc, adobe, dqt}), true},
      {"JPEG EXIF with orientation only", jpeg({jfif, orientation}), true},
      {"JPEG EXIF with a GPS pointer", jpeg({jfif, gps}), false},
      {"JPEG XMP", jpeg({jfif, xmp}), false},
      {"JPEG comment", jpeg({jfif, comment}), false},
      {"JPEG IPTC", jpeg({iptc}), false},
      {"JPEG bytes after EOI", after_eoi, false},
      {"WebP plain", webp({{"VP8X", Bytes(10, 0)}, {"ICCP", {1, 2, 3}}, {"VP8L", {1, 2, 3, 4, 5}}}), true},
      {"WebP VP8X with the XMP bit", webp({{"VP8X", {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {"VP8L", {1}}}), false},
      {"WebP VP8X with the EXIF bit", webp({{"VP8X", {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {"VP8L", {1}}}), false},
      {"WebP empty VP8X", webp({{"VP8X", {}}, {"VP8L", {1}}}), false},
      {"WebP XMP chunk", webp({{"VP8L", {1}}, {"XMP ", {'<'}}}), false},
      {"TIFF structure tags", tiff({256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 284, 338, 339, 34675}), true},
      {"TIFF date", tiff({256, 306}), false},
      {"TIFF looping", tiff({256}, true), false},
      {"unknown bytes", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = verify_clean_for_sharing(c.bytes, "/out.x");
    EXPECT_EQ(result.has_value(), c.clean);
    if (!result) {
      // All refusals share one message and kind, so a caller cannot tell a forbidden part from a
      // malformed file.
      EXPECT_EQ(result.error().detail, "Metadata remains or cannot be verified; refusing publication.");
      EXPECT_EQ(result.error().kind, core::ErrorKind::EncodeFailed);
      EXPECT_EQ(result.error().operation, "process image tool");
    }
  }
  // The direct check does separate the two: a directory loop cannot be read to its end, while tag
  // 700, the XMP packet, is read and found forbidden.
  EXPECT_EQ(check_tiff_tags_clean(tiff({256}, true)), TiffCleanliness::NotVerifiable);
  EXPECT_EQ(check_tiff_tags_clean(tiff({256, 700})), TiffCleanliness::NotClean);
}

// A synthetic display profile: header, then the tags in the given order.
struct Tag {
  std::string signature;
  Bytes data;
};

Bytes xyz() {
  Bytes d;
  text(d, "XYZ ");
  d.resize(20, 0);
  // The three values are 16.16 fixed point from byte 8 on. Setting byte 9 makes the first
  // 0x00010000, or 1.0, and leaves the others zero.
  d[9] = 1;
  return d;
}
Bytes curv() {
  Bytes d;
  text(d, "curv");
  be32(d, 0);
  be32(d, 1);
  // With a count of one the value is a gamma in 8.8 fixed point: 2 + 51/256, about 2.2.
  be16(d, 0x0233);
  return d;  // 14 bytes, stored unpadded
}
Bytes para() {
  Bytes d;
  text(d, "para");
  be32(d, 0);
  be16(d, 0);
  be16(d, 0);
  // Function type 0 takes a single gamma, here in 16.16 fixed point and again about 2.2.
  be32(d, 0x00023333);
  return d;
}
Bytes description_tag() {
  Bytes d;
  text(d, "desc");
  be32(d, 0);
  // The count includes the terminating NUL. "Mine" stands for text that the cleaner has to
  // replace.
  be32(d, 5);
  text(d, std::string_view("Mine\0", 5));
  return d;
}

// Lays out a 128-byte header, the tag count, 12 bytes per table entry and then the data. Nine tags
// put the first data byte at 132 + 108 = 240.
Bytes profile(std::uint8_t major, const std::vector<Tag>& tags) {
  Bytes out(128, 0);
  out[8] = major;
  std::memcpy(out.data() + 12, "mntrRGB XYZ ", 12);
  std::memcpy(out.data() + 24, "\x07\xE6\x00\x05", 4);  // a creation date of 2022
  std::memcpy(out.data() + 36, "acspAPPL", 8);
  std::memcpy(out.data() + 48, "vend", 4);  // device manufacturer, dropped
  out[67] = 1;                              // rendering intent
  // Non-zero, so that the later comparison of the copied header bytes is not just zeros against
  // zeros.
  out[68] = 0x7F;                           // illuminant
  std::memcpy(out.data() + 80, "crea", 4);  // creator, dropped
  be32(out, static_cast<std::uint32_t>(tags.size()));
  std::size_t at = 132 + 12 * tags.size();
  Bytes data;
  for (const Tag& tag : tags) {
    text(out, tag.signature);
    be32(out, static_cast<std::uint32_t>(at + data.size()));
    be32(out, static_cast<std::uint32_t>(tag.data.size()));
    data.insert(data.end(), tag.data.begin(), tag.data.end());
    // Rounds up to a multiple of four so the next tag starts aligned, while the table above keeps
    // the true size. A 14-byte curve is recorded as 14 and takes up 16.
    data.resize((data.size() + 3) / 4 * 4, 0);
  }
  out.insert(out.end(), data.begin(), data.end());
  const auto size = static_cast<std::uint32_t>(out.size());
  // The total is known only now, so the size field is filled in last. The nine display tags give
  // 404 bytes.
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return out;
}

// The order counts, because other tests pick entries by index: 1 is rXYZ and 4 is wtpt. Green uses
// the parametric curve and the others the table form, so both kinds get through the cleaner.
std::vector<Tag> display_tags() {
  Bytes cprt;
  text(cprt, "text");
  be32(cprt, 0);
  text(cprt, std::string_view("(c) me\0", 7));
  return {{"desc", description_tag()}, {"rXYZ", xyz()}, {"gXYZ", xyz()}, {"bXYZ", xyz()}, {"wtpt", xyz()},
          {"cprt", cprt},              {"rTRC", curv()}, {"gTRC", para()}, {"bTRC", curv()}};
}

// The reverse of be32. It does no bounds check, so four bytes must exist from the given offset.
std::uint32_t read32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(IccCleanTest, RebuildsV2AndV4ProfilesWithAPlainDescription) {
  for (std::uint8_t major : {std::uint8_t{2}, std::uint8_t{4}}) {
    SCOPED_TRACE(int{major});
    const Bytes source = profile(major, display_tags());
    const auto cleaned = icc_clean_profile(source);
    ASSERT_TRUE(cleaned.has_value());
    const Bytes& p = *cleaned;
    EXPECT_EQ(read32(p, 0), p.size());
    EXPECT_EQ(read32(p, 4), 0u);
    EXPECT_TRUE(std::equal(p.begin() + 8, p.begin() + 24, source.begin() + 8));
    // A fixed date, midnight on 1 January 2000 (0x07D0), replaces the source's 2022, so the copy
    // does not reveal when the profile was made.
    EXPECT_EQ(Bytes(p.begin() + 24, p.begin() + 36), (Bytes{0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(p.begin() + 36, p.begin() + 40), "acsp");
    // Platform, flags, manufacturer, model and attributes are blanked; the source had "APPL" and
    // "vend" in this range. Rendering intent and illuminant, checked next, affect colour and are
    // kept.
    EXPECT_TRUE(std::all_of(p.begin() + 40, p.begin() + 64, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(p.begin() + 64, p.begin() + 80, source.begin() + 64));
    EXPECT_TRUE(std::all_of(p.begin() + 80, p.begin() + 128, [](auto b) { return b == 0; }));
    ASSERT_EQ(read32(p, 128), 8u);  // seven kept, the new desc
    // Kept tags stay in source order, and the new description goes last instead of into the old
    // one's place.
    const char* order[] = {"rXYZ", "gXYZ", "bXYZ", "wtpt", "rTRC", "gTRC", "bTRC", "desc"};
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t entry = 132 + 12 * i;
      EXPECT_EQ(std::string(p.begin() + static_cast<std::ptrdiff_t>(entry), p.begin() + static_cast<std::ptrdiff_t>(entry + 4)), order[i]);
      EXPECT_EQ(read32(p, entry + 4) % 4, 0u);
    }
    const std::size_t desc_at = read32(p, 132 + 12 * 7 + 4);
    const std::size_t desc_size = read32(p, 132 + 12 * 7 + 8);
    if (major == 4) {
      // A version 4 description has a 16-byte head, one 12-byte record and "RGB" as six bytes of
      // UTF-16, hence 34 bytes with the text at offset 28.
      EXPECT_EQ(desc_size, 34u);
      EXPECT_EQ(std::string(p.begin() + static_cast<std::ptrdiff_t>(desc_at), p.begin() + static_cast<std::ptrdiff_t>(desc_at + 4)), "mluc");
      EXPECT_EQ(Bytes(p.begin() + static_cast<std::ptrdiff_t>(desc_at + 28), p.begin() + static_cast<std::ptrdiff_t>(desc_at + 34)),
                (Bytes{0, 'R', 0, 'G', 0, 'B'}));
    } else {
      // The version 2 form is 12 bytes of head, "RGB" with its NUL, 8 bytes for an empty Unicode
      // part and 70 for the fixed script part: 94 in all.
      EXPECT_EQ(desc_size, 94u);
      EXPECT_EQ(read32(p, desc_at + 8), 4u);
      EXPECT_EQ(std::string(p.begin() + static_cast<std::ptrdiff_t>(desc_at + 12), p.begin() + static_cast<std::ptrdiff_t>(desc_at + 16)),
                std::string("RGB\0", 4));
    }
    // lcms2 acts as an independent reader here, so a layout that only agrees with the offsets
    // above would still be caught.
    cmsHPROFILE opened = cmsOpenProfileFromMem(p.data(), static_cast<cmsUInt32Number>(p.size()));
    ASSERT_NE(opened, nullptr);
    char name[64] = {};
    cmsGetProfileInfoASCII(opened, cmsInfoDescription, "en", "US", name, sizeof name);
    EXPECT_STREQ(name, "RGB");
    EXPECT_EQ(cmsReadTag(opened, cmsSigCopyrightTag), nullptr);
    cmsCloseProfile(opened);
  }
}

TEST(IccCleanTest, RefusesWhatItCannotVouchFor) {
  std::vector<Tag> with_a2b0 = display_tags();
  // Unlike desc and cprt, which are dropped, a lookup table takes part in the colour conversion.
  // The profile is refused as a whole, not stripped of the tag.
  with_a2b0.push_back({"A2B0", xyz()});
  std::vector<Tag> duplicate = display_tags();
  duplicate.push_back({"rXYZ", xyz()});
  std::vector<Tag> missing = display_tags();
  missing.erase(missing.begin() + 4);  // wtpt
  std::vector<Tag> bad_type = display_tags();
  // Changes the type in the rXYZ data from "XYZ " to "xYZ " while its signature in the table stays
  // right.
  bad_type[1].data[0] = 'x';
  Bytes wrong_size = profile(4, display_tags());
  // Flips one bit in the lowest size byte, turning 404 into 400. The value is still a multiple of
  // four, so only comparing it with the real length finds the error.
  wrong_size[3] ^= 4;
  Bytes cmyk = profile(4, display_tags());
  // Offset 16 holds the colour space, so this overwrites "RGB " and leaves the class before it
  // alone.
  std::memcpy(cmyk.data() + 16, "CMYK", 4);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"A2B0 tag", profile(4, with_a2b0)},  {"duplicate tag", profile(4, duplicate)},
      {"wrong size field", wrong_size},     {"missing white point", profile(4, missing)},
      {"XYZ tag of another type", profile(4, bad_type)}, {"CMYK", cmyk},
      {"version 3", profile(3, display_tags())},         {"too short", Bytes(100, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(icc_clean_profile(c.bytes).has_value());
  }
  EXPECT_TRUE(icc_tag_is_clean({'r', 'T', 'R', 'C'}, curv()));
  Bytes padded = curv();
  // Two zeros bring the 14-byte curve to 16, as some writers include padding in the recorded size.
  // A non-zero byte there is refused, since it would carry data that the curve does not account
  // for.
  padded.insert(padded.end(), {0, 0});
  EXPECT_TRUE(icc_tag_is_clean({'r', 'T', 'R', 'C'}, padded));
  padded.back() = 1;
  EXPECT_FALSE(icc_tag_is_clean({'r', 'T', 'R', 'C'}, padded));
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
