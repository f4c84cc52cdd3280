/*
 * Builds nested field lists for an empty text storage, a rectangle that shows it and the
 * placeholder around that rectangle. Nothing is pushed or numbered here: callers pass identifiers
 * in and store the returned messages. The placeholder wraps the shape message, and the shape
 * refers to the storage by identifier, so the storage has to be stored as a separate object.
 */
#include "pages-codec/create/placeholder_builders.h"

#include <utility>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/style_builders.h"

namespace quorvanta::pages_codec {
namespace {

// Field `number` = {1: {1: 0, 2: 0, 3: 0}}.
PbField zero_range(std::uint32_t number) {
  // Three explicit zeros are written, so the entry is present with zero values rather than absent.
  PbFields range{iwa_varint_field(1, 0), iwa_varint_field(2, 0), iwa_varint_field(3, 0)};
  return iwa_message_from_fields(number, PbFields{iwa_message_from_fields(1, std::move(range))});
}

PbField size_field(std::uint32_t number, float width, float height) {
  return iwa_message_from_fields(number,
                                 PbFields{iwa_float_field(1, width), iwa_float_field(2, height)});
}

}  // namespace

// Fields 5 and 7 attach the paragraph and list style through one-entry tables. No text field is
// written, and the tables in 6, 14 and 24 hold one zero entry each.
PbFields iwork_text_storage_fields(std::uint64_t kind, std::uint64_t stylesheet,
                                   std::uint64_t paragraph_style, std::uint64_t list_style) {
  return PbFields{iwa_varint_field(1, kind),
                  iwa_encode_reference(2, stylesheet),
                  iwork_single_entry_table(5, paragraph_style),
                  zero_range(6),
                  iwork_single_entry_table(7, list_style),
                  iwa_varint_field(10, 1),
                  zero_range(14),
                  zero_range(24)};
}

// Position appears only in the geometry, while the size is written twice, in the geometry and
// beside the path. Both must come from the same width and height, or the outline would not match
// the frame.
PbFields iwork_shape_fields(std::uint64_t parent, std::uint64_t style, std::uint64_t storage,
                            float x, float y, float width, float height) {
  PbFields geometry{
      iwa_message_from_fields(1, PbFields{iwa_float_field(1, x), iwa_float_field(2, y)}),
      size_field(2, width, height), iwa_varint_field(3, 3), iwa_float_field(4, 0.0F)};
  PbFields drawable{iwa_message_from_fields(1, std::move(geometry)),
                    iwa_encode_reference(2, parent)};

  // Kind 1 starts at a point, kind 2 draws a line to one and kind 5 closes the outline. For 100 x
  // 50 the corners are (0,0), (100,0), (100,50) and (0,50), then the close and a new start at
  // (0,0). The close has no point, so iwa_path_element_field cannot build it.
  PbFields path{iwa_path_element_field(1, 0.0F, 0.0F),
                iwa_path_element_field(2, width, 0.0F),
                iwa_path_element_field(2, width, height),
                iwa_path_element_field(2, 0.0F, height),
                iwa_message_from_fields(1, PbFields{iwa_varint_field(1, 5)}),
                iwa_path_element_field(1, 0.0F, 0.0F)};
  PbFields scalar_path{size_field(2, width, height), iwa_message_from_fields(3, std::move(path))};
  PbFields path_source{iwa_varint_field(1, 0), iwa_varint_field(2, 0),
                       iwa_message_from_fields(5, std::move(scalar_path))};

  PbFields shape{iwa_message_from_fields(1, std::move(drawable)), iwa_encode_reference(2, style),
                 iwa_message_from_fields(3, std::move(path_source))};
  // The storage is referenced from both field 2 and field 4; a changed identifier has to reach
  // both.
  return PbFields{iwa_message_from_fields(1, std::move(shape)), iwa_encode_reference(2, storage),
                  iwa_encode_reference(4, storage), iwa_varint_field(6, 1)};
}

PbFields iwork_placeholder_fields(std::uint64_t parent, std::uint64_t style, std::uint64_t storage,
                                  float x, float y, float width, float height, std::uint64_t kind) {
  return PbFields{
      iwa_message_from_fields(1, iwork_shape_fields(parent, style, storage, x, y, width, height)),
      iwa_varint_field(2, kind)};
}

}  // namespace quorvanta::pages_codec
