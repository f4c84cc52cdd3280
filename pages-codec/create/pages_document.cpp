/*
 * Builds the object graph of an empty word-processing document through one builder, then turns
 * that builder into a package and opens it. Identifiers are taken before the messages that mention
 * them, so objects can refer to one another in both directions. Styles go into the stylesheet
 * component first while names and identifiers are collected; the stylesheet object that lists them
 * follows once the collection is complete. The document object, body text and theme then go into
 * the document component. The random source reaches only the package metadata step.
 */
#include "pages-codec/create/pages_document.h"

#include <string>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/create/table_style_helpers.h"
#include "pages-codec/create/theme_builders.h"
#include "pages-codec/document/open_document.h"

namespace quorvanta::pages_codec {
namespace {

// Positions of components inside the builder, not object identifiers. Nothing here adds component
// 0, so the new builder must already hold it.
constexpr std::size_t kDocumentComponent = 0;
// Must equal the position that the first iwork_builder_add_component call below gives to the
// stylesheet component.
constexpr std::size_t kStylesheetComponent = 2;

// Lengths are in points, 72 to the inch: a 2 cm margin is 2 / 2.54 * 72 = 56.69, and the Letter
// width is 8.5 * 72 = 612. The name is stored in the document beside the sizes, so the two must
// describe the same paper.
struct Paper {
  float width;
  float height;
  float margin;
  float second_margin;
  float third_margin;
  const char* name;
};

// A4 (2 cm, 1.25 cm and 1.5 cm margins) and US Letter (1 inch, 0.5 inch, 0.6 inch).
constexpr Paper kA4{595.28F, 841.89F, 56.692917F, 35.433071F, 42.519684F, "iso-a4"};
constexpr Paper kLetter{612.0F, 792.0F, 72.0F, 36.0F, 43.2F, "na-letter"};

// The base column style: it has a display name and an identifier but no parent. The properties
// form a message of their own in field 11, apart from the header in field 1.
PbFields column_style(std::uint64_t stylesheet) {
  PbFields properties{iwa_varint_field(1, 1),
                      iwa_varint_field(2, 0),
                      iwa_varint_field(3, 0),
                      iwa_float_field(4, 0.0F),
                      iwa_varint_field(5, 0),
                      iwa_message_from_fields(
                          7, PbFields{iwa_message_from_fields(1, PbFields{iwa_varint_field(1, 1)})})};
  return PbFields{iwa_message_from_fields(1, PbFields{iwa_text_field(1, "None"),
                                                      iwa_text_field(2, "column-style-default"),
                                                      iwa_encode_reference(5, stylesheet)}),
                  iwa_varint_field(10, 9), iwa_message_from_fields(11, std::move(properties))};
}

// An unnamed style derived from `parent`. It has no property message of its own, and without an
// identifier it can be reached only by object reference.
PbFields column_variation(std::uint64_t parent, std::uint64_t stylesheet) {
  return PbFields{iwa_message_from_fields(1, PbFields{iwa_encode_reference(3, parent),
                                                      iwa_varint_field(4, 1),
                                                      iwa_encode_reference(5, stylesheet)}),
                  iwa_varint_field(10, 1)};
}

// One name-to-object pair of the stylesheet's map. The field is repeated, one pair per name, so an
// object with two names needs two entries.
PbField identifier_map_entry(std::string_view identifier, std::uint64_t object) {
  return iwa_message_from_fields(
      2, PbFields{iwa_text_field(1, identifier), iwa_encode_reference(2, object)});
}

// Gives only the table body; the caller wraps it in the storage field it belongs to (6, 14 or 24
// below).
PbFields zero_range_table() {
  return PbFields{iwa_message_from_fields(
      1, PbFields{iwa_varint_field(1, 0), iwa_varint_field(2, 0), iwa_varint_field(3, 0)})};
}

}  // namespace

// The paper choice affects only fields 30 to 37 and 44 of the document object. Identifiers and
// styles are the same for both papers.
IworkDocumentBuilder iwork_create_pages_document(bool us_letter) {
  const Paper& paper = us_letter ? kLetter : kA4;
  IworkDocumentBuilder builder = iwork_new_document_builder(DocumentKind::Pages);
  // Taken first because each style built below refers back to the stylesheet, although the
  // stylesheet object itself is pushed only after its styles.
  const std::uint64_t stylesheet = iwork_builder_take(builder);
  // The returned position is not kept; later pushes rely on kStylesheetComponent, so adding
  // another component before this call would send the styles elsewhere.
  iwork_builder_add_component(builder, "DocumentStylesheet", stylesheet, std::nullopt, false);

  const std::uint64_t list_style = iwork_builder_take(builder);
  iwork_builder_push(builder, kStylesheetComponent, list_style, kIworkListStyleType,
                     iwork_list_style_none_fields(stylesheet));
  // The body style refers to the list style, so the list style's identifier has to exist by now.
  const std::uint64_t body_style = iwork_builder_take(builder);
  iwork_builder_push(builder, kStylesheetComponent, body_style, kIworkParagraphStyleType,
                     iwork_body_paragraph_style(stylesheet, list_style));
  const std::uint64_t columns = iwork_builder_take(builder);
  iwork_builder_push(builder, kStylesheetComponent, columns, kIworkColumnStyleType,
                     column_style(stylesheet));
  const std::uint64_t column_variant = iwork_builder_take(builder);
  iwork_builder_push(builder, kStylesheetComponent, column_variant, kIworkColumnStyleType,
                     column_variation(columns, stylesheet));
  const std::uint64_t textbox = iwork_builder_take(builder);
  {
    // The same message that iwork_add_shape_style_preset makes for "textbox-style" and 0. It
    // bypasses `entries`, so its reference and map entry are written by hand in `style_list`.
    // Field 10 is 2 for the two properties in field 11.
    PbFields style{
        iwa_message_from_fields(1, PbFields{iwa_text_field(2, "textbox-style-preset-0"),
                                            iwa_encode_reference(5, stylesheet)}),
        iwa_varint_field(10, 2),
        iwa_message_from_fields(11, PbFields{iwa_message_from_fields(1, {}), iwork_default_stroke()})};
    // A shape style sits one message deeper than the media style below: the whole style is field 1
    // of an outer message.
    iwork_builder_push(builder, kStylesheetComponent, textbox, kIworkShapeStyleType,
                       PbFields{iwa_message_from_fields(1, std::move(style))});
  }
  const std::uint64_t image = iwork_builder_take(builder);
  iwork_builder_push(
      builder, kStylesheetComponent, image, kIworkMediaStyleType,
      PbFields{iwa_message_from_fields(1, PbFields{iwa_text_field(2, "image-style-preset-0"),
                                                   iwa_encode_reference(5, stylesheet)}),
               iwa_message_from_fields(11, PbFields{iwa_message_from_fields(1, {})})});

  const std::uint64_t engine = iwork_builder_take(builder);
  // The engine gets a component of its own, and its position comes from the return value instead
  // of a constant.
  const std::size_t engine_component =
      iwork_builder_add_component(builder, "CalculationEngine", engine, std::nullopt, false);
  iwork_builder_push(builder, engine_component, engine, kIworkCalculationEngineType,
                     PbFields{iwa_message_from_fields(2, {})});

  // The table styles are not listed in the stylesheet of a Pages document.
  IworkStyleEntries table_entries;
  iwork_create_table_style_set(builder, kStylesheetComponent, stylesheet, list_style,
                               table_entries);

  // Collects the names and identifiers to be listed in the stylesheet. The presets field returned
  // with them is held back until the theme is built near the end.
  IworkStyleEntries entries;
  PbField presets = iwork_theme_presets(builder, kStylesheetComponent, stylesheet, entries);

  const std::uint64_t null_style = iwork_builder_take(builder);
  iwork_builder_push(
      builder, kStylesheetComponent, null_style, kIworkCharacterStyleType,
      PbFields{iwa_message_from_fields(
          1, PbFields{iwa_text_field(1, "None"), iwa_text_field(2, "character-style-null"),
                      iwa_encode_reference(5, stylesheet)})});
  // Has to come before the loop over `entries`, or the null style would be missing from the
  // stylesheet.
  entries.emplace_back("character-style-null", null_style);

  // Field 1 lists an object once; field 2 maps a name to it. The body style therefore has one
  // reference but two names.
  PbFields style_list{iwa_encode_reference(1, body_style), iwa_encode_reference(1, textbox),
                      iwa_encode_reference(1, image),
                      identifier_map_entry("text-0-paragraphstyle-Body", body_style),
                      identifier_map_entry("paragraph-style-default", body_style),
                      identifier_map_entry("textbox-style-preset-0", textbox),
                      identifier_map_entry("image-style-preset-0", image)};
  // Each collected style adds two fields. For the null style these are a reference to it and the
  // pair "character-style-null" with the same reference.
  for (const auto& [identifier, object] : entries) {
    style_list.push_back(iwa_encode_reference(1, object));
    style_list.push_back(identifier_map_entry(identifier, object));
  }
  // The column styles are kept out of the style list and named by role in field 5: the base style
  // in 1, its variation in 2.
  iwork_builder_push(
      builder, kStylesheetComponent, stylesheet, kIworkStylesheetType,
      PbFields{iwa_varint_field(4, 0),
               iwa_message_from_fields(5, PbFields{iwa_encode_reference(1, columns),
                                                   iwa_encode_reference(2, column_variant)}),
               iwa_varint_field(6, 1), iwa_message_from_fields(8, std::move(style_list))});

  // Readers know a word-processing document by the first object of its
  // document stream: the document archive goes first, as in every file the
  // app writes, and the objects it names follow it.
  const std::uint64_t storage = iwork_builder_take(builder);
  // These identifiers are taken ahead of their objects so that the document object can name them
  // and still be pushed first.
  const std::uint64_t page_group = iwork_builder_take(builder);
  const std::uint64_t storage_holder = iwork_builder_take(builder);
  const std::uint64_t theme = iwork_builder_take(builder);

  PbFields document{iwa_encode_reference(2, stylesheet),
                    iwa_encode_reference(3, page_group),
                    iwa_encode_reference(4, storage),
                    iwa_encode_reference(6, theme),
                    iwa_message_from_fields(
                        15, PbFields{iwa_message_from_fields(
                                1, PbFields{iwa_varint_field(10, 1), iwa_varint_field(12, 0),
                                            iwa_varint_field(15, 1), iwa_varint_field(16, 1)})}),
                    iwa_encode_reference(20, storage_holder),
                    iwa_float_field(30, paper.width),
                    iwa_float_field(31, paper.height)};
  // Four fields share the main margin, and the two smaller ones follow. For A4, fields 32 to 35
  // hold 56.692917, field 36 holds 35.433071 and field 37 holds 42.519684.
  for (std::uint32_t n = 32; n <= 35; ++n) document.push_back(iwa_float_field(n, paper.margin));
  document.push_back(iwa_float_field(36, paper.second_margin));
  document.push_back(iwa_float_field(37, paper.third_margin));
  document.push_back(iwa_float_field(38, 1.0F));
  document.push_back(iwa_varint_field(39, 0));
  document.push_back(iwa_varint_field(40, 0));
  document.push_back(iwa_varint_field(42, 0));
  document.push_back(iwa_text_field(43, " "));
  document.push_back(iwa_text_field(44, paper.name));
  // The document object uses the fixed kIworkDocumentId, not an identifier taken from the builder.
  iwork_builder_push(builder, kDocumentComponent, kIworkDocumentId, kIworkPagesDocumentType,
                     std::move(document));

  // The layout of iwork_text_storage_fields with kind 0, plus field 12 for the column style. The
  // body points at the variation, not at the base column style. A change to the shared layout has
  // to be repeated here.
  iwork_builder_push(builder, kDocumentComponent, storage, kIworkTextStorageType,
                     PbFields{iwa_varint_field(1, 0), iwa_encode_reference(2, stylesheet),
                              iwork_single_entry_table(5, body_style),
                              iwa_message_from_fields(6, zero_range_table()),
                              iwork_single_entry_table(7, list_style), iwa_varint_field(10, 1),
                              iwork_single_entry_table(12, column_variant),
                              iwa_message_from_fields(14, zero_range_table()),
                              iwa_message_from_fields(24, zero_range_table())});
  // An object without fields, but document field 3 refers to it, so it must exist.
  iwork_builder_push(builder, kDocumentComponent, page_group, 10010, {});
  iwork_builder_push(builder, kDocumentComponent, storage_holder, 10015,
                     {iwa_encode_reference(1, storage)});
  // Unlike iwork_default_style_references, this takes the identifiers directly instead of looking
  // them up by name, and it adds the null character style as field 6. `presets` is moved from here
  // and must not be used afterwards.
  PbFields theme_extra{std::move(presets),
                       iwa_message_from_fields(110, PbFields{iwa_encode_reference(1, list_style),
                                                             iwa_encode_reference(6, null_style),
                                                             iwa_encode_reference(7, body_style)})};
  iwork_builder_push(builder, kDocumentComponent, theme, kIworkPagesThemeType,
                     iwork_theme_fields(stylesheet, std::move(theme_extra), {}));
  return builder;
}

// Building the object set has no error path of its own here; the caller gets whatever result
// opening the package gives.
IworkResult<IworkDocument> iwork_new_pages_document(bool us_letter,
                                                    const IworkRandomSource& source) {
  return iwork_document_from_package(
      iwork_build_metadata_stream(iwork_create_pages_document(us_letter), source));
}

}  // namespace quorvanta::pages_codec
