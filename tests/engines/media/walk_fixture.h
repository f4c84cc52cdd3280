// Helpers of the container walker tests: byte builders for boxes, ASF
// objects, EBML elements and RIFF chunks, and a walk context over a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engines/media/container_walk_context.h"

namespace quorvanta::engines::media::testing {

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline std::string be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }

inline std::string le_bytes(std::uint64_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// An ISO box with a 32-bit size.
inline std::string box(const std::string& type, const std::string& payload = "") {
  return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// A walk context over `path` (no descriptor: the walker opens the path).
inline ContainerWalkContext walk_context(const std::filesystem::path& path,
                                         std::uint64_t max_entries = 1000,
                                         std::uint64_t max_depth = 16) {
  ContainerWalkContext context;
  context.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  context.path = path;
  context.cancel = core::new_cancel_flag();
  context.max_entries = max_entries;
  context.max_depth = max_depth;
  return context;
}

}  // namespace quorvanta::engines::media::testing
