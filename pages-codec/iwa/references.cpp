/*
 * Recognises object references inside protobuf fields and builds new ones. Each reader takes the
 * bytes of a length-delimited field, parses them losslessly and judges the nested list. The strict
 * readers all settle the question in reference_in, so single lookups, indexed lists and the nested
 * search agree on what a reference is. A field that does not fit is passed over and never reported
 * as a failure. No state is kept between calls beyond the cursor or output list the caller hands
 * in.
 */
#include "pages-codec/iwa/references.h"

namespace quorvanta::pages_codec {
namespace {

// The identifier when `nested` is exactly one varint field 1.
std::optional<std::uint64_t> reference_in(const PbFields& nested) {
  // The size is tested first because front() needs a non-empty list. {1: 5} gives 5, while {1: 5,
  // 2: 1} gives nothing.
  if (nested.size() != 1 || nested.front().number != 1) return std::nullopt;
  return pb_varint(nested.front().value);
}

// The strict reference held by the first field with `number`, if any.
std::optional<std::uint64_t> first_reference(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field ? iwork_field_reference_id(*field) : std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> iwork_field_reference_id(const PbField& field) {
  const std::string* bytes = pb_bytes(field.value);
  if (bytes == nullptr) return std::nullopt;
  // Empty bytes give no list here, so an empty value is not a reference.
  const auto nested = iwa_parse_fields_lossless(*bytes);
  return nested ? reference_in(*nested) : std::nullopt;
}

std::optional<std::pair<std::size_t, std::uint64_t>> iwork_field_reference_at(
    const PbField& field, std::size_t position) {
  const auto identifier = iwork_field_reference_id(field);
  if (!identifier) return std::nullopt;
  return std::pair{position, *identifier};
}

bool iwork_field_is_reference_like(const PbField& field) {
  const std::string* bytes = pb_bytes(field.value);
  if (bytes == nullptr) return false;
  const auto nested = iwa_parse_fields_lossless(*bytes);
  if (!nested) return false;
  // Field 1 need not stand first: {2: 7, 1: 5} counts as reference-like though it is no strict
  // reference.
  const PbField* first = iwa_first_field(*nested, 1);
  return first != nullptr && pb_varint(first->value).has_value();
}

std::optional<PbField> iwork_next_plain_field(PbFieldCursor& cursor) {
  while (cursor.next < cursor.fields.size()) {
    const PbField& field = cursor.fields[cursor.next++];
    if (!iwork_field_is_reference_like(field)) return field;
  }
  return std::nullopt;
}

PbValue iwork_reference_value(std::uint64_t identifier) {
  // The varint is written in its shortest form, which lets iwork_field_reference_id read it back:
  // 300 becomes the bytes 08 AC 02.
  return PbBytes{iwa_encode_fields({PbField{1, PbVarint{identifier}}})};
}

std::vector<std::uint64_t> iwa_reference_ids(const PbFields& fields, std::uint32_t number) {
  std::vector<std::uint64_t> ids;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    if (const auto id = iwork_field_reference_id(field)) ids.push_back(*id);
  }
  return ids;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> iwa_indexed_reference_ids(
    const PbFields& fields, std::uint32_t number, std::uint64_t first_index) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  std::uint64_t index = first_index;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    if (const auto id = iwork_field_reference_id(field)) pairs.emplace_back(index, *id);
    // The index moves on for a field that is no strict reference too, so positions stay true to
    // the list: reference 8, some other value, reference 9 from index 0 give (0, 8) and (2, 9).
    ++index;
  }
  return pairs;
}

std::vector<IwaReferenceEntry> iwa_reference_entries(const PbFields& fields, std::uint32_t number) {
  std::vector<IwaReferenceEntry> entries;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    const auto entry = iwa_parse_fields_lossless(*bytes);
    if (!entry) continue;
    const PbField* third = iwa_first_field(*entry, 3);
    const auto flag = third ? pb_varint(third->value) : std::nullopt;
    // An entry is kept even when both references are absent; a missing field 3, or one that is no
    // varint, gives false.
    entries.push_back(IwaReferenceEntry{first_reference(*entry, 1), first_reference(*entry, 2),
                                        flag.value_or(0) != 0});
  }
  return entries;
}

void iwa_collect_nested_references(const PbFields& fields, std::vector<std::uint64_t>& ids,
                                   std::size_t depth) {
  if (depth == 0) return;
  for (const PbField& field : fields) {
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    const auto nested = iwa_parse_fields_lossless(*bytes);
    if (!nested) continue;
    if (const auto id = reference_in(*nested)) {
      // A strict reference is taken and not searched further.
      ids.push_back(*id);
    } else {
      // A field holding {1: {1: 5}} is no reference itself, since its field 1 is not a varint; the
      // 5 is found with depth 2 and missed with depth 1.
      iwa_collect_nested_references(*nested, ids, depth - 1);
    }
  }
}

}  // namespace quorvanta::pages_codec
