// Hand-made IWA objects for the Pages benches: protobuf fields and one-message
// archives, as a saved document holds them. Header-only.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <utility>

#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec::bench {

inline PbField varint_field(std::uint32_t number, std::uint64_t value) { return {number, PbVarint{value}}; }
inline PbField bytes_field(std::uint32_t number, std::string value) { return {number, PbBytes{std::move(value)}}; }
inline PbField float_field(std::uint32_t number, float value) {
  // The cast keeps the float's bit pattern, so 1.0f is held as 0x3F800000; a numeric conversion
  // would store 1 and lose any fraction.
  return {number, PbFixed32{std::bit_cast<std::uint32_t>(value)}};
}
// The nested fields are encoded to bytes at once, so later changes to `fields` don't reach the
// result.
inline PbField message_field(std::uint32_t number, const PbFields& fields) {
  return {number, PbBytes{iwa_encode_fields(fields)}};
}
// The target's identifier goes in field 1 of a nested message. Nothing here checks that an object
// with that id exists.
inline PbField reference_field(std::uint32_t number, std::uint64_t id) {
  return message_field(number, {varint_field(1, id)});
}
inline IwaArchive object(std::uint64_t id, std::uint32_t type, const PbFields& fields) {
  IwaArchive archive;
  archive.identifier = id;
  // The initializer is positional: the encoded payload comes before the type.
  archive.messages.push_back({{1, 0, 5}, {}, iwa_encode_fields(fields), type});
  return archive;
}

}  // namespace quorvanta::pages_codec::bench
