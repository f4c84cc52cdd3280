/*
 * Turns a job's context into the limits its archive work runs under and answers the checks made
 * against them. The budget is filled once per job and then cloned for sub-steps; clones share the
 * flags and the left-out texts through pointers, so what one marks is visible through the others.
 * Checks return an error for the caller to pass on and change no limit. Texts left out while
 * reading are gathered under a lock and turned into job notes on request.
 */
#include "engines/archive/archive_budget.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/error/utf8.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/saturating.h"

namespace quorvanta::engines::archive {

namespace {
constexpr std::uint64_t kDeclaredFloor = 256ull << 20;
// Enough of a left-out text to recognise it in a note.
constexpr std::size_t kLeftOutShown = 40;
}  // namespace

SharedFlag new_shared_flag() { return std::make_shared<std::atomic<bool>>(false); }

void LeftOutText::add(LeftOut what, std::string_view member, std::string_view rest) {
  const std::lock_guard lock(mutex_);
  // The enum value is the index into the array, so a new kind needs a larger array as well as a
  // case in the notes.
  First& first = firsts_[static_cast<std::size_t>(what)];
  // Only the first call for a kind gets past this line; later ones just raise the count.
  if (first.count++ > 0) return;
  first.member = member;
  // Cut at a character boundary so that the note stays valid UTF-8; the ellipsis appears only if
  // something was cut.
  const std::string_view shown = core::utf8_prefix_at_boundary(rest, kLeftOutShown);
  first.rest = std::string(shown) + (shown.size() < rest.size() ? "\u2026" : "");
}

// Notes come out in the order of the enum, whatever order the texts were added in, and kinds that
// never occurred give none.
std::vector<std::string> LeftOutText::notes() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < firsts_.size(); ++i) {
    const First& first = firsts_[i];
    if (first.count == 0) continue;
    const std::string member = core::debug_quote(first.member);
    const std::string rest = core::debug_quote(first.rest);
    std::string note;
    switch (static_cast<LeftOut>(i)) {
      case LeftOut::TimeText:
        note = fmt::format("The modification time of {} ends in {}, which is not part of a time and was left out",
                           member, rest);
        break;
      case LeftOut::NoTime:
        note = fmt::format("The modification time of {} holds no number ({}), so it was read as 1 January 1970",
                           member, rest);
        break;
      case LeftOut::SizeText:
        note = fmt::format("The size of {} ends in {}, which is not part of a number and was left out", member,
                           rest);
        break;
    }
    // The first member is named in the note, so only the others are counted: a count of 3 adds "2
    // more members".
    if (first.count > 1) {
      note += fmt::format(" (and the same for {} more {})", first.count - 1, first.count == 2 ? "member" : "members");
    }
    notes.push_back(note + ".");
  }
  return notes;
}

ArchiveBudget archive_budget_for_job(const core::JobContext& context,
                                     std::optional<DiskGuard> guard, SharedFlag clamped_time,
                                     std::shared_ptr<ProgressTracker> progress) {
  ArchiveBudget budget;
  budget.disk_guard = std::move(guard);
  const core::IntakeLimits& intake = context.intake_limits;
  budget.max_input_bytes = intake.max_input_bytes;
  budget.max_archive_input_bytes = intake.max_archive_input_bytes;
  budget.max_stream_input_bytes = intake.max_stream_input_bytes;
  budget.memory_budget_bytes = intake.max_decode_alloc_bytes;
  budget.max_image_side = intake.max_image_side;
  const core::EngineLimits& engine = context.engine_limits;
  budget.max_output_bytes = engine.max_output_bytes;
  budget.max_output_entries = engine.max_output_entries;
  budget.max_output_depth = engine.max_output_depth;
  budget.wall_clock_timeout = engine.wall_clock_limit;
  budget.clock = context.clock;
  // Needs the clock assigned just above; before that, the steady clock would be read and the
  // deadline would not fit the job's own clock.
  const core::MonotonicInstant now = budget_now(budget);
  const auto remaining = core::job_time_remaining(context);
  // Compared by subtraction, because adding first could overflow. A remaining time near the
  // clock's maximum leaves the deadline unset, which the deadline check takes as no limit.
  if (remaining <= core::MonotonicInstant::max() - now) budget.deadline = now + remaining;
  // A caller that passes its own flag can read it after the job; without one a fresh flag is made,
  // so this pointer is set either way.
  budget.clamped_time = clamped_time ? std::move(clamped_time) : new_shared_flag();
  budget.unread_tail = new_shared_flag();
  budget.left_out_text = std::make_shared<LeftOutText>();
  budget.cancel = context.cancel;
  budget.encoded_byte_limit = intake.max_archive_input_bytes;
  budget.progress = std::move(progress);
  return budget;
}

ArchiveBudget clone_budget(const ArchiveBudget& budget) {
  ArchiveBudget copy = budget;
  // A plain copy would go on advancing the original's progress observer with the sub-step's bytes.
  copy.progress.reset();
  return copy;
}

// Sets the flag and never clears it, so one unread tail is enough for the whole job and its
// clones.
void note_unread_tail(const ArchiveBudget& budget) {
  if (budget.unread_tail) budget.unread_tail->store(true);
}

core::MonotonicInstant budget_now(const ArchiveBudget& budget) {
  return budget.clock ? budget.clock() : std::chrono::steady_clock::now();
}

core::Result<void> check_archive_deadline(const ArchiveBudget& budget,
                                          const std::filesystem::path& path) {
  // Cancellation is tested first, so a cancelled job that is also past its deadline reports the
  // cancellation. A budget without flag or deadline skips that test.
  if (budget.cancel && budget.cancel->load() == core::CancelState::Requested) {
    return std::unexpected(archive_error(core::ErrorKind::Cancelled, path, "cancellation requested"));
  }
  // Reaching the deadline exactly already counts as exceeded.
  if (budget.deadline && budget_now(budget) >= *budget.deadline) {
    return std::unexpected(
        archive_error(core::ErrorKind::LimitsExceeded, path, "archive deadline exceeded"));
  }
  report_bytes(budget, 0);
  return {};
}

core::Result<void> check_archive_input(const ArchiveBudget& budget, std::uint64_t encoded_size,
                                       const std::filesystem::path& path) {
  QV_TRY(check_archive_deadline(budget, path));
  // An input of exactly the limit is still admitted.
  if (encoded_size > budget.max_archive_input_bytes) {
    return std::unexpected(
        archive_error(core::ErrorKind::LimitsExceeded, path, "encoded input byte limit exceeded"));
  }
  if (budget.memory_budget_bytes < kMinWorkingMemory) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, path,
                                         "archive working memory requires at least 256 KiB"));
  }
  return {};
}

core::Result<void> check_declared_expansion(std::uint64_t declared_unpacked,
                                            std::uint64_t declared_packed,
                                            const std::filesystem::path& path) {
  // The multiplication saturates, since a wrapped product could turn a huge packed size into a
  // small allowance. 100,000 packed bytes give 100,000,000, so the floor of 268,435,456 applies;
  // 1,000,000 packed bytes allow 1,000,000,000. A packed size of zero gets the floor, and
  // declaring exactly the allowance passes.
  const std::uint64_t allowance = std::max(sat_mul(1000, declared_packed), kDeclaredFloor);
  if (declared_unpacked > allowance) return std::unexpected(expansion_error(path));
  return {};
}

// Does nothing on a fresh clone, which has no observer until one is attached.
void report_bytes(const ArchiveBudget& budget, std::uint64_t bytes) {
  if (budget.progress) budget.progress->advance(bytes);
}

}  // namespace quorvanta::engines::archive
