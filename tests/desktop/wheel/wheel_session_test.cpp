/*
 * Drives wheel sessions purely through their functions and compares the labels, rings, hovers,
 * paging and drops left in one session object. A test begins a session with an id and dragged
 * items, may replace its menus, then reports a wheel as shown, which builds the rings that later
 * hovers, ticks and drops point into. Times are passed in as offsets from a base instant, so dwell
 * tests finish without waiting. Drop tests start from a session already shown with nine tools;
 * separate tests cover the registry of recorded drops and the starred recipes wheel.
 */
#include "desktop/wheel/wheel_session.h"

#include <gtest/gtest.h>

#include <numbers>

#include "core/catalog/operation_catalog.h"
#include "engines/builtin_raster/builtin_raster_engine.h"

namespace quorvanta::desktop::wheel {
namespace {

using namespace std::chrono_literals;

// The test framework makes a fresh object for each test, so the session, registry and base time
// are not shared between tests.
class WheelSessionTest : public ::testing::Test {
 protected:
  // Runs once before a suite's first test, ahead of SetUp, which reads the engine registry.
  // WheelDropTest inherits it, so a run of both suites installs the engine twice.
  static void SetUpTestSuite() { engines::builtin_raster::install_builtin_raster_engine(); }

  void SetUp() override {
    registry = core::builtin_engine_registry();
    // A fixed clock lets the drop test compare the recorded time with an exact number.
    session.wall_clock = [] { return std::uint64_t{1'700'000'000}; };
  }

  // Tests that begin more than once have to pass a rising id; a repeated id leaves the session as
  // it was.
  void begin(std::vector<DraggedItem> items, std::uint64_t id = 1) {
    wheel_begin_session(session, id, items);
  }
  // A failed assertion here returns from this helper, not from the calling test. The default
  // window number 5 can be used again after a new begin, but within one session a second report
  // with it is refused.
  void show(WheelKind kind, std::uint64_t window = 5) {
    ASSERT_TRUE(wheel_shown(session, session.session_id, window, kind, registry));
  }
  // Passes the ids the session has at this moment, so the hover counts as current. A stale hover
  // has to call wheel_update_hover directly with an older layout id.
  void hover(WheelHit hit, Instant at) {
    wheel_update_hover(session, session.session_id, session.layout_id(), hit, at);
  }
  // Offers for `n` catalog tools, in catalog order.
  static std::vector<core::Offer> tools(std::size_t n) {
    // Returns fewer than `n` offers if the catalog has fewer tools; no caller is told.
    std::vector<core::Offer> out;
    for (const core::OperationRecord& record : core::operation_catalog()) {
      if (out.size() == n) break;
      if (record.op_class != core::OperationClass::Tool) continue;
      // The offer keeps the address of the catalog record, which is why the loop iterates by
      // reference. Tests compare these pointers between separate calls of this helper.
      out.push_back(core::Offer{{&record}, &record, {}, std::nullopt});
    }
    return out;
  }
  // Fills the middle of the three menus, the one the Tools wheel is built from, and empties the
  // other two. It has to run before show, because the rings are built from the menus at that
  // point.
  void with_tools(std::size_t n) {
    session.menus = std::array<std::vector<core::Offer>, 3>{{{}, tools(n), {}}};
  }

  core::EngineRegistry registry;
  WheelSession session;
  // Base for made-up times: hovers and ticks add offsets such as 350ms to it.
  Instant t0 = std::chrono::steady_clock::now();
};

TEST_F(WheelSessionTest, CentreLabelAndFilesWord) {
  begin({{"/tmp/photo.png", false}});
  EXPECT_EQ(session.center_label, "photo.png");
  EXPECT_EQ(wheel_files_word(session), "PNG");
  begin({{"/tmp/README", false}}, 2);
  EXPECT_EQ(wheel_files_word(session), "FILE");
  // A leading dot starts a hidden name and not an extension, so this file has no format word
  // although it reads ".png".
  begin({{"/tmp/.png", false}}, 3);
  EXPECT_EQ(wheel_files_word(session), "FILE");
  // One folder among the files turns the count into "items"; files alone give "files" and folders
  // alone give "folders".
  begin({{"/tmp/a.png", false}, {"/tmp/b.png", false}, {"/tmp/c", true}}, 4);
  EXPECT_EQ(session.center_label, "3 items");
  EXPECT_EQ(wheel_files_word(session), "3 items");
  begin({{"/tmp/Photos", true}}, 5);
  EXPECT_EQ(wheel_files_word(session), "FOLDER");
  begin({{"/tmp/a.png", false}, {"/tmp/b.png", false}}, 6);
  EXPECT_EQ(session.center_label, "2 files");
  begin({{"/tmp/A", true}, {"/tmp/B", true}}, 7);
  EXPECT_EQ(wheel_files_word(session), "2 folders");
  // The byte 0xFF cannot occur in UTF-8, so the label shows the replacement character, EF BF BD,
  // in its place. The stored path keeps the raw byte, as the last check of this test confirms, so
  // the file can still be opened by its real name.
  begin({{"/tmp/bad\xff.png", false}}, 8);
  EXPECT_EQ(session.center_label, "bad\xEF\xBF\xBD.png");
  begin({{"/tmp/old.jpg", false}}, 8);  // not newer: nothing changes
  EXPECT_EQ(session.files.front(), Path("/tmp/bad\xff.png"));
}

// A selection has a kind of its own when its entries agree: the same format, or folders
// throughout. Two different formats, or a file beside a folder, count as mixed.
TEST_F(WheelSessionTest, SourceKindRule) {
  using E = core::SelectionEntry;
  const auto png = core::format_id_from_extension("png");
  EXPECT_EQ(session_source({E{png, false}, E{png, false}}), core::SourceKey::format(*png));
  EXPECT_EQ(session_source({E{std::nullopt, true}, E{std::nullopt, true}}), core::SourceKey::folder());
  EXPECT_EQ(session_source({E{png, false}, E{std::nullopt, true}}), core::SourceKey::mixed());
  EXPECT_EQ(session_source({E{png, false}, E{core::format_id_from_extension("jpg"), false}}),
            core::SourceKey::mixed());
  // With no entries there is nothing to agree on, and the result is mixed too.
  EXPECT_EQ(session_source({}), core::SourceKey::mixed());
}

// A ring holds at most eight slots. Nine tools overflow it, so the first ring shows seven tools
// and a More slot, and 9 - 7 = 2 tools go to the second ring together with a Back slot, making
// three.
TEST_F(WheelSessionTest, NineOperationsMakeTwoRings) {
  begin({{"/tmp/a.png", false}});
  with_tools(9);
  show(WheelKind::Tools);
  ASSERT_EQ(session.rings.size(), 2u);
  const WheelRing& first = session.rings[0];
  ASSERT_EQ(first.slots.size(), 8u);
  EXPECT_EQ(std::get<MoreSlot>(first.slots[4]).count, 2u);
  EXPECT_EQ(first.layout.rotation, 0.0);
  const WheelRing& second = session.rings[1];
  ASSERT_EQ(second.slots.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<BackSlot>(second.slots[1]));
  // Back is slot 1 of three, 2π/3 from slot 0; turning the ring by π/3 brings it to π. More sits
  // at the same angle in the first ring, 4 × 2π/8 = π, so paging leaves the pointer on the way
  // back.
  EXPECT_DOUBLE_EQ(second.layout.rotation, std::numbers::pi / 3);
  EXPECT_EQ(wheel_slot_label(session, 4, false), "2 more");
  EXPECT_EQ(wheel_slot_label(session, 4, true), "2 more tools");
}

// Eight is the largest number that fits without a More slot, so this is the boundary to the
// two-ring case.
TEST_F(WheelSessionTest, EightOperationsMakeOneRingBestAtTheTop) {
  begin({{"/tmp/a.png", false}});
  with_tools(8);
  show(WheelKind::Tools);
  ASSERT_EQ(session.rings.size(), 1u);
  ASSERT_EQ(session.rings[0].slots.size(), 8u);
  const auto first = tools(1).front();
  EXPECT_EQ(std::get<core::Offer>(session.rings[0].slots[0]).representative, first.representative);
}

// The dwell takes 350 ms: a tick at 340 ms does nothing, and one at 350 ms pages and returns the
// new ring's index.
TEST_F(WheelSessionTest, DwellOnMorePagesAndSuppressesBack) {
  begin({{"/tmp/a.png", false}});
  with_tools(9);
  show(WheelKind::Tools);
  const std::uint64_t first_id = session.layout_id();
  hover(WheelHit::on_slot(4), t0);
  EXPECT_FALSE(wheel_page_dwell_tick(session, t0 + 340ms));
  EXPECT_EQ(session.dwell_progress, 0.0f);  // hidden while shown through the window
  EXPECT_EQ(wheel_page_dwell_tick(session, t0 + 350ms), 1u);
  EXPECT_EQ(session.ring_index, 1u);
  // Paging changes the layout id, which is how hovers and drops aimed at the previous ring are
  // told apart.
  EXPECT_NE(session.layout_id(), first_id);
  // A hover computed against the old ring is ignored.
  wheel_update_hover(session, session.session_id, first_id, WheelHit::on_slot(0), t0 + 360ms);
  EXPECT_FALSE(session.hovered_slot);
  // The pointer is now on Back: hovered, but no dwell until it leaves.
  hover(WheelHit::on_slot(1), t0 + 400ms);
  EXPECT_EQ(session.hovered_slot, 1u);
  EXPECT_FALSE(session.dwell_started);
  EXPECT_FALSE(wheel_page_dwell_tick(session, t0 + 2s));
  hover(WheelHit::nothing(), t0 + 2100ms);
  hover(WheelHit::on_slot(1), t0 + 2200ms);
  // The dwell restarts with the hover at 2200 ms, so 2550 ms completes it. The result 0 means a
  // page to ring 0 and differs from the empty result of a tick that does not page.
  EXPECT_EQ(wheel_page_dwell_tick(session, t0 + 2550ms), 0u);
}

// Ten seconds is far beyond the dwell time, so the slot's kind is what prevents paging here, not a
// dwell that is too short.
TEST_F(WheelSessionTest, OperationSlotsNeverPage) {
  begin({{"/tmp/a.png", false}});
  with_tools(9);
  show(WheelKind::Tools);
  hover(WheelHit::on_slot(0), t0);
  EXPECT_FALSE(wheel_page_dwell_tick(session, t0 + 10s));
  EXPECT_EQ(session.ring_index, 0u);
}

TEST_F(WheelSessionTest, DwellOnATabSwitchesWheels) {
  begin({{"/tmp/a.png", false}});
  with_tools(9);
  show(WheelKind::Tools);
  hover(WheelHit::on_tab(WheelKind::Actions), t0);
  EXPECT_FALSE(wheel_switch_dwell_tick(session, t0 + 100ms, registry));
  EXPECT_TRUE(wheel_switch_dwell_tick(session, t0 + 350ms, registry));
  EXPECT_EQ(session.wheel, WheelKind::Actions);
  EXPECT_EQ(session.layout_generation, 2u);
  // The switch clears the hovered tab, so a further dwell needs a new hover report.
  EXPECT_EQ(session.hovered_tab, WheelKind::None);
  // The shown wheel's own tab starts nothing.
  hover(WheelHit::on_tab(WheelKind::Actions), t0 + 400ms);
  EXPECT_FALSE(session.dwell_started);
}

TEST_F(WheelSessionTest, ConvertRingFollowsPreferencesAndLearnedOrder) {
  begin({{"/tmp/a.png", false}});
  show(WheelKind::Convert);
  ASSERT_FALSE(session.rings[0].slots.empty());
  // With no learned order set, the preferences put JPEG first for a PNG source.
  EXPECT_EQ(wheel_slot_label(session, 0, false), "JPEG");

  // Learned use lifts BMP above the preferences while most-used-first is on.
  const core::OperationRecord* to_bmp = core::find_operation("convert.png.bmp");
  ASSERT_NE(to_bmp, nullptr);
  // The learned use carries the same time as the fixed wall clock, so no time lies between it and
  // the ranking.
  core::LearnedOrder learned{core::LearnedOrderRecord{
      core::SourceKey::format(*core::format_id_from_extension("png")), to_bmp->id,
      10 * core::kUseWeight, 1'700'000'000, core::WheelRing::Convert}};
  wheel_set_learned_order(session, learned, true, 1);
  // The order is set before a new session begins, and the new session's ring is the one examined.
  begin({{"/tmp/a.png", false}}, 2);
  show(WheelKind::Convert);
  EXPECT_EQ(wheel_slot_label(session, 0, false), "BMP");
  // The same learned data with the flag off brings JPEG back to the top, so the flag decides and
  // not the presence of data.
  wheel_set_learned_order(session, learned, false, 2);
  begin({{"/tmp/a.png", false}}, 3);
  show(WheelKind::Convert);
  EXPECT_EQ(wheel_slot_label(session, 0, false), "JPEG");
}

TEST_F(WheelSessionTest, EmptyWheelTexts) {
  begin({{"/tmp/a.png", false}});
  show(WheelKind::Recipes);
  EXPECT_EQ(wheel_empty_text(session), "No starred recipes. Star some in the Recipes tab.");
  session.menus = std::array<std::vector<core::Offer>, 3>{};
  // Builds the rings directly, because show would report window 5 a second time in this session
  // and be refused.
  wheel_build_rings(session, WheelKind::Tools, registry);
  // A wheel without offers still has one ring, with zero slots.
  EXPECT_TRUE(session.rings.at(0).slots.empty());
  EXPECT_EQ(wheel_empty_text(session), "No tools for PNG");
}

TEST_F(WheelSessionTest, ShownReportsMustBeNewer) {
  begin({{"/tmp/a.png", false}});
  EXPECT_FALSE(wheel_shown(session, 9, 5, WheelKind::Tools, registry));   // other session
  // A window number of 2^48 is refused although no window has been shown yet. The refusal leaves
  // the session usable, since number 5 is accepted next.
  EXPECT_FALSE(wheel_shown(session, 1, std::uint64_t{1} << 48, WheelKind::Tools, registry));
  EXPECT_TRUE(wheel_shown(session, 1, 5, WheelKind::Tools, registry));
  EXPECT_FALSE(wheel_shown(session, 1, 5, WheelKind::Tools, registry));   // not newer
  EXPECT_TRUE(session.progress_hidden);
}

class WheelDropTest : public WheelSessionTest {
 protected:
  // Also called by hand in tests that replace the session, because a new session has neither
  // menus, rings nor a sender. It does not empty `recorded`, which therefore collects over several
  // calls.
  void SetUp() override {
    WheelSessionTest::SetUp();
    begin({{"/tmp/a.png", false}, {"/tmp/b.png", false}});
    with_tools(9);
    show(WheelKind::Tools);
    session.app_sender = [this](DropRecorded r) { recorded.push_back(std::move(r)); };
  }
  // Takes the session and layout ids when it is called, so an event built before a change of ring
  // or session keeps the old ones.
  WheelDropEvent drop(std::vector<Path> paths, std::size_t slot) {
    return WheelDropEvent{std::move(paths), session.session_id, session.layout_id(), slot};
  }
  std::vector<DropRecorded> recorded;
};

TEST_F(WheelDropTest, OperationDropRecordsTheUse) {
  const auto d = drop({"/tmp/a.png", "/tmp/b.png"}, 0);
  // The recipe check and the More/Back check both decline an operation slot with an empty result,
  // which leaves the drop for wheel_finish_drop.
  EXPECT_FALSE(wheel_check_drop_recipe(session, d));
  EXPECT_FALSE(wheel_check_drop_more_back(session, d));
  const auto result = wheel_finish_drop(session, d);
  ASSERT_TRUE(result);
  const auto& chosen = std::get<OperationDrop>(*result);
  EXPECT_EQ(chosen.operation, tools(1).front().representative->id);
  EXPECT_TRUE(session.finished);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].wheel, WheelKind::Tools);
  EXPECT_EQ(recorded[0].time, 1'700'000'000u);
  EXPECT_EQ(session.drop_sessions->snapshot().size(), 1u);
  // A finished session claims nothing more.
  EXPECT_FALSE(wheel_finish_drop(session, d));
}

// The gesture's end can reach the interface before the drop the observer
// accepted just ahead of it: that drop is taken, once. A session the
// settings ended takes none.
TEST_F(WheelDropTest, ADropAfterTheGesturesEndIsTakenOnce) {
  const auto d = drop({"/tmp/a.png", "/tmp/b.png"}, 0);
  wheel_gesture_ended(session);
  EXPECT_TRUE(session.finished);
  EXPECT_FALSE(session.hovered_slot);
  ASSERT_TRUE(wheel_finish_drop(session, d));
  EXPECT_FALSE(wheel_finish_drop(session, d));
  // Reporting the end again must not open the session for a second drop.
  wheel_gesture_ended(session);  // the end reported after the drop
  EXPECT_FALSE(wheel_finish_drop(session, d));

  // The fresh session gets id 1 again, the id `d` carries, so the refusal below does not come from
  // a different session id.
  session = WheelSession{};
  SetUp();
  wheel_end_session(session);
  wheel_gesture_ended(session);
  EXPECT_FALSE(wheel_drop_current(session, d.session_id, d.layout_id));
  EXPECT_FALSE(wheel_finish_drop(session, d));
}

TEST_F(WheelDropTest, ChangedFilesAreRefused) {
  // The dropped paths must equal the session's files in number and order: these lists are
  // reordered, one short and one too long.
  for (const auto& paths : std::vector<std::vector<Path>>{
           {"/tmp/b.png", "/tmp/a.png"}, {"/tmp/a.png"}, {"/tmp/a.png", "/tmp/b.png", "/tmp/c"}}) {
    // A refused drop also finishes its session, so each list needs a new one.
    session = WheelSession{};
    SetUp();
    const auto result = wheel_finish_drop(session, drop(paths, 0));
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<std::string>(*result), kOperationDropChanged);
    EXPECT_TRUE(session.finished);
  }
  // Covers the three passes together, since SetUp keeps what was recorded before.
  EXPECT_TRUE(recorded.empty());
}

TEST_F(WheelDropTest, MoreOpensTheWheelTabAndStaleDropsAreIgnored) {
  auto stale = drop({"/tmp/a.png", "/tmp/b.png"}, 4);
  stale.layout_id += 1;
  EXPECT_FALSE(wheel_check_drop_more_back(session, stale));
  // The ring has slots 0 to 7, so slot 8 lies just past its end and is ignored.
  EXPECT_FALSE(wheel_check_drop_more_back(session, drop({"/tmp/a.png", "/tmp/b.png"}, 8)));
  const auto result = wheel_check_drop_more_back(session, drop({"/tmp/a.png", "/tmp/b.png"}, 4));
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<MoreBackDrop>(*result).wheel, WheelKind::Tools);
  EXPECT_EQ(std::get<MoreBackDrop>(*result).paths.size(), 2u);
}

TEST(DropSessions, OldestBeyondTheLimitIsConsumed) {
  DropSessionRegistry registry;
  std::vector<std::shared_ptr<std::atomic<bool>>> flags;
  for (std::size_t i = 0; i < kDropSessionLimit + 1; ++i) {
    // The test keeps its own share of each flag, so it can read a flag after the registry has let
    // the entry go.
    flags.push_back(std::make_shared<std::atomic<bool>>(false));
    registry.record(DropSession{{}, "action.move", flags.back(), 0, i, WheelKind::Actions});
  }
  // One entry more than the limit pushes out the first, and the registry sets its flag on the way.
  EXPECT_TRUE(flags.front()->load());
  EXPECT_EQ(registry.snapshot().size(), kDropSessionLimit);
  // A flag set from outside marks an entry as used; it stays in the registry until prune removes
  // it.
  flags[5]->store(true);
  registry.prune();
  EXPECT_EQ(registry.snapshot().size(), kDropSessionLimit - 1);
  registry.clear();
  // Clearing sets the flags of the entries still held, so their other holders see them as used.
  EXPECT_TRUE(flags.back()->load());
  EXPECT_TRUE(registry.snapshot().empty());
}

}  // namespace
}  // namespace quorvanta::desktop::wheel

namespace quorvanta::desktop::wheel {
namespace {

// Nine stars give seven recipe slots and a More slot for the remaining 9 - 7 = 2. Here More comes
// last, at index 7, and not at index 4 as on the Tools wheel.
TEST_F(WheelSessionTest, RecipesWheelShowsSevenAndAMoreThatLeadsNowhere) {
  const auto catalog = core::recipe_catalog();
  ASSERT_TRUE(catalog);
  std::vector<std::string> stars;
  for (const core::Recipe& recipe : (*catalog)->recipes) {
    if (stars.size() < 9) stars.push_back(recipe.id);
  }
  // The catalog must supply nine recipes, or the slot counts below would not hold.
  ASSERT_EQ(stars.size(), 9u);
  wheel_set_starred_recipes(session, stars);
  begin({{"/tmp/a.png", false}});
  show(WheelKind::Recipes);
  ASSERT_EQ(session.rings.size(), 1u);
  const WheelRing& ring = session.rings[0];
  ASSERT_EQ(ring.slots.size(), 8u);
  EXPECT_EQ(std::get<MoreSlot>(ring.slots[7]).count, 2u);
  EXPECT_EQ(std::get<RecipeSlot>(ring.slots[0]).recipe->id, stars[0]);
  hover(WheelHit::on_slot(7), t0);
  // There is one ring, so dwelling on More has nowhere to page; a drop on it still works and leads
  // to the Recipes tab.
  EXPECT_FALSE(wheel_page_dwell_tick(session, t0 + 1s));
  EXPECT_EQ(session.ring_index, 0u);
  const auto dropped = wheel_check_drop_more_back(
      session, WheelDropEvent{std::vector<Path>{"/tmp/a.png"}, 1, session.layout_id(), 7});
  ASSERT_TRUE(dropped);
  EXPECT_EQ(std::get<MoreBackDrop>(*dropped).wheel, WheelKind::Recipes);
}

}  // namespace
}  // namespace quorvanta::desktop::wheel
