// The operations offered for a selection: every conversion target that each
// selected input can reach, every tool that accepts the selection and its
// number of inputs, and the file actions, each marked available or not with
// the given engine registry. Pure computations over the static catalog.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/error/format_id.h"
#include "core/intake/intake_record.h"
#include "core/ranking/offer.h"

namespace quorvanta::core {

// One selected input: its detected format (none when unknown) and whether it
// is a folder.
struct SelectionEntry {
  std::optional<FormatId> format;
  bool is_folder = false;
};

struct RankedActions {
  std::vector<Offer> conversions;
  std::vector<Offer> tools;
  std::vector<Offer> actions;
  // Present exactly when the list is empty.
  std::optional<std::string_view> conversions_empty_reason;
  std::optional<std::string_view> tools_empty_reason;
  std::optional<std::string_view> actions_empty_reason;
};

RankedActions rank_actions(const std::vector<SelectionEntry>& entries,
                           const EngineRegistry& registry);

// rank_actions of the intake records of a selection (detected format and
// folder flag of each).
RankedActions selection_entries(const std::vector<IntakeRecord>& records,
                                const EngineRegistry& registry);

// rank_actions against the built-in registry (the image conversion engine only).
RankedActions offered_actions_for_selection(const std::vector<SelectionEntry>& entries);

}  // namespace quorvanta::core
