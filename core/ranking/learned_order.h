// Learned order: how often and how recently the user picked each operation
// for a kind of selection, which lifts those operations in the offers.
//
// One use weighs 1,000,000 ("millionths of a use") and a weight halves every
// 30 days. The list holds at most 500 records, ordered by last recording
// (the most recent at the end), with at most one record per (source, ring,
// operation). The list's owner serialises access to it; the functions here
// are plain computations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error/format_id.h"

namespace quorvanta::core {

// The rings of the wheel; the first three numbers are also the catalog's
// operation classes.
enum class WheelRing : std::uint8_t { Convert = 0, Tools = 1, Actions = 2, Recipes = 3 };

std::string_view wheel_ring_name(WheelRing ring);  // "convert", "tools", ...
std::optional<WheelRing> wheel_ring_from_name(std::string_view name);

// The kind of a dragged or selected source: one format, folders, or a mix.
struct SourceKey {
  enum class Kind : std::uint8_t { Format, Folder, Mixed };

  static SourceKey format(FormatId id) { return SourceKey{Kind::Format, id}; }
  static SourceKey folder() { return SourceKey{Kind::Folder, FormatId("")}; }
  static SourceKey mixed() { return SourceKey{Kind::Mixed, FormatId("")}; }

  Kind kind = Kind::Mixed;
  FormatId format_id{""};  // meaningful for Kind::Format

  // "folder", "mixed" or the format id.
  std::string_view text() const;
  bool operator==(const SourceKey& other) const;
};

inline constexpr std::uint64_t kUseWeight = 1'000'000;
inline constexpr std::uint64_t kMaxUseCount = 1'000'000'000'000;
inline constexpr std::size_t kMaxLearnedRecords = 500;
inline constexpr double kHalfLifeSeconds = 2'592'000.0;  // 30 days

struct LearnedOrderRecord {
  SourceKey source;
  std::string_view operation;  // the catalog's own id text
  std::uint64_t count = 0;     // millionths of a use
  std::uint64_t last_used = 0; // seconds since the Unix epoch
  WheelRing ring = WheelRing::Convert;

  bool operator==(const LearnedOrderRecord&) const = default;
};

using LearnedOrder = std::vector<LearnedOrderRecord>;

// Records one use of `operation` chosen in `ring` for `source` at `now`
// (seconds). Nothing changes unless the operation is in the catalog with the
// ring's class and a source is given.
void record_learned_use(LearnedOrder& records, const std::optional<SourceKey>& source,
                        WheelRing ring, std::string_view operation, std::uint64_t now);

// A list read from the settings: none when two records share a key; more than
// 500 records are cut to 500 by dropping the least recently used.
std::optional<LearnedOrder> normalize_learned_order(LearnedOrder records);

// The lift a record gives an operation: 2 × uses × 2^(−age / 30 days); 0
// without a matching record.
double learned_use_score(const LearnedOrder& records, const SourceKey& source, WheelRing ring,
                         std::string_view operation, std::uint64_t now);

// The settings-file form: one object per record, in list order.
nlohmann::json write_learned_order(const LearnedOrder& records);

// Reads the settings-file array: the whole validated list, or an empty list
// when any element breaks a rule.
LearnedOrder read_learned_order(const nlohmann::json& array);

}  // namespace quorvanta::core
