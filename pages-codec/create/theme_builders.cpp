/*
 * Builds the shared style, stylesheet and theme messages from fixed tables and the identifiers
 * passed in. The style builders only return fields, so a caller pushes them and records their
 * names; iwork_theme_presets instead creates its objects through the builder and extends
 * `entries`. A stylesheet message lists just the entries it is given, so it has to be built after
 * the last style has been recorded.
 */
#include "pages-codec/create/theme_builders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "pages-codec/create/style_builders.h"

namespace quorvanta::pages_codec {
namespace {

// The red channel of the header-row fill, given by its bits: the nearest
// single of its six-digit decimal would be one step lower.
constexpr float kHeaderRowRed = std::bit_cast<float>(0x3F3E5D70U);

// Fills of the cell-style slots, in slot order.
struct CellSlot {
  // Tells a slot without a fill from a black one, since both would have zeros in `fill`.
  bool has_fill;
  std::array<float, 3> fill;
};

// Indexed by the same slot number as kIworkTableStyleSlotNames, so the rows of both tables must
// stay in the same order. Slots 0 and 3 have no fill.
constexpr CellSlot kCellSlots[kIworkTableStyleSlots] = {
    {false, {0, 0, 0}},
    {true, {kHeaderRowRed, 0.7537804F, 0.7506917F}},
    {true, {0.8624049F, 0.8624049F, 0.8624049F}},
    {false, {0, 0, 0}},
    {true, {0.8279087F, 0.8279087F, 0.8279087F}},
    {true, {0.7934125F, 0.7934125F, 0.7934125F}},
    {true, {0.7589163F, 0.7589163F, 0.7589163F}},
    {true, {0.7244201F, 0.7244201F, 0.7244201F}},
    {true, {0.6899239F, 0.6899239F, 0.6899239F}},
    {true, {0.8279087F, 0.8279087F, 0.8279087F}},
    {true, {0.7934125F, 0.7934125F, 0.7934125F}},
    {true, {0.7589163F, 0.7589163F, 0.7589163F}},
    {true, {0.7244201F, 0.7244201F, 0.7244201F}},
    {true, {0.6899239F, 0.6899239F, 0.6899239F}},
    {true, {0.8929719F, 0.8929719F, 0.8929719F}},
    {true, {0.9601849F, 0.9601849F, 0.9601849F}},
    {true, {0.8279087F, 0.8279087F, 0.8279087F}},
};

// Written to the theme in this order, duplicates included: the entries at 4 and 5 are both black
// and each keeps its place.
constexpr std::array<std::array<float, 3>, 27> kThemeColours = {{
    {1, 1, 1},          {0.84F, 0.84F, 0.84F}, {0.57F, 0.57F, 0.57F}, {0.37F, 0.37F, 0.37F},
    {0, 0, 0},          {0, 0, 0},             {0.34F, 0.76F, 1},     {0, 0.63F, 1},
    {0, 0.46F, 0.73F},  {0, 0.32F, 0.51F},     {0.85F, 0.33F, 0.31F}, {0.92F, 0.49F, 0.19F},
    {0.95F, 0.76F, 0.2F}, {0.44F, 0.68F, 0.28F}, {0.27F, 0.45F, 0.77F}, {0.51F, 0.3F, 0.63F},
    {0.75F, 0.31F, 0.51F}, {0.4F, 0.4F, 0.4F},  {0.65F, 0.65F, 0.65F}, {0.9F, 0.9F, 0.9F},
    {0.98F, 0.85F, 0.85F}, {0.85F, 0.98F, 0.85F}, {0.85F, 0.85F, 0.98F}, {0.98F, 0.98F, 0.85F},
    {0.85F, 0.98F, 0.98F}, {0.98F, 0.85F, 0.98F}, {0.5F, 0.5F, 0.5F},
}};

// The header shared by the paragraph styles. Cell styles write their own, with an identifier and
// stylesheet but no name in field 1.
PbField style_header(std::string_view name, std::string_view identifier,
                     std::uint64_t stylesheet) {
  return iwa_message_from_fields(1, PbFields{iwa_text_field(1, name),
                                             iwa_text_field(2, identifier),
                                             iwa_encode_reference(5, stylesheet)});
}

PbField paragraph_properties(std::uint64_t list_style) {
  return iwa_message_from_fields(
      12, PbFields{iwa_varint_field(1, 4), iwa_encode_reference(40, list_style)});
}

}  // namespace

// Its character block has one field more than that of table text: field 2, set to 0.
PbFields iwork_body_paragraph_style(std::uint64_t stylesheet, std::uint64_t list_style) {
  PbFields character{iwa_varint_field(1, 0),
                     iwa_varint_field(2, 0),
                     iwa_float_field(3, 11.0F),
                     iwa_text_field(5, "HelveticaNeue"),
                     iwa_message_from_fields(7, iwork_colour_message(0, 0, 0)),
                     iwa_message_from_fields(46, iwork_colour_fill(0, 0, 0))};
  // The 8 in field 10 equals the six character fields plus the two paragraph fields set here. The
  // other two style builders follow the same pattern: five plus two gives 7 for table text, and a
  // cell style has 4 properties and a 4.
  return PbFields{style_header("Body", "text-0-paragraphstyle-Body", stylesheet),
                  iwa_varint_field(10, 8), iwa_message_from_fields(11, std::move(character)),
                  paragraph_properties(list_style)};
}

PbFields iwork_build_table_styles(std::string_view identifier, std::string_view name,
                                  std::uint64_t stylesheet, std::uint64_t list_style) {
  // The flag in character field 1 and the font are chosen by separate exact comparisons. "Table
  // Header" gets flag 1 and the bold font, "Table Body" gets flag 0 and the regular one, and a
  // name in neither test gets flag 0 with the bold font.
  const bool bold =
      name == "Table Header" || name == "Table Header Column" || name == "Table Footer";
  const std::string_view font = name == "Table Body" ? "HelveticaNeue" : "HelveticaNeue-Bold";
  PbFields character{iwa_varint_field(1, bold ? 1 : 0),
                     iwa_float_field(3, 10.0F),
                     iwa_text_field(5, font),
                     iwa_message_from_fields(7, iwork_colour_message(0, 0, 0)),
                     iwa_message_from_fields(46, iwork_colour_fill(0, 0, 0))};
  return PbFields{style_header(name, identifier, stylesheet), iwa_varint_field(10, 7),
                  iwa_message_from_fields(11, std::move(character)),
                  paragraph_properties(list_style)};
}

PbFields iwork_table_style_property(std::size_t slot, std::uint64_t stylesheet) {
  // The clamp keeps both table reads in range. Slot 20 becomes 16 and so also carries the
  // identifier text of slot 16, not one of its own.
  const std::size_t index = std::min(slot, kIworkTableStyleSlots - 1);
  const CellSlot& cell = kCellSlots[index];
  const std::string_view name = kIworkTableStyleSlotNames[index];
  // Field 3 is 1 except for slots whose names start with "categoryLevel" or "labelLevel", so
  // renaming a slot can change its properties.
  const bool wrap = !name.starts_with("categoryLevel") && !name.starts_with("labelLevel");
  PbFields fill;
  // Without a fill the list stays empty, but field 1 is still written as an empty message, so each
  // cell style has the same four property fields.
  if (cell.has_fill) fill = iwork_colour_fill(cell.fill[0], cell.fill[1], cell.fill[2]);
  PbFields padding{iwa_float_field(1, 4.0F), iwa_float_field(2, 4.0F), iwa_float_field(3, 4.0F),
                   iwa_float_field(4, 4.0F)};
  PbFields properties{iwa_message_from_fields(1, std::move(fill)),
                      iwa_varint_field(3, wrap ? 1 : 0), iwa_varint_field(8, 0),
                      iwa_message_from_fields(9, std::move(padding))};
  const std::string identifier = iwork_cell_style_identifier(name);
  return PbFields{iwa_message_from_fields(1, PbFields{iwa_text_field(2, identifier),
                                                      iwa_encode_reference(5, stylesheet)}),
                  iwa_varint_field(10, 4), iwa_message_from_fields(11, std::move(properties))};
}

// Walks the rows in order and numbers each stem from 0, so "line-style" gets 0 to 5 and
// "textbox-style" only 0. The counts 6, 6, 1, 6, 6 and 1 add up to the 26 presets.
PbField iwork_theme_presets(IworkDocumentBuilder& builder, std::size_t component,
                            std::uint64_t stylesheet, IworkStyleEntries& entries) {
  struct Row {
    std::string_view stem;
    int count;
    bool media;
    // The field of the presets block in which this stem's references are repeated.
    std::uint32_t field;
  };
  static constexpr Row kRows[] = {{"line-style", 6, false, 4},  {"shape-style", 6, false, 5},
                                  {"textbox-style", 1, false, 6}, {"image-style", 6, true, 7},
                                  {"movie-style", 6, true, 8},  {"drawing-line-style", 1, false, 9}};
  PbFields block;
  for (const Row& row : kRows) {
    for (int number = 0; number < row.count; ++number) {
      const auto n = static_cast<std::uint64_t>(number);
      // `media` selects the helper: image and movie styles go through the media one, all others
      // through the shape one. Both get the same `entries`, which the stylesheet is later built
      // from.
      const std::uint64_t preset =
          row.media ? iwork_add_media_style_preset(component, stylesheet, builder, entries,
                                                   row.stem, n)
                    : iwork_add_shape_style_preset(component, stylesheet, builder, entries,
                                                   row.stem, n);
      block.push_back(iwa_encode_reference(row.field, preset));
    }
  }
  return iwa_message_from_fields(100, std::move(block));
}

PbFields iwork_stylesheet_fields(const IworkStyleEntries& entries) {
  // Each entry is passed on twice: to iwork_style_reference_fields as part of the whole list, and
  // then as a field 2 that pairs its identifier text with the object.
  PbFields fields = iwork_style_reference_fields(entries);
  for (const auto& [identifier, object] : entries) {
    fields.push_back(iwa_message_from_fields(
        2, PbFields{iwa_text_field(1, identifier), iwa_encode_reference(2, object)}));
  }
  fields.push_back(iwa_varint_field(4, 0));
  fields.push_back(iwa_varint_field(6, 1));
  return fields;
}

// `extra` and `further` end up at different depths: `extra` goes inside field 1, between the
// stylesheet reference and the colours, while `further` follows field 1 at the top level. Both are
// taken by value and moved from, and either may be empty.
PbFields iwork_theme_fields(std::uint64_t stylesheet, PbFields extra, PbFields further) {
  PbFields theme{iwa_encode_reference(4, stylesheet)};
  theme.insert(theme.end(), std::make_move_iterator(extra.begin()),
               std::make_move_iterator(extra.end()));
  for (const auto& colour : kThemeColours) {
    theme.push_back(iwa_message_from_fields(10, iwork_colour_message(colour[0], colour[1], colour[2])));
  }
  PbFields fields{iwa_message_from_fields(1, std::move(theme))};
  fields.insert(fields.end(), std::make_move_iterator(further.begin()),
                std::make_move_iterator(further.end()));
  return fields;
}

}  // namespace quorvanta::pages_codec
