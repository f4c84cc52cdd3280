/*
 * Pins down the table of known formats and the lookups built on it. An id leads to its row through
 * canonical_format_id and format_record, while format_id_from_extension starts from a file
 * extension and is more lenient about case. The remaining tests cover the names shown to people,
 * the serialised names and the debug text. Row positions and the row count are fixed here, so a
 * change to the table has to be matched in these tests.
 */
#include "core/format/format_table.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

TEST(FormatTable, EveryIdMapsBackToItsOwnRow) {
  std::set<std::string_view> seen;
  for (const FormatRecord& record : kFormatTable) {
    // insert() reports false for an id already seen, which is how a duplicate row shows up.
    EXPECT_TRUE(seen.insert(record.id).second) << record.id;
    const auto id = canonical_format_id(record.id);
    ASSERT_TRUE(id) << record.id;
    const FormatRecord* found = format_record(*id);
    ASSERT_NE(found, nullptr);
    // Pointers are compared, so a lookup that returned an equal copy or another row would fail.
    EXPECT_EQ(found, &record);
    EXPECT_FALSE(record.extensions.empty());
    // The id always points into the table's own storage.
    EXPECT_EQ(id->as_str().data(), record.id.data());
  }
  // Adding or removing a row changes this number.
  EXPECT_EQ(seen.size(), 57u);
}

TEST(FormatTable, RowsKeepTheirOrderAndAttributes) {
  EXPECT_EQ(kFormatTable.front().id, "sha256");
  // The index counts from zero, so a row inserted anywhere before it moves the entry and fails the
  // test.
  EXPECT_EQ(kFormatTable[31].id, "gif");
  EXPECT_EQ(kFormatTable[31].category, FormatCategory::Video);
  EXPECT_EQ(kFormatTable[43].id, "text_clipping");
  EXPECT_EQ(kFormatTable[43].sniff_class, SniffClass::ExtensionOnly);
  EXPECT_EQ(kFormatTable.back().id, "rar");
  const FormatRecord* gz = format_record(known_format_id("gz"));
  ASSERT_NE(gz, nullptr);
  EXPECT_EQ(gz->extensions.size(), 4u);
  EXPECT_EQ(gz->mime_type, "application/gzip");
  EXPECT_EQ(format_record(known_format_id("csv"))->category, FormatCategory::Spreadsheet);
  EXPECT_EQ(format_record(known_format_id("aiff"))->extensions.front(), "aiff");
}

TEST(FormatTable, CanonicalIdsAreExactAndCaseSensitive) {
  EXPECT_FALSE(canonical_format_id("JPG"));
  // "jpeg" is an extension of the jpg row, not an id, so only the extension lookup accepts it.
  EXPECT_FALSE(canonical_format_id("jpeg"));
  EXPECT_FALSE(canonical_format_id(""));
  EXPECT_EQ(canonical_format_id("tar.gz"), known_format_id("tar.gz"));
  // Lookups must also work in constant expressions; these two lines stop the build if they do not.
  static_assert(canonical_format_id("webp").has_value());
  static_assert(!canonical_format_id("foo").has_value());
}

// An empty format means that the lookup must find nothing.
struct ExtensionCase {
  std::string extension;
  std::optional<std::string_view> format;
};

class ExtensionLookup : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionLookup, AnswersTheFirstRowThatOwnsTheExtension) {
  const auto& c = GetParam();
  const auto id = format_id_from_extension(c.extension);
  // Presence is compared first and stops the test on a difference, so the expected format below is
  // read only when it exists.
  ASSERT_EQ(id.has_value(), c.format.has_value()) << c.extension;
  if (id) {
    EXPECT_EQ(id->as_str(), *c.format) << c.extension;
  }
}

// Extensions are given without the leading dot, which is why ".png" finds nothing. Compound ones
// count as a whole: "TAR.GZ" gives tar.gz, and "gz" alone gives gz. The short form "tgz" leads to
// the same row as "tar.gz".
INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionLookup,
    ::testing::Values(ExtensionCase{"JPG", "jpg"}, ExtensionCase{"JpEg", "jpg"},
                      ExtensionCase{"tgz", "tar.gz"}, ExtensionCase{"TAR.GZ", "tar.gz"},
                      ExtensionCase{"gz", "gz"}, ExtensionCase{"gzip", "gz"},
                      ExtensionCase{"tzst", "tar.zst"}, ExtensionCase{"txz", "tar.xz"},
                      ExtensionCase{"textclipping", "text_clipping"},
                      ExtensionCase{"TEXTCLIPPING", "text_clipping"},
                      ExtensionCase{"htm", "html"}, ExtensionCase{"markdown", "md"},
                      ExtensionCase{"aif", "aiff"}, ExtensionCase{"aifc", "aiff"},
                      ExtensionCase{"heif", "heic"}, ExtensionCase{"tif", "tiff"},
                      ExtensionCase{"", std::nullopt}, ExtensionCase{"foo", std::nullopt},
                      ExtensionCase{".png", std::nullopt},
                      // Bytes that are not UTF-8 never match, whatever else they spell.
                      ExtensionCase{"p\xffng", std::nullopt},
                      ExtensionCase{std::string("png\xC3", 4), std::nullopt},
                      // Case folding is ASCII only: a Kelvin sign is not a K.
                      ExtensionCase{"\xE2\x84\xAA", std::nullopt},
                      ExtensionCase{"a-very-long-extension-text", std::nullopt}));

TEST(FormatTable, DisplayNames) {
  EXPECT_EQ(format_display_name("tar.zst"), "TAR.ZST");
  EXPECT_EQ(format_display_name("jpg"), "JPEG");
  EXPECT_EQ(format_display_name("sha256"), "SHA-256");
  EXPECT_EQ(format_display_name("text_clipping"), "TEXTCLIPPING");
  // Text that is not an id comes back unchanged. "JPG" therefore stays "JPG", while the id "jpg"
  // becomes "JPEG".
  EXPECT_EQ(format_display_name("foo"), "foo");
  EXPECT_EQ(format_display_name("JPG"), "JPG");
  // Apart from the three exceptions, the display name is the id in capitals.
  for (const FormatRecord& record : kFormatTable) {
    if (record.id == "jpg" || record.id == "sha256" || record.id == "text_clipping") continue;
    std::string upper(record.id);
    // toupper is undefined for negative values other than EOF, so a char goes through unsigned
    // char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(format_display_name(record.id), upper);
  }
}

TEST(FormatTable, SerialisedNamesAndDebugForm) {
  EXPECT_EQ(format_category_name(FormatCategory::Image), "image");
  EXPECT_EQ(format_category_name(FormatCategory::Archive), "archive");
  EXPECT_EQ(sniff_class_name(SniffClass::ExtensionOnly), "extension_only");
  EXPECT_EQ(sniff_class_name(SniffClass::Signature), "signature");
  EXPECT_EQ(format_id_debug(known_format_id("tar.gz")), "FormatId(\"tar.gz\")");
  // With the second argument true the text is spread over lines, with a four-space indent and a
  // trailing comma.
  EXPECT_EQ(format_id_debug(known_format_id("jpg"), true), "FormatId(\n    \"jpg\",\n)");
}

}  // namespace
}  // namespace quorvanta::core
