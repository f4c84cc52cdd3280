#include "core/plan/operation_plan.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"
#include "core/intake/intake.h"
#include "core/params/validate_params.h"
#include "core/plan/plan_checks.h"
#include "core/plan/selection_words.h"

namespace quorvanta::core {
namespace {

constexpr std::string_view kPlan = "plan operation";

std::filesystem::path first_path(const std::vector<IntakeRecord>& selection) {
  return selection.empty() ? std::filesystem::path() : selection.front().path;
}

Error plan_error(ErrorKind kind, const std::filesystem::path& path, std::string detail) {
  return error_new(kind, kPlan, path, std::move(detail));
}

bool has_file_format(OutputKind kind) {
  return kind == OutputKind::Files || kind == OutputKind::FilesInFolder;
}

bool same_output(const OperationRecord& a, const OperationRecord& b) {
  if (a.output_kind != b.output_kind) return false;
  return !has_file_format(a.output_kind) || a.output_format == b.output_format;
}

Result<std::vector<std::filesystem::path>> plan_destinations(
    const OperationRecord& record, const std::vector<IntakeRecord>& inputs,
    const std::optional<std::filesystem::path>& destination) {
  std::vector<std::filesystem::path> folders;
  for (const auto& input : inputs) {
    std::filesystem::path folder;
    if (destination) {
      folder = QV_TRY(resolve_input_path(destination->native()));
    } else if (auto parent = parent_folder(input.path)) {
      folder = std::move(*parent);
    } else if (record.output_kind == OutputKind::ClipboardText ||
               record.output_kind == OutputKind::ClipboardFiles) {
      folder = input.path;
    } else {
      return std::unexpected(
          plan_error(ErrorKind::UnsupportedConversion, first_path(inputs), "source has no parent"));
    }
    QV_TRY(check_destination_folder(folder));
    folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace

bool selector_accepts(const Selector& selector, std::optional<FormatId> format, bool is_folder) {
  auto listed = [&] {
    return format && std::find(selector.formats.begin(), selector.formats.end(), *format) !=
                         selector.formats.end();
  };
  if (is_folder) {
    switch (selector.kind) {
      case SelectorKind::FoldersOnly:
      case SelectorKind::FilesOrFolders:
        return true;
      case SelectorKind::Formats:
        return format && (format->as_str() == "pages" || format->as_str() == "rtfd") && listed();
      default:
        return false;
    }
  }
  switch (selector.kind) {
    case SelectorKind::Formats:
      return listed();
    case SelectorKind::Category: {
      if (!format) return false;
      const FormatRecord* record = format_record(*format);
      return record != nullptr && record->category == selector.category;
    }
    case SelectorKind::AnyFile:
    case SelectorKind::FilesOrFolders:
      return true;
    case SelectorKind::FoldersOnly:
      return false;
  }
  return false;
}

const OperationRecord* common_target_for_entry(const OperationRecord& requested,
                                               std::optional<FormatId> format, bool is_folder) {
  return find_first_operation([&](const OperationRecord& row) {
    return row.op_class == OperationClass::Convert && same_output(row, requested) &&
           selector_accepts(row.selector, format, is_folder);
  });
}

const OperationRecord* common_target_operation(const OperationRecord& requested,
                                               const IntakeRecord& input) {
  return common_target_for_entry(requested, input.format, input.is_directory);
}

Result<std::vector<const OperationRecord*>> plan_check_selection(
    const OperationRecord& record, const std::vector<IntakeRecord>& selection) {
  const std::filesystem::path path = first_path(selection);
  if (!arity_accepts(record.arity, selection.size())) {
    return std::unexpected(
        plan_error(ErrorKind::UnsupportedConversion, path,
                   fmt::format("{} {} (got {})", record.id, arity_words(record.arity), selection.size())));
  }
  std::vector<const OperationRecord*> operations;
  if (record.op_class == OperationClass::Convert) {
    const IntakeRecord& first = selection.front();
    if (!selector_accepts(record.selector, first.format, first.is_directory)) {
      return std::unexpected(plan_error(ErrorKind::UnsupportedConversion, path,
                                        "operation must accept the first selected input"));
    }
    for (const auto& input : selection) {
      const OperationRecord* mapped = common_target_operation(record, input);
      if (mapped == nullptr) {
        return std::unexpected(plan_error(ErrorKind::UnsupportedConversion, input.path,
                                          "no directed conversion to the common target"));
      }
      operations.push_back(mapped);
    }
    return operations;
  }
  for (const auto& input : selection) {
    if (!selector_accepts(record.selector, input.format, input.is_directory)) {
      return std::unexpected(plan_error(ErrorKind::UnsupportedConversion, input.path,
                                        fmt::format("{} {}", record.id, selector_words(record.selector))));
    }
  }
  operations.assign(selection.size(), &record);
  return operations;
}

Result<OperationPlan> plan_operation(std::string_view operation_id,
                                     std::vector<IntakeRecord> selection, ParamMap params,
                                     const PlanOptions& options, const EngineRegistry& registry) {
  const std::filesystem::path path = first_path(selection);
  const OperationRecord* record = find_operation(operation_id);
  if (record == nullptr) {
    return std::unexpected(plan_error(ErrorKind::UnsupportedConversion, path,
                                      fmt::format("unknown operation: {}", operation_id)));
  }
  std::vector<const OperationRecord*> operations = QV_TRY(plan_check_selection(*record, selection));
  for (const OperationRecord* operation : operations) {
    const Availability availability = operation_availability(registry, *operation);
    if (!availability.is_available) {
      return std::unexpected(
          plan_error(ErrorKind::UnsupportedConversion, path,
                     fmt::format("{}: {}", operation->id, report_diagnostic(availability))));
    }
  }
  if (!limits_are_positive(options.limits)) {
    return std::unexpected(plan_error(ErrorKind::InvalidOptions, {}, "limits must be positive"));
  }
  for (std::size_t i = 0; i < selection.size(); ++i) {
    const IntakeRecord& input = selection[i];
    // File actions (copy, move, checksums) stream their inputs and never
    // decode them: a size bound meant for decoders would refuse to move or
    // checksum a large video.
    if (input.is_directory || operations[i]->domain == domain::kFileActions) continue;
    const SizeBound bound = size_bound_for_domain(options.limits, operations[i]->domain);
    if (input.size > bound.bytes) {
      return std::unexpected(plan_error(
          ErrorKind::LimitsExceeded, input.path,
          fmt::format("input exceeds {} plan size bound ({} bytes)", bound.name, bound.bytes)));
    }
  }
  ParamMap normalised = QV_TRY(validate_tool_params(record->id, record->params, std::move(params)));
  for (const OperationRecord* operation : operations) {
    QV_TRY(validate_tool_params(operation->id, operation->params, normalised));
  }
  if (const ParamValue* order = params_lookup(normalised, "order")) {
    if (const auto* list = order->as_order(); list != nullptr && list->size() != selection.size()) {
      return std::unexpected(
          plan_error(ErrorKind::UnsupportedConversion, path,
                     "ordering must be a permutation of the complete selection"));
    }
  }
  std::vector<std::filesystem::path> destinations =
      QV_TRY(plan_destinations(*record, selection, options.destination));
  OperationPlan plan;
  plan.operation = record;
  plan.operations = std::move(operations);
  plan.inputs = std::move(selection);
  plan.destinations = std::move(destinations);
  plan.destination = options.destination;
  plan.limits = options.limits;
  plan.collision_style = options.collision_style;
  plan.params = std::move(normalised);
  return plan;
}

std::vector<PlannedJob> plan_into_jobs(const OperationPlan& plan) {
  auto job_for = [&plan](std::vector<IntakeRecord> inputs, std::filesystem::path destination,
                         const OperationRecord* operation) {
    PlannedJob job;
    job.inputs = std::move(inputs);
    job.destination = std::move(destination);
    job.destination_option = plan.destination;
    job.limits = plan.limits;
    job.collision_style = plan.collision_style;
    job.operation = operation;
    job.params = plan.params;
    return job;
  };
  std::vector<PlannedJob> jobs;
  if (plan.operation->arity.kind != ArityKind::Each) {
    std::size_t first = 0;
    if (const std::vector<std::uint64_t>* order = params_order(plan.params)) first = order->front();
    jobs.push_back(job_for(plan.inputs, plan.destinations.at(first), plan.operation));
    return jobs;
  }
  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    jobs.push_back(job_for({plan.inputs[i]}, plan.destinations[i], plan.operations[i]));
  }
  return jobs;
}

}  // namespace quorvanta::core
