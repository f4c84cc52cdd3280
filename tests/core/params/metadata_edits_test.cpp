/*
 * Checks the metadata edit rules by two routes: as tool parameters through validate_tool_params,
 * and by calling validate_metadata_edits and validate_date_taken directly. Each row of the main
 * table names a tool, the JSON texts to send and the exact error expected, and the tool id decides
 * which field list closes the message. The operation name in an error shows which check refused,
 * since the edit check reports under a name of its own. Accepted edits are also read back, to pin
 * both the normalised JSON and the parsed sets.
 */
#include "core/params/metadata_edits.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/params/date_taken.h"
#include "core/params/metadata_fields.h"
#include "core/params/validate_params.h"

namespace quorvanta::core {
namespace {

// The three lists are compared to the letter with the end of the error messages, so names, order
// and separators must match what the validator prints for that tool.
constexpr std::string_view kImageList =
    "title, description, artist, copyright, keywords, date_taken, camera, location";
constexpr std::string_view kAudioList =
    "title, artist, album, album_artist, composer, genre, date, track, disc, comment, copyright";
constexpr std::string_view kVideoList =
    "title, artist, comment, description, date, genre, copyright, keywords, location";

// Supplies all three keys, with remove and remove_all at values that ask for nothing. The texts go
// in unparsed, so a row can send malformed JSON.
ParamMap edits(std::string set, std::string remove = "[]", bool remove_all = false) {
  ParamMap params;
  params.emplace("set", ParamValue::of_text(std::move(set)));
  params.emplace("remove", ParamValue::of_text(std::move(remove)));
  params.emplace("remove_all", ParamValue::of_bool(remove_all));
  return params;
}

// The specs are the same for each tool here, so op alone tells the validator which fields may be
// set or removed.
Result<ParamMap> validate(std::string_view op, ParamMap params) {
  return validate_tool_params(op, kMetadataEditParams, std::move(params));
}

// n counts pieces, not bytes: "é" taken 4096 times is 8192 bytes but 4096 characters, and the
// value limit counts characters.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A JSON object with `n` members named f0, f1, ...
std::string members(std::size_t n) {
  // With n = 2 this gives {"f0":"v","f1":"v"}. With n = 33 the key "f32" ends at column 316: 1 for
  // the brace, 278 for the first 32 members, 32 commas and 5 for the key itself. A change to this
  // format moves the column expected in the table.
  std::string out = "{";
  for (std::size_t i = 0; i < n; ++i) {
    out += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\":\"v\"";
  }
  return out + "}";
}

std::string names(std::size_t n) {
  // Gives ["r0","r1"] for n = 2. The r prefix keeps the names apart from those of members(), so a
  // request using both has no field that is set and removed at once.
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"r" : "\"r") + std::to_string(i) + "\"";
  return out + "]";
}

// A passing row leaves both operation and detail empty; detail is compared only when a refusal is
// expected.
struct Case {
  std::string name;
  std::string op;
  ParamMap params;
  std::string operation;  // empty: the map passes
  std::string detail;
};

// googletest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MetadataToolParams : public ::testing::TestWithParam<Case> {};

TEST_P(MetadataToolParams, RefusesWithTheSupportedNames) {
  const Case& c = GetParam();
  const Result<ParamMap> result = validate(c.op, c.params);
  if (c.operation.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    return;
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidOptions);
  EXPECT_EQ(result.error().operation, c.operation);
  // No file is involved when parameters are checked for a tool, so the error names none.
  EXPECT_TRUE(result.error().path.empty());
  EXPECT_EQ(result.error().detail, c.detail);
}

const std::string kImage = "tool.image.edit_metadata";
const std::string kAudio = "tool.audio.edit_metadata";
const std::string kVideo = "tool.video.edit_metadata";
// The next two constants tell the refusing checks apart: the first is reported by the edit check,
// the second by the general and tool-specific parameter checks.
const std::string kEdit = "validate metadata parameters";
const std::string kParams = "validate parameters";

std::string listed(std::string_view message, std::string_view list) {
  return std::string(message) + ". Supported names: " + std::string(list);
}

// The limit of 32 counts set and remove together, so 20 + 13 = 33 is refused though neither list
// is over it alone. It is also reported ahead of the unknown names that fill those lists. JSON
// errors carry a position: in {"title": true} column 14 is the last letter of true. Among the rows
// expecting kParams, the kind and date messages list no supported names.
std::vector<Case> cases() {
  return {
      {"DuplicateAfterLowerCasing", kImage, edits(R"({"Title":"a","title":"b"})"), kEdit,
       listed("Duplicate field title", kImageList)},
      {"ImageCameraCannotBeSet", kImage, edits(R"({"camera":"X"})"), kEdit,
       listed("camera can only be removed", kImageList)},
      {"ImageCameraCanBeRemoved", kImage, edits("{}", R"(["camera","location"])"), "", ""},
      {"VideoLocationCannotBeSet", kVideo, edits(R"({"location":"here"})"), kParams,
       "set: " + listed("location can only be removed", kVideoList)},
      {"AudioHasNoLocation", kAudio, edits(R"({"LOCATION":"here"})"), kEdit,
       listed("Unknown field location", kAudioList)},
      {"RemoveAllAlone", kImage, edits("{}", "[]", true), "", ""},
      {"RemoveAllWithRemove", kImage, edits("{}", R"(["title"])", true), kEdit,
       listed("remove_all cannot be combined with set or remove", kImageList)},
      {"TabAndNewlineInDescription", kImage, edits(R"({"description":"a\tb\nc"})"), "", ""},
      {"TabInTitle", kImage, edits(R"({"title":"a\tb"})"), kEdit,
       listed("Control characters are allowed only as tab/newline in description or comment",
              kImageList)},
      {"CarriageReturnInComment", kAudio, edits(R"({"comment":"a\rb"})"), kEdit,
       listed("Control characters are allowed only as tab/newline in description or comment",
              kAudioList)},
      {"C1ControlInComment", kAudio, edits(R"({"comment":"a\u0085b"})"), kEdit,
       listed("Control characters are allowed only as tab/newline in description or comment",
              kAudioList)},
      {"ValueOf4096Characters", kImage, edits(R"({"title":")" + repeat("é", 4096) + "\"}"), "", ""},
      {"ValueOf4097Characters", kImage, edits(R"({"title":")" + std::string(4097, 'a') + "\"}"),
       kEdit, listed("Each value must contain at most 4096 characters", kImageList)},
      {"ThirtyThreeSetMembers", kImage, edits(members(33)), kEdit,
       listed("set: at most 32 metadata fields are allowed at line 1 column 316", kImageList)},
      {"ThirtyTwoPlusOneRemoved", kImage, edits(members(20), names(13)), kEdit,
       listed("At most 32 metadata fields are allowed", kImageList)},
      {"BothSetAndRemoved", kImage, edits(R"({"title":"T"})", R"(["TITLE"])"), kEdit,
       listed("Field title is both set and removed", kImageList)},
      {"RemovedTwice", kImage, edits("{}", R"(["title","Title"])"), kEdit,
       listed("Duplicate field title", kImageList)},
      {"RemoveUnknown", kImage, edits("{}", R"(["album"])"), kEdit,
       listed("Unknown field album", kImageList)},
      {"SetNotAnObject", kImage, edits("[]"), kEdit,
       listed("set: invalid type: sequence, expected a map at line 1 column 2", kImageList)},
      {"SetValueNotText", kImage, edits(R"({"title": true})"), kEdit,
       listed("set: invalid type: boolean `true`, expected a string at line 1 column 14",
              kImageList)},
      {"SetValueNested", kImage, edits("{\n\"title\": {}}"), kEdit,
       listed("set: invalid type: map, expected a string at line 2 column 11", kImageList)},
      {"RemoveNotAnArray", kImage, edits("{}", "{}"), kEdit,
       listed("remove: invalid type: map, expected a sequence at line 1 column 2", kImageList)},
      {"SetNotTextThroughValidation", kImage,
       [] {
         ParamMap p = edits("{}");
         // edits() has already stored a text under this key, and emplace would leave it there;
         // insert_or_assign replaces it with a value of the wrong kind.
         p.insert_or_assign("set", ParamValue::of_bool(true));
         return p;
       }(),
       kParams, "set: wrong type, range or invalid value"},
      {"DateTakenChecked", kImage, edits(R"({"date_taken":"2023-02-29 10:00"})"), kParams,
       "date_taken: use YYYY-MM-DD HH:MM[:SS] with an optional ±HH:MM offset"},
      {"DateTakenAccepted", kImage, edits(R"({"date_taken":"2024-02-29 10:00"})"), "", ""},
  };
}

// Test names come from the rows, so a row's name must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, MetadataToolParams, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(MetadataToolParamsJson, ReportsSyntaxErrorsWithTheirPosition) {
  const Result<ParamMap> result = validate(kImage, edits("{\"title\":\"T\""));
  ASSERT_FALSE(result.has_value());
  const std::string& detail = result.error().detail;
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(detail.rfind("set: ", 0), 0u) << detail;
  EXPECT_NE(detail.find("unexpected end of input"), std::string::npos) << detail;
  // The text is 12 characters long and lacks its closing brace, so the position is that of the
  // last character read.
  EXPECT_NE(detail.find(" at line 1 column 12. Supported names: "), std::string::npos) << detail;
}

TEST(MetadataToolParamsJson, WritesSetAndRemoveInNormalisedForm) {
  const Result<ParamMap> result =
      validate(kAudio, edits(R"( { "Title" : "T", "artist":"A", "comment":"say \"hi\"\n/é" } )",
                             R"(["Genre", "album"])"));
  ASSERT_TRUE(result.has_value()) << result.error().detail;
  // Members come out sorted by lower-cased name with the spacing dropped. The quote and the
  // newline stay escaped, while / and é are written as they are; inside the raw string \n is the
  // two-character JSON escape, not a line break.
  EXPECT_EQ(*result->at("set").as_text(),
            R"({"artist":"A","comment":"say \"hi\"\n/é","title":"T"})");
  EXPECT_EQ(*result->at("remove").as_text(), R"(["album","genre"])");
  EXPECT_EQ(result->at("remove_all").as_bool(), false);

  // With nothing given, both texts must still come back as valid empty JSON, so later readers can
  // parse them without a special case.
  const Result<ParamMap> defaults = validate(kAudio, {});
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(*defaults->at("set").as_text(), "{}");
  EXPECT_EQ(*defaults->at("remove").as_text(), "[]");
}

TEST(ValidateMetadataEdits, CalledDirectlyNamesThePathAndReadsTheEdits) {
  const std::filesystem::path path = "/photos/a.jpg";
  ParamMap params;
  // Through validate_tool_params the kind check would refuse this first. A direct call skips that
  // step, so the edit check has to notice the wrong kind itself, and it names the path it was
  // given.
  params.emplace("set", ParamValue::of_int(1));
  const Result<MetadataEdits> not_text =
      validate_metadata_edits(params, kImageMetadataFields, path);
  ASSERT_FALSE(not_text.has_value());
  EXPECT_EQ(not_text.error().operation, "validate metadata parameters");
  EXPECT_EQ(not_text.error().path, path);
  EXPECT_EQ(not_text.error().detail, listed("set: expected JSON text", kImageList));

  // A remove_all of another kind counts as false.
  ParamMap ok = edits(R"({"TITLE":"T"})", R"(["artist"])");
  ok.insert_or_assign("remove_all", ParamValue::of_text("yes"));
  const Result<MetadataEdits> read = validate_metadata_edits(ok, kImageMetadataFields, path);
  ASSERT_TRUE(read.has_value()) << read.error().detail;
  EXPECT_EQ(read->set, (std::map<std::string, std::string>{{"title", "T"}}));
  EXPECT_EQ(read->remove, (std::set<std::string>{"artist"}));
  EXPECT_FALSE(read->remove_all);

  // Only the tools' own check refuses a video location; the edit check allows it.
  EXPECT_TRUE(validate_metadata_edits(edits(R"({"location":"x"})"), kVideoMetadataFields, path)
                  .has_value());
}

struct DateCase {
  std::string text;
  bool valid;
};

class DateTaken : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTaken, FollowsTheLayoutAndTheCalendar) {
  const Result<void> result = validate_date_taken(GetParam().text);
  EXPECT_EQ(result.has_value(), GetParam().valid) << GetParam().text;
  // Each refusal carries the same message whichever part of the text was at fault, so a row needs
  // only a yes or no.
  if (!result) {
    EXPECT_EQ(result.error().operation, "validate parameters");
    EXPECT_EQ(result.error().detail,
              "date_taken: use YYYY-MM-DD HH:MM[:SS] with an optional ±HH:MM offset");
  }
}

// February 29 follows the Gregorian rule: 2000 is a leap year because 400 divides it, 1900 is not
// because only 100 does. Hours end at 23, minutes and seconds at 59, and the offset has the same
// limits, so +23:59 passes and +24:00 does not. Space or T may separate date and time; Z, an
// offset without its colon and a one-digit second are refused. Rows have no names, so the test
// prints the text on failure.
INSTANTIATE_TEST_SUITE_P(
    Table, DateTaken,
    ::testing::Values(
        DateCase{"2024-02-29 10:00", true}, DateCase{"2023-02-29 10:00", false},
        DateCase{"2000-02-29 10:00", true}, DateCase{"1900-02-29 10:00", false},
        DateCase{"2024-13-01 10:00", false}, DateCase{"2024-00-01 10:00", false},
        DateCase{"2024-04-31 10:00", false}, DateCase{"2024-01-00 10:00", false},
        DateCase{"2024-01-01 24:00", false}, DateCase{"2024-01-01 23:60", false},
        DateCase{"2024-01-01 10:00+24:00", false}, DateCase{"2024-01-01 10:00+23:59", true},
        DateCase{"2024-01-01 10:00-05:60", false}, DateCase{"2024-01-01T10:00:59-05:30", true},
        DateCase{"2024-01-01T10:00:60", false}, DateCase{"2024-01-01T10:00:5", false},
        DateCase{"0000-01-01 10:00", false}, DateCase{"2024-01-01_10:00", false},
        DateCase{"2024/01/01 10:00", false}, DateCase{"2024-01-01 10:00 05:30", false},
        DateCase{"2024-01-01 1a:00", false}, DateCase{"2024-01-01 10:00Z", false},
        DateCase{"2024-01-01 10:0\xC3\xA9", false}, DateCase{"2024-01-01 10:00:00+0530", false},
        DateCase{"", false}));

}  // namespace
}  // namespace quorvanta::core
