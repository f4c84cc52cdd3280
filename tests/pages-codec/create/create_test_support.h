// Helpers of the creation tests: hexadecimal bytes, reading built fields back
// and a fixed random source.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/package/metadata_files.h"

namespace quorvanta::pages_codec::create_test {

inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const unsigned char c : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

inline std::string encoded(const PbField& field) { return iwa_encode_fields(PbFields{field}); }

// The nested fields of a bytes field; fails the test when they do not parse.
inline PbFields nested(const PbField& field) {
  const std::string* bytes = pb_bytes(field.value);
  if (bytes == nullptr) {
    ADD_FAILURE() << "field " << field.number << " is not length-delimited";
    return {};
  }
  auto fields = iwa_parse_fields(*bytes);
  if (!fields) {
    ADD_FAILURE() << "field " << field.number << " does not parse";
    return {};
  }
  return *fields;
}

inline PbFields nested(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  if (field == nullptr) {
    ADD_FAILURE() << "no field " << number;
    return {};
  }
  return nested(*field);
}

inline std::vector<const PbField*> all_of(const PbFields& fields, std::uint32_t number) {
  std::vector<const PbField*> found;
  for (const PbField& field : fields) {
    if (field.number == number) found.push_back(&field);
  }
  return found;
}

inline std::uint64_t varint_of(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? ~0ULL : pb_varint(field->value).value_or(~0ULL);
}

inline std::uint32_t float_bits(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? 0xFFFFFFFFU : pb_fixed32(field->value).value_or(0xFFFFFFFFU);
}

inline std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

inline std::string text_of(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  const std::string* bytes = field == nullptr ? nullptr : pb_bytes(field->value);
  return bytes == nullptr ? std::string("<absent>") : *bytes;
}

// The identifier of a reference field, or ~0 when it is none.
inline std::uint64_t reference_of(const PbField& field) {
  const auto body = nested(field);
  return body.size() == 1 ? varint_of(body, 1) : ~0ULL;
}
inline std::uint64_t reference_of(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? ~0ULL : reference_of(*field);
}

// A random source that fills every byte with `byte` (and counts up per call
// so that successive UUIDs differ).
inline IworkRandomSource counting_source(std::uint8_t byte) {
  auto counter = std::make_shared<std::uint8_t>(byte);
  return [counter](std::span<std::uint8_t, 16> out) {
    for (auto& b : out) b = *counter;
    ++*counter;
    return true;
  };
}

}  // namespace quorvanta::pages_codec::create_test
