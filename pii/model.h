// What the personal-data detector hands back: findings that point into the
// recognised page (tokens, byte ranges inside them, polygons on the page),
// the categories and explanations attached to them, the look-alike repairs
// that were needed to accept them, and the scan warnings.
//
// Plain values; a finding never holds a copy of the matched text.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "ocr/ocr_page.h"

namespace quorvanta::pii {

// The same numbers name a detector pass and the category of a finding.
enum class PersonalDataCategory : std::uint8_t {
  text = 0,
  name = 1,
  email = 2,
  phone = 3,
  financial = 4,
  id_number = 5,
  address = 6,
};
using CategorySet = std::set<PersonalDataCategory>;

// A region hint: the position of its two-letter code in the phone-number
// parser's alphabetical list (regions.h); kNoRegion is none.
using RegionId = std::uint8_t;
inline constexpr RegionId kNoRegion = 255;
inline constexpr RegionId kRegionAU = 12;
inline constexpr RegionId kRegionCA = 36;
inline constexpr RegionId kRegionDE = 55;
inline constexpr RegionId kRegionFR = 73;
inline constexpr RegionId kRegionGB = 75;
inline constexpr RegionId kRegionIN = 101;
inline constexpr RegionId kRegionUS = 227;

enum class ExplanationTag : std::uint8_t {
  format_match = 0,
  phone_region = 1,
  checksum = 2,
  near_label = 3,
  next_to_label = 4,
  ocr_repair = 5,
};

// One reason why a finding was reported. `region` is used by phone_region,
// `label` (a static text) by format_match, near_label and next_to_label.
struct FindingExplanation {
  ExplanationTag tag = ExplanationTag::format_match;
  RegionId region = kNoRegion;
  std::string_view label;
  bool operator==(const FindingExplanation&) const = default;

  static FindingExplanation format_match(std::string_view label) { return {ExplanationTag::format_match, kNoRegion, label}; }
  static FindingExplanation phone_region(RegionId region) { return {ExplanationTag::phone_region, region, {}}; }
  static FindingExplanation checksum() { return {ExplanationTag::checksum, kNoRegion, {}}; }
  static FindingExplanation near_label(std::string_view label) { return {ExplanationTag::near_label, kNoRegion, label}; }
  static FindingExplanation next_to_label(std::string_view label) {
    return {ExplanationTag::next_to_label, kNoRegion, label};
  }
  static FindingExplanation ocr_repair() { return {ExplanationTag::ocr_repair, kNoRegion, {}}; }
};

// The labels the detectors put into format_match explanations.
namespace labels {
inline constexpr std::string_view kOcrText = "OCR text";
inline constexpr std::string_view kEmail = "email";
inline constexpr std::string_view kInternationalPhone = "international phone";
inline constexpr std::string_view kPaymentCard = "payment card";
inline constexpr std::string_view kIban = "IBAN";
inline constexpr std::string_view kUsSsn = "US Social Security number";
inline constexpr std::string_view kAadhaar = "Aadhaar";
inline constexpr std::string_view kNationalInsurance = "National Insurance number";
inline constexpr std::string_view kPan = "PAN";
inline constexpr std::string_view kDate = "date";
inline constexpr std::string_view kMachineReadableZone = "machine-readable zone";
inline constexpr std::string_view kWebUrl = "web URL";
inline constexpr std::string_view kIpAddress = "IP address";
inline constexpr std::string_view kPostalCode = "postal code";
inline constexpr std::string_view kDateOfBirth = "Date of birth";  // near_label only
}  // namespace labels

// A piece of a finding inside one token; byte offsets in the token's text.
struct SpanPiece {
  std::uint64_t source_start = 0;
  std::uint64_t source_end = 0;  // exclusive
  std::uint64_t token_id = 0;
  bool operator==(const SpanPiece&) const = default;
};

// One character recognition read as another: a look-alike letter taken as
// a digit, a misread filler of a machine-readable zone taken as one, or a
// character read in excess and left out.
struct OcrRepair {
  std::uint64_t source_start = 0;
  std::uint64_t source_end = 0;
  std::uint64_t token_id = 0;
  char32_t recognised = 0;   // one of B I O S l, or a reading of a zone's '<' filler, or a character in excess
  char32_t replacement = 0;  // one of 8 1 0 5 1, or '<'; 0 for a character left out
  bool operator==(const OcrRepair&) const = default;
};

using Polygon = std::vector<ocr::Point>;

struct PersonalDataFinding {
  std::vector<std::uint64_t> token_ids;        // each once, ascending
  std::uint64_t page_index = 0;
  std::vector<std::uint64_t> piece_token_ids;  // in the order of their first pieces
  std::vector<SpanPiece> pieces;               // by token group, then byte range
  std::vector<Polygon> polygons;               // one per token of piece_token_ids
  std::vector<FindingExplanation> explanations;
  std::vector<OcrRepair> ocr_repairs;          // empty when no repair was used
  CategorySet categories;
  bool operator==(const PersonalDataFinding&) const = default;
};

enum class ScanWarningTag : std::uint8_t {
  text_truncated = 0,
  candidate_limit = 1,
  invalid_geometry = 2,
  duplicate_token = 3,
  duplicate_page = 4,
  invalid_reference_date = 5,
  patterns_unavailable = 6,
  no_postal_pattern = 7,
};

// `payload` is the page index, a RegionId (no_postal_pattern) or 0 for the
// warnings that carry nothing.
struct ScanWarning {
  ScanWarningTag tag = ScanWarningTag::text_truncated;
  std::uint64_t payload = 0;
  bool operator==(const ScanWarning&) const = default;
};

enum class ScanCompletion : std::uint8_t { complete = 0, partial = 1, cancelled = 2 };

struct PersonalDataScanResult {
  std::vector<PersonalDataFinding> findings;
  std::vector<ScanWarning> scan_warnings;
  std::uint64_t candidates_examined = 0;
  ScanCompletion completion = ScanCompletion::complete;
};

// True when an equal warning is already listed.
bool warnings_contain(const std::vector<ScanWarning>& warnings, const ScanWarning& warning);

// Adds `warning` unless an equal one is listed; answers whether it was added.
bool add_warning(std::vector<ScanWarning>& warnings, const ScanWarning& warning);

}  // namespace quorvanta::pii
