/*
 * Answers lookups on a window's state by walking its scan result: groups by window index, photos
 * by path, and whether work is running. Nothing is copied or cached, so the pointers handed out
 * lead into the window's own scan and become invalid when it is replaced.
 */
#include "desktop/duplicates/duplicates_state.h"

#include <algorithm>

// Paths are compared by their bytes here: the scan gives every photo one
// path, and with thousands of groups a component-by-component comparison
// would cost most of a frame.
namespace quorvanta::desktop::duplicates {

std::size_t group_count(const DuplicatesWindow& w) { return w.scan.exact_groups.size() + w.scan.similar_groups.size(); }

const dl::DuplicateGroup* group_at(const DuplicatesWindow& w, std::size_t index) {
  if (index < w.scan.exact_groups.size()) return &w.scan.exact_groups[index];
  // With 3 exact and 2 similar groups, index 4 becomes similar group 1, and index 5 gives null.
  index -= w.scan.exact_groups.size();
  if (index < w.scan.similar_groups.size()) return &w.scan.similar_groups[index];
  return nullptr;
}

dl::DuplicateGroup* group_at(DuplicatesWindow& w, std::size_t index) {
  // Casting const away is sound because the window passed in is not const.
  return const_cast<dl::DuplicateGroup*>(group_at(static_cast<const DuplicatesWindow&>(w), index));
}

std::vector<const dl::DuplicatePhoto*> remaining_members(const DuplicatesWindow& w, const dl::DuplicateGroup& group) {
  std::vector<const dl::DuplicatePhoto*> out;
  for (const dl::DuplicatePhoto& m : group.members) {
    // Members in gone stay in the group, so a photo put back can reappear once its path leaves
    // that set.
    if (!w.gone.contains(m.path)) out.push_back(&m);
  }
  return out;
}

bool is_any_keeper(const DuplicatesWindow& w, const Path& path) {
  for (const auto* groups : {&w.scan.exact_groups, &w.scan.similar_groups}) {
    for (const dl::DuplicateGroup& g : *groups) {
      if (g.keeper.native() == path.native()) return true;
    }
  }
  return false;
}

const dl::DuplicatePhoto* find_member(const DuplicatesWindow& w, const Path& path) {
  for (const auto* groups : {&w.scan.exact_groups, &w.scan.similar_groups}) {
    for (const dl::DuplicateGroup& g : *groups) {
      for (const dl::DuplicatePhoto& m : g.members) {
        if (m.path.native() == path.native()) return &m;
      }
    }
  }
  return nullptr;
}

bool window_idle(const DuplicatesWindow& w) { return !w.scanning && !w.busy && !w.saving_list; }

}  // namespace quorvanta::desktop::duplicates
