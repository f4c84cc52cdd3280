#include "core/job/engine_limits.h"

namespace quorvanta::core {
namespace {
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
constexpr std::chrono::seconds kDay{86400};
}  // namespace

EngineLimits default_engine_limits(EngineDomain domain) {
  EngineLimits limits;  // 300 s, depth 128, 10000 entries, 512 MiB
  switch (domain) {
    case EngineDomain::Media:
      limits.wall_clock_limit = kDay;
      limits.max_output_bytes = 256 * kGiB;
      break;
    case EngineDomain::Archive:
      limits.wall_clock_limit = kDay;
      limits.max_output_entries = 1000000;
      limits.max_output_bytes = 256 * kGiB;
      break;
    case EngineDomain::FileActions:
      limits.wall_clock_limit = kDay;
      limits.max_output_depth = 256;
      limits.max_output_entries = 1000000;
      limits.max_output_bytes = 4096 * kGiB;
      break;
    default:
      break;
  }
  return limits;
}

}  // namespace quorvanta::core
