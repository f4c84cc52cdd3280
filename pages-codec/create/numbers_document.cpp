/*
 * Assembles a spreadsheet with one sheet and one table, then opens it as a document. Objects refer
 * to each other by identifier, so numbers are often taken from the builder well before the archive
 * that bears them is pushed. Styles go to the stylesheet component, the table's model, drawable
 * and maps to the calculation engine's component, and the theme, sheet and document object to
 * component 0. One random source serves the seed, then the table's UUID, then the package
 * metadata.
 */
#include "pages-codec/create/numbers_document.h"

#include <string>
#include <utility>
#include <vector>

#include "pages-codec/create/document_seed.h"
#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_tables.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/create/table_storage_parts.h"
#include "pages-codec/create/table_style_helpers.h"
#include "pages-codec/create/theme_builders.h"
#include "pages-codec/document/open_document.h"

namespace quorvanta::pages_codec {
namespace {

// Index of the component that iwork_new_document_builder puts first, the one with root 1.
constexpr std::size_t kDocumentComponent = 0;
constexpr std::uint32_t kEmptyDocumentPartType = 205;
constexpr std::uint32_t kSheetPartType = 3047;
constexpr std::size_t kSheetStorages = 6;

// The name written here has to equal the key under which iwork_create_numbers_document enters this
// style.
PbFields sheet_style(std::uint64_t stylesheet) {
  return PbFields{
      iwa_message_from_fields(1, PbFields{iwa_text_field(2, "sheet-0-sheetStyle"),
                                          iwa_encode_reference(5, stylesheet)}),
      iwa_varint_field(2, 2),
      iwa_message_from_fields(3, PbFields{iwa_message_from_fields(1, iwork_colour_fill(1, 1, 1)),
                                          iwa_message_from_fields(2, {})})};
}

PbFields sheet_fields(std::string_view name, std::uint64_t drawable, std::uint64_t style,
                      std::uint64_t sheet_part, const std::vector<std::uint64_t>& storages) {
  PbFields fields{iwa_text_field(1, name),
                  iwa_encode_reference(2, drawable),
                  iwa_varint_field(3, 1),
                  iwa_varint_field(5, 1),
                  iwa_varint_field(6, 0),
                  iwa_float_field(7, 0.72F),
                  iwa_varint_field(8, 0),
                  iwa_varint_field(11, 0),
                  iwa_varint_field(12, 1),
                  iwa_float_field(13, 20.0F),
                  iwa_float_field(14, 20.0F),
                  iwa_varint_field(20, 0),
                  iwa_varint_field(21, 0),
                  iwa_encode_reference(22, style),
                  iwa_varint_field(23, 1),
                  iwa_varint_field(24, 0),
                  iwa_encode_reference(17, sheet_part)};
  // The first three storages go to field 18 and the rest to 19, so the six of kSheetStorages split
  // evenly. Raising that constant alone would lengthen field 19 only.
  for (std::size_t i = 0; i < storages.size(); ++i) {
    fields.push_back(iwa_encode_reference(i < 3 ? 18 : 19, storages[i]));
  }
  return fields;
}

}  // namespace

IworkDocumentBuilder iwork_create_numbers_document(std::string_view sheet_name,
                                                   std::string_view table_name, std::uint64_t rows,
                                                   std::uint64_t columns,
                                                   const IworkRandomSource& source) {
  // 1.
  IworkDocumentBuilder builder = iwork_new_document_builder(DocumentKind::Numbers);
  // 2. Created by kind; the model takes them as kind 1, format, 4, 3, 2, 10, 11, 12.
  const std::uint64_t kinds[] = {1, 3, 2, 10, 11, 12, 0, 4};
  // In kinds, 0 stands for the format list. With the counter at 1000 the lists become 1000 to
  // 1007, and the format list, created[6], is 1006.
  std::uint64_t created[8] = {};
  for (std::size_t i = 0; i < 8; ++i) {
    created[i] = iwork_builder_add_object(
        builder, "Tables/DataList", kIworkDataListType,
        kinds[i] == 0 ? iwork_format_data_list() : iwork_empty_data_list(kinds[i]));
  }
  // 3.
  const std::uint64_t stylesheet = iwork_builder_take(builder);
  // The component names its root before that object is in it. Styles are pushed first, and the
  // stylesheet itself follows in step 7.
  const std::size_t stylesheet_component =
      iwork_builder_add_component(builder, "DocumentStylesheet", stylesheet, std::nullopt, false);
  const std::uint64_t list_style = iwork_builder_take(builder);
  iwork_builder_push(builder, stylesheet_component, list_style, kIworkListStyleType,
                     iwork_list_style_none_fields(stylesheet));
  IworkStyleEntries entries{{"text-0-liststyle-None", list_style}};
  // 4.
  const std::uint64_t row_bucket =
      iwork_builder_add_object(builder, "Tables/HeaderStorageBucket", kIworkHeaderBucketType,
                               iwork_header_bucket_fields(rows));
  const std::uint64_t column_bucket =
      iwork_builder_add_object(builder, "Tables/HeaderStorageBucket", kIworkHeaderBucketType,
                               iwork_header_bucket_fields(columns));
  IworkTileList tiles;
  // The division rounds up: 22 rows give 277 / 256 = 1 tile, 257 rows give 2, and 0 rows give
  // none.
  iwork_push_tiles(builder, rows, columns, 0, (rows + kIworkTileRows - 1) / kIworkTileRows, tiles);
  // 5.
  const std::uint64_t sheet_style_id = iwork_builder_take(builder);
  iwork_builder_push(builder, stylesheet_component, sheet_style_id, kIworkNumbersSheetStyleType,
                     sheet_style(stylesheet));
  entries.emplace_back("sheet-0-sheetStyle", sheet_style_id);
  PbField presets = iwork_theme_presets(builder, stylesheet_component, stylesheet, entries);
  const std::uint64_t theme = iwork_builder_take(builder);
  iwork_builder_push(
      builder, kDocumentComponent, theme, kIworkNumbersThemeType,
      iwork_theme_fields(
          stylesheet, PbFields{std::move(presets), iwork_default_style_references(entries)}, {}));
  const std::uint64_t empty_part = iwork_builder_take(builder);
  iwork_builder_push(builder, kDocumentComponent, empty_part, kEmptyDocumentPartType, {});
  // 6.
  const std::uint64_t engine = iwork_builder_take(builder);
  const std::size_t engine_component =
      iwork_builder_add_component(builder, "CalculationEngine", engine, std::nullopt, false);
  iwork_builder_push(builder, engine_component, engine, kIworkCalculationEngineType,
                     PbFields{iwa_message_from_fields(2, {})});
  // 7.
  // Unlike the other kinds, a spreadsheet lists its table styles.
  const IworkTableStyleSet styles =
      iwork_create_table_style_set(builder, stylesheet_component, stylesheet, list_style, entries);
  // Built from entries as they stand now, so a style entered after this point would be missing
  // from the stylesheet.
  iwork_builder_push(builder, stylesheet_component, stylesheet, kIworkStylesheetType,
                     iwork_stylesheet_fields(entries));
  // 8.
  const std::uint64_t seed = iwork_document_seed(source);
  const std::uint64_t sheet_part = iwork_builder_take(builder);
  iwork_builder_push(builder, kDocumentComponent, sheet_part, kSheetPartType, {});
  const std::vector<std::uint64_t> storages =
      iwork_create_header_storages(builder, kDocumentComponent, 0, kSheetStorages, stylesheet,
                                   styles.text_styles, list_style);
  // 9.
  const std::uint64_t sheet = iwork_builder_take(builder);
  // rich_texts stays unset, so the data store has no field 17.
  IworkTableModelInput model;
  model.name = std::string(table_name);
  model.tiles = tiles;
  model.styles = styles;
  model.rows = rows;
  model.columns = columns;
  model.row_bucket = row_bucket;
  model.column_bucket = column_bucket;
  // Turns creation order into slot order: lists[1] is created[6], the format list, lists[2] is
  // created[7], kind 4, and lists[3] is created[1], kind 3. Change it together with kinds, or a
  // list lands in the wrong slot.
  const std::size_t model_order[8] = {0, 6, 7, 1, 2, 3, 4, 5};
  for (std::size_t i = 0; i < 8; ++i) model.lists[i] = created[model_order[i]];
  model.seed = seed;
  // The order here is model, maps, drawable, so the drawable is model + 2, not model + 1 as in
  // iwork_create_table.
  const std::uint64_t model_id = iwork_builder_take(builder);
  model.identifier_maps = iwork_builder_take(builder);
  iwork_builder_push(builder, engine_component, model.identifier_maps, kIworkIdentifierMapsType,
                     iwork_identifier_maps_fields(rows, columns, seed));
  const std::uint64_t drawable = iwork_builder_take(builder);
  iwork_builder_push(
      builder, engine_component, drawable, kIworkTableDrawableType,
      iwork_table_drawable_fields(true, sheet, model_id, rows, columns, 0.0F, 0.0F, seed));
  iwork_builder_push(builder, engine_component, model_id, kIworkTableModelType,
                     iwork_table_model_fields(model, source));
  iwork_builder_push(builder, kDocumentComponent, sheet, kIworkNumbersSheetType,
                     sheet_fields(sheet_name, drawable, sheet_style_id, sheet_part, storages));
  // Object 1 is the root of component 0 although it is pushed there last. From it the sheet leads
  // to the drawable, on to the model, and from there to the lists, buckets and tiles.
  iwork_builder_push(
      builder, kDocumentComponent, kIworkDocumentId, kIworkNumbersDocumentType,
      PbFields{iwa_encode_reference(1, sheet), iwa_encode_reference(4, stylesheet),
               iwa_encode_reference(5, empty_part), iwa_encode_reference(6, theme),
               iwa_message_from_fields(
                   8, PbFields{iwa_message_from_fields(1, {}), iwa_encode_reference(4, engine)})});
  return builder;
}

// The default table has 22 row headers, 7 column headers and a single tile. A failure to open the
// built package is passed on as the result.
IworkResult<IworkDocument> iwork_new_numbers_document(const IworkRandomSource& source) {
  return iwork_document_from_package(iwork_build_metadata_stream(
      iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7, source), source));
}

}  // namespace quorvanta::pages_codec
