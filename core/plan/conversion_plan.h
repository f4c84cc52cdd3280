// The narrow planner of the built-in image engine: one directed conversion
// of one intake record. Pure function of its inputs and the destination
// folder's status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/limits.h"

namespace quorvanta::core {

// One conversion the image engine can run: an operation id from a source
// format to a target format.
struct DirectedConversion {
  std::string_view operation_id;
  FormatId source{""};
  FormatId target{""};
};

struct ConversionOptions {
  IntakeLimits limits;
  std::uint8_t quality = 90;
};

struct ConversionPlan {
  IntakeRecord input;
  ConversionOptions options;
  FormatId target{""};
  std::string_view operation_id;
  std::filesystem::path destination;
};

Result<ConversionPlan> plan_conversion(const IntakeRecord& input, FormatId target,
                                       const ConversionOptions& options,
                                       const std::optional<std::filesystem::path>& destination,
                                       std::span<const DirectedConversion> conversions);

}  // namespace quorvanta::core
