// IntakeLimits: the five input and decode budgets a job carries from its
// plan. Plain value; the defaults are those of an ordinary selection.
#pragma once

#include <cstdint>

namespace quorvanta::core {

struct IntakeLimits {
  std::uint64_t max_input_bytes = 536870912;             // 512 MiB
  std::uint64_t max_archive_input_bytes = 274877906944;  // 256 GiB
  std::uint64_t max_stream_input_bytes = 274877906944;   // 256 GiB
  std::uint64_t max_decode_alloc_bytes = 1073741824;     // 1 GiB
  std::uint32_t max_image_side = 16384;

  bool operator==(const IntakeLimits&) const = default;
};

}  // namespace quorvanta::core
