/*
 * Runs the style calls on whole documents: formatting a character range, deriving and applying
 * styles, making paragraph styles, and asking which style is in force at a position. Most tests
 * start from new_document, change it through those calls and then read the raw fields of the body,
 * stylesheet, theme or style back through fields_of, which returns a copy; an edit to such a copy
 * takes effect only after iwork_update_object_message. Where a test must know a new object's
 * identifier beforehand, it calls iwork_next_object_id before the step that creates it. The last
 * test also saves and reopens its document.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/iwa/field_helpers.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"
#include "tests/pages-codec/text/text_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace text_test;
using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

constexpr std::uint64_t kBody = 1062;  // the body storage
constexpr std::uint64_t kStylesheet = 1000;
constexpr std::uint64_t kBodyStyle = 1002;  // "Body"
constexpr std::uint64_t kNullStyle = 1061;  // "None", character-style-null
constexpr std::uint64_t kTheme = 1065;
// Belongs to the hand-built document of the sixteen-style test, not to a new Pages document.
constexpr std::uint64_t kChainStorage = 40;

IworkDocument new_document(const std::string& text) {
  auto document = iwork_new_pages_document(false);
  EXPECT_TRUE(document.has_value());
  EXPECT_TRUE(iwork_set_storage_text(*document, kBody, text).has_value());
  return std::move(*document);
}

PbFields fields_of(IworkDocument& document, std::uint64_t identifier) {
  auto fields = iwork_lookup_object(document, identifier);
  EXPECT_TRUE(fields.has_value());
  return fields.value_or(PbFields{});
}

// Keeps the order and any repeats of the fields, since tests compare whole lists; a field of that
// number that holds no reference is skipped.
std::vector<std::uint64_t> references_in(const PbFields& fields, std::uint32_t number) {
  std::vector<std::uint64_t> ids;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    if (const auto id = iwork_field_reference_id(field)) ids.push_back(*id);
  }
  return ids;
}

// The theme's presets message (field 1.110).
PbFields theme_presets(IworkDocument& document) {
  // In this message field 6 lists the character styles and field 7 the paragraph styles that the
  // tests look for.
  const auto value =
      iwa_get_field_value(fields_of(document, kTheme), std::array<std::uint32_t, 2>{1, 110});
  return iwa_parse_fields(value ? *pb_bytes(*value) : "").value_or(PbFields{});
}

// Looks at the identifier text, not at the name "None", so a second null style shows up as a
// second element.
std::vector<std::uint64_t> null_styles(const IworkDocument& document) {
  std::vector<std::uint64_t> found;
  for (const IworkTextStyle& style : iwork_style_catalogue(document)) {
    if (style.style_identifier == "character-style-null") found.push_back(style.identifier);
  }
  return found;
}

// Table 0 holds character styles and table 1 paragraph styles. A failed read is recorded and a
// default value returned, so the caller's checks still run.
IworkStyleAt style_at(IworkDocument& document, std::uint64_t position, std::uint8_t table) {
  auto at = iwork_style_at(document, kBody, position, table);
  EXPECT_TRUE(at.has_value());
  return at.value_or(IworkStyleAt{});
}

IworkTextStyleSpec bold() {
  IworkTextStyleSpec spec;
  spec.bold = 1;
  return spec;
}

TEST(TextStyles, TheNullCharacterStyleIsMadeOnceWhenTheStylesheetLacksIt) {
  // A new document names it inside its stylesheet's field 8: found, not made.
  IworkDocument fresh = new_document("some text here");
  ASSERT_TRUE(iwork_character_style_for_run(fresh, kBody, 0, 4, bold()).has_value());
  EXPECT_EQ(null_styles(fresh), std::vector<std::uint64_t>{kNullStyle});

  IworkDocument document = new_document("some text here");
  PbFields sheet = fields_of(document, kStylesheet);
  // Without field 8 the stylesheet no longer leads to style 1061, though the object stays in the
  // document; that is why the catalogue lists two null styles afterwards.
  iwa_remove_field(sheet, 8);
  ASSERT_TRUE(iwork_update_object_message(document, kStylesheet, sheet).has_value());
  // The next free identifier goes to the null style, made first, and the one after it to the bold
  // variation.
  const std::uint64_t made = iwork_next_object_id(document);
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 0, 4, bold()).has_value());
  EXPECT_EQ(null_styles(document), (std::vector<std::uint64_t>{kNullStyle, made}));
  const PbFields style = fields_of(document, made);
  EXPECT_EQ(*iwa_readable_text(*pb_bytes(*iwa_get_field_value(style, std::array{1U, 1U}))), "None");
  sheet = fields_of(document, kStylesheet);
  // The new null style heads the stylesheet's list, and the first entry of field 2 carries its
  // identifier text.
  EXPECT_EQ(references_in(sheet, 1).front(), made);
  const auto entry = iwa_parse_fields(*pb_bytes(iwa_first_field(sheet, 2)->value));
  EXPECT_EQ(*pb_bytes(iwa_first_field(*entry, 1)->value), "character-style-null");
  EXPECT_EQ(references_in(theme_presets(document), 6),
            (std::vector<std::uint64_t>{kNullStyle, made}));
  // New styles go right behind the stylesheet: the null style, then the bold
  // variation made after it in front of it.
  const std::string* name = iwork_find_object(document, kStylesheet)->stream;
  const auto& stream = document.streams.at(*name);
  const auto sheet_at = std::find_if(stream.begin(), stream.end(), [](const IwaArchive& a) {
    return a.identifier == kStylesheet;
  });
  // Both archives read below must exist; a stylesheet too near the end of its stream stops the
  // test here instead of reading past it.
  ASSERT_LT(sheet_at + 2, stream.end());
  EXPECT_EQ((sheet_at + 1)->identifier, made + 1);
  EXPECT_EQ((sheet_at + 2)->identifier, made);

  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 5, 9, bold()).has_value());
  EXPECT_EQ(null_styles(document).size(), 2U);
}

TEST(TextStyles, EqualFormattingReusesOneVariation) {
  IworkDocument document = new_document("abcdefghijklmnopqrst");  // 20 units
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 0, 5, bold()).has_value());
  const std::uint64_t objects = iwork_next_object_id(document);
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 5, 9, bold()).has_value());
  EXPECT_EQ(iwork_next_object_id(document), objects);  // nothing new
  const auto entries = entries_of(fields_of(document, kBody), 8);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].first, 0U);
  // 0 to 5 and 5 to 9 have merged into one run, and the entry at 9 without object (read as 0) ends
  // it. Without that entry the bold would reach to the end of the text.
  EXPECT_EQ(entries[1], (std::pair<std::uint64_t, std::uint64_t>{9, 0}));
  const PbFields variation = fields_of(document, entries[0].second);
  // Field 1.3.1 names the parent, 11.1 holds bold and 10 counts the overrides, so the variation
  // records its difference from the null style.
  EXPECT_EQ(iwa_get_field_value(variation, std::array{1U, 3U, 1U}),
            std::optional<PbValue>(PbVarint{kNullStyle}));
  EXPECT_EQ(iwa_get_field_value(variation, std::array{11U, 1U}),
            std::optional<PbValue>(PbVarint{1}));
  EXPECT_EQ(iwa_get_field_value(variation, std::array{10U}), std::optional<PbValue>(PbVarint{1}));
}

TEST(TextStyles, StretchesKeepWhatTheirStyleSetAndNameTheirParent) {
  IworkDocument document = new_document("abcdefghijklmnopqrst");
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 4, 10, bold()).has_value());
  IworkTextStyleSpec italic;
  italic.italic = 1;
  // Bold covers 4 to 10 and italic 2 to 6, so the body splits at 2, 4, 6 and 10: italic alone,
  // both, bold alone. Positions 2, 5 and 7 probe one stretch each.
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 2, 6, italic).has_value());
  const IworkStyleAt first = style_at(document, 2, 0);
  EXPECT_EQ(first.name, "None");
  EXPECT_EQ(first.properties, std::vector<std::string>{"italic"});
  const IworkStyleAt second = style_at(document, 5, 0);
  EXPECT_EQ(second.properties, (std::vector<std::string>{"bold", "italic"}));
  EXPECT_EQ(style_at(document, 7, 0).properties, std::vector<std::string>{"bold"});

  // A named character style in force becomes the parent.
  const auto named = iwork_derive_style(document, kNullStyle, "Emphasis");
  ASSERT_TRUE(named.has_value());
  ASSERT_TRUE(iwork_apply_style_to_range(document, kBody, 12, 20, named->identifier));
  IworkTextStyleSpec underline;
  underline.underline = 1;
  // 14 to 16 lies inside the named stretch, so the new variation hangs under "Emphasis" and not
  // under "None".
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 14, 16, underline).has_value());
  const IworkStyleAt at = style_at(document, 15, 0);
  EXPECT_EQ(at.status, IworkStyleStatus::Named);
  EXPECT_EQ(at.name, "Emphasis");
  EXPECT_EQ(at.named_style, named->identifier);
  EXPECT_EQ(at.properties, std::vector<std::string>{"underline"});
  EXPECT_TRUE(at.variation);
}

TEST(TextStyles, AColourSetsBothColourFieldsAndCountsThemOnce) {
  IworkDocument document = new_document("abcdefghij");
  IworkTextStyleSpec spec;
  spec.colour = std::array{1.0F, 0.0F, 0.0F, 1.0F};
  spec.font_size = 14.0F;
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 0, 3, spec).has_value());
  const PbFields style = fields_of(document, entries_of(fields_of(document, kBody), 8)[0].second);
  const PbFields properties = *iwa_parse_fields(*pb_bytes(iwa_first_field(style, 11)->value));
  std::vector<std::uint32_t> numbers;
  for (const PbField& field : properties) numbers.push_back(field.number);
  // Field 3 is the font size; 7 and 46 both come from the colour.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{3, 7, 46}));
  EXPECT_EQ(*pb_bytes(iwa_first_field(properties, 7)->value),
            iwa_encode_fields(iwa_encode_colour(1, 0, 0, 1)));
  // Two settings were asked for, so the three stored fields count as 2.
  EXPECT_EQ(pb_varint(iwa_first_field(style, 10)->value), 2U);
}

TEST(TextStyles, RunFormattingRefusals) {
  IworkDocument document = new_document("abcdefghij");
  const std::pair<std::uint64_t, std::uint64_t> ranges[] = {{4, 4}, {6, 3}, {0, 11}};
  // The reported index is the start for an empty or reversed range and the end for one past the
  // text: 4, 6, and 11 in a body of 10 units.
  const std::uint64_t named[] = {4, 6, 11};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto refused =
        iwork_character_style_for_run(document, kBody, ranges[i].first, ranges[i].second, bold());
    ASSERT_TRUE(refused.error().is<IworkError::CharacterOutOfRange>());
    EXPECT_EQ(std::get<IworkError::CharacterOutOfRange>(refused.error().value).index, named[i]);
  }
  PbFields body = fields_of(document, kBody);
  // Field 2 of a storage names its stylesheet. The range 0 to 2 is valid, so the refusal below
  // comes from the missing reference alone.
  iwa_remove_field(body, 2);
  ASSERT_TRUE(iwork_update_object_message(document, kBody, body).has_value());
  EXPECT_EQ(
      iwork_error_message(iwork_character_style_for_run(document, kBody, 0, 2, bold()).error()),
      "storage 1062 names no stylesheet");
}

// Renames paragraph style `style`, or takes its name away.
void rename(IworkDocument& document, std::uint64_t style, std::optional<std::string> name) {
  PbFields fields = fields_of(document, style);
  ASSERT_TRUE(iwa_set_field_path(fields, std::array{1U, 1U},
                                 name ? std::optional<PbValue>(PbBytes{*name}) : std::nullopt));
  ASSERT_TRUE(iwork_update_object_message(document, style, fields).has_value());
}

TEST(TextStyles, NewParagraphStylesStartFromBodyOrTheFirstNamedOne) {
  // Kind 1 marks paragraph styles. The catalogue's order is kept, so element 0 is the first named
  // one.
  const auto paragraph_styles = [](const IworkDocument& document) {
    std::vector<std::uint64_t> ids;
    for (const IworkTextStyle& style : iwork_style_catalogue(document)) {
      if (style.kind == 1 && style.name) ids.push_back(style.identifier);
    }
    return ids;
  };
  IworkParagraphStyleSpec spec;
  spec.name = "Heading 1";

  // "T" first, "Body" later: Body.
  IworkDocument document = new_document("x");
  const std::vector<std::uint64_t> named = paragraph_styles(document);
  ASSERT_GE(named.size(), 2U);
  ASSERT_EQ(named[0], kBodyStyle);
  // The names move while the identifiers stay: style 1002 is now "T" and the second style is
  // "Body". A base picked by identifier or by position would give the wrong copy.
  rename(document, named[0], "T");
  rename(document, named[1], "Body");
  auto made = iwork_new_paragraph_style(document, spec);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(iwork_style_catalogue(document).size(),
            iwork_style_catalogue(new_document("x")).size() + 1);
  // The copy carries the base's properties: Body is now the table style.
  const auto size_of = [&](std::uint64_t style) {
    // Field 11.3 is the font size. The two checks below tell the bases apart only because their
    // sizes differ.
    return iwa_get_field_value(fields_of(document, style), std::array{11U, 3U});
  };
  EXPECT_EQ(size_of(*made), size_of(named[1]));
  EXPECT_NE(size_of(*made), size_of(named[0]));

  // "T" alone: T.
  IworkDocument alone = new_document("x");
  for (std::size_t i = 1; i < named.size(); ++i) rename(alone, named[i], std::nullopt);
  rename(alone, named[0], "T");
  made = iwork_new_paragraph_style(alone, spec);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(iwa_get_field_value(fields_of(alone, *made), std::array{11U, 3U}),
            std::optional<PbValue>(PbFixed32{std::bit_cast<std::uint32_t>(11.0F)}));

  // None: refused.
  rename(alone, named[0], std::nullopt);
  // The "Heading 1" made above is a named paragraph style too and could serve as a base, so the
  // loop strips whatever names are left.
  for (const IworkTextStyle& style : iwork_style_catalogue(alone)) {
    if (style.kind == 1 && style.name) rename(alone, style.identifier, std::nullopt);
  }
  const auto refused = iwork_new_paragraph_style(alone, spec);
  ASSERT_TRUE(refused.error().is<IworkError::Refused>());
  EXPECT_EQ(iwork_error_message(refused.error()),
            "the document has no paragraph style to make a new one from");
}

TEST(TextStyles, DerivedStyleSitsBehindItsBaseAndInItsPresetGroup) {
  IworkDocument document = new_document("x");
  IworkParagraphStyleSpec spec;
  spec.name = "Heading 2";
  spec.character.bold = 1;
  spec.character.font_size = 20.0F;
  // These fractions are exact in binary, so the colour read back can be compared for equality.
  spec.character.colour = std::array{0.5F, 0.25F, 0.0F, 1.0F};
  spec.alignment = 2;
  const auto made = iwork_new_paragraph_style(document, spec);
  ASSERT_TRUE(made.has_value());
  const auto found = iwork_find_object(document, kBodyStyle);
  const auto& stream = document.streams.at(*found->stream);
  const auto base = std::find_if(stream.begin(), stream.end(),
                                 [](const IwaArchive& a) { return a.identifier == kBodyStyle; });
  ASSERT_NE(base + 1, stream.end());
  EXPECT_EQ((base + 1)->identifier, *made);
  EXPECT_EQ(references_in(theme_presets(document), 7),
            (std::vector<std::uint64_t>{kBodyStyle, *made}));

  const PbFields style = fields_of(document, *made);
  EXPECT_EQ(iwa_get_field_value(style, std::array{1U, 2U}), std::nullopt);  // no identifier text
  EXPECT_EQ(iwa_get_field_value(style, std::array{11U, 1U}), std::optional<PbValue>(PbVarint{1}));
  EXPECT_EQ(iwa_get_field_value(style, std::array{12U, 1U}), std::optional<PbValue>(PbVarint{2}));
  const auto colour = iwa_get_field_value(style, std::array{11U, 7U});
  const auto read = iwa_read_color(*iwa_parse_fields(*pb_bytes(*colour)));
  EXPECT_EQ(read, (IwaColor{0.5F, 0.25F, 0.0F, 1.0F}));
  // The override count follows the properties.
  const auto character = iwa_parse_fields(*pb_bytes(*iwa_get_field_value(style, std::array{11U})));
  const auto paragraph = iwa_parse_fields(*pb_bytes(*iwa_get_field_value(style, std::array{12U})));
  // Here the expected count is the number of fields stored in groups 11 and 12 together, whatever
  // the base brought with it.
  EXPECT_EQ(iwa_get_field_value(style, std::array{10U}),
            std::optional<PbValue>(PbVarint{character->size() + paragraph->size()}));
  EXPECT_TRUE(iwork_missing_external_references(document).empty());
}

TEST(TextStyles, AFailedNewParagraphStyleIsUndone) {
  struct Case {
    IworkParagraphStyleSpec spec;
    std::string message;  // its start
  };
  Case colour;
  colour.spec.base = kNullStyle;  // no character properties at all
  colour.spec.name = "Tinted";
  colour.spec.character.colour = std::array{1.0F, 0.0F, 0.0F, 1.0F};
  colour.message =
      "keeps no colour of its own, and one invented here would make Pages refuse "
      "the document \u2014 copy a style that has one";
  Case bolded;
  bolded.spec.base = kNullStyle;
  bolded.spec.name = "Strong";
  bolded.spec.character.bold = 1;
  bolded.message = "field 11 does not exist";
  // Both specs fail on the same gap in their base but with different messages: the colour is
  // refused with advice, bold fails on the missing group 11.
  for (const Case& c : {colour, bolded}) {
    IworkDocument document = new_document("x");
    // A full copy, since the failure comes after the new style was given its identifier; the
    // comparison at the end shows that the half-made style is gone from the streams.
    const IworkStreams before = document.streams;
    const std::uint64_t next = iwork_next_object_id(document);
    const auto failed = iwork_new_paragraph_style(document, c.spec);
    ASSERT_FALSE(failed.has_value());
    const std::string text = iwork_error_message(failed.error());
    EXPECT_EQ(text.rfind(fmt::format("style {}", next), 0), 0U) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(document.streams, before);
  }
}

TEST(TextStyles, StyleAtReportsTheNearestNameAndTheOverridesOnTheWay) {
  IworkDocument document = new_document("abcdefghij");
  IworkTextStyleSpec spec = bold();
  spec.font_size = 18.0F;
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 0, 5, spec).has_value());
  const IworkStyleAt at = style_at(document, 3, 0);
  EXPECT_EQ(at.status, IworkStyleStatus::Named);
  EXPECT_EQ(at.name, "None");
  EXPECT_EQ(at.named_style, kNullStyle);
  EXPECT_EQ(at.properties, (std::vector<std::string>{"bold", "font-size"}));
  EXPECT_TRUE(at.variation);
  EXPECT_EQ(at.override_count, 2U);
  EXPECT_EQ(style_at(document, 7, 0).status, IworkStyleStatus::None);  // the run ended at 5
  const IworkStyleAt paragraph = style_at(document, 7, 1);
  EXPECT_EQ(paragraph.name, "Body");
  EXPECT_FALSE(paragraph.variation);

  struct Name {
    std::uint32_t group, field;
    std::string name;
  };
  // Known fields have a word; for the others the name is the two numbers joined by a dot, so 11
  // and 99 give "11.99".
  for (const Name& n : {Name{11, 46, "text-fill"}, Name{12, 27, "outline-level"},
                        Name{11, 99, "11.99"}, Name{12, 2, "12.2"}}) {
    EXPECT_EQ(iwork_property_name(n.group, n.field), n.name);
  }
}

// With 15 unnamed styles "Top" is the sixteenth and is still reached. With 16 or 17 it lies beyond
// the limit, so the status is Unnamed and 16 properties are reported.
TEST(TextStyles, StyleAtWalksAtMostSixteenStyles) {
  // Chains of unnamed variations above a named style "Top".
  for (const auto& [unnamed, named] :
       {std::pair{15, true}, std::pair{16, false}, std::pair{17, false}}) {
    std::vector<IwaArchive> archives{
        storage_object(kChainStorage, {bytes(3, "abc"), table(8, {entry(0, 100)})})};
    for (int i = 0; i < unnamed; ++i) {
      // Style 100 + i names 101 + i as its parent, so the last one leads to "Top". Each sets a
      // different field of group 11, i + 1, so the property count equals the number of unnamed
      // styles visited.
      archives.push_back(
          testing::object(100 + i, kIworkCharacterStyleType,
                          {message(1, {reference(3, 101 + i), varint(4, 1)}),
                           message(11, {varint(static_cast<std::uint32_t>(i + 1), 1)})}));
    }
    archives.push_back(
        testing::object(100 + unnamed, kIworkCharacterStyleType, {message(1, {bytes(1, "Top")})}));
    IworkDocument document = document_with(std::move(archives));
    const auto at = iwork_style_at(document, kChainStorage, 1, 0);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->name.has_value(), named) << unnamed;
    EXPECT_EQ(at->status, named ? IworkStyleStatus::Named : IworkStyleStatus::Unnamed);
    EXPECT_EQ(at->properties.size(), static_cast<std::size_t>(std::min(unnamed, 16))) << unnamed;
  }
}

TEST(TextStyles, HeadingsAndRunsSurviveSavingAndReopening) {
  // Each heading line takes 3 units with its newline, so level n starts at 3(n - 1) and the last
  // line at 18. In that line "bold" fills 30 to 34.
  IworkDocument document = new_document("H1\nH2\nH3\nH4\nH5\nH6\nbody with a bold word");
  std::vector<std::uint64_t> headings;
  for (int level = 1; level <= 6; ++level) {
    IworkParagraphStyleSpec spec;
    spec.name = fmt::format("Heading {}", level);
    spec.character.bold = 1;
    // Sizes run from 28 down to 18 in steps of 2, so no two headings share one.
    spec.character.font_size = 30.0F - 2.0F * static_cast<float>(level);
    const auto made = iwork_new_paragraph_style(document, spec);
    ASSERT_TRUE(made.has_value());
    headings.push_back(*made);
    const std::uint64_t start = 3 * static_cast<std::uint64_t>(level - 1);
    // The range leaves out the newline, covering just the two characters of the heading.
    ASSERT_TRUE(iwork_apply_style_to_range(document, kBody, start, start + 2, *made));
  }
  ASSERT_TRUE(iwork_character_style_for_run(document, kBody, 30, 34, bold()).has_value());
  auto reopened = iwork_document_from_package(iwork_save_document(document));
  ASSERT_TRUE(reopened.has_value());
  for (int level = 1; level <= 6; ++level) {
    const auto at = iwork_style_at(*reopened, kBody, 3 * (level - 1) + 1, 1);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->name, fmt::format("Heading {}", level));
    // The identifiers must survive the package as well, not just the names.
    EXPECT_EQ(at->style, headings[level - 1]);
  }
  const auto word = iwork_style_at(*reopened, kBody, 31, 0);
  ASSERT_TRUE(word.has_value());
  EXPECT_EQ(word->properties, std::vector<std::string>{"bold"});
  // Position 35 lies in the word after the bold run; the last paragraph must still be "Body" and
  // not have taken on a heading style.
  EXPECT_EQ(iwork_style_at(*reopened, kBody, 35, 1)->name, "Body");
}

}  // namespace
}  // namespace quorvanta::pages_codec
