// Byte helpers of the codec tests: hexadecimal fixtures and random messages.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec::testing {

// "08 96 01" -> the three bytes.
inline std::string hex(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (const char c : text) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (nibble < 0) continue;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + nibble));
      high = -1;
    }
  }
  return bytes;
}


inline PbField varint(std::uint32_t number, std::uint64_t value) { return {number, PbVarint{value}}; }
inline PbField bytes(std::uint32_t number, std::string value) {
  return {number, PbBytes{std::move(value)}};
}
inline PbField message(std::uint32_t number, const PbFields& fields) {
  return {number, PbBytes{iwa_encode_fields(fields)}};
}

// Field numbers of a list, in order.
inline std::vector<std::uint32_t> numbers_of(const PbFields& fields) {
  std::vector<std::uint32_t> numbers;
  for (const PbField& f : fields) numbers.push_back(f.number);
  return numbers;
}

// A random message of every value kind. Texts start with a NUL byte, so they
// never parse as a nested message; nested messages are never empty.
// `max_number` bounds the field numbers.
inline PbFields random_fields(std::mt19937_64& random, int depth, std::uint32_t max_number) {
  PbFields fields;
  const int count = static_cast<int>(random() % 6) + 1;
  for (int i = 0; i < count; ++i) {
    // Small numbers most of the time, the whole range now and then.
    const std::uint32_t number = random() % 4 == 0
                                     ? static_cast<std::uint32_t>(random() % max_number) + 1
                                     : static_cast<std::uint32_t>(random() % 20) + 1;
    const int bits = static_cast<int>(random() % 64) + 1;
    const std::uint64_t value = bits == 64 ? random() : random() & ((std::uint64_t{1} << bits) - 1);
    switch (random() % (depth > 0 ? 5 : 4)) {
      case 0: fields.push_back({number, PbVarint{value}}); break;
      case 1: fields.push_back({number, PbFixed64{value}}); break;
      case 2: fields.push_back({number, PbFixed32{static_cast<std::uint32_t>(value)}}); break;
      case 3: {
        std::string text(1, '\0');
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text.push_back(static_cast<char>('a' + random() % 26));
        fields.push_back({number, PbBytes{std::move(text)}});
        break;
      }
      default: fields.push_back(message(number, random_fields(random, depth - 1, max_number))); break;
    }
  }
  return fields;
}

}  // namespace quorvanta::pages_codec::testing
