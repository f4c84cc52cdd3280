#include "core/ranking/rank_actions.h"

#include "core/catalog/operation_catalog.h"
#include "core/plan/operation_plan.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kNoConversion = "No conversion target accepts every selected input.";
constexpr std::string_view kNoTool = "No tool accepts this selection and its number of inputs.";
constexpr std::string_view kNoAction = "Select at least one file or folder to see actions.";

// The first failing record decides; all pass: available.
std::optional<UnavailableReason> availability_of(const EngineRegistry& registry,
                                                 const std::vector<const OperationRecord*>& records) {
  if (registry.platform_class == 3) return UnavailableReason::PlatformUnsupported;
  for (const OperationRecord* record : records) {
    if (registry.platform_class != 0 && record->platform_decoder) {
      return UnavailableReason::PlatformUnsupported;
    }
    if (find_engine_for_operation(registry, *record) == nullptr) {
      return UnavailableReason::NotImplemented;
    }
  }
  return std::nullopt;
}

bool arity_allows(const Arity& arity, std::size_t count) {
  switch (arity.kind) {
    case ArityKind::Each: return count >= 1;
    case ArityKind::AtLeast: return count >= arity.min;
    case ArityKind::Between: return count >= arity.min && count <= arity.max;
    case ArityKind::One: return count == 1;
  }
  return false;
}

bool offers_single_target(const OperationRecord& record) {
  return (record.output_kind == OutputKind::Files || record.output_kind == OutputKind::FilesInFolder) &&
         record.output_format.tag == OutputFormatTag::Fixed && !record.output_format.fixed.empty();
}

void offer_conversion(const OperationRecord& record, const std::vector<SelectionEntry>& entries,
                      const EngineRegistry& registry, std::vector<Offer>& out) {
  const SelectionEntry& first = entries.front();
  if (!selector_accepts(record.selector, first.format, first.is_folder)) return;
  if (!offers_single_target(record)) return;
  std::vector<const OperationRecord*> records;
  for (const SelectionEntry& entry : entries) {
    const OperationRecord* found = common_target_for_entry(record, entry.format, entry.is_folder);
    if (found == nullptr) return;
    records.push_back(found);
  }
  const auto unavailable = availability_of(registry, records);
  out.push_back(Offer{std::move(records), &record, record.output_format.fixed, unavailable});
}

void offer_tool(const OperationRecord& record, const std::vector<SelectionEntry>& entries,
                const EngineRegistry& registry, std::vector<Offer>& out) {
  if (!arity_allows(record.arity, entries.size())) return;
  for (const SelectionEntry& entry : entries) {
    if (!selector_accepts(record.selector, entry.format, entry.is_folder)) return;
  }
  out.push_back(Offer{{&record}, &record, {}, availability_of(registry, {&record})});
}

}  // namespace

RankedActions rank_actions(const std::vector<SelectionEntry>& entries,
                           const EngineRegistry& registry) {
  RankedActions ranked;
  for (const OperationRecord& record : operation_catalog()) {
    switch (record.op_class) {
      case OperationClass::Convert:
        if (!entries.empty()) offer_conversion(record, entries, registry, ranked.conversions);
        break;
      case OperationClass::Tool:
        offer_tool(record, entries, registry, ranked.tools);
        break;
      case OperationClass::Action:
        if (!entries.empty()) {
          ranked.actions.push_back(
              Offer{{&record}, &record, {}, availability_of(registry, {&record})});
        }
        break;
    }
  }
  if (ranked.conversions.empty()) ranked.conversions_empty_reason = kNoConversion;
  if (ranked.tools.empty()) ranked.tools_empty_reason = kNoTool;
  if (ranked.actions.empty()) ranked.actions_empty_reason = kNoAction;
  return ranked;
}

RankedActions offered_actions_for_selection(const std::vector<SelectionEntry>& entries) {
  return rank_actions(entries, builtin_engine_registry());
}

}  // namespace quorvanta::core
