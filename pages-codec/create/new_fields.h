// Field building blocks of new objects.
//
// Every object the codec creates is an ordered list of fields (PbFields)
// encoded in list order; sub-messages are encoded first and nested as bytes.
// These are the small pieces nearly every builder shares: typed field makers,
// nested messages, reference fields, the colour message, the default stroke
// and single-entry attribute tables. Pure functions; safe on any thread.
// Object identity entries (field 11) are iwa_encode_uuid of the object store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

struct IworkInsertion;

// Typed fields: a varint, a single-precision float as fixed32, a text.
PbField iwa_varint_field(std::uint32_t number, std::uint64_t value);
PbField iwa_float_field(std::uint32_t number, float value);
PbField iwa_text_field(std::uint32_t number, std::string_view text);

// Field `number` holding the encoding of `fields` (present even when empty).
PbField iwa_message_from_fields(std::uint32_t number, PbFields fields);

// The bytes of {1: identifier}.
std::string iwa_encode_reference_body(std::uint64_t identifier);
// Field `number` holding {1: identifier}.
PbField iwa_encode_reference(std::uint32_t number, std::uint64_t identifier);

// One reference field numbered 1 per entry, in entry order.
using IworkStyleEntries = std::vector<std::pair<std::string, std::uint64_t>>;
PbFields iwork_style_reference_fields(const IworkStyleEntries& entries);

// The seven-field colour message {1: 1, 3: r, 4: g, 5: b, 6: 1.0, 12: 1, 13: 1.0}.
PbFields iwork_colour_message(float red, float green, float blue);
// A grey colour message (red = green = blue).
inline PbFields iwork_grey_message(float grey) { return iwork_colour_message(grey, grey, grey); }
// A colour fill: {1: colour message}.
PbFields iwork_colour_fill(float red, float green, float blue);

// Field `number` = {1: {1: 0, 2: ref identifier}}: one attribute entry from
// character 0 referring to `identifier`.
PbField iwork_single_entry_table(std::uint32_t number, std::uint64_t identifier);

// Field 2 holding the stroke of text-box presets: black, width 1.0, miter
// limit 4.0, a solid pattern.
PbField iwork_default_stroke();

// The insertion's next free identifier; the counter moves on by one.
std::uint64_t iwork_insertion_next_id(IworkInsertion& insertion);

}  // namespace quorvanta::pages_codec
