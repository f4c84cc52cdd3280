// The state of one duplicates window: how many folders, or photos on each
// side, it compares. Plain values; interface thread.
#pragma once

#include <cstdint>

namespace quorvanta::desktop::duplicates {

struct DuplicatesWindow {
  std::uint64_t folder_count = 0;
  std::uint64_t photo_count_a = 0;
  std::uint64_t photo_count_b = 0;
};

}  // namespace quorvanta::desktop::duplicates
