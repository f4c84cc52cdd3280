// The work behind the checksums window: the worker that lists and hashes the
// selection on its own thread, hashing one file with progress, the label of
// an entry, the comparison of a pasted checksum, the checksum file text, its
// default name and the planning of the job that saves it.
//
// The worker runs on "quorvanta-checksums" and reaches its window only
// through the event channel; the cancel flag is the only memory it shares.
// The other functions are pure and safe on any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/intake/intake_record.h"
#include "core/plan/operation_plan.h"
#include "desktop/checksums/checksums_channel.h"
#include "desktop/checksums/checksums_state.h"

namespace quorvanta::desktop::checksums {

inline constexpr std::size_t kHashBufferBytes = 1 << 20;
inline constexpr std::string_view kWorkerThreadName = "quorvanta-checksums";

// The worker body: lists the entries (verifying a selected checksum file, or
// expanding the selection), then hashes them one by one. Everything goes out
// as events; a cancel or a closed channel ends it without another event.
void checksums_read_file_task(const std::vector<Path>& selection, const Path& base_folder,
                              const core::CancelFlag& cancel, const EventSender& events);

// What hashing one file needs besides the file: the entry's size, the last
// percent sent for it, and where its progress goes.
struct HashProgress {
  std::uint64_t size = 0;
  std::optional<std::uint8_t> last_sent;
  std::size_t index = 0;
  const EventSender* events = nullptr;
};

// The SHA-256 of one regular file (no link followed), read in 1 MiB blocks;
// Progress events whenever the whole percent changes. A failed send raises
// the cancel flag.
core::Result<Digest> checksums_hash_file(const Path& path, const core::CancelFlag& cancel, HashProgress& progress);

// How far the reading is: the entry being read (1-based; the last when all
// are done) of how many, and the share of the whole selection's bytes read,
// as a fraction and as a whole percent that reaches 100 only at the end.
struct ReadingProgress {
  std::size_t position = 0;
  std::size_t count = 0;
  double fraction = 0;
  std::uint8_t percent = 0;
  bool operator==(const ReadingProgress&) const = default;
};
ReadingProgress checksums_reading_progress(const ChecksumsWindow& window);

// Orders names as people count: "f2" before "f10", digits by their value,
// other characters by their bytes; equal values keep the shorter run of
// digits (leading zeros) first, then the bytes decide.
bool checksums_natural_less(std::string_view a, std::string_view b);

// "Not in the list", "Missing", "Matches", "Different", or none.
std::optional<std::string_view> checksums_entry_label(const ChecksumsWindow& window, const ChecksumEntry& entry);

// The pasted checksum parses as a digest equal to the entry's.
bool checksums_pasted_matches(const ChecksumsWindow& window, const ChecksumEntry& entry);

// The line under the paste field and whether it reports a match; none for
// an empty paste.
std::optional<std::pair<std::string, bool>> checksums_compare_pasted(const ChecksumsWindow& window);

// The 64 lowercase hexadecimal digits of a digest.
std::string checksum_hex_text(const Digest& digest);

// The text without any white space (Unicode's White_Space characters).
std::string strip_whitespace(std::string_view text);

// The whole checksum file, the very text the save job writes; none unless
// saving is allowed.
std::optional<std::string> checksums_file_text(const ChecksumsWindow& window);

// The file name the save gives ("photo.png.sha256", "checksums.sha256");
// empty when there is none.
std::string checksums_default_name(const ChecksumsWindow& window);

// The save's plan: `action.checksums` on the selected inputs into the base
// folder, with the core's default intake limits.
std::expected<core::OperationPlan, std::string> checksums_compute_task(const std::vector<core::IntakeRecord>& inputs,
                                                                       const Path& base_folder,
                                                                       const core::EngineRegistry& engines,
                                                                       core::CollisionStyle collision_style);

}  // namespace quorvanta::desktop::checksums
