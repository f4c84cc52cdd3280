// The settings of one personal-data scan: which categories to look for,
// which countries' formats to expect, the per-page budgets and the day
// against which a date of birth may not lie in the future; and the user
// texts of the explanations every finding carries.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pii/canonical.h"
#include "pii/model.h"
#include "pii/validators.h"

namespace quorvanta::pii {

// Caps the scan applies whatever the request says.
inline constexpr std::uint64_t kMaxCanonicalCharacters = 1'000'000;
inline constexpr std::uint64_t kMaxCandidateBudget = 20'000;
inline constexpr std::uint64_t kMaxLookalikeRepairs = 4;

struct PersonalDataScanRequest {
  std::vector<PersonalDataPage> pages;
  CategorySet categories;
  std::vector<RegionId> regions;  // in order of preference
  // Answers true once the caller wants the scan to stop; polled between
  // pages, passes and candidates. Empty means never.
  std::function<bool()> cancelled;
  std::uint64_t max_canonical_characters = kMaxCanonicalCharacters;  // per page
  std::uint64_t candidate_budget = kMaxCandidateBudget;              // per page
  std::uint64_t max_lookalike_repairs = kMaxLookalikeRepairs;        // per candidate
  CalendarDate reference_date;
};

// name, email, phone and financial; id_number as well when any region hint
// is given. text and address are never on by default.
CategorySet default_detector_categories(std::span<const RegionId> regions);

// The settings the redaction editor's image analysis scans with: the locale's
// region as the only hint when known, the default categories with id_number
// always on, 100,000 characters, 2,000 candidates, 2 repairs, and `today`.
PersonalDataScanRequest image_analysis_scan_settings(RegionId locale_region, CalendarDate today);

// The current day in UTC from the real-time clock.
CalendarDate utc_today();

// The country name used in phone_region texts: "United Kingdom", "India",
// "United States", otherwise the two-letter region code.
std::string region_display_name(RegionId region);

// The user text of one explanation ("Matches payment card format",
// "Checksum matches", "Near “Date of birth”", …).
std::string explanation_text(const FindingExplanation& explanation);

// True when an equal explanation is listed: the same tag and, for
// format_match, near_label and next_to_label, the same label; for
// phone_region the same region.
bool explanations_contain(std::span<const FindingExplanation> explanations, const FindingExplanation& explanation);

}  // namespace quorvanta::pii
