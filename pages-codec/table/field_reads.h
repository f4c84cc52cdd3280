// The table layer's reads of a message's first field of a number: as a
// varint, as bytes, as a nested message (parsed losslessly) and as a
// reference. A field of another wire type counts as absent. Pure; safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/table/cell_storage.h"

namespace quorvanta::pages_codec::field_reads {

inline std::optional<std::uint64_t> first_varint(const PbFields& fields, std::uint32_t number) {
  return iwa_first_varint(fields, number);
}
inline const std::string* first_bytes(const PbFields& fields, std::uint32_t number) {
  return iwa_first_bytes(fields, number);
}
inline std::optional<PbFields> first_message(const PbFields& fields, std::uint32_t number) {
  return iwa_first_message(fields, number);
}
inline std::optional<std::uint64_t> first_reference(const PbFields& fields, std::uint32_t number) {
  const std::string* bytes = first_bytes(fields, number);
  return bytes == nullptr ? std::nullopt : iwork_reference_id(*bytes);
}

}  // namespace quorvanta::pages_codec::field_reads
