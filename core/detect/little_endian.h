// Little-endian field reads from byte texts and appends to them, for the
// container walkers and writers. The caller checks the bounds. Pure; safe on
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvanta::core {

inline std::uint16_t le16(std::string_view data, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                    (static_cast<unsigned char>(data[at + 1]) << 8));
}

inline std::uint32_t le32(std::string_view data, std::size_t at) {
  return std::uint32_t{le16(data, at)} | (std::uint32_t{le16(data, at + 2)} << 16);
}

inline std::uint64_t le64(std::string_view data, std::size_t at) {
  return std::uint64_t{le32(data, at)} | (std::uint64_t{le32(data, at + 4)} << 32);
}

inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace quorvanta::core
