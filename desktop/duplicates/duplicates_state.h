// The state of one duplicates window: the selection it scans, the last scan
// result, the current group, page and comparison, the copies chosen to move,
// the photos moved away and every move outcome, the thumbnails of the
// current page and the flags of the work that runs. Plain values kept by
// the application under the window's id; interface thread. Worker threads
// share only the cancel flags and the thumbnail counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/job/cancel_flag.h"
#include "desktop/jobs/preview_tasks.h"
#include "duplicates/duplicate_types.h"
#include "duplicates/revalidate.h"
#include "platform/trash/trash.h"

namespace quorvanta::desktop::duplicates {

namespace dl = quorvanta::duplicates;
using Path = std::filesystem::path;

inline constexpr std::size_t kPageSize = 12;
inline constexpr std::size_t kImageCacheLimit = 128;
inline constexpr float kMinZoom = 1.0F;
inline constexpr float kMaxZoom = 8.0F;
inline constexpr float kPanLimit = 2000.0F;

// The running scan's last report. Stage 0 listing, 1 exact pass, 2 similar
// pass, 3 finished; the first report of a scan is all zero.
struct ScanProgress {
  std::uint64_t total = 0;     // photos of the current stage
  std::uint64_t done = 0;
  std::uint64_t compared = 0;  // the engine's comparisons
  std::uint8_t stage = 0;
  bool operator==(const ScanProgress&) const = default;
};

// Why a copy was not moved.
enum class MoveSkip : std::uint8_t { Changed, KeeperChanged, NoTrash, Cancelled, Text };

// What happened to one selected copy.
struct MoveOutcome {
  Path path;  // as scanned
  std::uint64_t size = 0;
  bool moved = false;
  std::optional<platform::TrashReceipt> trash;  // moved into the Trash
  std::optional<dl::MovedPhoto> folder;         // moved into a folder
  MoveSkip skip = MoveSkip::Text;
  std::string text;       // MoveSkip::Text
  bool put_back = false;  // moved, and later put back in place
};

// A move's report: the outcomes in the order of the work list.
struct MoveResult {
  std::vector<MoveOutcome> outcomes;
  std::uint64_t moved = 0;
  std::uint64_t skipped = 0;
  std::uint64_t bytes = 0;
  bool cancelled = false;
  bool to_folder = false;
};

// One moved photo to put back: from the Trash or from the folder it went to.
struct PutBackItem {
  Path former_path;
  std::optional<platform::TrashReceipt> trash;
  std::optional<dl::MovedPhoto> folder;
};

// 0 put back; 1 something else is at the former place; 2 no longer in the
// Trash (or no longer where it was moved); 3 the former folder is gone;
// 4 restore by hand; 5 canceled; 6 failed with its own text.
struct PutBackResult {
  Path path;
  std::optional<std::string> error;
  std::uint8_t result = 0;
};

struct PutBackBatch {
  std::vector<PutBackResult> results;
  bool cancelled = false;
};

// A thumbnail batch's answer for one photo: the preview (a picture or why
// there is none) and, from it, the small 40 px thumbnail.
struct ThumbnailReply {
  std::uint64_t generation = 0;
  Path path;
  jobs::ImageResult preview;
  std::optional<jobs::ImageHandle> small;
};

// Where the last move went.
struct LastDestination {
  enum class Kind : std::uint8_t { None, Trash, Folder };
  Kind kind = Kind::None;
  Path folder;
};

// Raises the cancel flags of the running scan and thumbnail batch when the
// last copy of a window's state goes: a closed window's scan of thousands of
// photos does not run on with nobody to receive it. A move or put back is
// left to finish.
struct DropCancels {
  core::CancelFlag scan;
  core::CancelFlag thumbnails;
  DropCancels() = default;
  DropCancels(const DropCancels&) = delete;
  DropCancels& operator=(const DropCancels&) = delete;
  ~DropCancels() {
    if (scan) core::request_cancel(scan);
    if (thumbnails) core::request_cancel(thumbnails);
  }
};

struct DuplicatesWindow {
  std::vector<Path> selection;
  dl::DuplicateScanResult scan;
  std::vector<MoveOutcome> outcomes;
  std::uint64_t moved_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t freed_bytes = 0;
  std::vector<PutBackResult> put_back_results;
  std::string notice;
  std::optional<std::string> error;
  std::optional<Path> compare;
  LastDestination last_destination;
  std::uint64_t result_moved = 0;
  std::uint64_t result_second = 0;
  bool result_to_folder = false;
  // Set by a put back that ended (photos back in place, and those that
  // could not be), cleared by the next move: the result sentence tells it.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> result_put_back;
  ScanProgress scan_progress;
  core::CancelFlag cancel = core::new_cancel_flag();
  std::set<Path> selected;
  std::set<Path> gone;
  std::map<Path, jobs::ImageResult> thumbnails;
  core::CancelFlag thumbnail_cancel = core::new_cancel_flag();
  std::shared_ptr<std::atomic<std::uint64_t>> thumbnail_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::map<Path, std::optional<std::string>> trash_checks;
  std::uint64_t folder_count = 0;
  std::size_t group_index = 0;
  std::size_t page = 0;
  struct {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t put_back = 0;
  } move_progress;
  std::pair<float, float> pan{0.0F, 0.0F};
  std::vector<std::pair<Path, jobs::ImageHandle>> image_cache;  // small thumbnails, oldest first
  std::uint64_t thumbnail_generation = 0;
  std::uint64_t details_generation = 0;
  float zoom = 1.0F;
  bool scanning = true;
  bool scan_stopped = false;
  bool busy = false;
  bool putting_back = false;
  bool saving_list = false;
  bool confirm_trash = false;
  std::shared_ptr<DropCancels> drop_cancels = std::make_shared<DropCancels>();
};

// The groups in window order: exact groups first, then look-alikes.
std::size_t group_count(const DuplicatesWindow& window);
const dl::DuplicateGroup* group_at(const DuplicatesWindow& window, std::size_t index);
dl::DuplicateGroup* group_at(DuplicatesWindow& window, std::size_t index);
// The group members not moved away, in path order.
std::vector<const dl::DuplicatePhoto*> remaining_members(const DuplicatesWindow& window,
                                                         const dl::DuplicateGroup& group);
// Whether the path is the keeper of any group.
bool is_any_keeper(const DuplicatesWindow& window, const Path& path);
// The scan's record of a group member, by path; none when no group has it.
const dl::DuplicatePhoto* find_member(const DuplicatesWindow& window, const Path& path);
// None of scanning, busy and saving_list.
bool window_idle(const DuplicatesWindow& window);

}  // namespace quorvanta::desktop::duplicates
