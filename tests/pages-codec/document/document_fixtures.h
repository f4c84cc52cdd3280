// Hand-built object streams and packages for the document tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pages-codec/document/open_document.h"
#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/iwa/iwa_chunks.h"
#include "tests/pages-codec/iwa/iwa_test_bytes.h"

namespace quorvanta::pages_codec::testing {

// Builds a record with exactly one message of version 1, 0, 5. The extra fields belong to the
// message's header, beside the payload and not in it, which is where the reference lists made by
// packed_ids go.
inline IwaArchive object(std::uint64_t identifier, std::uint32_t type, const PbFields& payload,
                         PbFields message_extra = {}) {
  IwaArchive archive;
  archive.identifier = identifier;
  IwaMessage message;
  message.type = type;
  message.versions = {1, 0, 5};
  message.payload = iwa_encode_fields(payload);
  message.extra_fields = std::move(message_extra);
  archive.messages.push_back(std::move(message));
  return archive;
}

// A reference is a message whose only field is the identifier in field 1.
inline PbField reference(std::uint32_t number, std::uint64_t identifier) {
  return message(number, {varint(1, identifier)});
}

// A field-5 (or field-6) list of identifiers as packed varints.
inline PbField packed_ids(std::uint32_t number, const std::vector<std::uint64_t>& ids) {
  // Packed values follow each other without keys: {3, 404} becomes 03 94 03.
  std::string bytes;
  for (const std::uint64_t id : ids) iwa_append_varint(bytes, id);
  return {number, PbBytes{bytes}};
}

inline std::string stream_bytes(const std::vector<IwaArchive>& archives) {
  return iwa_compress_stream(iwa_write_archives(archives));
}

// A document opened from a package of these streams (and extra entries).
inline IworkDocument document_of(
    const std::vector<std::pair<std::string, std::vector<IwaArchive>>>& streams,
    std::vector<IworkPackageEntry> extra = {}) {
  // Entries keep the order given here, while the opened document goes through its streams by name.
  // Tests use the difference to tell the two orders apart.
  IworkPackage package;
  for (const auto& [name, archives] : streams) {
    package.entries.push_back({name, stream_bytes(archives)});
  }
  for (IworkPackageEntry& entry : extra) package.entries.push_back(std::move(entry));
  auto document = iwork_document_from_package(std::move(package));
  // Throwing ends the test with the reason, so a broken fixture is never handed on as a document.
  if (!document) throw std::runtime_error(iwork_error_message(document.error()));
  return std::move(*document);
}

inline std::string error_text(const IworkError& error) { return iwork_error_message(error); }

}  // namespace quorvanta::pages_codec::testing
