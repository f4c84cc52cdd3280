/*
 * Remembers how often and how recently each operation was used for a source and ring, and turns
 * that into a score that fades with time. record_learned_use folds a new use into the stored
 * count, learned_use_score reads it back with decay up to the present, and the write and read
 * functions carry the list to and from JSON. The list holds at most one record for each source,
 * ring and operation; recording replaces a match, and loading refuses duplicates. Counts are
 * scaled by kUseWeight, so fractions of a use survive as integers.
 */
#include "core/ranking/learned_order.h"

#include <algorithm>
#include <cmath>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"

namespace quorvanta::core {

namespace {

// Indexed by the numeric value of WheelRing, so the order must match the enum.
constexpr std::string_view kRingNames[] = {"convert", "tools", "actions", "recipes"};

bool same_key(const LearnedOrderRecord& a, const SourceKey& source, WheelRing ring,
              std::string_view operation) {
  return a.source == source && a.ring == ring && a.operation == operation;
}

// Drops the least recently used records (the first among equal stamps) until
// at most 500 remain; the others keep their order.
void cap_records(LearnedOrder& records) {
  while (records.size() > kMaxLearnedRecords) {
    const auto oldest = std::min_element(
        records.begin(), records.end(),
        [](const auto& a, const auto& b) { return a.last_used < b.last_used; });
    records.erase(oldest);
  }
}

// Gives 1 at zero age, 0.5 after one half-life and 0.25 after two.
double decay(double seconds) { return std::exp2(-seconds / kHalfLifeSeconds); }

// The catalog row of `operation` when its class matches the ring.
const OperationRecord* row_for_ring(std::string_view operation, WheelRing ring) {
  const OperationRecord* row = find_operation(operation);
  // Compares the raw numbers of two enums, so operation classes and rings must keep matching
  // values.
  if (row == nullptr || static_cast<std::uint8_t>(row->op_class) != static_cast<std::uint8_t>(ring)) {
    return nullptr;
  }
  return row;
}

// A non-negative JSON integer written without fraction or exponent.
std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Covers JSON values built from signed integers; the parser stores non-negative integers as
  // unsigned, which the test above takes. A 3.0 is a float and is refused.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<SourceKey> source_from_text(std::string_view text) {
  if (text == "folder") return SourceKey::folder();
  if (text == "mixed") return SourceKey::mixed();
  if (const auto id = canonical_format_id(text)) return SourceKey::format(*id);
  return std::nullopt;
}

}  // namespace

std::string_view wheel_ring_name(WheelRing ring) {
  return kRingNames[static_cast<std::size_t>(ring)];
}

std::optional<WheelRing> wheel_ring_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kRingNames); ++i) {
    if (kRingNames[i] == name) return static_cast<WheelRing>(i);
  }
  return std::nullopt;
}

std::string_view SourceKey::text() const {
  switch (kind) {
    case Kind::Folder: return "folder";
    case Kind::Mixed: return "mixed";
    case Kind::Format: return format_id.as_str();
  }
  return "mixed";
}

bool SourceKey::operator==(const SourceKey& other) const {
  // The format id counts only for the Format kind; two folders are equal whatever it holds.
  return kind == other.kind && (kind != Kind::Format || format_id == other.format_id);
}

void record_learned_use(LearnedOrder& records, const std::optional<SourceKey>& source,
                        WheelRing ring, std::string_view operation, std::uint64_t now) {
  const OperationRecord* row = row_for_ring(operation, ring);
  if (row == nullptr || !source) return;
  const auto existing = std::find_if(records.begin(), records.end(), [&](const auto& r) {
    return same_key(r, *source, ring, row->id);
  });
  if (existing != records.end()) {
    // Copied because the erase invalidates the iterator. The updated record goes to the end of the
    // list.
    const LearnedOrderRecord old = *existing;
    records.erase(existing);
    // The stamp never moves back, even if the clock does. The old count is aged to the stamp and
    // the new use is weighed by its distance from it. One stored use and a new one a half-life
    // later give 0.5 + 1 = 1.5 uses; a new one dated a half-life earlier gives 1 + 0.5, the same
    // total.
    const std::uint64_t stamp = std::max(now, old.last_used);
    const double uses = static_cast<double>(old.count) / static_cast<double>(kUseWeight) *
                            decay(static_cast<double>(stamp - old.last_used)) +
                        decay(static_cast<double>(stamp - now));
    // std::round rounds halves away from zero.
    const double scaled = std::round(uses * static_cast<double>(kUseWeight));
    std::uint64_t count = 0;
    // Tested before the cast, since converting a double too large for the integer type is
    // undefined.
    if (scaled >= static_cast<double>(kMaxUseCount)) {
      count = kMaxUseCount;
    } else if (scaled > 0) {
      count = static_cast<std::uint64_t>(scaled);
    }
    records.push_back(LearnedOrderRecord{*source, row->id, count, stamp, ring});
    return;
  }
  records.push_back(LearnedOrderRecord{*source, row->id, kUseWeight, now, ring});
  cap_records(records);
}

std::optional<LearnedOrder> normalize_learned_order(LearnedOrder records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // A duplicate refuses the whole list instead of being merged. This runs before the cap, so a
      // record the cap would have dropped still counts as one.
      if (same_key(records[j], records[i].source, records[i].ring, records[i].operation)) {
        return std::nullopt;
      }
    }
  }
  cap_records(records);
  return records;
}

double learned_use_score(const LearnedOrder& records, const SourceKey& source, WheelRing ring,
                         std::string_view operation, std::uint64_t now) {
  for (const LearnedOrderRecord& r : records) {
    if (!same_key(r, source, ring, operation)) continue;
    // A stamp later than now counts as age zero, which also avoids unsigned wrap-around.
    const std::uint64_t age = now > r.last_used ? now - r.last_used : 0;
    // A single use scores 2.0 when fresh and 1.0 after one half-life. Keys are unique, so the
    // first match is the answer.
    return 2.0 * (static_cast<double>(r.count) / static_cast<double>(kUseWeight)) *
           decay(static_cast<double>(age));
  }
  return 0.0;
}

nlohmann::json write_learned_order(const LearnedOrder& records) {
  nlohmann::json array = nlohmann::json::array();
  for (const LearnedOrderRecord& r : records) {
    // Each inner pair starts with a string, so the nested braces build a JSON object, not an
    // array.
    array.push_back({{"count", r.count},
                     {"last_used", r.last_used},
                     {"operation", r.operation},
                     {"source", r.source.text()},
                     {"wheel", wheel_ring_name(r.ring)}});
  }
  return array;
}

// Loading is all or nothing: one malformed element, unknown name or count out of range gives an
// empty list, not a partial one.
LearnedOrder read_learned_order(const nlohmann::json& array) {
  if (!array.is_array()) return {};
  LearnedOrder records;
  for (const nlohmann::json& element : array) {
    if (!element.is_object()) return {};
    const auto source = element.find("source");
    const auto wheel = element.find("wheel");
    const auto operation = element.find("operation");
    const auto count = element.find("count");
    const auto last_used = element.find("last_used");
    // The string checks must come before the get_ref calls below, which throw on another type.
    if (source == element.end() || !source->is_string() || wheel == element.end() ||
        !wheel->is_string() || operation == element.end() || !operation->is_string() ||
        count == element.end() || last_used == element.end()) {
      return {};
    }
    const auto key = source_from_text(source->get_ref<const std::string&>());
    const auto ring = wheel_ring_from_name(wheel->get_ref<const std::string&>());
    if (!key || !ring || *ring == WheelRing::Recipes) return {};
    const OperationRecord* row = row_for_ring(operation->get_ref<const std::string&>(), *ring);
    const auto uses = whole_number(*count);
    const auto stamp = whole_number(*last_used);
    if (row == nullptr || !uses || !stamp || *uses < 1 || *uses > kMaxUseCount) return {};
    records.push_back(LearnedOrderRecord{*key, row->id, *uses, *stamp, *ring});
  }
  // Duplicates make the normalisation return nothing, which becomes an empty list here.
  return normalize_learned_order(std::move(records)).value_or(LearnedOrder{});
}

}  // namespace quorvanta::core
