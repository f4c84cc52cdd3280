// Reference fields: how objects of an IWA document point at each other.
//
// A strict reference is a length-delimited field whose content parses
// losslessly into exactly one field: number 1, a varint, the identifier of the
// referenced object (0 included). A reference-like field is looser: its
// content parses losslessly and its first field 1 is a varint, whatever else it
// holds (the keyed entries of many model messages look like this). The
// collectors below pick references out of the fields of one number. Pure
// functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

// The identifier of a strict reference, else nothing.
std::optional<std::uint64_t> iwork_field_reference_id(const PbField& field);

// The pair (position, identifier) of a strict reference; `position` is the
// caller's running count of fields of that number.
std::optional<std::pair<std::size_t, std::uint64_t>> iwork_field_reference_at(
    const PbField& field, std::size_t position);

// Whether `field` is reference-like.
bool iwork_field_is_reference_like(const PbField& field);

// A cursor over a list of fields, for iwork_next_plain_field.
struct PbFieldCursor {
  std::span<const PbField> fields;
  std::size_t next = 0;
};

// A copy of the next field that is not reference-like; the cursor moves past
// it and every reference-like field before it. Nothing at the end.
std::optional<PbField> iwork_next_plain_field(PbFieldCursor& cursor);

// The value of a reference message to `identifier`: the encoding of {1: identifier}.
PbValue iwork_reference_value(std::uint64_t identifier);

// The identifiers of the strict references among the fields numbered `number`,
// in field order; other fields of that number are passed over.
std::vector<std::uint64_t> iwa_reference_ids(const PbFields& fields, std::uint32_t number);

// The pairs (index, identifier) of the strict references among the fields
// numbered `number`; every field of that number counts, from `first_index`.
std::vector<std::pair<std::uint64_t, std::uint64_t>> iwa_indexed_reference_ids(
    const PbFields& fields, std::uint32_t number, std::uint64_t first_index);

// One entry of a repeated sub-message with two references and a flag.
struct IwaReferenceEntry {
  std::optional<std::uint64_t> first;   // the strict reference in its field 1
  std::optional<std::uint64_t> second;  // the strict reference in its field 2
  bool flag = false;                    // its first field 3, a varint other than 0
  bool operator==(const IwaReferenceEntry&) const = default;
};

// One entry per field numbered `number` whose bytes parse losslessly.
std::vector<IwaReferenceEntry> iwa_reference_entries(const PbFields& fields, std::uint32_t number);

// Appends the strict references among all length-delimited fields to `ids`,
// in field order, and searches every other nested message `depth` - 1 levels
// further in. Depth 0 adds nothing.
void iwa_collect_nested_references(const PbFields& fields, std::vector<std::uint64_t>& ids,
                                   std::size_t depth);

}  // namespace quorvanta::pages_codec
