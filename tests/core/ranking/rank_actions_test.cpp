/*
 * Checks which conversions, tools and actions are offered for a selection, and why an offer or a
 * whole list is missing. rank_actions() takes selection entries and an engine registry: the
 * entries decide what is offered, the registry whether it can be used. Most tests pass an empty
 * registry because they look at the lists alone. The availability test registers a small engine
 * and changes the platform class between calls.
 */
#include "core/ranking/rank_actions.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

// An engine of the image conversion domain serving the listed operations.
class ServingEngine final : public Engine {
 public:
  ServingEngine(EngineDomain domain, std::set<std::string, std::less<>> ops)
      : domain_(domain), ops_(std::move(ops)) {}
  std::string_view engine_id() const override { return "serving"; }
  EngineDomain engine_domain() const override { return domain_; }
  EngineDescriptor engine_describe() const override { return {"serving", ops_, {}}; }
  // Ranking is about what an engine says it can serve, so a run is not expected here and returns
  // an error.
  Result<EngineOutput> engine_run(const PlannedJob&, JobContext&) const override {
    return std::unexpected(error_new(ErrorKind::Io, "run", "", "not in this test"));
  }

 private:
  EngineDomain domain_;
  std::set<std::string, std::less<>> ops_;
};

// The second field marks a folder. A format and the folder mark can be combined, as the package
// test at the end does.
SelectionEntry file(std::string_view id) { return {canonical_format_id(id), false}; }

// Keeps the order of the offers, so comparing two results checks ranking as well as membership.
std::vector<std::string> ids(const std::vector<Offer>& offers) {
  std::vector<std::string> out;
  for (const Offer& o : offers) out.emplace_back(o.representative->id);
  return out;
}

bool has(const std::vector<Offer>& offers, std::string_view id) {
  return std::any_of(offers.begin(), offers.end(),
                     [&](const Offer& o) { return o.representative->id == id; });
}

TEST(RankActions, NoSelectionGivesThreeReasons) {
  // An empty selection gets the same conversion and tool reasons as one that nothing accepts; the
  // actions list has its own text asking for a selection.
  const RankedActions ranked = rank_actions({}, empty_engine_registry());
  EXPECT_TRUE(ranked.conversions.empty());
  EXPECT_TRUE(ranked.actions.empty());
  EXPECT_EQ(ranked.conversions_empty_reason,
            "No conversion target accepts every selected input.");
  EXPECT_EQ(ranked.actions_empty_reason, "Select at least one file or folder to see actions.");
  // Tools need inputs too (every tool takes at least one).
  EXPECT_TRUE(ranked.tools.empty());
  EXPECT_EQ(ranked.tools_empty_reason,
            "No tool accepts this selection and its number of inputs.");
}

TEST(RankActions, MixedImagesShareOnlyCommonTargets) {
  const RankedActions ranked = rank_actions({file("jpg"), file("png")}, empty_engine_registry());
  ASSERT_FALSE(ranked.conversions.empty());
  for (const Offer& offer : ranked.conversions) {
    // An offer carries one catalog record per selected input, in selection order: index 0 belongs
    // to the jpg and index 1 to the png. The size check is fatal because the lines below index
    // into the list.
    ASSERT_EQ(offer.records.size(), 2u) << offer.representative->id;
    EXPECT_TRUE(offer.records[0]->id.starts_with("convert.jpg.")) << offer.records[0]->id;
    EXPECT_TRUE(offer.records[1]->id.starts_with("convert.png.")) << offer.records[1]->id;
    EXPECT_EQ(offer.target_extension, offer.representative->output_format.fixed);
  }
  // jpg -> jpg does not exist, so jpg is no common target.
  EXPECT_FALSE(std::any_of(ranked.conversions.begin(), ranked.conversions.end(),
                           [](const Offer& o) { return o.target_extension == "jpg"; }));
  // Exactly-one tools are not offered for two inputs.
  for (const Offer& offer : ranked.tools) {
    EXPECT_NE(offer.representative->arity.kind, ArityKind::One) << offer.representative->id;
  }
}

TEST(RankActions, AvailabilityFollowsTheRegistry) {
  EngineRegistry registry = empty_engine_registry();
  registry.platform_class = 0;
  // Serves a single operation, so exactly one png conversion can become available and the others
  // show what happens without an engine.
  register_engine(registry, std::make_shared<ServingEngine>(EngineDomain{0},
                                                            std::set<std::string, std::less<>>{
                                                                "convert.png.jpg"}));
  const RankedActions ranked = rank_actions({file("png")}, registry);
  for (const Offer& offer : ranked.conversions) {
    if (offer.representative->id == "convert.png.jpg") {
      // Rows with a platform decoder are left out of the check below, because the registered
      // engine alone does not settle their availability.
      EXPECT_TRUE(offer.available());
    } else if (!offer.representative->platform_decoder) {
      EXPECT_EQ(offer.unavailable, UnavailableReason::NotImplemented) << offer.representative->id;
    }
  }
  registry.platform_class = 3;
  // The registry still holds the engine for convert.png.jpg, yet that offer is unsupported as
  // well: the platform check wins over a registered engine. The loop binds a member of the
  // returned temporary directly, which keeps the whole result alive until it ends.
  for (const Offer& offer : rank_actions({file("png")}, registry).conversions) {
    EXPECT_EQ(offer.unavailable, UnavailableReason::PlatformUnsupported);
  }
  registry.platform_class = 2;
  for (const Offer& offer : rank_actions({file("heic")}, registry).conversions) {
    // One input means one record per offer, so the front record is the whole story here.
    if (offer.records.front()->platform_decoder) {
      EXPECT_EQ(offer.unavailable, UnavailableReason::PlatformUnsupported);
    }
  }
}

TEST(RankActions, UnknownFormatsGetOnlyOpenTools) {
  // No format and no folder mark describes a file that was not recognised.
  const RankedActions ranked = rank_actions({SelectionEntry{std::nullopt, false}},
                                            empty_engine_registry());
  EXPECT_TRUE(ranked.conversions.empty());
  for (const Offer& offer : ranked.tools) {
    const auto kind = offer.representative->selector.kind;
    EXPECT_TRUE(kind == SelectorKind::AnyFile || kind == SelectorKind::FilesOrFolders)
        << offer.representative->id;
  }
  EXPECT_EQ(ranked.actions.size(), 7u);  // every action, no selector check
}

TEST(RankActions, IntakeRecordsRankLikeTheirEntries) {
  IntakeRecord png;
  png.format = canonical_format_id("png");
  png.is_regular = true;
  IntakeRecord folder;
  folder.is_directory = true;
  // Despite its name, this returns a ranked result. The folder record has no format set, so it
  // should match an entry with nullopt and the folder mark.
  const auto from_records = selection_entries({png, folder}, empty_engine_registry());
  const auto from_entries =
      rank_actions({file("png"), SelectionEntry{std::nullopt, true}}, empty_engine_registry());
  EXPECT_EQ(ids(from_records.conversions), ids(from_entries.conversions));
  EXPECT_EQ(ids(from_records.tools), ids(from_entries.tools));
}

TEST(RankActions, FoldersPassPackageSelectorsOnlyAsPackages) {
  // A folder without a format is a plain directory: it can be zipped but is not treated as a pages
  // document.
  const RankedActions plain = rank_actions({SelectionEntry{std::nullopt, true}},
                                           empty_engine_registry());
  EXPECT_TRUE(has(plain.conversions, "convert.folder.zip")) << ::testing::PrintToString(ids(plain.conversions));
  EXPECT_FALSE(std::any_of(plain.conversions.begin(), plain.conversions.end(), [](const Offer& o) {
    return o.representative->id.starts_with("convert.pages.");
  }));
  // The same folder mark together with the pages format makes it a package, which brings in the
  // conversions refused above.
  const RankedActions package = rank_actions({SelectionEntry{canonical_format_id("pages"), true}},
                                             empty_engine_registry());
  EXPECT_TRUE(std::any_of(package.conversions.begin(), package.conversions.end(),
                          [](const Offer& o) { return o.representative->id.starts_with("convert.pages."); }));
}

}  // namespace
}  // namespace quorvanta::core
