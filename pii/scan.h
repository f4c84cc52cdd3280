// The personal-data scan: the regular expressions of one scan, the passes
// that look for each category in the canonical text of a page, the checks a
// candidate must pass, and the machine-readable zones of travel documents.
//
// A scan never fails: problems become warnings or a completion value. It
// runs on the caller's thread and shares nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pii/canonical.h"
#include "pii/detector_settings.h"
#include "pii/findings.h"
#include "pii/model.h"

namespace quorvanta::pii {

// One compiled regular expression (PCRE2, UTF and Unicode properties) with
// match and depth limits on every search.
class PiiPattern {
 public:
  PiiPattern() = default;
  PiiPattern(PiiPattern&&) noexcept;
  PiiPattern& operator=(PiiPattern&&) noexcept;
  ~PiiPattern();

  // Nothing when the expression does not compile.
  static std::optional<PiiPattern> build(std::string_view expression, bool use_jit);

  enum class Outcome : std::uint8_t { match, no_match, limit };
  struct Match {
    Outcome outcome = Outcome::no_match;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  // The leftmost match in `subject` starting at or after byte `from` (a
  // character boundary); `limit` when a search limit was hit.
  Match search(std::string_view subject, std::uint64_t from) const;
  // True when the whole of `subject` matches.
  bool matches_whole(std::string_view subject) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct PostalPattern {
  RegionId region = kNoRegion;
  PiiPattern pattern;
};

// The expressions of one scan, in the order they are built.
struct PersonalDataPatterns {
  PiiPattern name_word;
  PiiPattern email;
  PiiPattern digit_run;
  PiiPattern iban_start;
  PiiPattern uk_nino;
  PiiPattern india_pan;
  PiiPattern numeric_date;
  PiiPattern month_name_date;
  PiiPattern birth_date_label;
  PiiPattern ip_candidate;
  PiiPattern web_url;
  std::vector<PostalPattern> postal;
};

// Builds every expression; nothing when one of them fails to compile.
// `use_jit` = false keeps PCRE2 on its interpreter.
std::optional<PersonalDataPatterns> build_personal_data_patterns(bool use_jit = true);

// Left, top and bottom of a span's tokens on the page.
struct SpanBox {
  double left = 0;
  double top = 0;
  double bottom = 0;
};

// The scan under construction: the findings store plus the page's candidate
// counter and the boxes of date-of-birth labels standing alone on a line.
struct DetectorState : FindingsStore {
  const PersonalDataScanRequest* request = nullptr;
  std::uint64_t page_candidates = 0;
  std::vector<SpanBox> birth_label_boxes;
  // digit_run_explanations of the current page, by category byte and compact text.
  std::unordered_map<std::string, std::vector<FindingExplanation>> digit_run_answers;
};

enum class PassControl : std::uint8_t { proceed, stop };

// The fields of a valid machine-readable zone.
enum class MrzFormat : std::uint8_t { td1, td2, td3, mrv_a, mrv_b };
struct MrzRecord {
  MrzFormat format = MrzFormat::td3;
  std::string document_code;
  std::string issuing_state;
  std::string document_number;
  std::string nationality;
  std::string birth_date;   // YYMMDD as printed
  std::string expiry_date;  // YYMMDD as printed
  std::optional<CalendarDate> birth;   // century from the reference year
  std::optional<CalendarDate> expiry;
  std::string sex;
  std::string primary_identifier;
  std::string secondary_identifier;
  std::string optional_data_1;
  std::string optional_data_2;
  // Each check digit: none when the zone leaves it blank, else whether right.
  std::optional<bool> document_number_check;
  std::optional<bool> birth_date_check;
  std::optional<bool> expiry_date_check;
  std::optional<bool> optional_data_check;
  std::optional<bool> composite_check;
  bool operator==(const MrzRecord&) const = default;
};

// The label of a name field and where its value starts.
struct NameLabelMatch {
  std::string_view label;
  std::size_t value_offset = 0;
};

// The scan of every page of the request.
PersonalDataScanResult pii_scan_text(const PersonalDataScanRequest& request);

// Same, with an explicit choice of PCRE2's JIT or interpreter.
PersonalDataScanResult pii_scan_text(const PersonalDataScanRequest& request, bool use_jit);

std::optional<NameLabelMatch> match_name_label(std::string_view text);
bool looks_like_name(const PersonalDataPatterns& patterns, std::string_view text);
SpanBox span_box(const CanonicalBlock& block, std::uint64_t start, std::uint64_t end);

// One category's pass over one block.
PassControl detect_personal_data(DetectorState& state, const PersonalDataPatterns& patterns,
                                 const CanonicalBlock& block, PersonalDataCategory category);

bool is_standalone_candidate(std::string_view text, std::uint64_t start, std::uint64_t end, bool strict);

std::vector<FindingExplanation> digit_run_explanations(PersonalDataCategory category,
                                                       const PersonalDataScanRequest& request,
                                                       std::string_view compact);

// A character a detector may read as a digit, with its byte position.
struct LookalikeCandidate {
  std::uint64_t position = 0;
  char32_t character = 0;
};
std::optional<std::pair<std::string, std::vector<RepairCandidate>>> repair_look_alikes(
    const PersonalDataScanRequest& request, std::string_view text, std::uint64_t start, std::uint64_t end,
    std::span<const LookalikeCandidate> candidates);

bool has_birth_date_label(std::span<const SpanBox> label_boxes, const CanonicalBlock& block, std::uint64_t start,
                          std::uint64_t end, const PiiPattern& label_pattern);

// Machine-readable zones: with a collector, valid zones are appended to it
// and nothing is recorded.
PassControl detect_mrz(DetectorState& state, const CanonicalBlock& block, std::vector<MrzRecord>* collector);

// The same over the page's lines as they lie: words made only of zone
// characters are taken row by row (left to right) from all blocks, so a zone
// whose lines the recognition put in blocks of their own, or broke into words
// apart, is still read. Zones the blocks themselves give are passed over
// uncounted.
PassControl detect_mrz_rows(DetectorState& state, std::span<const CanonicalBlock> blocks,
                            std::vector<MrzRecord>* collector);

// Zone lines without spaces; `two_digit_year` decides the century of dates.
std::optional<MrzRecord> parse_mrz_block(std::span<const std::string> lines, unsigned two_digit_year);

struct MrzLimits {
  std::uint64_t max_canonical_characters = kMaxCanonicalCharacters;
  std::uint64_t candidate_budget = kMaxCandidateBudget;
  std::uint64_t max_lookalike_repairs = kMaxLookalikeRepairs;
};
// The zones of a page's blocks, then those only its rows give (detect_mrz_rows).
std::vector<MrzRecord> collect_mrz_records(std::span<const CanonicalBlock> blocks, const MrzLimits& limits,
                                           CalendarDate reference_date, const std::function<bool()>& cancelled);

// Syntax checks used by the passes.
bool is_email_address(std::string_view address);
bool is_http_url_with_host(std::string_view url);
bool is_ip_address(std::string_view text);
bool verhoeff_valid(std::string_view digits);

}  // namespace quorvanta::pii
