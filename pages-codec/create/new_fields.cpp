/*
 * Makes protobuf fields as a number with a typed value. A nested message is encoded to bytes as
 * soon as it is wrapped, so its inner fields have to be final by then.
 */
#include "pages-codec/create/new_fields.h"

#include <bit>

#include "pages-codec/create/new_objects.h"
#include "pages-codec/iwa/field_helpers.h"

namespace quorvanta::pages_codec {

PbField iwa_varint_field(std::uint32_t number, std::uint64_t value) {
  return PbField{number, PbVarint{value}};
}

PbField iwa_float_field(std::uint32_t number, float value) {
  // The bits are kept as they are, without numeric conversion: 1.0F is stored as 0x3F800000.
  return PbField{number, PbFixed32{std::bit_cast<std::uint32_t>(value)}};
}

PbField iwa_text_field(std::uint32_t number, std::string_view text) {
  return PbField{number, PbBytes{std::string(text)}};
}

PbField iwa_message_from_fields(std::uint32_t number, PbFields fields) {
  return PbField{number, PbBytes{iwa_encode_fields(fields)}};
}

std::string iwa_encode_reference_body(std::uint64_t identifier) {
  // Identifier 300 becomes the three bytes 08 AC 02: the key of field 1, then the varint.
  return iwa_encode_fields(PbFields{iwa_varint_field(1, identifier)});
}

PbField iwa_encode_reference(std::uint32_t number, std::uint64_t identifier) {
  return PbField{number, PbBytes{iwa_encode_reference_body(identifier)}};
}

PbFields iwork_style_reference_fields(const IworkStyleEntries& entries) {
  PbFields fields;
  fields.reserve(entries.size());
  // Repeats field 1 for each entry; duplicates are kept and names are ignored.
  for (const auto& entry : entries) fields.push_back(iwa_encode_reference(1, entry.second));
  return fields;
}

PbFields iwork_colour_message(float red, float green, float blue) {
  return iwa_encode_colour(red, green, blue, 1.0F);
}

PbFields iwork_colour_fill(float red, float green, float blue) {
  return PbFields{iwa_message_from_fields(1, iwork_colour_message(red, green, blue))};
}

PbField iwork_single_entry_table(std::uint32_t number, std::uint64_t identifier) {
  // For number 5 and identifier 9 the result is {5: {1: {1: 0, 2: {1: 9}}}}.
  PbFields entry{iwa_varint_field(1, 0), iwa_encode_reference(2, identifier)};
  return iwa_message_from_fields(number, PbFields{iwa_message_from_fields(1, std::move(entry))});
}

PbField iwork_default_stroke() {
  // Spelled out because this colour has no fields 12 and 13, which iwork_colour_message adds.
  PbFields colour{iwa_varint_field(1, 1), iwa_float_field(3, 0.0F), iwa_float_field(4, 0.0F),
                  iwa_float_field(5, 0.0F), iwa_float_field(6, 1.0F)};
  PbFields pattern{iwa_varint_field(1, 2), iwa_float_field(2, 0.0F), iwa_varint_field(3, 0)};
  PbFields stroke{iwa_message_from_fields(1, std::move(colour)),
                  iwa_float_field(2, 1.0F),
                  iwa_varint_field(3, 0),
                  iwa_varint_field(4, 0),
                  iwa_float_field(5, 4.0F),
                  iwa_message_from_fields(6, std::move(pattern))};
  return iwa_message_from_fields(2, std::move(stroke));
}

std::uint64_t iwork_insertion_next_id(IworkInsertion& insertion) {
  // A counter at 40 answers 40 and moves to 41, so it is one past the last identifier handed out;
  // iwork_insert_new_object relies on that.
  return insertion.next_identifier++;
}

}  // namespace quorvanta::pages_codec
