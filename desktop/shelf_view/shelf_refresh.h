// The item refresh: checks each shelf file on disk (found, folder or file)
// and makes small thumbnails for the first files. Runs on a background
// thread over its own copy of the items; the flag stops it between items.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/shelf_view/shelf_item.h"

namespace quorvanta::desktop::shelf {

inline constexpr std::size_t kThumbnailItems = 128;
inline constexpr std::uint32_t kThumbnailSide = 64;
inline constexpr std::uint64_t kThumbnailInputBytes = 8388608;

// The items as found now; an item reached after `cancel` was set comes back
// unchanged.
std::vector<ShelfItem> shelf_refresh_items(std::vector<ShelfItem> items, const std::atomic<bool>& cancel);

}  // namespace quorvanta::desktop::shelf
