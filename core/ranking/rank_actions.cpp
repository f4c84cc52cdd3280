/*
 * Walks the catalog once and turns the rows that suit a selection into offers, split into
 * conversions, tools and actions. Inputs are first reduced to their distinct kinds; a conversion
 * then needs a row for each kind, while a tool tests the input count and its one row against each
 * kind. An offer without an engine or platform support stays in the list with its reason. Lists
 * keep catalog order, and the other entry points just prepare arguments for the same function.
 */
#include "core/ranking/rank_actions.h"

#include <algorithm>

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
  // The platform test comes before the rows, so class 3 gives this reason even for an operation
  // that also has no engine.
  if (registry.platform_class == 3) return UnavailableReason::PlatformUnsupported;
  for (const OperationRecord* record : records) {
    // Rows with platform_decoder set pass only on class 0; elsewhere they fail before the engine
    // lookup, so this reason wins over NotImplemented.
    if (registry.platform_class != 0 && record->platform_decoder) {
      return UnavailableReason::PlatformUnsupported;
    }
    if (find_engine_for_operation(registry, *record) == nullptr) {
      return UnavailableReason::NotImplemented;
    }
  }
  return std::nullopt;
}

// A conversion is offered by its extension, so the row must write files and have one fixed,
// non-empty extension.
bool offers_single_target(const OperationRecord& record) {
  return (record.output_kind == OutputKind::Files || record.output_kind == OutputKind::FilesInFolder) &&
         record.output_format.tag == OutputFormatTag::Fixed && !record.output_format.fixed.empty();
}

// A selection usually holds many inputs of few kinds: every check below
// depends only on an input's (format, folder) kind, so each kind is checked
// once and the inputs refer to their kind.
struct SelectionKinds {
  // For inputs png, jpg, png the kinds are png and jpg, and kind_of_entry is 0, 1, 0. Files of
  // unknown format share one kind, since two empty optionals compare equal.
  std::vector<SelectionEntry> kinds;      // distinct, in order of first appearance
  std::vector<std::size_t> kind_of_entry;  // one per input

  explicit SelectionKinds(const std::vector<SelectionEntry>& entries) {
    for (const SelectionEntry& entry : entries) {
      std::size_t k = 0;
      while (k < kinds.size() &&
             !(kinds[k].format == entry.format && kinds[k].is_folder == entry.is_folder)) {
        ++k;
      }
      if (k == kinds.size()) kinds.push_back(entry);
      kind_of_entry.push_back(k);
    }
  }
};

void offer_conversion(const OperationRecord& record, const SelectionKinds& selection,
                      const EngineRegistry& registry, std::vector<Offer>& out) {
  // front() needs at least one kind; rank_actions skips this call for an empty selection. The row
  // itself has to accept the first input, while later kinds may reach the target through other
  // rows.
  const SelectionEntry& first = selection.kinds.front();
  if (!selector_accepts(record.selector, first.format, first.is_folder)) return;
  if (!offers_single_target(record)) return;
  // A selection wholly of the target's format is not offered a conversion to
  // it (text rows also take subtitles already holding their cues).
  const bool all_in_target = std::ranges::all_of(selection.kinds, [&](const SelectionEntry& kind) {
    // Folders and unknown formats never count as already in the target format, so one of them is
    // enough to keep the offer possible.
    return !kind.is_folder && kind.format && kind.format->as_str() == record.output_format.fixed;
  });
  if (all_in_target) return;
  std::vector<const OperationRecord*> targets;
  for (const SelectionEntry& kind : selection.kinds) {
    const OperationRecord* found = common_target_for_entry(record, kind.format, kind.is_folder);
    if (found == nullptr) return;
    targets.push_back(found);
  }
  std::vector<const OperationRecord*> records;
  records.reserve(selection.kind_of_entry.size());
  // Spreads the rows back over the inputs: kind_of_entry 0, 1, 0 gives targets 0, 1, 0, one
  // pointer per input.
  for (const std::size_t k : selection.kind_of_entry) records.push_back(targets[k]);
  // Availability of the distinct rows in input order decides as the first
  // failing input would.
  const auto unavailable = availability_of(registry, targets);
  out.push_back(Offer{std::move(records), &record, record.output_format.fixed, unavailable});
}

void offer_tool(const OperationRecord& record, const SelectionKinds& selection,
                std::size_t count, const EngineRegistry& registry, std::vector<Offer>& out) {
  // The arity sees the number of inputs, not of kinds: three png files count as 3 though they form
  // one kind. With no inputs the loop below passes and the arity alone decides.
  if (!arity_accepts(record.arity, count)) return;
  for (const SelectionEntry& kind : selection.kinds) {
    if (!selector_accepts(record.selector, kind.format, kind.is_folder)) return;
  }
  out.push_back(Offer{{&record}, &record, {}, availability_of(registry, {&record})});
}

}  // namespace

RankedActions rank_actions(const std::vector<SelectionEntry>& entries,
                           const EngineRegistry& registry) {
  RankedActions ranked;
  const SelectionKinds selection(entries);
  for (const OperationRecord& record : operation_catalog()) {
    switch (record.op_class) {
      case OperationClass::Convert:
        if (!entries.empty()) offer_conversion(record, selection, registry, ranked.conversions);
        break;
      case OperationClass::Tool:
        offer_tool(record, selection, entries.size(), registry, ranked.tools);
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

RankedActions selection_entries(const std::vector<IntakeRecord>& records,
                                const EngineRegistry& registry) {
  std::vector<SelectionEntry> entries;
  entries.reserve(records.size());
  for (const IntakeRecord& record : records) entries.push_back({record.format, record.is_directory});
  return rank_actions(entries, registry);
}

RankedActions offered_actions_for_selection(const std::vector<SelectionEntry>& entries) {
  return rank_actions(entries, builtin_engine_registry());
}

}  // namespace quorvanta::core
