// Field paths and typed field access over parsed messages.
//
// A field path names a value deep inside a message: the field numbers from the
// outer message inward, every number but the last naming a length-delimited
// field that holds a nested message (one that iwa_parse_fields_lossless
// accepts). Only the FIRST field with a number is ever followed. Also here:
// entries keyed by their varint field 1, the readable-text test, and the small
// typed edits of the style and text code. Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

using IwaFieldPath = std::vector<std::uint32_t>;

// A message whose first field 1 is a varint: that key, and its whole fields.
struct IwaKeyedEntry {
  std::uint64_t key = 0;
  PbFields fields;
};

// A readable text found at a field path.
struct IwaTextLeaf {
  IwaFieldPath path;
  std::string text;
};

// The keys read at a list of numbers, and whether the reading stopped early.
struct IwaReferencesAt {
  std::vector<std::uint64_t> keys;
  bool stopped_early = false;
};

// A copy of the value at `path`, or nothing (also for the empty path).
std::optional<PbValue> iwa_get_field_value(const PbFields& fields,
                                           std::span<const std::uint32_t> path);

// Sets the value at `path`, or removes it when `value` is empty. Nested
// messages on the way must exist (empty bytes count as an empty message); a
// failure leaves `fields` unchanged.
IwaResult<void> iwa_set_field_path(PbFields& fields, std::span<const std::uint32_t> path,
                                   std::optional<PbValue> value);

// The keyed entries among `fields`, in order, whatever their numbers.
std::vector<IwaKeyedEntry> iwa_keyed_entries(std::span<const PbField> fields);

// The number of the first field holding a keyed entry, or 1 when none does.
std::uint32_t iwa_first_keyed_field_number(const PbFields& fields);

// The keys of the keyed entries among the fields numbered `number`, in order;
// the nonzero form leaves keys of 0 out.
std::vector<std::uint64_t> iwa_entry_keys(const PbFields& fields, std::uint32_t number);
std::vector<std::uint64_t> iwa_nonzero_entry_keys(const PbFields& fields, std::uint32_t number);

// The key of the first field with each number, in list order, until a number
// has no field, no keyed entry or a key of 0.
IwaReferencesAt iwa_references_at(const PbFields& fields, std::span<const std::uint32_t> numbers);

// The bytes as text when they are non-empty valid UTF-8 without control
// characters (C0, DEL, C1) and hold at least one alphabetic or numeric one.
std::optional<std::string> iwa_readable_text(std::string_view bytes);

// Appends, in walk order, every readable text found in length-delimited
// fields that are not nested messages, descending at most `depth` levels;
// each path starts with `prefix`.
void iwa_collect_text_leaves(const PbFields& fields, std::span<const std::uint32_t> prefix,
                             std::size_t depth, std::vector<IwaTextLeaf>& leaves);

// Sets fields 3, 4, 5 and 6 to the bits of the four floats (an RGBA colour).
void iwa_set_float4_fields(PbFields& fields, float first, float second, float third,
                           float fourth);

// For every reference message to `old_id`, adds one to `new_id` with the same
// field number after the last field of that number; answers how many.
std::size_t iwa_add_reference_beside(PbFields& fields, std::uint64_t old_id, std::uint64_t new_id);

// Stores at prefix + [10] the number of fields of the nested messages at
// prefix + [k] for each k of `numbers` (a style's count of set properties).
void iwa_recount_fields(PbFields& fields, std::span<const std::uint32_t> prefix,
                        std::span<const std::uint32_t> numbers);

}  // namespace quorvanta::pages_codec
