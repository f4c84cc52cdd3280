// EngineLimits: the per-job output and time budgets that depend on the
// operation's domain, with their defaults. Plain value.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/engine/engine_domain.h"

namespace quorvanta::core {

struct EngineLimits {
  std::uint64_t max_output_bytes = 536870912;
  std::uint64_t max_output_entries = 10000;
  std::uint64_t max_output_depth = 128;
  std::chrono::nanoseconds wall_clock_limit = std::chrono::seconds(300);

  bool operator==(const EngineLimits&) const = default;
};

// The default limits of a domain; values without a row of their own get the
// defaults of image conversion.
EngineLimits default_engine_limits(EngineDomain domain);

}  // namespace quorvanta::core
