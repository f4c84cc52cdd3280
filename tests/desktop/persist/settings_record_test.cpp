/*
 * Checks the JSON form of a settings record in both directions, without touching the disk. A table
 * of small documents goes through read_settings_fields, and its checks show that a bad member
 * falls back by itself while its neighbours are still read. Two further tests send records through
 * settings_file_text: one reads the text back and expects an equal record, the other shows that an
 * unknown member does not come out again.
 */
#include "desktop/persist/settings_record.h"

#include <gtest/gtest.h>

namespace quorvanta::desktop::persist {
namespace {

using nlohmann::json;

// One row: a document, and a check of the record read from it.
struct ReadCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must differ from row to row.
  const char* name;
  // Must be well-formed JSON even in the rows with bad values, because json::parse throws on
  // anything else before the reader runs.
  const char* document;
  std::function<void(const SettingsRecord&)> check;
};

class SettingsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReadTest, ReadsEachMemberOnItsOwn) {
  const ReadCase& c = GetParam();
  GetParam().check(read_settings_fields(json::parse(c.document)));
}

// The rows use this from lambdas without captures, which works because it has static storage. They
// read it when a test runs, not while the table is built.
const SettingsRecord kDefaults = default_settings();

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SettingsReadTest,
    ::testing::Values(
        ReadCase{"empty_object", "{}", [](const SettingsRecord& r) { EXPECT_EQ(r, kDefaults); }},
        ReadCase{"not_an_object", "[1,2]", [](const SettingsRecord& r) { EXPECT_EQ(r, kDefaults); }},
        ReadCase{"appearance_capital", R"({"appearance":"System"})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.appearance, Appearance::System); }},
        ReadCase{"appearance_number", R"({"appearance":1})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.appearance, Appearance::System); }},
        ReadCase{"appearance_dark", R"({"appearance":"dark"})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.appearance, Appearance::Dark); }},
        ReadCase{"compress_capitals", R"({"compress_format":"ZIP"})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.compress_format, CompressFormat::Zip); }},
        ReadCase{"compress_tar_zst", R"({"compress_format":"tar.zst"})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.compress_format, CompressFormat::TarZst); }},
        ReadCase{"trigger_capital", R"({"trigger_mode":"Tap"})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.trigger_mode, TriggerMode::Press); }},
        ReadCase{"keys_shift_null", R"({"keys":{"shift":null}})",
                 [](const SettingsRecord& r) {
                   // An explicit null is a value of its own and leaves the key without a ring,
                   // while the two keys missing from the document keep their default rings.
                   EXPECT_EQ(r.keys.shift, std::nullopt);
                   EXPECT_EQ(r.keys.command, WheelRing::Tools);
                   EXPECT_EQ(r.keys.control, WheelRing::Actions);
                 }},
        ReadCase{"keys_capital_ring", R"({"keys":{"shift":"Tools"}})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.keys.shift, WheelRing::Convert); }},
        ReadCase{"keys_null", R"({"keys":null})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.keys, KeySlots{}); }},
        ReadCase{"keys_recipes", R"({"keys":{"control":"recipes"}})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.keys.control, WheelRing::Recipes); }},
        ReadCase{"stars_empty_array", R"({"recipe_stars":[]})",
                 [](const SettingsRecord& r) { EXPECT_TRUE(r.recipe_stars.empty()); }},
        ReadCase{"stars_string", R"({"recipe_stars":"story"})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.recipe_stars, kDefaults.recipe_stars); }},
        ReadCase{"stars_filtered", R"({"recipe_stars":["story","story","no-such",3]})",
                 [](const SettingsRecord& r) {
                   // Of the four entries, the repeated name, the unknown name and the number are
                   // dropped, which leaves one. A bad entry does not cost the whole list, whereas
                   // a value that is not an array, as in the row above, brings back the default
                   // stars.
                   EXPECT_EQ(r.recipe_stars, std::vector<std::string>{"story"});
                 }},
        ReadCase{"folder_empty_string", R"({"output_folder":""})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.output_folder, std::nullopt); }},
        ReadCase{"folder_bytes_empty", R"({"output_folder":{"unix_bytes":[]}})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.output_folder, std::nullopt); }},
        ReadCase{"folder_bytes_256", R"({"output_folder":{"unix_bytes":[47,256]}})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.output_folder, std::nullopt); }},
        ReadCase{"folder_bytes_fraction", R"({"output_folder":{"unix_bytes":[47,1.0]}})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.output_folder, std::nullopt); }},
        ReadCase{"folder_bytes_zero", R"({"output_folder":{"unix_bytes":[47,0,97]}})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.output_folder, std::nullopt); }},
        ReadCase{"folder_bytes", R"({"output_folder":{"unix_bytes":[47,116,255]}})",
                 [](const SettingsRecord& r) { EXPECT_EQ(r.output_folder, std::string("/t\xff")); }},
        ReadCase{"bool_wrong_type", R"({"show_wheels":"false","sound_effects":false})",
                 [](const SettingsRecord& r) {
                   // The text "false" is not a boolean, so show_wheels stays on, while the real
                   // false beside it is taken.
                   EXPECT_TRUE(r.show_wheels);
                   EXPECT_FALSE(r.sound_effects);
                 }},
        ReadCase{"collision_paren", R"({"collision_style":"paren_number","version":7})",
                 [](const SettingsRecord& r) {
                   // A version of 7, where the writer puts 1, does not stop the other members from
                   // being read.
                   EXPECT_EQ(r.collision_style, CollisionStyle::ParenNumber);
                 }},
        ReadCase{"learned_order_bad_count", R"({"learned_order":[{"source":"png","wheel":"convert","operation":"convert.png.jpg","count":0,"last_used":1}]})",
                 [](const SettingsRecord& r) { EXPECT_TRUE(r.learned_order.empty()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The record is filled with values that are easily lost on the way out and back: a key without a
// ring, a path that is not text, and a learned entry.
TEST(SettingsWriteTest, RoundTripsAndSortsMembers) {
  SettingsRecord record = default_settings();
  record.appearance = Appearance::Dark;
  record.keys.command = std::nullopt;
  // By default nlohmann's dump throws on invalid UTF-8, so this path cannot go out as a JSON
  // string. It is written as a unix_bytes array instead, the form in which 47, 116, 255 reads back
  // as a slash, a "t" and the byte 255.
  record.output_folder = std::string("/home/u/\xfe\xff");  // not UTF-8
  record.recipe_stars = {"story"};
  record.learned_order = core::read_learned_order(json::parse(
      R"([{"source":"png","wheel":"convert","operation":"convert.png.jpg","count":5,"last_used":9}])"));
  // Stops here if the entry was refused, since an empty list would let the comparison at the end
  // pass without testing learned entries.
  ASSERT_EQ(record.learned_order.size(), 1u);

  const std::string text = settings_file_text(record);
  EXPECT_NE(text.find("\"unix_bytes\""), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_LT(text.find("\"appearance\""), text.find("\"background_removal_cpu_only\""));
  EXPECT_LT(text.find("\"trigger_mode\""), text.find("\"version\": 1"));
  // The key without a ring has to be written as null. If it were left out, the next read would
  // give it the Tools ring again, as the keys_shift_null row shows.
  EXPECT_LT(text.find("\"command\": null"), text.find("\"shift\""));
  EXPECT_EQ(read_settings_fields(json::parse(text)), record);
}

TEST(SettingsWriteTest, DropsUnknownMembers) {
  const SettingsRecord record = read_settings_fields(json::parse(R"({"theme":"blue"})"));
  EXPECT_EQ(settings_file_text(record).find("theme"), std::string::npos);
}

}  // namespace
}  // namespace quorvanta::desktop::persist
