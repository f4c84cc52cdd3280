// ArchiveBudget: the one set of limits an archive job runs under — the job's
// byte, entry, depth and memory limits, its deadline and cancellation flag,
// the free-space guard and the byte-progress observer — with the checks that
// every reader, decoder and writer of the job makes against it.
//
// A budget and its clones belong to the job's worker thread, except the
// clone inside a decoder that is decoded ahead (decode_ahead.h), which its
// helper thread uses; clones share the guard, the clamped-time flag and the
// cancellation flag (the only state another thread touches).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "engines/archive/disk_guard.h"
#include "engines/archive/progress_tracker.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kMinWorkingMemory = 262144;  // 256 KiB

// The least allowances of the streaming expansion rules. Fixed in the
// product; tests lower them instead of decoding gigabytes.
struct ExpansionFloors {
  std::uint64_t archive = 1ull << 30;  // whole archive: max(1000 x encoded, this)
  std::uint64_t member = 256ull << 20;  // one member: max(1000 x (encoded - 256), this)
};

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// What a job's readers left out of the PAX numbers they read, as bsdtar
// reads them: the text after a time's number or a size's, and a time with no
// number at all (read as the epoch). For each it keeps the first member's
// name and text and counts the others, for the job's notes. Shared by a
// budget's clones; safe on any thread.
enum class LeftOut : std::uint8_t { TimeText, NoTime, SizeText };

class LeftOutText {
 public:
  void add(LeftOut what, std::string_view member, std::string_view rest);
  // The job's notes, one for each kind of number that had text left out.
  std::vector<std::string> notes() const;

 private:
  struct First {
    std::string member;
    std::string rest;
    std::uint64_t count = 0;
  };
  mutable std::mutex mutex_;
  std::array<First, 3> firsts_;
};

struct ArchiveBudget {
  std::optional<DiskGuard> disk_guard;
  std::uint64_t max_input_bytes = 0;
  std::uint64_t max_archive_input_bytes = 0;
  std::uint64_t max_stream_input_bytes = 0;
  std::uint64_t memory_budget_bytes = 0;
  std::uint32_t max_image_side = 0;  // copied with the job's limits, not read here
  std::uint64_t max_output_bytes = 0;
  std::uint64_t max_output_entries = 0;
  std::uint64_t max_output_depth = 0;
  std::chrono::nanoseconds wall_clock_timeout{0};
  std::optional<core::MonotonicInstant> deadline;
  SharedFlag clamped_time;  // set when a time before 1970 became the epoch
  // Set when an archive goes on after its readable end (data after a TAR's
  // end blocks, a damaged gzip member after good ones): what came before
  // is extracted, and the job says so.
  SharedFlag unread_tail;
  std::shared_ptr<LeftOutText> left_out_text;
  core::CancelFlag cancel;
  std::uint64_t encoded_byte_limit = 0;  // bounds seeks of encoded readers
  std::shared_ptr<ProgressTracker> progress;
  core::MonotonicClock clock;  // empty: the steady clock
  ExpansionFloors floors;
  // Staged members are the job's output (extraction, not a conversion's
  // working copy): each one's writeback to the disk starts once it is done.
  bool write_back_members = false;
};

SharedFlag new_shared_flag();

// The budget of one job: the context's limits, a deadline at now plus the
// job's remaining time (none when that overflows), the context's flag and
// clock. `encoded_byte_limit` is the archive input limit.
ArchiveBudget archive_budget_for_job(const core::JobContext& context,
                                     std::optional<DiskGuard> guard, SharedFlag clamped_time,
                                     std::shared_ptr<ProgressTracker> progress);

// A copy for a sub-step: the same limits, deadline, guard and flags, and no
// progress observer (the code that owns the copy attaches its own).
ArchiveBudget clone_budget(const ArchiveBudget& budget);

core::MonotonicInstant budget_now(const ArchiveBudget& budget);

// Cancellation ("cancellation requested"), then the deadline ("archive
// deadline exceeded"); on success 0 bytes go to the progress observer.
core::Result<void> check_archive_deadline(const ArchiveBudget& budget,
                                          const std::filesystem::path& path);

// Admission before an archive is read: the deadline, the encoded size against
// the archive input limit, and at least 256 KiB of working memory.
core::Result<void> check_archive_input(const ArchiveBudget& budget, std::uint64_t encoded_size,
                                       const std::filesystem::path& path);

// No member may declare more than max(1000 x its packed size, 256 MiB).
core::Result<void> check_declared_expansion(std::uint64_t declared_unpacked,
                                            std::uint64_t declared_packed,
                                            const std::filesystem::path& path);

// Marks the budget's unread tail, when it carries the flag.
void note_unread_tail(const ArchiveBudget& budget);

// The note of a job whose archive had an unread tail.
inline constexpr std::string_view kUnreadTailNote =
    "The end of this archive is damaged or holds data that is not part of it; everything before "
    "it was extracted.";

// Reports bytes just processed to the budget's observer, when it has one.
void report_bytes(const ArchiveBudget& budget, std::uint64_t bytes);

}  // namespace quorvanta::engines::archive
