/*
 * Checks the field trees that the style, theme and placeholder builders return, and the archives,
 * identifiers and name entries that preset calls leave in a document builder. The tests walk
 * nested messages by field number and compare floats by their bits, so no tolerance hides a
 * changed constant. Tests that add presets share one starting builder, whose component at index 2
 * receives the new archives. Identifiers are handed out in call order, so the order of calls
 * decides the expected numbers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/placeholder_builders.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/create/theme_builders.h"
#include "tests/pages-codec/create/create_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace create_test;

// The order of the three calls matters: the preset tests pass index 2 as the target and read
// components[2] afterwards. The roots 1, 71 and 1000 are given by hand, so next_identifier is set
// past them and the first preset gets 1001.
IworkDocumentBuilder builder_with_stylesheet_component() {
  IworkDocumentBuilder builder;
  iwork_builder_add_component(builder, "Document", 1, std::nullopt, false);
  iwork_builder_add_component(builder, "DocumentMetadata", 71, std::nullopt, true);
  iwork_builder_add_component(builder, "DocumentStylesheet", 1000, std::nullopt, false);
  builder.next_identifier = 1001;
  return builder;
}

// A payload that does not parse is recorded as a failure and answered as an empty field list, so
// the caller goes on to its own expectations instead of reading an absent value. An archive
// without messages throws at at(0).
PbFields archive_payload(const IwaArchive& archive) {
  auto fields = iwa_parse_fields(archive.messages.at(0).payload);
  EXPECT_TRUE(fields.has_value());
  return fields.value_or(PbFields{});
}

// Field 10 states how many properties field 11 holds; the two are written separately, so both are
// held to 31 here.
TEST(StyleBuilders, TableStyleHasThirtyOneProperties) {
  const PbFields style = iwork_table_style_fields(1000);
  ASSERT_EQ(style.size(), 3U);
  const PbFields head = nested(style, 1);
  EXPECT_EQ(text_of(head, 2), "table-0-tableStyle");
  EXPECT_EQ(iwa_first_field(head, 1), nullptr);  // no display name
  EXPECT_EQ(reference_of(head, 5), 1000U);
  EXPECT_EQ(varint_of(style, 10), 31U);
  const PbFields properties = nested(style, 11);
  ASSERT_EQ(properties.size(), 31U);
  const PbFields fill_colour = nested(nested(properties, 2), 1);
  // The bits are those of about 0.9602; comparing bits catches a change in the last digit that a
  // decimal comparison could let through.
  EXPECT_EQ(float_bits(fill_colour, 3), 0x3F75CEADU);
  EXPECT_EQ(text_of(properties, 41), "HelveticaNeue");
  // Fields 46 to 61 are sixteen strokes. 46, 51 and 54 are 0.75 wide, the others 0.35, and each
  // has six entries numbered 4 inside its field 6.
  for (std::uint32_t k = 46; k <= 61; ++k) {
    const PbFields stroke = nested(properties, k);
    const float width = (k == 46 || k == 51 || k == 54) ? 0.75F : 0.35F;
    EXPECT_EQ(float_bits(stroke, 2), bits(width)) << k;
    EXPECT_EQ(all_of(nested(stroke, 6), 4).size(), 6U) << k;
  }
}

// Only the exact stem "textbox-style" gets the second property. The count in field 10 has to
// follow the choice, or the message would announce more or fewer properties than it carries.
TEST(StyleBuilders, PresetsCarryTheStrokeOnlyForTextBoxes) {
  struct Case {
    const char* stem;
    std::size_t properties;
  };
  // The second and fourth stems differ from the first by capitals and by a trailing space, so a
  // comparison that ignored case or trimmed would give them 2 and fail.
  const Case cases[] = {
      {"textbox-style", 2}, {"Textbox-Style", 1}, {"shape-style", 1}, {"textbox-style ", 1}};
  IworkDocumentBuilder builder = builder_with_stylesheet_component();
  IworkStyleEntries entries;
  std::uint64_t expected_id = 1001;
  for (const Case& c : cases) {
    // Each call takes one identifier, appends one archive to component 2 and one entry to the
    // list. The last argument ends the name: "shape-style" with 3 becomes "shape-style-preset-3".
    const std::uint64_t id = iwork_add_shape_style_preset(2, 1000, builder, entries, c.stem, 3);
    EXPECT_EQ(id, expected_id++);
    const IwaArchive& archive = builder.components[2].archives.back();
    EXPECT_EQ(archive.identifier, id);
    EXPECT_EQ(archive.messages[0].type, kIworkShapeStyleType);
    const PbFields style = nested(archive_payload(archive), 1);
    EXPECT_EQ(varint_of(style, 10), c.properties) << c.stem;
    EXPECT_EQ(nested(style, 11).size(), c.properties) << c.stem;
    EXPECT_EQ(text_of(nested(style, 1), 2), std::string(c.stem) + "-preset-3");
  }
  // A media preset takes the next identifier after the four shape presets, 1005, from the same
  // counter.
  const std::uint64_t media =
      iwork_add_media_style_preset(2, 1000, builder, entries, "movie-style", 0);
  const PbFields message = archive_payload(builder.components[2].archives.back());
  EXPECT_EQ(builder.components[2].archives.back().messages[0].type, kIworkMediaStyleType);
  EXPECT_EQ(text_of(nested(message, 1), 2), "movie-style-preset-0");
  // Unlike a shape preset, a media preset has no count in field 10, and its field 11 is 0A 00:
  // field 1 as a message of length zero.
  EXPECT_EQ(iwa_first_field(message, 10), nullptr);
  EXPECT_EQ(hex(text_of(message, 11)), "0A 00");
  // Four shape presets and one media preset make five entries, in call order, so the last one
  // pairs the media name with its identifier.
  ASSERT_EQ(entries.size(), 5U);
  EXPECT_EQ(entries.back(), (std::pair<std::string, std::uint64_t>{"movie-style-preset-0", media}));
}

// The entries are searched by name and the first match wins: the list style is 1001, not the later
// 9. The output order is fixed, field 1 for the list and field 7 for the paragraph, although the
// paragraph entry comes first in the input.
TEST(StyleBuilders, DefaultStyleReferencesTakeTheFirstMatchingEntries) {
  const PbField both = iwork_default_style_references({{"x", 5},
                                                       {"text-0-paragraphstyle-Body", 1002},
                                                       {"text-0-liststyle-None", 1001},
                                                       {"text-0-liststyle-None", 9}});
  EXPECT_EQ(both.number, 110U);
  EXPECT_EQ(nested(both), (PbFields{iwa_encode_reference(1, 1001), iwa_encode_reference(7, 1002)}));
  // A name that is not found leaves its reference out; no reference to 0 is written in its place.
  const PbField list_only = iwork_default_style_references({{"text-0-liststyle-None", 1001}});
  EXPECT_EQ(nested(list_only), (PbFields{iwa_encode_reference(1, 1001)}));
  // With nothing found the field itself is still written: its key is 110 * 8 + 2 = 882, as a
  // varint F2 06, followed by length 0.
  EXPECT_EQ(hex(encoded(iwork_default_style_references({}))), "F2 06 00");
}

TEST(StyleBuilders, ListStyleSlideStorageAndPathElements) {
  const PbFields list = iwork_list_style_none_fields(1000);
  ASSERT_EQ(list.size(), 29U);
  EXPECT_EQ(text_of(nested(list, 1), 1), "None");
  EXPECT_EQ(varint_of(list, 10), 4U);
  // Field 13 is repeated nine times; the last value is checked, so a list cut short or shifted by
  // one shows up.
  const auto indents = all_of(list, 13);
  ASSERT_EQ(indents.size(), 9U);
  EXPECT_EQ(pb_fixed32(indents[8]->value), bits(288.0F));

  // With the flag false the slide has three fields. With it true, the last argument becomes a
  // fourth, field 17, referring to 8.
  EXPECT_EQ(iwork_slide_fields(7, false, 0).size(), 3U);
  const PbFields slide = iwork_slide_fields(7, true, 8);
  ASSERT_EQ(slide.size(), 4U);
  EXPECT_EQ(reference_of(slide, 17), 8U);
  // 12 00 is field 2 as an empty message: it is present, but has no content.
  EXPECT_EQ(hex(text_of(slide, 4)), "12 00");

  // Positions and field numbers differ here: storage[2] is field 5 and storage[4] is field 7. The
  // second argument goes to table 5 and the third to table 7, so swapping the two style
  // identifiers in a call would break these lines. Field 3 stays absent.
  const PbFields storage = iwork_empty_storage_fields(1000, 1002, 1001);
  ASSERT_EQ(storage.size(), 8U);
  EXPECT_EQ(storage[2], iwork_single_entry_table(5, 1002));
  EXPECT_EQ(storage[4], iwork_single_entry_table(7, 1001));
  EXPECT_EQ(iwa_first_field(storage, 3), nullptr);

  // Read from the left: field 1 of 14 bytes, kind 1 (08 01), then field 2 of 10 bytes with 1.0 and
  // 2.0 as little-endian floats under the keys 0D and 15.
  EXPECT_EQ(hex(encoded(iwa_path_element_field(1, 1.0F, 2.0F))),
            "0A 0E 08 01 12 0A 0D 00 00 80 3F 15 00 00 00 40");
  // A curve is kind 4 with three points instead of one, taken pairwise from the arguments: (1, 2),
  // (3, 4), (5, 6). The last y is checked because it is the value a dropped argument would shift.
  const PbFields curve = nested(iwa_curve_element_field(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(varint_of(curve, 1), 4U);
  ASSERT_EQ(all_of(curve, 2).size(), 3U);
  EXPECT_EQ(float_bits(nested(*all_of(curve, 2)[2]), 2), bits(6.0F));
}

TEST(StyleBuilders, PlaceholderStorageHasOneParagraphAndNoText) {
  const PbFields storage = iwork_text_storage_fields(3, 1000, 1003, 1002);
  std::vector<std::uint32_t> numbers;
  for (const PbField& field : storage) numbers.push_back(field.number);
  // The whole sequence of numbers is compared, which fixes the order of the fields and shows that
  // field 3 is left out rather than written empty.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 5, 6, 7, 10, 14, 24}));
  EXPECT_EQ(varint_of(storage, 1), 3U);
  EXPECT_EQ(reference_of(storage, 2), 1000U);
  // Each of the two tables has a single entry that starts at 0 and refers to its style: 1003 in
  // table 5 and 1002 in table 7.
  for (const auto& [table, style] : {std::pair{5U, 1003U}, std::pair{7U, 1002U}}) {
    const PbFields entries = nested(storage, table);
    ASSERT_EQ(entries.size(), 1U) << table;
    const PbFields entry = nested(entries[0]);
    EXPECT_EQ(varint_of(entry, 1), 0U) << table;
    EXPECT_EQ(reference_of(entry, 2), style) << table;
  }
  EXPECT_EQ(varint_of(storage, 10), 1U);
  // The storage of a new document is the same message with kind 1.
  PbFields kind_one = iwork_text_storage_fields(1, 1000, 1003, 1002);
  EXPECT_EQ(iwork_empty_storage_fields(1000, 1003, 1002), kind_one);
}

// The identifiers are passed as 1059, 1044, 1060 and end up at three different depths: 1059 in the
// drawable, 1044 in the shape and 1060 in the outer shape message. Different numbers are used so
// that a swap cannot pass.
TEST(StyleBuilders, PlaceholderShapeWritesItsRectangleAndPath) {
  // Four different values, so that x and y or width and height written in the wrong place give
  // different bits.
  const float x = 120.0F, y = 64.8F, w = 1680.0F, h = 216.0F;
  const PbFields placeholder = iwork_placeholder_fields(1059, 1044, 1060, x, y, w, h, 2);
  ASSERT_EQ(placeholder.size(), 2U);
  EXPECT_EQ(varint_of(placeholder, 2), 2U);
  const PbFields shape_message = nested(placeholder, 1);
  // The placeholder only wraps the shape message and adds its last argument as field 2, so both
  // builders must give the same shape fields.
  EXPECT_EQ(shape_message, iwork_shape_fields(1059, 1044, 1060, x, y, w, h));

  // The storage is referred to twice, then the flag 6 = 1.
  ASSERT_EQ(shape_message.size(), 4U);
  EXPECT_EQ(reference_of(shape_message, 2), 1060U);
  EXPECT_EQ(reference_of(shape_message, 4), 1060U);
  EXPECT_EQ(varint_of(shape_message, 6), 1U);

  const PbFields shape = nested(shape_message, 1);
  EXPECT_EQ(reference_of(shape, 2), 1044U);
  const PbFields drawable = nested(shape, 1);
  EXPECT_EQ(reference_of(drawable, 2), 1059U);
  const PbFields geometry = nested(drawable, 1);
  // Position and size are messages of their own, each with its two floats in fields 1 and 2.
  const PbFields position = nested(geometry, 1);
  const PbFields size = nested(geometry, 2);
  EXPECT_EQ(float_bits(position, 1), bits(x));
  EXPECT_EQ(float_bits(position, 2), bits(y));
  EXPECT_EQ(float_bits(size, 1), bits(w));
  EXPECT_EQ(float_bits(size, 2), bits(h));
  EXPECT_EQ(varint_of(geometry, 3), 3U);
  EXPECT_EQ(float_bits(geometry, 4), bits(0.0F));

  const PbFields source = nested(shape, 3);
  EXPECT_EQ(varint_of(source, 1), 0U);
  EXPECT_EQ(varint_of(source, 2), 0U);
  const PbFields scalar = nested(source, 5);
  // The size stands both in the geometry and in the path source; the two have to agree, since the
  // path below is drawn in that size.
  EXPECT_EQ(nested(scalar, 2), size);  // the size again
  const PbFields path = nested(scalar, 3);
  struct Element {
    std::uint64_t kind;
    float px, py;
  };
  // The outline starts at (0, 0), not at x and y: its lines run to (1680, 0), (1680, 216) and (0,
  // 216). After the close comes one more element of kind 1 at the origin, so the path has six
  // elements, not five.
  const Element expected[] = {{1, 0, 0}, {2, w, 0}, {2, w, h}, {2, 0, h}, {5, 0, 0}, {1, 0, 0}};
  ASSERT_EQ(path.size(), 6U);
  for (std::size_t i = 0; i < path.size(); ++i) {
    EXPECT_EQ(path[i].number, 1U) << i;
    const PbFields element = nested(path[i]);
    EXPECT_EQ(varint_of(element, 1), expected[i].kind) << i;
    // Skipping the rest is needed, since field 2 is absent in this element and there are no
    // coordinates to compare.
    if (expected[i].kind == 5) {
      EXPECT_EQ(element.size(), 1U);  // close carries no point
      continue;
    }
    const PbFields point = nested(element, 2);
    EXPECT_EQ(float_bits(point, 1), bits(expected[i].px)) << i;
    EXPECT_EQ(float_bits(point, 2), bits(expected[i].py)) << i;
  }
}

TEST(StyleBuilders, TableTextStylesFontsAndBoldFlags) {
  for (const std::string_view name : kIworkTableTextStyleNames) {
    const std::string identifier = "text-0-paragraphstyle-" + std::string(name);
    // The identifier and the name are separate arguments: the name goes to field 1 of the head and
    // decides the font, the identifier goes to field 2 as given.
    const PbFields style = iwork_build_table_styles(identifier, name, 1000, 1001);
    const PbFields head = nested(style, 1);
    EXPECT_EQ(text_of(head, 1), name);
    EXPECT_EQ(text_of(head, 2), identifier);
    EXPECT_EQ(varint_of(style, 10), 7U);
    const PbFields character = nested(style, 11);
    // The bold flag and the font follow separate rules. The flag is 1 for these three names, while
    // the font is the bold one for any name but "Table Body", so another name gets the bold font
    // with the flag 0.
    const bool bold =
        name == "Table Header" || name == "Table Header Column" || name == "Table Footer";
    EXPECT_EQ(varint_of(character, 1), bold ? 1U : 0U) << name;
    EXPECT_EQ(text_of(character, 5), name == "Table Body" ? "HelveticaNeue" : "HelveticaNeue-Bold")
        << name;
    EXPECT_EQ(float_bits(character, 3), bits(10.0F));
    EXPECT_EQ(reference_of(nested(style, 12), 40), 1001U);
  }
  // Names compare exactly.
  const PbFields lower = iwork_build_table_styles("x", "table body", 1000, 1001);
  EXPECT_EQ(text_of(nested(lower, 11), 5), "HelveticaNeue-Bold");

  // The body style has eight properties where the table text styles have seven, and size 11 where
  // they have 10.
  const PbFields body = iwork_body_paragraph_style(1000, 1001);
  EXPECT_EQ(varint_of(body, 10), 8U);
  EXPECT_EQ(text_of(nested(body, 1), 2), "text-0-paragraphstyle-Body");
  EXPECT_EQ(float_bits(nested(body, 11), 3), bits(11.0F));
}

// Each slot number selects a name, a fill and a wrap value. Slots with and without a fill are
// sampled across the range, so a row added or dropped in the middle of the table shifts the later
// names and fails.
TEST(StyleBuilders, CellStyleSlots) {
  struct Case {
    std::size_t slot;
    const char* name;
    std::uint32_t red_bits;  // 0 without fill
    std::uint64_t wrap;
  };
  const Case cases[] = {{0, "bodyStyle", 0, 1},
                        {1, "headerRowStyle", 0x3F3E5D70, 1},
                        {3, "footerRowStyle", 0, 1},
                        {8, "categoryLevel5Row", 0x3F309EDA, 0},
                        {9, "labelLevel1Row", 0x3F53F1D3, 0},
                        {14, "pivotBodySummaryRow", 0x3F6499CE, 1},
                        {16, "pivotHeaderColumnSummary", 0x3F53F1D3, 1}};
  for (const Case& c : cases) {
    const PbFields style = iwork_table_style_property(c.slot, 1000);
    EXPECT_EQ(text_of(nested(style, 1), 2), std::string("tableCell-0-") + c.name);
    EXPECT_EQ(varint_of(style, 10), 4U);
    const PbFields properties = nested(style, 11);
    EXPECT_EQ(varint_of(properties, 3), c.wrap) << c.slot;
    const std::string fill = text_of(properties, 1);
    // For a slot without a fill, field 1 yields no bytes; reading a colour from it would find
    // nothing to compare.
    if (c.red_bits == 0) {
      EXPECT_TRUE(fill.empty()) << c.slot;
    } else {
      // The colour lies two messages deep, and its field 6 is 1.0 for each filled slot tried here.
      const PbFields colour = nested(nested(properties, 1), 1);
      EXPECT_EQ(float_bits(colour, 3), c.red_bits) << c.slot;
      EXPECT_EQ(float_bits(colour, 6), bits(1.0F));
    }
    EXPECT_EQ(float_bits(nested(properties, 9), 4), bits(4.0F));
  }
  const PbFields header_row = nested(nested(iwork_table_style_property(1, 1000), 11), 1);
  // Another colour component is checked for slot 1 besides field 3: the bits are those of about
  // 0.7507.
  EXPECT_EQ(float_bits(nested(header_row, 1), 5), 0x3F402D55U);
}

TEST(StyleBuilders, PresetsBlockStylesheetAndTheme) {
  IworkDocumentBuilder builder = builder_with_stylesheet_component();
  // Starting from a round number makes preset i get identifier 2000 + i, which the loop below
  // relies on.
  builder.next_identifier = 2000;
  // The list already holds one entry, to show that presets are appended behind it. Preset i is
  // therefore entries[i + 1], and 1 + 26 gives the 27 entries.
  IworkStyleEntries entries{{"earlier", 5}};
  const PbField block = iwork_theme_presets(builder, 2, 1000, entries);
  EXPECT_EQ(block.number, 100U);
  ASSERT_EQ(entries.size(), 27U);
  EXPECT_EQ(entries[1].first, "line-style-preset-0");
  EXPECT_EQ(entries[13].first, "textbox-style-preset-0");
  EXPECT_EQ(entries[26].first, "drawing-line-style-preset-0");
  EXPECT_EQ(builder.next_identifier, 2026U);
  const PbFields refs = nested(block);
  ASSERT_EQ(refs.size(), 26U);
  // The references come in runs of 6, 6, 1, 6, 6 and 1, in all 26. The field number tells the kind
  // of preset: 7 and 8 refer to media styles, the others to shape styles.
  const std::uint32_t fields[] = {4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6,
                                  7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 9};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    EXPECT_EQ(refs[i].number, fields[i]) << i;
    EXPECT_EQ(reference_of(refs[i]), 2000 + i) << i;
    EXPECT_EQ(entries[i + 1].second, 2000 + i);
    // The component had no archives before the call, so archive i is preset i and its type can be
    // checked against field i.
    EXPECT_EQ(builder.components[2].archives[i].messages[0].type,
              (fields[i] == 7 || fields[i] == 8) ? kIworkMediaStyleType : kIworkShapeStyleType);
  }

  // References come first, then one name entry for each style in the same order: sheet[0] and
  // sheet[1] refer to 10 and 11, sheet[2] and sheet[3] pair "a" and "b" with them. The two closing
  // varints do not depend on the input.
  const PbFields sheet = iwork_stylesheet_fields({{"a", 10}, {"b", 11}});
  ASSERT_EQ(sheet.size(), 6U);
  EXPECT_EQ(reference_of(sheet[1]), 11U);
  EXPECT_EQ(nested(sheet[3]), (PbFields{iwa_text_field(1, "b"), iwa_encode_reference(2, 11)}));
  EXPECT_EQ(sheet[4], iwa_varint_field(4, 0));
  EXPECT_EQ(sheet[5], iwa_varint_field(6, 1));

  // The two lists of extra fields land at different depths: the first inside the message at
  // theme[0], right behind the stylesheet reference, the second behind that message at the top
  // level.
  const PbFields theme =
      iwork_theme_fields(1000, {iwa_varint_field(7, 3)}, {iwa_varint_field(2, 9)});
  ASSERT_EQ(theme.size(), 2U);
  EXPECT_EQ(theme[1], iwa_varint_field(2, 9));
  const PbFields body = nested(theme[0]);
  // The reference and the one extra field fill places 0 and 1, so the 27 fixed fields are at 2 to
  // 28. Another extra field would shift the indexes used below.
  ASSERT_EQ(body.size(), 2U + 27U);
  EXPECT_EQ(reference_of(body[0]), 1000U);
  EXPECT_EQ(body[1], iwa_varint_field(7, 3));
  const PbFields grey = nested(body[3]);
  EXPECT_EQ(float_bits(grey, 3), 0x3F570A3DU);
  EXPECT_EQ(nested(body[6]), nested(body[7]));  // black twice
  EXPECT_EQ(float_bits(nested(body[28]), 4), bits(0.5F));
}

}  // namespace
}  // namespace quorvanta::pages_codec
