// JobStage: the stages a job reports, each with its fixed progress fraction.
#pragma once

#include <cstdint>

namespace quorvanta::core {

enum class JobStage : std::uint8_t {
  Sniff = 0,
  Decode = 1,
  Transform = 2,
  Encode = 3,
  Validate = 4,
  SourceCheck = 5,
  Commit = 6,
};

// The stage's fixed fraction; a value outside the enumeration counts as Sniff.
float stage_fraction(JobStage stage);

}  // namespace quorvanta::core
