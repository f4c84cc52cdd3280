// IWA archive records: the objects of a decompressed IWA stream.
//
// Each record is the varint length of an ArchiveInfo message, the info, then
// the payload of every message the info lists. Only the object identifier and,
// per message, its type, versions and payload length are interpreted; every
// other framing field travels along in order, so a stream read and written
// back keeps them. Failures are plain texts (the callers wrap them as
// IworkError::Invalid); the reader gives no partial list, and checks every
// declared payload against the bytes that remain before taking memory for it.
// The payloads of the records read share the decompressed bytes they came in
// (IwaPayload) rather than each taking a copy. Pure functions; safe on any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pages-codec/iwa/iwa_payload.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

// One message of an object.
struct IwaMessage {
  std::vector<std::uint32_t> versions;
  PbFields extra_fields;  // MessageInfo fields other than 1, 2 and 3, in order
  IwaPayload payload;
  std::uint32_t type = 0;  // 0 when the info has no type

  bool operator==(const IwaMessage&) const = default;
};

// One object of a stream.
struct IwaArchive {
  std::uint64_t identifier = 0;  // 0 when the info has no field 1
  std::vector<IwaMessage> messages;
  PbFields extra_fields;  // ArchiveInfo fields other than 1 and 2, in order

  bool operator==(const IwaArchive&) const = default;
};

// The records of a compressed `.iwa` entry, in stream order.
IwaResult<std::vector<IwaArchive>> iwa_read_archives(std::string_view entry);

// The records of an already decompressed stream, in stream order.
IwaResult<std::vector<IwaArchive>> iwa_split_archives(std::string_view stream);

// Rewrites the first message info's field 5, the identifiers the object
// refers to, as one packed field placed before the first field numbered
// above 5; an empty list leaves no field 5. An archive without message infos
// stays as it is.
void iwa_set_object_references(IwaArchive& archive, const std::vector<std::uint64_t>& identifiers);

// The decompressed stream of `archives`; compress it with iwa_compress_stream.
std::string iwa_write_archives(const std::vector<IwaArchive>& archives);

// The `.iwa` entry of `archives`: what iwa_compress_stream gives for
// iwa_write_archives(archives), byte for byte, with each block compressed as
// soon as it is written instead of the whole stream written first.
std::string iwa_write_compressed_archives(const std::vector<IwaArchive>& archives);

}  // namespace quorvanta::pages_codec
