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

#include "pages-codec/create/new_objects.h"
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

// The archive of object `identifier` in a builder, and its component; fails
// the test when there is none.
inline const IwaArchive* builder_object(const IworkDocumentBuilder& builder,
                                        std::uint64_t identifier,
                                        std::size_t* component = nullptr) {
  for (std::size_t c = 0; c < builder.components.size(); ++c) {
    for (const auto& archive : builder.components[c].archives) {
      if (archive.identifier != identifier) continue;
      if (component != nullptr) *component = c;
      return &archive;
    }
  }
  ADD_FAILURE() << "no object " << identifier;
  return nullptr;
}

// The parsed fields of object `identifier`'s first message.
inline PbFields payload(const IworkDocumentBuilder& builder, std::uint64_t identifier) {
  const IwaArchive* archive = builder_object(builder, identifier);
  if (archive == nullptr || archive->messages.empty()) return {};
  return iwa_parse_fields(archive->messages[0].payload).value_or(PbFields{});
}

// Objects first to last of one message type pushed into one component.
// kAnyPreset stands for a preset (2025 or 3016), kStorageThenPlaceholder for
// a text storage and a placeholder in turn (2001, 7).
struct PushRow {
  std::uint64_t first;
  std::uint64_t last;
  std::uint32_t type;
  std::size_t component;
};
inline constexpr std::uint32_t kAnyPreset = 0;
inline constexpr std::uint32_t kStorageThenPlaceholder = 0xFFFFFFFF;

// Checks that every component holds exactly the rows' objects in push order
// with their types and the version [1, 0, 5]; answers how many objects.
inline std::size_t expect_push_order(const IworkDocumentBuilder& builder,
                                     std::span<const PushRow> rows) {
  std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> expected(
      builder.components.size());
  for (const PushRow& row : rows) {
    for (std::uint64_t id = row.first; id <= row.last; ++id) {
      const std::uint32_t type = row.type != kStorageThenPlaceholder ? row.type
                                 : (id - row.first) % 2 == 0     ? 2001U
                                                                 : 7U;
      expected.at(row.component).emplace_back(id, type);
    }
  }
  std::size_t count = 0;
  for (std::size_t c = 0; c < expected.size(); ++c) {
    const auto& archives = builder.components[c].archives;
    EXPECT_EQ(archives.size(), expected[c].size()) << "component " << c;
    for (std::size_t i = 0; i < archives.size() && i < expected[c].size(); ++i) {
      ++count;
      EXPECT_EQ(archives[i].identifier, expected[c][i].first) << c << "/" << i;
      const std::uint32_t type = archives[i].messages.at(0).type;
      if (expected[c][i].second == kAnyPreset) {
        EXPECT_TRUE(type == 2025 || type == 3016) << archives[i].identifier << ": " << type;
      } else {
        EXPECT_EQ(type, expected[c][i].second) << archives[i].identifier;
      }
      EXPECT_EQ(archives[i].messages[0].versions, (std::vector<std::uint32_t>{1, 0, 5}));
    }
  }
  return count;
}

}  // namespace quorvanta::pages_codec::create_test
