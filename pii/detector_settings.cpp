/*
 * Builds the settings of a scan and turns the explanations of findings into user texts. The image
 * analysis settings start from the default categories for the region hint and then fix the budgets
 * below the request's own defaults. Explanations are told apart by their tag, which decides both
 * the wording and which of their fields counts in a comparison.
 */
#include "pii/detector_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "pii/regions.h"

namespace quorvanta::pii {

CategorySet default_detector_categories(std::span<const RegionId> regions) {
  CategorySet categories{PersonalDataCategory::name, PersonalDataCategory::email, PersonalDataCategory::phone,
                         PersonalDataCategory::financial};
  if (!regions.empty()) categories.insert(PersonalDataCategory::id_number);
  return categories;
}

PersonalDataScanRequest image_analysis_scan_settings(RegionId locale_region, CalendarDate today) {
  PersonalDataScanRequest request;
  if (locale_region != kNoRegion) request.regions.push_back(locale_region);
  request.categories = default_detector_categories(request.regions);
  // The defaults add id_number only when a region hint exists, so it is added here for a locale
  // without a known region.
  request.categories.insert(PersonalDataCategory::id_number);
  request.max_canonical_characters = 100'000;
  request.candidate_budget = 2'000;
  request.max_lookalike_repairs = 2;
  request.reference_date = today;
  return request;
}

CalendarDate utc_today() {
  // system_clock counts from the Unix epoch in UTC, and floor to days drops the time of day, so no
  // time zone enters.
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day ymd{days};
  return CalendarDate{static_cast<std::uint16_t>(static_cast<int>(ymd.year())),
                      static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
                      static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()))};
}

std::string region_display_name(RegionId region) {
  switch (region) {
    case kRegionGB: return "United Kingdom";
    case kRegionIN: return "India";
    case kRegionUS: return "United States";
    default: return std::string(region_code(region));
  }
}

std::string explanation_text(const FindingExplanation& explanation) {
  switch (explanation.tag) {
    case ExplanationTag::format_match: return fmt::format("Matches {} format", explanation.label);
    case ExplanationTag::phone_region:
      return fmt::format("Matches phone format for {}", region_display_name(explanation.region));
    case ExplanationTag::checksum: return "Checksum matches";
    case ExplanationTag::near_label: return fmt::format("Near \u201c{}\u201d", explanation.label);
    case ExplanationTag::next_to_label: return fmt::format("Next to the label \u201c{}\u201d", explanation.label);
    case ExplanationTag::ocr_repair: return "OCR repair used \u2014 check carefully";
  }
  // Reached only by a tag value outside the cases above; the switch has no default, so a compiler
  // can warn when a new tag lacks a text.
  return {};
}

bool explanations_contain(std::span<const FindingExplanation> explanations, const FindingExplanation& explanation) {
  return std::any_of(explanations.begin(), explanations.end(), [&](const FindingExplanation& listed) {
    // With equal tags only the field that the tag's text uses is compared: two near_label entries
    // with one label are equal even if their regions differ.
    if (listed.tag != explanation.tag) return false;
    switch (explanation.tag) {
      case ExplanationTag::format_match:
      case ExplanationTag::near_label:
      case ExplanationTag::next_to_label: return listed.label == explanation.label;
      case ExplanationTag::phone_region: return listed.region == explanation.region;
      case ExplanationTag::checksum:
      case ExplanationTag::ocr_repair: return true;
    }
    return false;
  });
}

}  // namespace quorvanta::pii
