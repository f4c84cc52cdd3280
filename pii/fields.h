// ID-document fields: the labelled fields of passports and identity cards
// ("Surname", "Date of Birth", "Passport No.") and their values, found on
// the same line or on the lines below, the visual text that repeats the
// machine-readable zone, and street addresses from an address finder. Each
// answer is a FieldRegion: padded polygons over the words to hide, with a
// reason and a kind.
//
// Nothing here fails: cancellation, an exhausted budget or a page the
// canonical text refuses end the work with the regions made so far. Pure
// functions of their inputs; safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "pii/canonical.h"
#include "pii/detector_settings.h"
#include "pii/model.h"

namespace quorvanta::pii {

enum class FieldKind : std::uint8_t { name = 0, document_field = 1, address = 2 };

inline constexpr std::string_view kFieldValueReason = "Value of an ID-document field";
inline constexpr std::string_view kZoneMatchReason = "Matches the passport\u2019s machine-readable zone";
inline constexpr std::string_view kStreetAddressReason = "Looks like a street address";

inline constexpr std::uint64_t kMaxFieldRegions = 20'000;
inline constexpr std::uint64_t kMaxFieldBudget = 20'000;

struct FieldRegion {
  std::vector<Polygon> polygons;  // one per word
  std::string_view reason;        // one of the three reasons above
  FieldKind kind = FieldKind::name;
  bool operator==(const FieldRegion&) const = default;
};

enum class LabelState : std::uint8_t { distinctive, not_distinctive, none };

struct FieldLabel {
  std::string_view text;
  FieldKind kind = FieldKind::name;
  bool distinctive = false;
};

// In the order they are tried.
extern const std::vector<FieldLabel> field_labels;

struct FieldLabelMatch {
  std::size_t value_offset = 0;  // byte offset in the line; its end when the value lies below
  FieldKind kind = FieldKind::name;
  LabelState state = LabelState::none;
  std::string_view label;  // empty without a label
};

// Street addresses in a text. A platform without such a service answers
// nothing (empty_address_finder).
class AddressFinder {
 public:
  virtual ~AddressFinder() = default;
  // Byte ranges [start, end) of street addresses in `text`.
  virtual std::vector<std::pair<std::size_t, std::size_t>> street_addresses(std::string_view text) const = 0;
};

const AddressFinder& empty_address_finder();

// The regions of one page. `settings` gives the reference date, the
// cancellation check, the character cap and the candidate budget.
std::vector<FieldRegion> classify_id_fields(const PersonalDataPage& page, const PersonalDataScanRequest& settings,
                                            const AddressFinder& finder);

FieldLabelMatch recognise_field_label(std::string_view line);

// Byte ranges of the whole-word occurrences of `word`, ASCII case ignored.
std::vector<std::pair<std::size_t, std::size_t>> find_words_ignoring_case(std::string_view text,
                                                                          std::string_view word);

// A line holding a postal code: an optional short letter label, 5 or 6
// digits (or 3, a space and 3), then comma-separated place names.
bool is_postal_code_line(std::string_view text);

// Adds a region over the words of [start, end) of the block's text; nothing
// when it covers no word or 20,000 regions exist.
void push_field_region(std::vector<FieldRegion>& regions, const CanonicalBlock& block, std::uint64_t start,
                       std::uint64_t end, FieldKind kind, std::string_view reason);

}  // namespace quorvanta::pii
