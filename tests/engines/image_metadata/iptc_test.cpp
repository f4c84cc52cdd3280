/*
 * Builds IPTC datasets and Photoshop resources byte by byte and checks how they are read, refused
 * and rewritten. The dataset helper makes the inner records, and the resource helper wraps them in
 * the outer container, so the resource tests also run the IPTC reader on nested data. Passing null
 * edits only reads, while passing edits also yields the rewritten bytes. Rewriting removes the
 * datasets of touched fields and does not store the new value, so the expected output is the input
 * with pieces cut out.
 */
#include "engines/image_metadata/stores/iptc.h"

#include <gtest/gtest.h>

namespace quorvanta::engines::image_metadata {
namespace {

// Writes the short form: marker 0x1C, record, number and a two-byte big-endian length. Data must
// stay below 32768 bytes, because the top bit of the length marks the extended form.
std::string dataset(unsigned record, unsigned number, std::string_view data) {
  std::string out{'\x1C', static_cast<char>(record), static_cast<char>(number),
                  static_cast<char>(data.size() >> 8), static_cast<char>(data.size() & 0xFF)};
  out += data;
  return out;
}

// The name is stored behind a length byte, and the two together are padded to an even size: "ab"
// takes 1 + 2 bytes plus one zero. Data is padded to even as well, but the four-byte big-endian
// size holds the unpadded length, so a reader has to skip the pad byte separately.
std::string resource(unsigned id, std::string_view data, std::string_view name = "") {
  std::string out = "8BIM";
  out += static_cast<char>(id >> 8);
  out += static_cast<char>(id & 0xFF);
  out += static_cast<char>(name.size());
  out += name;
  if (name.size() % 2 == 0) out += '\0';
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xFF);
  out += data;
  if (data.size() % 2 == 1) out += '\0';
  return out;
}

// The explicit length of 14 keeps the closing zero byte, which belongs to the header and would be
// lost if the literal were read as a C string.
const std::string kHeader{"Photoshop 3.0\0", 14};

// The value "new" never shows up in any expected output; only the key decides which datasets go.
core::MetadataEdits touching(std::string_view key) {
  core::MetadataEdits edits;
  edits.set[std::string(key)] = "new";
  return edits;
}

TEST(IptcRead, MappedDatasetsFillFields) {
  // The empty 2:5 is passed over, so "Title" is the first usable title and "Second" is ignored,
  // while repeated 2:25 entries are joined in order. The stray byte FF is not valid UTF-8 and
  // comes back as U+FFFD.
  const std::string block = dataset(2, 0, "\x00\x04") + dataset(2, 5, "") + dataset(2, 5, "Title") +
                            dataset(2, 5, "Second") + dataset(2, 25, "a") + dataset(2, 25, "b") +
                            dataset(2, 25, "c") + dataset(2, 80, "Ann") +
                            dataset(2, 116, "(c) Ann") + dataset(2, 120, "caf\xC3\xA9 \xFF") +
                            dataset(1, 90, "\x1B%G");
  const auto read = parse_iptc(block, nullptr, "x.jpg");
  ASSERT_TRUE(read) << read.error().detail;
  EXPECT_EQ(read->bytes, block);
  const std::map<std::string, std::string> expected = {{"title", "Title"},
                                                       {"keywords", "a, b, c"},
                                                       {"artist", "Ann"},
                                                       {"copyright", "(c) Ann"},
                                                       {"description", "caf\xC3\xA9 \xEF\xBF\xBD"}};
  EXPECT_EQ(read->values, expected);
  // Counts 2:0 and 1:90, which map to no field; the surplus title datasets are not included.
  EXPECT_EQ(read->other_entries, 2u);
  EXPECT_TRUE(read->iptc_present);
  EXPECT_FALSE(read->location_elsewhere);
}

TEST(IptcRead, DateAndTimeDatasets) {
  // A time is used only when it follows its date, so the same pair in reverse order yields the
  // bare date. A time that is too short, such as "0930", is ignored without losing the date, and a
  // time alone gives no value.
  const struct {
    std::string block;
    std::string_view date;  // empty: no date_taken
  } cases[] = {
      {dataset(2, 55, "20240501") + dataset(2, 60, "093015+0200"), "2024-05-01T09:30:15+02:00"},
      {dataset(2, 55, "20240501") + dataset(2, 60, "093015"), "2024-05-01T09:30:15"},
      {dataset(2, 55, "20240501") + dataset(2, 60, "0930"), "2024-05-01"},
      {dataset(2, 60, "093015") + dataset(2, 55, "20240501"), "2024-05-01"},
      {dataset(2, 55, "2024-05-01"), ""},
      {dataset(2, 60, "093015"), ""},
  };
  for (const auto& c : cases) {
    const auto read = read_iptc_block(c.block, "x");
    ASSERT_TRUE(read);
    const auto it = read->values.find("date_taken");
    if (c.date.empty()) {
      EXPECT_EQ(it, read->values.end()) << c.block;
    } else {
      ASSERT_NE(it, read->values.end());
      EXPECT_EQ(it->second, c.date);
    }
  }
}

TEST(IptcRead, ExtendedLengthAndTrailingPadding) {
  // The length 0x8002 has its top bit set, so the low bits say that two length bytes follow; these
  // are 00 03, giving three bytes of data, "Big".
  std::string block = "\x1C\x02\x05\x80\x02";
  block += std::string("\x00\x03", 2);
  block += "Big";
  // Up to three zero bytes at the end pass as padding here; four are refused as a truncated
  // dataset in FaultsAreRefused.
  block += std::string(3, '\0');
  const auto read = parse_iptc(block, nullptr, "x");
  ASSERT_TRUE(read) << read.error().detail;
  EXPECT_EQ(read->values.at("title"), "Big");
  EXPECT_EQ(read->bytes, block);
  // With no touched dataset, the extended length form and the padding must survive unchanged
  // rather than be re-encoded.
  EXPECT_EQ(rewrite_iptc_block(block, touching("artist"), "x"), block);
}

TEST(IptcRead, EmptyBlockIsAbsent) {
  const auto read = parse_iptc("", nullptr, "x");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->iptc_present);
  EXPECT_TRUE(read->values.empty());
}

TEST(IptcRead, FaultsAreRefused) {
  // An extended length may use one to four bytes, so counts of 0 and 5 are invalid even when
  // enough data follows. The length FFFFFFFF checks that the bounds test holds for the largest
  // four-byte value.
  const struct {
    std::string block;
    std::string_view detail;
  } cases[] = {
      {dataset(2, 5, "ok") + "\x1C\x02\x05", "Truncated IPTC dataset"},
      {dataset(2, 5, "ok") + std::string("\x00\x00\x00\x00", 4), "Truncated IPTC dataset"},
      {std::string("\x1D\x02\x05\x00\x00", 5), "Malformed IPTC dataset"},
      {std::string("\x1C\x02\x05\x80\x00", 5), "Invalid IPTC extended length"},
      {std::string("\x1C\x02\x05\x80\x05", 5) + std::string(8, '\0'), "Invalid IPTC extended length"},
      {std::string("\x1C\x02\x05\x80\x04\x00", 6), "Truncated IPTC length"},
      {std::string("\x1C\x02\x05\x80\x04\xFF\xFF\xFF\xFF", 9), "IPTC dataset outside block"},
      {std::string("\x1C\x02\x05\x00\x09", 5) + "short", "IPTC dataset outside block"},
  };
  for (const auto& c : cases) {
    const auto read = parse_iptc(c.block, nullptr, "bad.jpg");
    ASSERT_FALSE(read) << c.detail;
    EXPECT_EQ(read.error().detail, c.detail);
    EXPECT_EQ(read.error().kind, ErrorKind::EncodeFailed);
    EXPECT_EQ(read.error().operation, "process image tool");
    EXPECT_EQ(read.error().path, "bad.jpg");
  }
}

TEST(IptcRead, OversizedBlockFailsBeforeAnyDataset) {
  // Byte 7F would fail as a malformed dataset or a bad signature if parsing began, so getting the
  // size error shows that the limit is tested first.
  const std::string block(17 * 1024 * 1024, '\x7F');  // not a dataset marker
  const auto read = parse_iptc(block, nullptr, "x");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().detail, "IPTC block exceeds 16 MiB");
  const auto resources = parse_photoshop_resources(block, nullptr, "x");
  ASSERT_FALSE(resources);
  EXPECT_EQ(resources.error().detail, "IPTC Photoshop block exceeds 16 MiB");
}

TEST(IptcRewrite, TouchedFieldsAreDroppedOthersKeptByteForByte) {
  const std::string keep_head = dataset(1, 90, "\x1B%G") + dataset(2, 0, "\x00\x04");
  const std::string keep_mid = dataset(2, 90, "Paris");
  const std::string block = keep_head + dataset(2, 5, "Old") + keep_mid + dataset(2, 5, "Again") +
                            dataset(2, 25, "a") + dataset(2, 25, "b") + dataset(2, 25, "c");
  EXPECT_EQ(rewrite_iptc_block(block, touching("title"), "x"),
            keep_head + keep_mid + dataset(2, 25, "a") + dataset(2, 25, "b") + dataset(2, 25, "c"));
  core::MetadataEdits remove_keywords;
  remove_keywords.remove.insert("keywords");
  EXPECT_EQ(rewrite_iptc_block(block, remove_keywords, "x"),
            keep_head + dataset(2, 5, "Old") + keep_mid + dataset(2, 5, "Again"));
  // One field can span two datasets: touching date_taken has to drop both 2:55 and 2:60, even with
  // an unrelated dataset between them, or a stale time would remain.
  const std::string dated = dataset(2, 55, "20240501") + keep_mid + dataset(2, 60, "093015");
  EXPECT_EQ(rewrite_iptc_block(dated, touching("date_taken"), "x"), keep_mid);
}

TEST(PhotoshopResources, ReadsIptcAndCountsOtherResources) {
  const std::string iptc = dataset(2, 5, "Title") + dataset(2, 80, "Ann");
  // The header is optional, so a block that starts directly with a resource must read the same.
  for (const std::string& prefix : {kHeader, std::string()}) {
    const std::string block =
        prefix + resource(0x03ED, "res", "ab") + resource(0x0404, iptc) + resource(0x0425, "0123456789abcdef");
    const auto read = parse_photoshop_resources(block, nullptr, "x.tif");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(read->bytes, block);
    EXPECT_EQ(read->values.at("title"), "Title");
    EXPECT_EQ(read->values.at("artist"), "Ann");
    EXPECT_EQ(read->other_entries, 1u) << "the digest is not counted";
    EXPECT_TRUE(read->iptc_present);
    // The nested IPTC holds just a title and an artist, yet the flag is set here, unlike for the
    // bare block in MappedDatasetsFillFields.
    EXPECT_TRUE(read->location_elsewhere);
  }
  const auto empty = parse_photoshop_resources("", nullptr, "x");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->iptc_present || empty->location_elsewhere);
}

TEST(PhotoshopResources, EditsRewriteIptcAndDropDigest) {
  const std::string other = resource(0x03ED, "odd", "n");
  const std::string iptc = dataset(2, 5, "Old") + dataset(2, 90, "Paris");
  // The digest describes the IPTC data as it was, so it has to go once that data changes. The IPTC
  // resource keeps its own name "x", and the unrelated resource stays in place.
  const std::string block = kHeader + other + resource(0x0404, iptc, "x") + resource(0x0425, "digest");
  const core::MetadataEdits title_edit = touching("title");
  const auto title = parse_photoshop_resources(block, &title_edit, "x");
  ASSERT_TRUE(title) << title.error().detail;
  EXPECT_EQ(title->bytes, kHeader + other + resource(0x0404, dataset(2, 90, "Paris"), "x"));

  core::MetadataEdits everything;
  everything.remove = {"title", "location"};
  // Dropping the title leaves no dataset at all, so the whole 0x0404 resource disappears instead
  // of staying behind with a size of zero.
  const std::string only_title = kHeader + other + resource(0x0404, dataset(2, 5, "Old")) +
                                 resource(0x0425, "digest");
  const auto dropped = parse_photoshop_resources(only_title, &everything, "x");
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->bytes, kHeader + other);

  // Edits that touch nothing must act like null edits: the digest still matches and is kept.
  const core::MetadataEdits none;
  EXPECT_EQ(parse_photoshop_resources(block, &none, "x")->bytes, block);
}

TEST(PhotoshopResources, FaultsAreRefused) {
  const std::string good = resource(0x03ED, "ab");
  // Three data bytes need one pad byte, and removing it shows that the pad is required even for
  // the last resource in the block.
  std::string odd = resource(0x03ED, "abc");
  odd.pop_back();
  std::string oversize = good;
  // Offset 11 is the low byte of the size, after 4 signature, 2 id and 2 name bytes. The size
  // becomes 9 while only two data bytes remain.
  oversize[11] = 9;
  const struct {
    std::string block;
    std::string_view detail;
  } cases[] = {
      {good + "8BIM\x04", "Truncated Photoshop resource"},
      {good + std::string("8BIX\x04\x04\x00\x00\x00\x00\x00", 11), "Invalid Photoshop resource signature"},
      {std::string("8BIM\x04\x04\x05", 7) + "abcde\x00\x00", "Truncated Photoshop resource length"},
      {oversize, "Photoshop resource outside block"},
      {odd, "Truncated Photoshop resource padding"},
      {resource(0x0404, "\x1C\x02"), "Truncated IPTC dataset"},
  };
  // The last case shows that a fault inside the nested IPTC data surfaces with its own detail
  // text.
  for (const auto& c : cases) {
    const auto read = parse_photoshop_resources(c.block, nullptr, "bad.tif");
    ASSERT_FALSE(read) << c.detail;
    EXPECT_EQ(read.error().detail, c.detail);
    EXPECT_EQ(read.error().kind, ErrorKind::EncodeFailed);
    EXPECT_EQ(read.error().path, "bad.tif");
  }
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
