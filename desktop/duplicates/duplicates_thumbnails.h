// The duplicates window's photo previews: each photo of a batch is checked
// (a regular file, the same one that was listed, at most 32 MiB), decoded
// to at most 320 px on its longest side and reduced to a 40 px thumbnail
// for the sidebar. A batch runs on its own `quorvanta-duplicate-thumbnails`
// thread and posts one reply per photo; a newer batch's generation makes
// older replies stale.
#pragma once

#include <optional>
#include <vector>

#include "desktop/duplicates/duplicates_workers.h"

namespace quorvanta::desktop::duplicates {

inline constexpr std::string_view kThumbnailThread = "quorvanta-duplicate-thumbnails";
inline constexpr std::uint64_t kThumbnailInputBytes = 33554432;  // 32 MiB
inline constexpr std::uint32_t kPreviewSide = 320;
inline constexpr std::uint32_t kThumbnailBox = 40;

// The decode limits of a preview.
core::IntakeLimits duplicates_thumbnail_limits();

// The preview of one photo, or why there is none ("Preview {path}: …").
jobs::ImageResult duplicates_thumbnail_load(const Path& path, const core::CancelFlag& cancel);

// The 40 × 40 box thumbnail of a preview (its longest side 40 px, the other
// at least 1); none when the buffer is short.
std::optional<jobs::ImageHandle> duplicates_small_thumbnail(const jobs::ImageHandle& preview);

// Loads `paths` in order, posting one ThumbnailLoaded each, until the flag
// is set or the window stops accepting replies.
void duplicates_thumbnail_batch(const std::vector<Path>& paths, std::uint64_t generation,
                                const core::CancelFlag& cancel, const std::function<bool(Message)>& post);

// The batch on its own thread, answering WorkerStarted.
Task duplicates_thumbnail_thread(const Services& services, ui::WindowId window, std::vector<Path> paths,
                                 std::uint64_t generation, core::CancelFlag cancel);

// The photos a batch for the window covers now: the comparison's pair, or the
// current page's photos and the keepers the sidebar shows.
std::vector<Path> duplicates_thumbnail_paths(const DuplicatesWindow& window);

}  // namespace quorvanta::desktop::duplicates
