/*
 * Checks the field rules that the metadata tests build on: turning date strings into one canonical
 * form, listing fields in table order, merging value sets, and normalising and matching edits.
 * Date cases go through both the engine parser and the core validator, which must agree on every
 * listed string. In the merge case the order of calls matters, because an earlier non-empty value
 * wins over a later one.
 */
#include "engines/image_metadata/stores/fields.h"

#include <gtest/gtest.h>

#include "core/params/date_taken.h"

namespace quorvanta::engines::image_metadata {
namespace {

// Compared in full, so a reworded parser message has to be changed here as well.
constexpr std::string_view kDateDetail =
    "date_taken: use YYYY-MM-DD HH:MM[:SS] with an optional ±HH:MM offset";

// Both leap-year rules are covered: 2024 divides by 4 and 2000 by 400. The canonical form has a T
// separator and always carries seconds, so "2024-05-01 09:30" gains ":00"; an offset is kept as
// given, and none is added when it is absent.
TEST(DateTaken, AcceptedValuesBecomeCanonical) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"2024-02-29 12:00", "2024-02-29T12:00:00"},
      {"2000-02-29 12:00", "2000-02-29T12:00:00"},
      {"2024-05-01 09:30", "2024-05-01T09:30:00"},
      {"2024-05-01T09:30:15-04:00", "2024-05-01T09:30:15-04:00"},
      {"2024-01-01 10:00-23:59", "2024-01-01T10:00:00-23:59"},
      {"2024-01-01 10:00:59+05:30", "2024-01-01T10:00:59+05:30"},
      {"2024-12-31T23:59:59", "2024-12-31T23:59:59"},
  };
  for (const auto& c : cases) {
    const auto canonical = parse_date_taken(c.in, "in.jpg");
    ASSERT_TRUE(canonical) << c.in;
    EXPECT_EQ(*canonical, c.out) << c.in;
    EXPECT_EQ(parse_date_taken(*canonical, "in.jpg"), *canonical) << "canonical is a fixed point";
    EXPECT_TRUE(core::validate_date_taken(c.in)) << c.in;
  }
}

TEST(DateTaken, RejectedValuesGiveTheOneError) {
  // 1900 divides by 100 but not by 400, so it has no 29 February. Several entries sit one step
  // past a limit, such as hour 24, second 60 or offset minute 60.
  const std::string_view cases[] = {
      "2023-02-29 12:00", "1900-02-29 12:00", "0000-01-01 00:00", "2024-01-01 24:00",
      "2024-01-01 23:60", "2024-01-01 23:59:60", "2024-01-01 10:00+24:00",
      "2024-01-01 10:00+01:60", "2024-01-01T10:00Z", "2024-01-01T10:00:00.5",
      "2024-04-31 10:00", "2024-13-01 10:00", "2024-00-10 10:00", "2024-01-00 10:00",
      "2024-01-01x10:00", "2024/01/01 10:00", "2024-01-01 10:00*01:00", "2024-01-01 10:00+0100",
      "+024-01-01 10:00", "2024-01-01 1\xEF\xBC\x90:00",  // full-width zero
      "", "2024-01-01"};
  for (const std::string_view value : cases) {
    const auto result = parse_date_taken(value, "pic.png");
    ASSERT_FALSE(result) << value;
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidOptions);
    EXPECT_EQ(result.error().operation, "edit image metadata");
    EXPECT_EQ(result.error().path, "pic.png");
    EXPECT_EQ(result.error().detail, kDateDetail);
    EXPECT_FALSE(core::validate_date_taken(value)) << value;
  }
}

TEST(DateTaken, DigitsAreAsciiOnly) {
  // The two numbers are a start and an end, not a start and a count: in "x07y", 1 and 3 select
  // "07" and give 7. An end past the text is a failure, not a shorter read.
  EXPECT_EQ(parse_date_digits("2024", 0, 4, "p"), 2024u);
  EXPECT_EQ(parse_date_digits("x07y", 1, 3, "p"), 7u);
  EXPECT_FALSE(parse_date_digits("+1", 0, 2, "p"));
  EXPECT_FALSE(parse_date_digits("12", 0, 3, "p"));
}

TEST(MetadataFields, TableOrderLabelsAndEditability) {
  const std::map<std::string, std::string> values = {{"title", "Sunset"}, {"camera", "Present"},
                                                     {"artist", ""}};
  const auto fields = image_metadata_fields(values);
  ASSERT_EQ(fields.size(), core::kImageMetadataFields.size());
  const std::string_view labels[] = {"Title",    "Description", "Artist", "Copyright",
                                     "Keywords", "Date taken",  "Camera", "Location"};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].key, core::kImageMetadataFields[i]);
    EXPECT_EQ(fields[i].label, labels[i]);
    EXPECT_EQ(fields[i].editable, fields[i].key != "camera" && fields[i].key != "location");
  }
  EXPECT_EQ(fields[0].value, "Sunset");
  EXPECT_EQ(fields[2].value, std::nullopt) << "an empty value reads as absent";
  EXPECT_EQ(fields[6].value, "Present");
  EXPECT_EQ(metadata_field_row("nope"), nullptr);
}

TEST(MetadataFields, MergeKeepsFirstNonEmptyValueAndCombinesFlags) {
  // The initialisers are positional, so reordering the neighbouring bool members would shift these
  // flags without a compile error.
  MetadataFieldSet xmp{{{"title", "From XMP"}, {"artist", ""}}, 2, false, false, false, {"location"}, false, false};
  const MetadataFieldSet exif{{{"title", "From EXIF"}, {"artist", "Ann"}}, 3, true, false, false, {"camera"}, true,
                              false};
  const MetadataFieldSet iptc{{{"keywords", "a, b"}}, 1, false, true, true, {"location"}, false, true};
  merge_metadata_field_set(xmp, exif);
  merge_metadata_field_set(xmp, iptc);
  EXPECT_EQ(xmp.values.at("title"), "From XMP");
  EXPECT_EQ(xmp.values.at("artist"), "Ann");
  EXPECT_EQ(xmp.values.at("keywords"), "a, b");
  // The counts add up, 2 + 3 + 1, whereas the group names form a set, so "location" from two
  // sources appears once.
  EXPECT_EQ(xmp.other_entries, 6u);
  EXPECT_TRUE(xmp.maker_notes && xmp.iptc_present && xmp.location_elsewhere);
  EXPECT_EQ(xmp.group_copies, (std::set<std::string>{"camera", "location"}));
  EXPECT_TRUE(xmp.vendor_data && xmp.data_after_image);
}

TEST(MetadataFields, NormalizeValues) {
  // The bytes E3 80 80 are U+3000, the ideographic space, which is trimmed like an ASCII blank;
  // the pieces left empty by that are dropped before joining with ", ".
  EXPECT_EQ(normalize_metadata_value("keywords", " cat ,dog,, \xE3\x80\x80 ,\tbird ", "p"),
            "cat, dog, bird");
  EXPECT_EQ(normalize_metadata_value("keywords", " , ", "p"), "");
  EXPECT_EQ(normalize_metadata_value("date_taken", "2024-05-01 09:30+02:00", "p"),
            "2024-05-01T09:30:00+02:00");
  EXPECT_FALSE(normalize_metadata_value("date_taken", "yesterday", "p"));
  EXPECT_EQ(normalize_metadata_value("title", "  a, b  ", "p"), "  a, b  ");
}

TEST(MetadataFields, EditsTouchSetAndRemovedKeysOnly) {
  core::MetadataEdits edits;
  // Setting a field to an empty string still counts as touching it.
  edits.set["title"] = "";
  edits.remove.insert("camera");
  EXPECT_TRUE(edits_touch_field(edits, "title"));
  EXPECT_TRUE(edits_touch_field(edits, "camera"));
  EXPECT_FALSE(edits_touch_field(edits, "artist"));
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
