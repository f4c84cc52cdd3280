#include "core/plan/conversion_plan.h"

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "core/engine/engine_registry.h"
#include "core/intake/intake.h"
#include "core/plan/plan_checks.h"

namespace quorvanta::core {
namespace {

Error conversion_error(ErrorKind kind, const std::filesystem::path& path, std::string detail) {
  return error_new(kind, "plan conversion", path, std::move(detail));
}

}  // namespace

Result<ConversionPlan> plan_conversion(const IntakeRecord& input, FormatId target,
                                       const ConversionOptions& options,
                                       const std::optional<std::filesystem::path>& destination,
                                       std::span<const DirectedConversion> conversions) {
  if (input.is_directory) {
    return std::unexpected(conversion_error(ErrorKind::UnsupportedInput, input.path,
                                            "directories cannot enter image codecs"));
  }
  if (!input.format) {
    return std::unexpected(
        conversion_error(ErrorKind::UnsupportedInput, input.path, "input format is unknown"));
  }
  const DirectedConversion* conversion = nullptr;
  for (const auto& candidate : conversions) {
    if (candidate.source == *input.format && candidate.target == target) {
      conversion = &candidate;
      break;
    }
  }
  if (conversion == nullptr) {
    return std::unexpected(conversion_error(ErrorKind::UnsupportedConversion, input.path,
                                            "no directed conversion exists"));
  }
  const OperationRecord* record = find_operation(conversion->operation_id);
  if (record == nullptr) {
    return std::unexpected(conversion_error(ErrorKind::UnsupportedConversion, input.path,
                                            "operation is not declared"));
  }
  if (!operation_availability(builtin_engine_registry(), *record).is_available) {
    return std::unexpected(conversion_error(ErrorKind::UnsupportedConversion, input.path,
                                            "operation engine is unavailable"));
  }
  if (options.quality < 1 || options.quality > 100 || !limits_are_positive(options.limits)) {
    return std::unexpected(conversion_error(ErrorKind::InvalidOptions, input.path,
                                            "quality must be 1..=100 and limits must be positive"));
  }
  const SizeBound bound = size_bound_for_domain(options.limits, record->domain);
  if (input.size > bound.bytes) {
    return std::unexpected(conversion_error(
        ErrorKind::LimitsExceeded, input.path,
        fmt::format("input exceeds {} plan size limit ({} bytes)", bound.name, bound.bytes)));
  }
  std::filesystem::path folder;
  if (destination) {
    folder = QV_TRY(resolve_input_path(destination->native()));
  } else if (auto parent = parent_folder(input.path)) {
    folder = std::move(*parent);
  } else {
    return std::unexpected(
        conversion_error(ErrorKind::OutputNotWritable, input.path, "source has no parent"));
  }
  QV_TRY(check_destination_folder(folder));
  return ConversionPlan{input, options, target, record->id, std::move(folder)};
}

}  // namespace quorvanta::core
