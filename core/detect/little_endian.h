// Little-endian field reads from byte texts, for the container walkers.
// The caller checks the bounds. Pure; safe on any thread.
#pragma once

#include <cstdint>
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

}  // namespace quorvanta::core
