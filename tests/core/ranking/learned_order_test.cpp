/*
 * Checks how uses of wheel operations are recorded, scored, and moved to and from JSON. A record
 * is keyed by source, ring and operation, and holds a decaying count with the time of its last
 * use. Recording updates that pair, scoring decays it to the asked time, and reading accepts or
 * refuses a JSON list as a whole. Times are plain numbers passed in by the tests, so no clock is
 * involved.
 */
#include "core/ranking/learned_order.h"

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

const SourceKey kPng = SourceKey::format(known_format_id("png"));
// Thirty days in seconds, 30 * 86,400, which is one half-life of a count.
constexpr std::uint64_t kMonth = 2'592'000;

TEST(LearnedOrder, RecordingAddsAUseThatHalvesEveryThirtyDays) {
  LearnedOrder list;
  record_learned_use(list, kPng, WheelRing::Convert, "convert.png.jpg", 1000);
  record_learned_use(list, kPng, WheelRing::Convert, "convert.png.jpg", 1000);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].count, 2'000'000u);
  record_learned_use(list, kPng, WheelRing::Convert, "convert.png.jpg", 1000 + kMonth);
  // The old 2,000,000 halves to 1,000,000 over the month and the new use adds 1,000,000, so the
  // total happens to stay the same.
  EXPECT_EQ(list[0].count, 2'000'000u);
  EXPECT_EQ(list[0].last_used, 1000 + kMonth);
  // A clock that went back: nothing decays, the new use is decayed instead.
  record_learned_use(list, kPng, WheelRing::Convert, "convert.png.jpg", 1000);
  // The late use is one half-life older than the stored stamp, so it adds 500,000 instead of
  // 1,000,000, and the stamp does not move back.
  EXPECT_EQ(list[0].count, 2'500'000u);
  EXPECT_EQ(list[0].last_used, 1000 + kMonth);
}

TEST(LearnedOrder, RecordingIgnoresWhatItCannotKeep) {
  LearnedOrder list;
  record_learned_use(list, kPng, WheelRing::Tools, "convert.png.jpg", 1);     // class mismatch
  record_learned_use(list, kPng, WheelRing::Recipes, "square-photo", 1);      // recipes ring
  record_learned_use(list, std::nullopt, WheelRing::Convert, "convert.png.jpg", 1);
  record_learned_use(list, kPng, WheelRing::Convert, "convert.png.nope", 1);
  EXPECT_TRUE(list.empty());
}

TEST(LearnedOrder, AUsedRecordMovesToTheEndAndTheOldestIsEvicted) {
  LearnedOrder list;
  record_learned_use(list, kPng, WheelRing::Actions, "action.move", 5);
  record_learned_use(list, SourceKey::folder(), WheelRing::Actions, "action.move", 6);
  record_learned_use(list, kPng, WheelRing::Actions, "action.move", 7);
  // Reusing the png record moves it behind the folder one, although it was created first.
  EXPECT_EQ(list.back().source, kPng);

  LearnedOrder full;
  for (std::uint64_t i = 0; i < kMaxLearnedRecords; ++i) {
    full.push_back({SourceKey::format(known_format_id("png")), "x", kUseWeight, 100 + i,
                    WheelRing::Convert});
  }
  full[3].last_used = 50;  // least recently used
  record_learned_use(full, kPng, WheelRing::Actions, "action.copy", 1000);
  ASSERT_EQ(full.size(), kMaxLearnedRecords);
  // The record stamped 50 is gone and the one from index 4, stamped 100 + 4, has slid into its
  // place. Eviction goes by stamp and not by position, since the front record was not the one
  // removed.
  EXPECT_EQ(full[3].last_used, 104u);
  EXPECT_EQ(full.back().operation, "action.copy");
}

TEST(LearnedOrder, ScoreIsTwiceTheDecayedUses) {
  LearnedOrder list{{kPng, "convert.png.jpg", 3'000'000, 100, WheelRing::Convert}};
  // A count of 3,000,000 stands for three uses, so the score is 2 * 3.0. One month later it is
  // half that, while a time before the stamp leaves it undecayed.
  EXPECT_DOUBLE_EQ(learned_use_score(list, kPng, WheelRing::Convert, "convert.png.jpg", 100), 6.0);
  EXPECT_DOUBLE_EQ(
      learned_use_score(list, kPng, WheelRing::Convert, "convert.png.jpg", 100 + kMonth), 3.0);
  EXPECT_DOUBLE_EQ(learned_use_score(list, kPng, WheelRing::Convert, "convert.png.jpg", 10), 6.0);
  EXPECT_EQ(learned_use_score(list, SourceKey::mixed(), WheelRing::Convert, "convert.png.jpg", 100),
            0.0);
  EXPECT_EQ(learned_use_score(list, kPng, WheelRing::Tools, "convert.png.jpg", 100), 0.0);
}

// count and last_used are JSON values so that cases can pass a float or a negative number. Every
// inner pair starts with a string, which makes nlohmann::json build an object and not an array.
nlohmann::json record_json(std::string_view source, std::string_view wheel,
                           std::string_view operation, nlohmann::json count,
                           nlohmann::json last_used = 7) {
  return {{"source", source}, {"wheel", wheel}, {"operation", operation}, {"count", count},
          {"last_used", last_used}};
}

TEST(LearnedOrder, ReadingAcceptsOnlyAWhollyValidList) {
  struct Case {
    const char* name;
    nlohmann::json list;
    std::size_t expected;
  };
  const nlohmann::json good = record_json("png", "convert", "convert.png.jpg", 5);
  const Case cases[] = {
      {"valid", {good, record_json("folder", "actions", "action.move", 1)}, 2},
      {"zero count", {record_json("png", "convert", "convert.png.jpg", 0)}, 0},
      {"largest count", {record_json("png", "convert", "convert.png.jpg", 1'000'000'000'000ull)}, 1},
      {"count too large", {record_json("png", "convert", "convert.png.jpg", 1'000'000'000'001ull)}, 0},
      {"count as float", {record_json("png", "convert", "convert.png.jpg", 5.0)}, 0},
      {"negative stamp", {record_json("png", "convert", "convert.png.jpg", 5, -1)}, 0},
      {"conversion on tools", {good, record_json("png", "tools", "convert.png.jpg", 5)}, 0},
      {"recipes ring", {record_json("png", "recipes", "convert.png.jpg", 5)}, 0},
      {"capital format", {record_json("PNG", "convert", "convert.png.jpg", 5)}, 0},
      {"repeated key", {good, record_json("png", "convert", "convert.png.jpg", 9)}, 0},
      {"not an object", {good, 3}, 0},
  };
  for (const Case& c : cases) {
    // One bad record empties the result even when a good one stands beside it, so the expected
    // size is the full list or 0.
    EXPECT_EQ(read_learned_order(c.list).size(), c.expected) << c.name;
  }
  EXPECT_TRUE(read_learned_order(nlohmann::json::object()).empty());
}

TEST(LearnedOrder, ReadingCapsAtFiveHundredDroppingTheOldestFirst) {
  nlohmann::json list = nlohmann::json::array();
  std::size_t n = 0;
  for (const char* source : {"png", "folder"}) {
    for (const OperationRecord& row : operation_catalog()) {
      // Leaves the inner loop only; the next source, if there is one, stops here again at once.
      // Two sources are used because keys must not repeat, and the size check below confirms that
      // the catalog yielded 501 of them.
      if (n == 501) break;
      // Relies on an operation class and its ring having the same numeric value.
      const auto ring = static_cast<WheelRing>(static_cast<std::uint8_t>(row.op_class));
      // Record 200 gets stamp 5 while the others start at 1000, so the oldest sits mid-list and
      // cutting either end would not remove it.
      list.push_back(
          record_json(source, wheel_ring_name(ring), row.id, 1, n == 200 ? 5 : 1000 + n));
      ++n;
    }
  }
  ASSERT_EQ(list.size(), 501u);
  const LearnedOrder read = read_learned_order(list);
  ASSERT_EQ(read.size(), 500u);
  for (const auto& r : read) EXPECT_NE(r.last_used, 5u);
  EXPECT_EQ(write_learned_order(read).size(), 500u);
}

TEST(LearnedOrder, WritesRecordsInTheSettingsForm) {
  LearnedOrder list{{SourceKey::folder(), "action.move", 1'000'000, 42, WheelRing::Actions}};
  // nlohmann::json keeps object keys sorted by default, which is why count comes first in the
  // text.
  EXPECT_EQ(write_learned_order(list).dump(),
            R"([{"count":1000000,"last_used":42,"operation":"action.move","source":"folder","wheel":"actions"}])");
  EXPECT_EQ(read_learned_order(write_learned_order(list)), list);
}

}  // namespace
}  // namespace quorvanta::core
