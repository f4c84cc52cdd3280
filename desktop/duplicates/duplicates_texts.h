// The duplicates window's words: progress and result sentences, the skipped
// files sentence, counts with singular and plural forms, the photo date and
// the lines of move and put-back outcomes. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/duplicates/duplicates_state.h"

namespace quorvanta::desktop::duplicates {

inline constexpr std::string_view kChangedText = "Changed since the scan; not moved.";
inline constexpr std::string_view kKeeperChangedText =
    "The photo you're keeping changed or is gone, so nothing in this group was moved.";
inline constexpr std::string_view kNoTrashText = "This drive has no Trash. Use Move to folder instead.";
inline constexpr std::string_view kCanceledText = "Canceled; not moved.";
inline constexpr std::string_view kAlreadyThereText = "The photo is already in that folder; not moved.";
inline constexpr std::string_view kPutBackCanceledText = "Canceled; not put back.";
inline constexpr std::string_view kChosenKeeperText = "You chose to keep this photo.";
inline constexpr std::string_view kStoppedText = "Stopped.";

// "1 photo", "1,234 photos".
std::string duplicates_photo_count(std::uint64_t n);

struct ProgressText {
  std::string title;
  float percent = 0;
};
ProgressText duplicates_progress_text(const DuplicatesWindow& window);

// "Moved 3 photos to the Trash. 1 was skipped."
std::string duplicates_result_text(const DuplicatesWindow& window);

// "Skipped 3 files: 2 are links, 1 is hidden."; none without skipped files.
std::optional<std::string> duplicates_skip_reasons_text(const dl::DuplicateScanResult& report);

// "Move 2 photos to the Trash?"
std::string duplicates_trash_question(const DuplicatesWindow& window);
// Said under the question when some of the selected photos are look-alikes
// rather than byte-identical copies: "30 of them are look-alikes, not exact
// copies." (a photo that is also an exact copy counts as a copy).
std::optional<std::string> duplicates_lookalike_note(const DuplicatesWindow& window);

// "Jul 4, 2023, 3:05 PM" from "2023:07:04 15:05:09"; none for anything else.
std::optional<std::string> duplicates_photo_date(std::string_view text);

// The line a card shows for its copy's outcome; none when it moved.
std::optional<std::string> duplicates_outcome_line(const MoveOutcome& outcome);

// "Put back", "Something else is there now.", …
std::string duplicates_put_back_detail(const PutBackResult& result);
// "{file name} · {detail}".
std::string duplicates_put_back_line(const PutBackResult& result);

}  // namespace quorvanta::desktop::duplicates
