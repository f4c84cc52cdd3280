/*
 * Runs the walkers that collect, rewrite, drop or find references through nested arrays,
 * dictionaries and stream dictionaries, and the helpers that renumber whole object maps. The
 * walkers take a starting depth, a budget and a path, and return success or an error, while their
 * findings go into an argument or into the object itself. sample() supplies references at several
 * levels, and the results are often read back with the collecting walker. A table at the end of
 * the walker tests holds the four of them to the same depth and cancellation rules.
 */
#include <gtest/gtest.h>

#include "core/pdf/pdf_object_walkers.h"
#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::TestBudget;

PdfObject stream_with(PdfDictionary dictionary) {
  // The three content bytes match the Length of 3 that sample() declares, and they let a test see
  // that a walker leaves stream data alone.
  return PdfObject(std::in_place_type<PdfStream>, PdfStream{std::move(dictionary), std::vector<std::uint8_t>{1, 2, 3}});
}

// A page-like dictionary with references at every level: in arrays, as
// dictionary values and inside a stream dictionary.
PdfObject sample() {
  PdfDictionary stream_dictionary;
  stream_dictionary.set("Length", pdf_integer(3));
  // Object 5 is named nowhere else in the sample, so finding it proves that stream dictionaries
  // are entered.
  stream_dictionary.set("Font", pdf_reference(5));
  return pdf_dictionary({
      {"Type", pdf_name("Page")},
      {"Parent", pdf_reference(2)},
      {"Annots", pdf_array({pdf_reference(7), pdf_integer(0), pdf_reference(8), pdf_reference(7)})},
      {"Metadata", pdf_reference(9)},
      {"Resources", pdf_dictionary({{"XObject", pdf_dictionary({{"Im1", pdf_reference(8)}})},
                                    {"PieceInfo", pdf_dictionary({})},
                                    {"Form", stream_with(std::move(stream_dictionary))}})},
  });
}

std::vector<std::string> keys_of(const PdfObject& object) {
  std::vector<std::string> keys;
  // The object must be a dictionary, since the result of get_if is used without a null check.
  for (const PdfDictionaryEntry& entry : object.get_if<PdfDictionary>()->entries()) keys.push_back(entry.key);
  return keys;
}

TEST(PdfObjectWalkers, CollectFindsEveryReferenceInOrder) {
  TestBudget t;
  // Starts with an id that the sample does not contain, to show that collecting adds to the set
  // instead of replacing it.
  PdfOrderedIdSet ids{{1, 0}};
  ASSERT_TRUE(pdf_collect_references(sample(), 0, t.budget, kPath, ids));
  // Objects 7 and 8 are each referred to twice but appear once. The set is ordered by id, not by
  // where a reference was met: 5 comes before 7 though it sits deeper.
  EXPECT_EQ(ids, (PdfOrderedIdSet{{1, 0}, {2, 0}, {5, 0}, {7, 0}, {8, 0}, {9, 0}}));
}

TEST(PdfObjectWalkers, RewriteRenumbersEveryReferenceInPlace) {
  TestBudget t;
  PdfObject object = sample();
  // Covers the five ids in sample(). Object 9 also changes generation, so a rewrite has to replace
  // the whole id and not just the number.
  const PdfRenumbering map{{{2, 0}, {20, 0}}, {{5, 0}, {50, 0}}, {{7, 0}, {70, 0}},
                           {{8, 0}, {80, 0}}, {{9, 0}, {90, 1}}};
  ASSERT_TRUE(pdf_rewrite_references(object, 0, t.budget, kPath, map));
  // Collecting into an empty set afterwards shows that no old id survives at any level.
  PdfOrderedIdSet ids;
  ASSERT_TRUE(pdf_collect_references(object, 0, t.budget, kPath, ids));
  EXPECT_EQ(ids, (PdfOrderedIdSet{{20, 0}, {50, 0}, {70, 0}, {80, 0}, {90, 1}}));
  EXPECT_EQ(keys_of(object), keys_of(sample()));
  EXPECT_EQ(*object.get_if<PdfDictionary>()->find("Annots"),
            pdf_array({pdf_reference(70), pdf_integer(0), pdf_reference(80), pdf_reference(70)}));
}

TEST(PdfObjectWalkers, DropRemovesReferencesToRemovedObjectsAndKeepsTheRestInOrder) {
  TestBudget t;
  // One id for each kind of place: 7 in an array, 9 as a dictionary value and 5 in a stream
  // dictionary.
  const PdfIdSet removed{{7, 0}, {9, 0}, {5, 0}};
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip);
    PdfObject object = sample();
    ASSERT_TRUE(pdf_drop_removed_references(object, 0, t.budget, kPath, removed, strip));
    const PdfDictionary& page = *object.get_if<PdfDictionary>();
    // Metadata is gone whether or not `strip` is set, because its reference to object 9 was
    // removed.
    EXPECT_EQ(keys_of(object), (std::vector<std::string>{"Type", "Parent", "Annots", "Resources"}));
    // [7 0 8 7] becomes [0 8]: both references to 7 go, and the array closes up without leaving
    // null in their place.
    EXPECT_EQ(*page.find("Annots"), pdf_array({pdf_integer(0), pdf_reference(8)}));
    const PdfDictionary& resources = *page.find("Resources")->get_if<PdfDictionary>();
    // PieceInfo is an empty dictionary with no reference in it, so `strip` alone decides whether
    // it goes, even this deep in the page.
    EXPECT_EQ(resources.contains("PieceInfo"), !strip);
    const PdfStream& form = *resources.find("Form")->get_if<PdfStream>();
    EXPECT_FALSE(form.dictionary.contains("Font"));
    EXPECT_EQ(form.dictionary.find("Length")->as_integer().value(), 3);
    EXPECT_EQ(form.content, (std::vector<std::uint8_t>{1, 2, 3}));
  }
  // Metadata that is not a removed reference goes only when asked.
  PdfObject kept = pdf_dictionary({{"Metadata", pdf_reference(4)}, {"A", pdf_integer(1)}});
  ASSERT_TRUE(pdf_drop_removed_references(kept, 0, t.budget, kPath, removed, false));
  EXPECT_TRUE(kept.get_if<PdfDictionary>()->contains("Metadata"));
  ASSERT_TRUE(pdf_drop_removed_references(kept, 0, t.budget, kPath, removed, true));
  EXPECT_EQ(keys_of(kept), std::vector<std::string>{"A"});
  // A bare reference to a removed object becomes Null; any other stays.
  PdfObject bare = pdf_reference(7);
  ASSERT_TRUE(pdf_drop_removed_references(bare, 0, t.budget, kPath, removed, true));
  EXPECT_TRUE(bare.is_null());
  PdfObject other = pdf_reference(8);
  ASSERT_TRUE(pdf_drop_removed_references(other, 0, t.budget, kPath, removed, true));
  EXPECT_EQ(other, pdf_reference(8));
}

TEST(PdfObjectWalkers, FindReportsTargetsAndMetadataKeysOnlyWhenAsked) {
  TestBudget t;
  // `targets` and `metadata_keys` are independent ways to match. With both empty or off, nothing
  // may be found; with `metadata_keys` on, the mere presence of a Metadata or PieceInfo key is
  // enough, whatever its value.
  struct Case {
    const char* name;
    PdfObject object;
    PdfIdSet targets;
    bool metadata_keys;
    bool found;
  };
  const Case cases[] = {
      {"a target deep inside", sample(), {{5, 0}}, false, true},
      {"no target", sample(), {{6, 0}}, false, false},
      {"an empty set matches nothing", sample(), {}, false, false},
      {"Metadata when asked", pdf_array({pdf_dictionary({{"Metadata", pdf_integer(1)}})}), {}, true, true},
      {"Metadata when not asked", pdf_array({pdf_dictionary({{"Metadata", pdf_integer(1)}})}), {}, false,
       false},
      {"PieceInfo in a stream dictionary",
       [] {
         PdfDictionary dictionary;
         dictionary.set("PieceInfo", pdf_dictionary({}));
         return stream_with(std::move(dictionary));
       }(),
       {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool found = false;
    // Finding nothing is still success: the returned result tells whether the walk completed, and
    // `found` carries the answer.
    ASSERT_TRUE(pdf_find_marked_reference(c.object, 0, t.budget, kPath, c.targets, found, c.metadata_keys));
    EXPECT_EQ(found, c.found);
  }
}

TEST(PdfObjectWalkers, EveryWalkerStopsAtTheNestingCeiling) {
  // `levels` containers nested alternately as arrays and dictionaries, with a
  // reference at the bottom: the innermost container sits at depth levels - 1.
  const auto nest = [](int levels) {
    // Built from the inside out, with an array innermost. For example, nest(2) is a dictionary
    // whose K holds an array with the reference.
    PdfObject inner = pdf_reference(3);
    for (int i = 0; i < levels; ++i) {
      inner = i % 2 == 0 ? pdf_array({std::move(inner)}) : pdf_dictionary({{"K", std::move(inner)}});
    }
    return inner;
  };
  using Walk = std::function<Result<void>(PdfObject&, const PdfBudget&)>;
  // Gives the four walkers one signature. Their arguments let the walk reach the bottom: "drop" is
  // told to remove object 9, which does not occur, so nothing is cut away on the way down.
  const std::pair<const char*, Walk> walkers[] = {
      {"find",
       [](PdfObject& o, const PdfBudget& b) {
         bool found = false;
         return pdf_find_marked_reference(o, 0, b, kPath, PdfIdSet{{3, 0}}, found, true);
       }},
      {"collect",
       [](PdfObject& o, const PdfBudget& b) {
         PdfOrderedIdSet ids;
         return pdf_collect_references(o, 0, b, kPath, ids);
       }},
      {"rewrite",
       [](PdfObject& o, const PdfBudget& b) {
         return pdf_rewrite_references(o, 0, b, kPath, PdfRenumbering{{{3, 0}, {4, 0}}});
       }},
      {"drop",
       [](PdfObject& o, const PdfBudget& b) {
         return pdf_drop_removed_references(o, 0, b, kPath, PdfIdSet{{9, 0}}, true);
       }},
  };
  for (const auto& [name, walk] : walkers) {
    SCOPED_TRACE(name);
    TestBudget t;
    PdfObject fits = nest(100);  // the reference sits at depth 100
    EXPECT_TRUE(walk(fits, t.budget));
    // One level more puts the reference at depth 101, past the limit.
    PdfObject deep = nest(101);
    expect_pdf_error(walk(deep, t.budget), ErrorKind::LimitsExceeded,
                     "PDF dictionary nesting limit exceeded");
    // The ceiling comes from the budget and is not fixed: nest(3) puts the reference at depth 3,
    // above a limit of 2.
    t.budget.depth_limit = 2;
    PdfObject shallow = nest(3);
    expect_pdf_error(walk(shallow, t.budget), ErrorKind::LimitsExceeded,
                     "PDF dictionary nesting limit exceeded");
    // Done last, because the request would make the earlier walks end in Cancelled. A plain
    // integer has nothing to descend into, so the walker has to look at the cancel state on entry.
    request_cancel(t.budget.cancel);
    PdfObject any = pdf_integer(1);
    expect_pdf_error(walk(any, t.budget), ErrorKind::Cancelled, "cancellation requested");
  }
}

TEST(PdfObjectWalkers, RenumberingMovesObjectsAndIdSetsInOldIdOrder) {
  PdfObjectMap objects;
  objects[{4, 0}] = pdf_integer(4);
  objects[{2, 0}] = pdf_integer(2);
  objects[{2, 1}] = pdf_integer(21);
  // The new numbers do not follow the old order: 4 becomes 5, below the 10 and 11 given to the
  // objects before it. This tells sorting by old id apart from sorting by new id.
  const PdfRenumbering map{{{2, 0}, {10, 0}}, {{2, 1}, {11, 0}}, {{4, 0}, {5, 0}}};
  std::vector<std::pair<PdfObjectId, PdfObject>> output;
  // An entry already in the output must stay in front, since renumbered objects are appended.
  output.emplace_back(PdfObjectId{1, 0}, pdf_integer(1));
  pdf_renumber_objects(std::move(objects), map, output);
  const std::vector<std::pair<PdfObjectId, PdfObject>> expected = {
      {{1, 0}, pdf_integer(1)}, {{10, 0}, pdf_integer(2)}, {{11, 0}, pdf_integer(21)}, {{5, 0}, pdf_integer(4)}};
  EXPECT_EQ(output, expected);

  // The target set also keeps what it held: {1, 0} stays beside the two translated ids.
  PdfIdSet renumbered{{1, 0}};
  pdf_renumber_id_set(PdfIdSet{{2, 1}, {4, 0}}, map, renumbered);
  EXPECT_EQ(renumbered, (PdfIdSet{{1, 0}, {11, 0}, {5, 0}}));
}

}  // namespace
}  // namespace quorvanta::core
