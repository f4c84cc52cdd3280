// Saving the window's findings as a CSV list: the groups and what happened
// to each copy, staged, synced and read back beside the chosen name, under
// its first free "name 2.csv" variant. Runs on the caller's thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "desktop/duplicates/duplicates_state.h"
#include "duplicates/report_csv.h"

namespace quorvanta::desktop::duplicates {

inline constexpr std::string_view kSuggestedListName = "Duplicates.csv";

// The list's record of each outcome.
std::vector<dl::FileOutcome> duplicates_file_outcomes(const std::vector<MoveOutcome>& outcomes);

// The published path, or the failure as the window shows it.
std::expected<Path, std::string> duplicates_save_list(const Path& chosen, const dl::DuplicateScanResult& scan,
                                                      const std::vector<MoveOutcome>& outcomes);

}  // namespace quorvanta::desktop::duplicates
