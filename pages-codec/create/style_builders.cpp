/*
 * Builds the fixed style messages and small field lists that new documents share. Most functions
 * here only return fields, but the two preset functions also take an identifier from the builder,
 * push the object and record its name. Those recorded entries are what the default-style
 * references are later looked up in, by exact name, so the list and body styles must be recorded
 * before that lookup.
 */
#include "pages-codec/create/style_builders.h"

#include "pages-codec/create/placeholder_builders.h"

#include <fmt/format.h>

namespace quorvanta::pages_codec {
namespace {

// 0.9601849: the fill of the table style and of one pivot cell style.
constexpr float kTableFillGrey = 0.9601849F;

// Writes the identifier in field 2 and no display name in field 1, unlike the list style below,
// which builds its own header to carry both.
PbField header(std::string_view identifier, std::uint64_t stylesheet) {
  return iwa_message_from_fields(
      1, PbFields{iwa_text_field(2, identifier), iwa_encode_reference(5, stylesheet)});
}

// The dash pattern is always written with six zero values, so strokes differ only in field number
// and width.
PbField table_stroke(std::uint32_t number, float width) {
  PbFields pattern{iwa_varint_field(1, 1), iwa_float_field(2, 0.0F), iwa_varint_field(3, 0)};
  for (int i = 0; i < 6; ++i) pattern.push_back(iwa_float_field(4, 0.0F));
  PbFields stroke{iwa_message_from_fields(1, iwork_colour_message(0, 0, 0)),
                  iwa_float_field(2, width),
                  iwa_varint_field(3, 0),
                  iwa_varint_field(4, 0),
                  iwa_float_field(5, 4.0F),
                  iwa_message_from_fields(6, std::move(pattern))};
  return iwa_message_from_fields(number, std::move(stroke));
}

// Object and entry are made together, so a pushed preset cannot be missing from `entries`. The
// identifier counter advances on each call, which makes call order decide the numbering. Names are
// not checked for duplicates.
std::uint64_t push_preset(std::size_t component, IworkDocumentBuilder& builder,
                          IworkStyleEntries& entries, std::string identifier, std::uint32_t type,
                          PbFields message) {
  const std::uint64_t object = builder.next_identifier++;
  iwa_push_archive(builder.components, component, object, type, std::move(message));
  entries.emplace_back(std::move(identifier), object);
  return object;
}

// Gives the first match, or null when the name is absent. The pointer refers into `entries`, so
// use it before the entries change.
const std::uint64_t* find_entry(const IworkStyleEntries& entries, std::string_view name) {
  for (const auto& entry : entries) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

}  // namespace

PbFields iwork_list_style_none_fields(std::uint64_t stylesheet) {
  PbFields fields{iwa_message_from_fields(1, PbFields{iwa_text_field(1, "None"),
                                                      iwa_text_field(2, "text-0-liststyle-None"),
                                                      iwa_encode_reference(5, stylesheet)}),
                  iwa_varint_field(10, 4)};
  // Nine levels, each with one value in fields 11, 12 and 13. The position of a value within its
  // repeated field is its level, so the three runs must stay equally long.
  for (int level = 0; level < 9; ++level) fields.push_back(iwa_varint_field(11, 0));
  for (int level = 0; level < 9; ++level) fields.push_back(iwa_float_field(12, 0.0F));
  for (int level = 0; level < 9; ++level) {
    // Indents grow by 36 points a level: 0 for the first, 36 for the second, 288 for the ninth.
    fields.push_back(iwa_float_field(13, 36.0F * static_cast<float>(level)));
  }
  return fields;
}

PbFields iwork_table_style_fields(std::uint64_t stylesheet) {
  PbFields properties{
      iwa_varint_field(1, 0),
      iwa_message_from_fields(2, iwork_colour_fill(kTableFillGrey, kTableFillGrey, kTableFillGrey)),
      iwa_varint_field(21, 1), iwa_varint_field(22, 1)};
  for (std::uint32_t n = 33; n <= 38; ++n) properties.push_back(iwa_varint_field(n, 1));
  properties.push_back(iwa_text_field(41, "HelveticaNeue"));
  for (std::uint32_t n = 42; n <= 44; ++n) properties.push_back(iwa_varint_field(n, 1));
  properties.push_back(iwa_varint_field(45, 0));
  for (std::uint32_t n = 46; n <= 61; ++n) {
    // Three of the sixteen strokes are 0.75 wide; the other thirteen are 0.35.
    const bool wide = n == 46 || n == 51 || n == 54;
    properties.push_back(table_stroke(n, wide ? 0.75F : 0.35F));
  }
  // Read before the properties are moved away. The sum is 4 + 6 + 1 + 3 + 1 + 16 = 31, and it
  // follows by itself when a property is added.
  const auto count = properties.size();
  return PbFields{header("table-0-tableStyle", stylesheet), iwa_varint_field(10, count),
                  iwa_message_from_fields(11, std::move(properties))};
}

std::uint64_t iwork_add_shape_style_preset(std::size_t component, std::uint64_t stylesheet,
                                           IworkDocumentBuilder& builder,
                                           IworkStyleEntries& entries, std::string_view stem,
                                           std::uint64_t number) {
  std::string identifier = fmt::format("{}-preset-{}", stem, number);
  PbFields properties{iwa_message_from_fields(1, {})};
  // The stroke has to be added before the count is taken: "textbox-style" gives 2, another stem
  // gives 1.
  if (stem == "textbox-style") properties.push_back(iwork_default_stroke());
  const auto count = properties.size();
  PbFields style{header(identifier, stylesheet), iwa_varint_field(10, count),
                 iwa_message_from_fields(11, std::move(properties))};
  PbFields message{iwa_message_from_fields(1, std::move(style))};
  // The header already holds the identifier text, so the string can be moved into the entries now.
  return push_preset(component, builder, entries, std::move(identifier), kIworkShapeStyleType,
                     std::move(message));
}

std::uint64_t iwork_add_media_style_preset(std::size_t component, std::uint64_t stylesheet,
                                           IworkDocumentBuilder& builder,
                                           IworkStyleEntries& entries, std::string_view stem,
                                           std::uint64_t number) {
  // Stem "image-style" with number 0 gives "image-style-preset-0". Unlike the shape preset, no
  // property count is written and the style is not wrapped in an outer message.
  std::string identifier = fmt::format("{}-preset-{}", stem, number);
  PbFields message{header(identifier, stylesheet),
                   iwa_message_from_fields(11, PbFields{iwa_message_from_fields(1, {})})};
  return push_preset(component, builder, entries, std::move(identifier), kIworkMediaStyleType,
                     std::move(message));
}

// A missing style is skipped silently. With neither name present the result is still field 110,
// holding an empty message.
PbField iwork_default_style_references(const IworkStyleEntries& entries) {
  PbFields references;
  if (const auto* list = find_entry(entries, "text-0-liststyle-None")) {
    references.push_back(iwa_encode_reference(1, *list));
  }
  if (const auto* body = find_entry(entries, "text-0-paragraphstyle-Body")) {
    references.push_back(iwa_encode_reference(7, *body));
  }
  return iwa_message_from_fields(110, std::move(references));
}

// `second` is ignored when `has_second` is false, so its value does not matter then.
PbFields iwork_slide_fields(std::uint64_t first, bool has_second, std::uint64_t second) {
  PbFields fields{iwa_encode_reference(1, first),
                  iwa_message_from_fields(4, PbFields{iwa_message_from_fields(2, {})}),
                  iwa_varint_field(19, 1)};
  if (has_second) fields.push_back(iwa_encode_reference(17, second));
  return fields;
}

// Fixes the storage kind at 1; the body text of a Pages document uses kind 0 and is built
// separately.
PbFields iwork_empty_storage_fields(std::uint64_t stylesheet, std::uint64_t paragraph_style,
                                    std::uint64_t list_style) {
  return iwork_text_storage_fields(1, stylesheet, paragraph_style, list_style);
}

// The field number is fixed at 2, so a point can be used only inside a path element.
PbField iwa_point_field(float x, float y) {
  return iwa_message_from_fields(2, PbFields{iwa_float_field(1, x), iwa_float_field(2, y)});
}

PbField iwa_path_element_field(std::uint64_t kind, float x, float y) {
  return iwa_message_from_fields(1, PbFields{iwa_varint_field(1, kind), iwa_point_field(x, y)});
}

// The three points share field number 2, so only their order tells them apart; swapping two of
// them changes the curve.
PbField iwa_curve_element_field(float x1, float y1, float x2, float y2, float x3, float y3) {
  return iwa_message_from_fields(1, PbFields{iwa_varint_field(1, 4), iwa_point_field(x1, y1),
                                             iwa_point_field(x2, y2), iwa_point_field(x3, y3)});
}

}  // namespace quorvanta::pages_codec
