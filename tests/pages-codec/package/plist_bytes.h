// Binary property lists put together object by object, for the reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvanta::pages_codec::testing {

// Builds binary property lists from raw object bytes, so a test can state exact markers,
// references and field sizes, including ones a real writer would not produce. The list builder
// records where each object starts and uses the big-endian helper for the offset table and the
// trailer. Nothing is validated, which is what lets damaged lists be made.
inline std::string be_bytes(std::uint64_t value, std::size_t width) {
  std::string out;
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// "bplist00", the objects in order, the offset table and the trailer.
inline std::string bplist(const std::vector<std::string>& objects, std::size_t ref_size = 1,
                          std::size_t offset_size = 0, std::uint64_t top = 0) {
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  // Zero means choose the smallest width that fits. The body length is also the table's offset and
  // exceeds each object's offset: 255 gives one byte, 256 gives two.
  if (offset_size == 0) offset_size = out.size() < 256 ? 1 : out.size() < 65536 ? 2 : 4;
  const std::uint64_t table = out.size();
  for (const std::uint64_t offset : offsets) out += be_bytes(offset, offset_size);
  // The 32-byte trailer starts here with six unused bytes.
  out += std::string(6, '\0');
  out.push_back(static_cast<char>(offset_size));
  out.push_back(static_cast<char>(ref_size));
  out += be_bytes(objects.size(), 8);
  out += be_bytes(top, 8);
  out += be_bytes(table, 8);
  return out;
}

inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace quorvanta::pages_codec::testing
