// Small readers that the codec's document readers share: linked texts and
// section objects of the object index, colours, field numbers a reader does
// not know, and bytes as hexadecimal text. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

// Message type of a section object.
inline constexpr std::uint32_t kIworkSectionType = 10011;

// One object of a document's object index: the type of its first message and
// that message's fields.
struct IworkIndexedObject {
  std::uint32_t type = 0;
  PbFields fields;
};

// The objects of a document by identifier, ascending.
using IworkObjectIndex = std::map<std::uint64_t, IworkIndexedObject>;

// For every identifier the index holds, in list order: the text of the
// object's first field 4 (ill-formed UTF-8 replaced by U+FFFD; empty when that
// field is absent or not bytes) and its first field 2 when a varint, else 0.
std::vector<std::pair<std::string, std::uint64_t>> iwork_objects_text_and_number(
    const IworkObjectIndex& index, std::span<const std::uint64_t> identifiers);

// The identifiers of the section objects, ascending.
std::vector<std::uint64_t> iwork_section_ids(const IworkObjectIndex& index);

struct IwaColor {
  float red = 0;
  float green = 0;
  float blue = 0;
  float alpha = 1;
  bool operator==(const IwaColor&) const = default;
};

// The colour message {1: 1, 3: red, 4: green, 5: blue, 6: alpha, 12: 1, 13: 1.0}.
PbFields iwa_encode_colour(float red, float green, float blue, float alpha);

// The colour held in fixed32 fields 3, 4 and 5 (and 6, alpha, else 1.0).
std::optional<IwaColor> iwa_read_color(const PbFields& fields);

// An inclusive range of field numbers.
struct IwaFieldRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// The numbers a transition reader knows: 1 to 13 and 15 to 20.
inline constexpr IwaFieldRange kIwaTransitionFields[] = {{1, 13}, {15, 20}};
// The numbers a build reader knows: 1 to 30 and 33 to 41.
inline constexpr IwaFieldRange kIwaBuildFields[] = {{1, 30}, {33, 41}};

// The number of every field outside `known`, one per field, in field order.
std::vector<std::uint32_t> iwa_other_field_numbers(const PbFields& fields,
                                                   std::span<const IwaFieldRange> known);

// The candidates, in order, that occur in `a` and not in `b`.
std::vector<std::uint32_t> iwa_fields_missing_from(std::span<const std::uint32_t> candidates,
                                                   const PbFields& a, const PbFields& b);

// Appends each byte to `text` as two upper-case hexadecimal digits.
void iwork_hex_upper(std::string_view bytes, std::string& text);

}  // namespace quorvanta::pages_codec
