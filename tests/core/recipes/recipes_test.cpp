/*
 * Tests the recipe document from its text to what a user reads: loading and its error texts, the
 * summaries, canvas sizes and parameter overrides. The shipped document is both the expected data
 * and the raw material for failures: a test parses it, changes one thing, writes it back to text
 * and loads that. The loaded catalog is shared by the whole process, so tests copy a recipe before
 * changing it. Editing the shipped document means updating the size, dates, stars and summary rows
 * pinned here.
 */
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/catalog/operation_catalog.h"
#include "core/recipes/recipe.h"
#include "core/recipes/recipe_summary.h"

namespace quorvanta::core {
namespace {

using Json = nlohmann::ordered_json;

// Parses afresh on each call, so a change made by one test case cannot reach the next.
Json embedded() { return Json::parse(embedded_recipes_document()); }

// The loader takes text, so a changed document has to be written out again; the indentation
// spreads it over lines, which gives error positions a meaning.
std::string dump(const Json& doc) { return doc.dump(2) + "\n"; }

TEST(Recipes, EmbeddedDocumentLoadsOnceWithAllRecipes) {
  // A count of bytes, not characters, so even a change of whitespace in the document shows up
  // here.
  EXPECT_EQ(embedded_recipes_document().size(), 15050u);
  const auto catalog = recipe_catalog();
  ASSERT_TRUE(catalog) << error_text(catalog.error());
  // Compares what the two results hold, which is a pointer to the catalog; equal contents in a
  // second copy would not pass.
  EXPECT_EQ(*recipe_catalog(), *catalog);  // the same catalog every time
  const RecipeCatalog& c = **catalog;
  EXPECT_EQ(c.checked, "2026-10-23");
  EXPECT_EQ(c.review_by, "2027-10-23");
  ASSERT_EQ(c.recipes.size(), 23u);
  std::vector<std::string> starred;
  for (const Recipe& r : c.recipes) {
    if (r.starred) starred.push_back(r.id);
    EXPECT_EQ(r.operation, find_operation("tool.image.fit"));
  }
  // The order matters too: IDs are collected in document order, and the default stars are expected
  // in the same order.
  EXPECT_EQ(starred, (std::vector<std::string>{"square-photo", "portrait-feed", "story",
                                               "profile-photo", "x-header", "linkedin-banner",
                                               "youtube-thumbnail"}));
  const Recipe* story = c.find("story");
  ASSERT_NE(story, nullptr);
  EXPECT_EQ(story->guide, RecipeGuide(SafeGuide{80, 300, 780, 920}));
  EXPECT_EQ(story->group, RecipeGroup::Stories);
  EXPECT_EQ(story->shape, RecipeShape::Smartphone);
  EXPECT_EQ(c.find("profile-photo")->guide, RecipeGuide(CircleGuide{true}));
  EXPECT_EQ(recipe_shape_name(RecipeShape::CircleUserRound), "circle-user-round");
}

// Pins the two texts shown for each shipped recipe. Rows stand in document order, because row i is
// compared with recipe i. Most rows give width × height, but behance-project-image has only a
// width limit, and facebook-page-cover says "aim for" because its size is a goal and not a limit.
TEST(Recipes, SummariesOfTheShippedRecipes) {
  struct Row {
    const char* id;
    const char* summary;
    const char* made_for;
  };
  const Row rows[] = {
      {"square-photo", "1080 × 1080 px · JPEG · under 1.9 MB",
       "Made for Instagram, Facebook, LinkedIn, Threads and Bluesky"},
      {"portrait-feed", "1080 × 1350 px · JPEG · under 1.9 MB",
       "Made for Instagram, Facebook and LinkedIn"},
      {"instagram-portrait-3x4", "1080 × 1440 px · JPEG · under 1.9 MB", "Made for Instagram"},
      {"landscape-feed", "1080 × 566 px · JPEG · under 1.9 MB", "Made for Instagram"},
      {"pinterest-pin", "1000 × 1500 px · JPEG · under 19 MB", "Made for Pinterest"},
      {"story", "1080 × 1920 px · JPEG · under 1.9 MB", "Made for Instagram and Facebook"},
      {"profile-photo", "400 × 400 px · JPEG · under 1.9 MB",
       "Made for X, YouTube, Instagram, Facebook, LinkedIn and Twitch"},
      {"facebook-page-cover", "851 × 315 px · JPEG · aim for 95 KB", "Made for Facebook"},
      {"facebook-event-cover", "1920 × 1005 px · JPEG · under 1.9 MB", "Made for Facebook"},
      {"facebook-group-cover", "1640 × 856 px · JPEG · under 1.9 MB", "Made for Facebook"},
      {"x-header", "1500 × 500 px · JPEG · under 1.9 MB", "Made for X"},
      {"linkedin-banner", "1584 × 396 px · JPEG · under 7.5 MB", "Made for LinkedIn"},
      {"linkedin-company-cover", "1512 × 256 px · JPEG · under 2.9 MB", "Made for LinkedIn"},
      {"youtube-banner", "2560 × 1440 px · JPEG · under 5.8 MB", "Made for YouTube"},
      {"twitch-offline-banner", "1920 × 1080 px · JPEG · under 1.9 MB", "Made for Twitch"},
      {"twitch-profile-banner", "1200 × 480 px · JPEG · under 1.9 MB", "Made for Twitch"},
      {"discord-server-banner", "960 × 540 px · JPEG · under 1.9 MB", "Made for Discord"},
      {"youtube-thumbnail", "3840 × 2160 px · JPEG · under 1.9 MB", "Made for YouTube"},
      {"shorts-thumbnail", "2160 × 3840 px · JPEG · under 49 MB", "Made for YouTube"},
      {"behance-project-image", "Up to 2800 px wide · JPEG · under 9.5 MB", "Made for Behance"},
      {"behance-cover", "808 × 632 px · JPEG · under 1.9 MB", "Made for Behance"},
      {"dribbble-shot", "1600 × 1200 px · JPEG · under 9.5 MB", "Made for Dribbble"},
      {"business-profile-photo", "720 × 720 px · JPEG · under 4.8 MB",
       "Made for Google Business Profile"},
  };
  const RecipeCatalog& catalog = **recipe_catalog();
  // An assertion that stops the test, since the loop below indexes the recipes by row number.
  ASSERT_EQ(std::size(rows), catalog.recipes.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Recipe& recipe = catalog.recipes[i];
    EXPECT_EQ(recipe.id, rows[i].id);
    EXPECT_EQ(recipe_step_summary(recipe), rows[i].summary);
    EXPECT_EQ(recipe_made_for_text(recipe), rows[i].made_for);
  }
}

// One change to the shipped document and the outcome expected from loading it. A detail that ends
// in "@" stands for a parser message: the text before the mark must be followed by a line and
// column.
struct Mutation {
  const char* name;
  std::function<void(Json&)> change;
  const char* detail;  // empty: the document still loads
  // Errors found by the parameter validator carry its own operation name, so such a case overrides
  // this default.
  const char* operation = "load recipes";
};

// Returns a reference into doc, so assigning through it changes the document itself. The []
// operator adds a missing key, which is how the cases insert unknown parameters.
Json& params(Json& doc, std::size_t recipe = 0) {
  return doc["recipes"][recipe]["steps"][0]["params"];
}

class RecipeDocument : public ::testing::TestWithParam<Mutation> {};

TEST_P(RecipeDocument, FailsWithItsTextOrLoads) {
  const Mutation& m = GetParam();
  Json doc = embedded();
  m.change(doc);
  const auto catalog = load_recipes(dump(doc));
  // With no detail expected, the change must be harmless, and there is no error to look at.
  if (std::string(m.detail).empty()) {
    ASSERT_TRUE(catalog) << error_text(catalog.error());
    return;
  }
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error().kind, ErrorKind::InvalidOptions);
  EXPECT_EQ(catalog.error().operation, m.operation);
  const std::string detail = catalog.error().detail;
  // The exact position is left open, because it shifts with the layout of the document; only its
  // presence and form are checked.
  if (std::string(m.detail).ends_with("@")) {
    // Drops the closing "@": for "missing field `starred`@" the detail must start with "missing
    // field `starred` at line ".
    const std::string prefix(m.detail, std::strlen(m.detail) - 1);
    EXPECT_TRUE(detail.starts_with(prefix + " at line ")) << detail;
    EXPECT_NE(detail.find(" column "), std::string::npos) << detail;
  } else {
    EXPECT_EQ(detail, m.detail);
  }
  // Errors from loading name the document as their path. Errors from the parameter validator know
  // nothing of a file and leave the path empty.
  if (catalog.error().operation == std::string_view("load recipes")) {
    EXPECT_EQ(catalog.error().path, "data/recipes.json");
  } else {
    EXPECT_TRUE(catalog.error().path.empty());
  }
}

// Indexes in the changes are document positions: 0 is square-photo, 5 story, 6 profile-photo, 16
// discord-server-banner. A circle guide fits profile-photo, 400 × 400, but not story, 1080 × 1920.
// In SafeOverflow the first and third numbers add up to 4294967297, which wraps to 1 in 32 bits
// and would then look as if it fitted the canvas. GoogleTest uses the names as parts of test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Mutations, RecipeDocument,
    ::testing::Values(
        Mutation{"Schema", [](Json& d) { d["schema"] = 2; }, "expected recipe schema 1"},
        Mutation{"DuplicateId", [](Json& d) { d["recipes"][1]["id"] = "square-photo"; },
                 "empty or duplicate recipe ID 'square-photo'"},
        Mutation{"BlankId", [](Json& d) { d["recipes"][1]["id"] = " \u3000 "; },
                 "empty or duplicate recipe ID ' \u3000 '"},
        Mutation{"SpacedIdIsDistinct", [](Json& d) { d["recipes"][1]["id"] = " square-photo"; }, ""},
        Mutation{"TwoSteps",
                 [](Json& d) { d["recipes"][0]["steps"].push_back(d["recipes"][0]["steps"][0]); },
                 "square-photo: expected exactly one step"},
        Mutation{"UnknownOperation",
                 [](Json& d) { d["recipes"][0]["steps"][0]["operation"] = "tool.image.nope"; },
                 "square-photo: unknown operation 'tool.image.nope'"},
        Mutation{"OtherOperation",
                 [](Json& d) { d["recipes"][0]["steps"][0]["operation"] = "tool.image.crop"; },
                 "square-photo: recipes v1 require tool.image.fit"},
        Mutation{"UnknownParameterFirstByBytes",
                 [](Json& d) {
                   // The keys go in as zzz, then aaa, and ordered_json keeps that order, so naming
                   // 'aaa' shows that the report follows byte order and not document order.
                   params(d)["zzz"] = 1;
                   params(d)["aaa"] = 1;
                 },
                 "square-photo: unknown parameter 'aaa'"},
        Mutation{"IntegerWrittenAsFloat", [](Json& d) { params(d)["width"] = 1080.0; },
                 "square-photo: invalid value for 'width'"},
        Mutation{"ColorAsText", [](Json& d) { params(d)["color"] = "#FFFFFF"; },
                 "square-photo: invalid value for 'color'"},
        Mutation{"ColorAsArray", [](Json& d) { params(d)["color"] = {255, 255, 255}; }, ""},
        Mutation{"FloatFromInteger", [](Json& d) { params(d)["focal_x"] = 1; }, ""},
        Mutation{"QualityMinAboveQuality", [](Json& d) { params(d)["quality_min"] = 95; },
                 "quality_min: must not exceed quality", "validate parameters"},
        // An absent value means its declared default (1080).
        Mutation{"MissingWidthTakesItsDefault", [](Json& d) { params(d).erase("width"); }, ""},
        Mutation{"NoServices", [](Json& d) { d["recipes"][0]["made_for"] = Json::array(); },
                 "square-photo: made_for must contain names"},
        Mutation{"BlankService", [](Json& d) { d["recipes"][0]["made_for"][1] = "  "; },
                 "square-photo: made_for must contain names"},
        Mutation{"CircleFalse", [](Json& d) { d["recipes"][6]["guide"] = {{"circle", false}}; },
                 "profile-photo: guide is outside canvas or invalid"},
        Mutation{"CircleOnOblong", [](Json& d) { d["recipes"][5]["guide"] = {{"circle", true}}; },
                 "story: guide is outside canvas or invalid"},
        Mutation{"SafeOnePixelTooFar",
                 [](Json& d) { d["recipes"][16]["guide"]["safe"][3] = 493; },
                 "discord-server-banner: guide is outside canvas or invalid"},
        Mutation{"SafeOverflow",
                 [](Json& d) { d["recipes"][16]["guide"]["safe"] = {4294967295u, 0, 2, 1}; },
                 "discord-server-banner: guide is outside canvas or invalid"},
        Mutation{"GuideOmitted", [](Json& d) { d["recipes"][0].erase("guide"); }, ""},
        Mutation{"GuideShape", [](Json& d) { d["recipes"][0]["guide"] = {{"safe", {1, 2, 3}}}; },
                 "data did not match any variant of untagged enum Guide@"},
        Mutation{"UnknownKey", [](Json& d) { d["recipes"][0]["colour"] = 1; },
                 "unknown field `colour`, expected one of `id`, `name`, `group`, `shape`, "
                 "`made_for`, `starred`, `guide`, `steps`@"},
        Mutation{"UnknownGroup", [](Json& d) { d["recipes"][0]["group"] = "Feeds"; },
                 "unknown variant `Feeds`, expected one of `feeds`, `stories`, `profiles`, "
                 "`covers`, `thumbnails`, `portfolios`, `business`@"},
        Mutation{"MissingField", [](Json& d) { d["recipes"][0].erase("starred"); },
                 "missing field `starred`@"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Recipes, RepeatedParameterKeepsTheLastValueAndSyntaxErrorsHavePositions) {
  std::string doc(embedded_recipes_document());
  const std::string from = "\"quality\": 90,";
  // Edited as text, because a JSON object in memory holds a key once and could not express the
  // repetition. If the searched text were gone from the document, replace would throw
  // std::out_of_range and the test would fail rather than load an unchanged document.
  doc.replace(doc.find(from), from.size(), "\"quality\": 10, \"quality\": 90,");
  ASSERT_TRUE(load_recipes(doc));
  const auto broken = load_recipes("{\n  \"schema\": 1,\n  oops\n}");
  ASSERT_FALSE(broken);
  // The stray word stands on the third line of the text, and lines count from 1.
  EXPECT_NE(broken.error().detail.find(" at line 3 column "), std::string::npos)
      << broken.error().detail;
  // Anything after the closing brace makes the document invalid, even a well-formed empty object.
  EXPECT_FALSE(load_recipes(std::string(embedded_recipes_document()) + "{}"));
}

// A dimension must be an integer that fits 32 unsigned bits. An absent value and one of the wrong
// type give the same error, while an integer out of range gives another.
TEST(Recipes, CanvasDimensionBounds) {
  ParamMap params;
  EXPECT_EQ(canvas_dimension(params, "width").error().detail, "missing canvas dimension");
  params.emplace("width", ParamValue::of_text("1080"));
  EXPECT_EQ(canvas_dimension(params, "width").error().detail, "missing canvas dimension");
  // insert_or_assign is needed from here on, since emplace would leave the existing "width" as it
  // is.
  params.insert_or_assign("width", ParamValue::of_int(-1));
  EXPECT_EQ(canvas_dimension(params, "width").error().detail, "invalid canvas dimension");
  // This is 2^32, one above the largest accepted value, which is tried next.
  params.insert_or_assign("width", ParamValue::of_int(4294967296));
  EXPECT_EQ(canvas_dimension(params, "width").error().detail, "invalid canvas dimension");
  params.insert_or_assign("width", ParamValue::of_int(4294967295));
  EXPECT_EQ(canvas_dimension(params, "width").value(), 4294967295u);
}

TEST(Recipes, SizeTextsAtTheirEdges) {
  // A copy, because the catalog is shared and the test rewrites the parameters.
  Recipe recipe = *(*recipe_catalog())->find("square-photo");
  struct Case {
    std::optional<std::int64_t> target;
    std::optional<bool> strict;
    const char* tail;
  };
  // The unit is chosen before rounding: 999'999 is below a million, so it stays in KB and rounds
  // to 1000 KB, while 1'000'000 becomes 1.0 MB. Below ten million one decimal is kept, so
  // 9'990'000 rounds to 10.0 MB; from there on it is dropped. A missing strict reads like true,
  // and without a target there is no tail, whatever strict says.
  const Case cases[] = {
      {999'999, true, " · under 1000 KB"},   {1'000'000, true, " · under 1.0 MB"},
      {9'990'000, true, " · under 10.0 MB"}, {10'000'000, true, " · under 10 MB"},
      {95'000, false, " · aim for 95 KB"},   {95'000, std::nullopt, " · under 95 KB"},
      {std::nullopt, true, ""},
  };
  for (const Case& c : cases) {
    // An empty optional removes the parameter, so nothing is left over from the previous case. The
    // casts give both branches the type void, as the two calls return different types.
    c.target ? (void)recipe.params.insert_or_assign("target_bytes", ParamValue::of_int(*c.target))
             : (void)recipe.params.erase("target_bytes");
    c.strict ? (void)recipe.params.insert_or_assign("strict", ParamValue::of_bool(*c.strict))
             : (void)recipe.params.erase("strict");
    EXPECT_EQ(recipe_step_summary(recipe), std::string("1080 × 1080 px · JPEG") + c.tail);
  }
  recipe.params.insert_or_assign("target_bytes", ParamValue::of_int(1'900'000));
  recipe.params.insert_or_assign("format", ParamValue::of_choice("png"));
  recipe.params.insert_or_assign("fit", ParamValue::of_choice("pad"));
  // Changing fit from its shipped value to "pad" leaves the text alone; only the format name
  // changes.
  EXPECT_EQ(recipe_step_summary(recipe), "1080 × 1080 px · PNG · under 1.9 MB" + std::string());
  recipe.made_for = {"A", "B"};
  EXPECT_EQ(recipe_made_for_text(recipe), "Made for A and B");
  // The loader rejects an empty list, so this state arises only in a recipe changed in memory. The
  // text then keeps its trailing space.
  recipe.made_for = {};
  EXPECT_EQ(recipe_made_for_text(recipe), "Made for ");
}

TEST(Recipes, OverridesReplaceAndValidateAgain) {
  const Recipe& recipe = *(*recipe_catalog())->find("square-photo");
  // With no override set, the result equals the recipe's own parameters.
  EXPECT_EQ(recipe_params_with_overrides(recipe, {}).value(), recipe.params);

  // Only the fields that are set replace a parameter; the merged set is then validated as a whole.
  RecipeOverrides set;
  set.color = ParamColor{1, 2, 3};
  set.fit = "pad";
  const ParamMap with = recipe_params_with_overrides(recipe, set).value();
  EXPECT_EQ(with.at("color").as_color(), (ParamColor{1, 2, 3}));
  EXPECT_EQ(*with.at("fit").as_choice(), "pad");

  RecipeOverrides far;
  far.focal_x = 1.5;
  // The first nine characters are the parameter name with its colon and space; the wording after
  // them is not pinned.
  EXPECT_EQ(recipe_params_with_overrides(recipe, far).error().detail.substr(0, 9), "focal_x: ");
  RecipeOverrides stretch;
  stretch.fit = "stretch";
  const auto error = recipe_params_with_overrides(recipe, stretch).error();
  // The same operation name as for a bad quality_min in the document, so callers see one kind of
  // validation error from both routes.
  EXPECT_EQ(error.operation, "validate parameters");
  EXPECT_TRUE(error.detail.starts_with("fit: ")) << error.detail;
}

}  // namespace
}  // namespace quorvanta::core
