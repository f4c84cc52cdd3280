// Helpers of the text tests: table entries, storages and documents built by
// hand, and reading tables back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/iwa/message_types.h"
#include "pages-codec/text/attribute_tables.h"
#include "tests/pages-codec/document/document_fixtures.h"

namespace quorvanta::pages_codec::text_test {

using testing::bytes;
using testing::message;
using testing::reference;
using testing::varint;

// An entry {1: position, 2: ref object}, or {1: position} without an object.
inline PbFields entry(std::uint64_t position, std::optional<std::uint64_t> object = std::nullopt) {
  PbFields fields{varint(1, position)};
  if (object) fields.push_back(reference(2, *object));
  return fields;
}

// A table field holding the entries under field 1.
inline PbField table(std::uint32_t number, const std::vector<PbFields>& entries) {
  PbFields fields;
  for (const PbFields& e : entries) fields.push_back(message(1, e));
  return message(number, fields);
}

// A range entry {1: {1: start, 2: length}}.
inline PbFields range_entry(std::uint64_t start, std::uint64_t length) {
  return PbFields{message(1, {varint(1, start), varint(2, length)})};
}

// The (position, object) pairs of a storage's table field, absent objects as 0.
inline std::vector<std::pair<std::uint64_t, std::uint64_t>> entries_of(const PbFields& storage,
                                                                       std::uint32_t number) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
  const PbField* field = iwa_first_field(storage, number);
  if (field == nullptr) return found;
  const auto table = iwa_parse_fields(*pb_bytes(field->value));
  if (!table) {
    ADD_FAILURE() << "table " << number << " does not parse";
    return found;
  }
  for (const AttributeRun& run : iwork_attribute_runs(*table)) {
    found.emplace_back(run.start, run.has_value ? run.value : 0);
  }
  return found;
}

// A document with one stream holding `archives`.
inline IworkDocument document_with(std::vector<IwaArchive> archives) {
  return testing::document_of({{"Index/Document.iwa", std::move(archives)}});
}

inline IwaArchive storage_object(std::uint64_t identifier, const PbFields& fields) {
  return testing::object(identifier, kIworkTextStorageType, fields);
}

}  // namespace quorvanta::pages_codec::text_test
