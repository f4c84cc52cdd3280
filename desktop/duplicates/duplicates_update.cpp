/*
 * Applies messages to the state of the duplicates windows and returns the follow-up work as tasks.
 * Opening a window stores its state and starts a scan; after that, each message is matched to its
 * window by id, tested against what the window allows at that moment, and applied. Workers report
 * back through the same path, and their events change the scan, the selection, the set of gone
 * photos and the list of outcomes that later steps build on. Thumbnail and trash-check replies
 * carry a number and count only while it is the latest.
 */
#include "desktop/duplicates/duplicates_update.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/texts/labels.h"
#include "desktop/duplicates/duplicates_texts.h"
#include "desktop/duplicates/duplicates_thumbnails.h"

namespace quorvanta::desktop::duplicates {
namespace {

// Compares whole folder names: Downloads/2023/a.jpg matches, MyDownloads/a.jpg doesn't. Taking
// parent_path first leaves the file's own name out.
bool in_downloads(const Path& path) {
  const Path folder = path.parent_path();
  return std::any_of(folder.begin(), folder.end(), [](const Path& part) { return part == "Downloads"; });
}

// Has to follow a change of the selection, because duplicates_can_move_to_trash relies on the
// answers. The raised number makes replies to earlier checks stale, so they can't overwrite newer
// ones.
Task recheck_trash(DuplicatesWindow& w) {
  ++w.details_generation;
  return duplicates_trash_check(std::vector<Path>(w.selected.begin(), w.selected.end()), w.details_generation);
}

Task reload_and_recheck(DuplicatesWindow& w, ui::WindowId id, const Services& services) {
  Task task = duplicates_reload_thumbnails(w, id, services);
  task.append(recheck_trash(w));
  return task;
}

// Rebuilds the selection from nothing: rule 1 takes every copy still in place, rule 0 only those
// under a Downloads folder, and another value leaves it empty. Keepers are tested across all
// groups, so a photo kept in one group isn't selected through another.
void select_copies(DuplicatesWindow& w, std::uint8_t rule) {
  w.selected.clear();
  for (const auto* groups : {&w.scan.exact_groups, &w.scan.similar_groups}) {
    for (const dl::DuplicateGroup& g : *groups) {
      for (const dl::DuplicatePhoto& m : g.members) {
        if (w.gone.contains(m.path) || is_any_keeper(w, m.path)) continue;
        if (rule == 1 || (rule == 0 && in_downloads(m.path))) w.selected.insert(m.path);
      }
    }
  }
}

// Rebuilds the totals from outcomes and gone instead of adjusting the old ones, so it must run
// after both have been updated. Since freed_bytes follows gone, it falls again after a put-back.
void recount(DuplicatesWindow& w) {
  w.moved_count = 0;
  w.failed_count = 0;
  for (const MoveOutcome& o : w.outcomes) {
    if (o.moved) ++w.moved_count;
    else ++w.failed_count;
  }
  std::uint64_t freed = 0;
  for (const dl::DuplicatePhoto& p : w.scan.photos) {
    if (!w.gone.contains(p.path)) continue;
    // Compares with the room left before adding, because the sum itself could wrap; the total then
    // stays at UINT64_MAX.
    freed = p.size > UINT64_MAX - freed ? UINT64_MAX : freed + p.size;
  }
  w.freed_bytes = freed;
}

// Serves both kinds of move: without a folder the photos go to the Trash. The worker gets its own
// copy of the scan, so later changes to w.scan don't reach it while it runs.
Task start_moves(DuplicatesWindow& w, ui::WindowId id, std::optional<Path> folder, const Services& services) {
  w.busy = true;
  w.putting_back = false;
  w.confirm_trash = false;
  w.move_progress = {};
  w.cancel = core::new_cancel_flag();
  // Must come before the call below, which moves the path out of folder.
  w.last_destination = folder ? LastDestination{LastDestination::Kind::Folder, *folder}
                              : LastDestination{LastDestination::Kind::Trash, {}};
  return duplicates_move_thread(services, id, std::make_shared<const dl::DuplicateScanResult>(w.scan), w.selected,
                                std::move(folder), w.cancel);
}

Task apply_event(DuplicatesWindow& w, ui::WindowId id, TaskEvent e, const Services& services) {
  return std::visit(
      [&](auto& ev) -> Task {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, event::ScanStarted>) {
          w.folder_count = ev.folder_count;
        } else if constexpr (std::is_same_v<T, event::ScanProgress>) {
          if (w.scanning && !dl::cancel_requested(w.cancel)) w.scan_progress = ev.progress;
        } else if constexpr (std::is_same_v<T, event::ScanFinished>) {
          // A worker may still deliver its result after StopScan. Dropping it keeps a stopped scan
          // from filling the window.
          if (!w.scanning || dl::cancel_requested(w.cancel)) return Task::none();
          w.scanning = false;
          w.drop_cancels->scan.reset();
          if (ev.result) {
            w.scan = *ev.result;
            // A fresh scan starts with every copy selected and the keepers left out.
            select_copies(w, 1);
            return reload_and_recheck(w, id, services);
          }
          w.error = ev.error.value_or(std::string());
        } else if constexpr (std::is_same_v<T, event::MoveProgress>) {
          if (w.busy) w.move_progress = {ev.done, ev.total, ev.put_back};
        } else if constexpr (std::is_same_v<T, event::MoveFinished>) {
          // Released before the result is tested, so a move that ends without one still unlocks
          // the window.
          w.busy = false;
          w.confirm_trash = false;
          if (!ev.result) return Task::none();
          w.result_moved = ev.result->moved;
          // Without this, duplicates_result_text would go on describing an earlier put-back.
          w.result_put_back.reset();
          w.result_second = ev.result->skipped;
          w.result_to_folder = ev.result->to_folder;
          // Moved photos leave the selection and join gone; skipped ones stay selected and can be
          // tried again.
          for (const MoveOutcome& o : ev.result->outcomes) {
            if (!o.moved) continue;
            w.gone.insert(o.path);
            w.selected.erase(o.path);
          }
          // Outcomes of successive moves are appended, because PutBack builds its items from the
          // whole list.
          w.outcomes.insert(w.outcomes.end(), ev.result->outcomes.begin(), ev.result->outcomes.end());
          recount(w);
          return reload_and_recheck(w, id, services);
        } else if constexpr (std::is_same_v<T, event::PutBackFinished>) {
          w.busy = false;
          w.putting_back = false;
          if (!ev.batch) return Task::none();
          // First the photos put back, then those that weren't: results 0, 0 and 1 give {2, 1}.
          // Only the successes leave gone, so the others still count as moved away.
          std::pair<std::uint64_t, std::uint64_t> counts{0, 0};
          for (const PutBackResult& r : ev.batch->results) {
            if (r.result != 0) {
              ++counts.second;
              continue;
            }
            ++counts.first;
            w.gone.erase(r.path);
            // Back where it was, and chosen again as it was before the move.
            w.selected.insert(r.path);
            for (MoveOutcome& o : w.outcomes) {
              if (o.path == r.path && o.moved && !o.put_back) o.put_back = true;
            }
          }
          w.put_back_results = ev.batch->results;
          w.result_put_back = counts;
          recount(w);
          return reload_and_recheck(w, id, services);
        } else if constexpr (std::is_same_v<T, event::WorkerFailed>) {
          w.busy = false;
          w.scanning = false;
          w.error = ev.text;
        }
        return Task::none();
      },
      e);
}

bool member_of(const dl::DuplicateGroup& g, const Path& p) {
  return std::any_of(g.members.begin(), g.members.end(), [&](const dl::DuplicatePhoto& m) { return m.path == p; });
}

// Erasing the old entry first leaves one per path and puts the new one at the back. The front is
// then the entry stored longest ago, and it is the one dropped when the cache is full. The preview
// is stored even when it holds an error, while the cache takes only real thumbnails.
void store_thumbnail(DuplicatesWindow& w, const ThumbnailReply& reply) {
  if (reply.small) {
    std::erase_if(w.image_cache, [&](const auto& entry) { return entry.first == reply.path; });
    if (w.image_cache.size() > kImageCacheLimit - 1) w.image_cache.erase(w.image_cache.begin());
    w.image_cache.emplace_back(reply.path, *reply.small);
  }
  w.thumbnails.insert_or_assign(reply.path, reply.preview);
}

}  // namespace

ui::WindowSettings duplicates_window_settings() {
  ui::WindowSettings s;
  s.width = 1000;
  s.height = 700;
  s.min_size = std::pair{800, 560};
  return s;
}

std::string duplicates_title(const DuplicatesWindow& w) {
  if (w.folder_count != 0) {
    return fmt::format("Duplicates · {} {}", core::grouped_digits(w.folder_count), w.folder_count == 1 ? "folder" : "folders");
  }
  // The finished result fills scan.photo_count; until then the progress total can supply the
  // number, so the larger of the two is shown.
  return fmt::format("Duplicates · {}", duplicates_photo_count(std::max(w.scan.photo_count, w.scan_progress.total)));
}

// One usable photo is enough. A selected path counts when its check has come back without a
// reason; a path with no entry doesn't count, so a new window answers no until the first check
// arrives.
bool duplicates_can_move_to_trash(const DuplicatesWindow& w) {
  if (!window_idle(w) || w.selected.empty()) return false;
  return std::any_of(w.selected.begin(), w.selected.end(), [&](const Path& p) {
    const auto it = w.trash_checks.find(p);
    return it != w.trash_checks.end() && !it->second;
  });
}

// The order of the steps matters: the selection is copied into the state before it is moved to the
// scan, and the cancel flag is handed over before w is moved into the map. An empty selection
// opens nothing.
OpenedWindow duplicates_open_window(Windows& windows, std::vector<Path> selection, const Services& services) {
  if (selection.empty()) return {};
  const ui::WindowId id = ui::WindowId::unique();
  DuplicatesWindow w;
  w.selection = selection;
  w.drop_cancels->scan = w.cancel;
  Task task = Task::open_window(id, duplicates_window_settings(), nullptr);
  task.append(duplicates_scan_thread(services, id, std::move(selection), w.cancel));
  windows.insert_or_assign(id, std::move(w));
  return {id, std::move(task)};
}

Task duplicates_update(Windows& windows, ui::WindowId id, Message message, const Services& services) {
  const auto it = windows.find(id);
  // Replies can arrive after CloseWindow has erased the state, and they end here.
  if (it == windows.end()) return Task::none();
  DuplicatesWindow& w = it->second;
  // open covers moving between groups, while choosing guards changes to what will be moved. Both
  // are false while the confirmation is up, so the selection can't change under the question being
  // asked.
  const bool open = !w.busy && !w.confirm_trash;
  const bool choosing = !w.confirm_trash && window_idle(w);
  return std::visit(
      [&](auto& m) -> Task {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, msg::TaskEvent>) {
          return apply_event(w, id, std::move(m.event), services);
        } else if constexpr (std::is_same_v<T, msg::WorkerStarted>) {
          // A text means that the thread couldn't be started, which is treated like a worker's
          // failure.
          if (m.text) return apply_event(w, id, event::WorkerFailed{*m.text}, services);
        } else if constexpr (std::is_same_v<T, msg::SelectGroup>) {
          if (!open || m.index >= group_count(w)) return Task::none();
          w.group_index = m.index;
          w.page = 0;
          w.compare.reset();
          return duplicates_reload_thumbnails(w, id, services);
        } else if constexpr (std::is_same_v<T, msg::StepGroup>) {
          if (!open) return Task::none();
          const auto count = static_cast<std::int64_t>(group_count(w));
          const std::int64_t next = static_cast<std::int64_t>(w.group_index) + m.delta;
          // Signed arithmetic lets a step back from group 0 reach -1, which is clamped to 0; with
          // 5 groups, a step of 1 from index 4 stays at 4. The inner max matters without groups,
          // as clamp needs an upper bound no lower than the lower one.
          w.group_index = static_cast<std::size_t>(std::clamp<std::int64_t>(next, 0, std::max<std::int64_t>(count - 1, 0)));
          w.page = 0;
          w.compare.reset();
          return duplicates_reload_thumbnails(w, id, services);
        } else if constexpr (std::is_same_v<T, msg::TurnPage>) {
          const dl::DuplicateGroup* g = group_at(w, w.group_index);
          const std::size_t n = g ? remaining_members(w, *g).size() : 0;
          // The index of the last page: exactly kPageSize photos make one page, and one more makes
          // a second. Zero is handled apart because n - 1 would wrap.
          const auto last = static_cast<std::int64_t>(n == 0 ? 0 : (n - 1) / kPageSize);
          w.page = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(w.page) + m.delta, 0, last));
          return duplicates_reload_thumbnails(w, id, services);
        } else if constexpr (std::is_same_v<T, msg::SetCopySelected>) {
          // Refusing keepers here protects the photo a group is meant to retain, whatever the
          // sender of the message asks for.
          if (!choosing || w.gone.contains(m.path) || is_any_keeper(w, m.path) || !find_member(w, m.path)) {
            return Task::none();
          }
          if (m.on) w.selected.insert(m.path);
          else w.selected.erase(m.path);
          return recheck_trash(w);
        } else if constexpr (std::is_same_v<T, msg::KeepPhoto>) {
          dl::DuplicateGroup* g = group_at(w, w.group_index);
          if (!choosing || g == nullptr || w.gone.contains(m.path) || !member_of(*g, m.path)) return Task::none();
          // The former keeper becomes an ordinary copy but isn't selected by this. The new keeper
          // leaves the selection, or the next move would take it along.
          g->keeper = m.path;
          g->suggestion = std::string(kChosenKeeperText);
          w.selected.erase(m.path);
          return recheck_trash(w);
        } else if constexpr (std::is_same_v<T, msg::SelectCopies>) {
          if (!choosing) return Task::none();
          select_copies(w, m.rule);
          return recheck_trash(w);
        } else if constexpr (std::is_same_v<T, msg::NotSimilar>) {
          // Group indexes run through the exact groups first and the similar ones after them: with
          // 3 exact groups, index 3 is the first similar one.
          const bool similar = w.group_index >= w.scan.exact_groups.size();
          dl::DuplicateGroup* g = group_at(w, w.group_index);
          if (!open || !window_idle(w) || !similar || g == nullptr || !member_of(*g, m.path) || g->keeper == m.path) return Task::none();
          std::erase_if(g->members, [&](const dl::DuplicatePhoto& p) { return p.path == m.path; });
          w.selected.erase(m.path);
          // An open comparison would go on showing, and loading, a photo that no longer belongs to
          // the group.
          if (w.compare == m.path) w.compare.reset();
          return reload_and_recheck(w, id, services);
        } else if constexpr (std::is_same_v<T, msg::Compare>) {
          const dl::DuplicateGroup* g = group_at(w, w.group_index);
          // busy isn't tested, so photos can be compared while a move runs. The keeper is refused
          // because it is already the other half of the pair.
          if (w.confirm_trash || g == nullptr || !member_of(*g, m.path) || g->keeper == m.path) return Task::none();
          w.compare = m.path;
          w.zoom = 1.0F;
          w.pan = {0.0F, 0.0F};
          return duplicates_reload_thumbnails(w, id, services);
        } else if constexpr (std::is_same_v<T, msg::CloseCompare>) {
          w.compare.reset();
          return duplicates_reload_thumbnails(w, id, services);
        } else if constexpr (std::is_same_v<T, msg::Zoom>) {
          w.zoom = std::clamp(w.zoom * m.factor, kMinZoom, kMaxZoom);
        } else if constexpr (std::is_same_v<T, msg::ResetZoom>) {
          w.zoom = 1.0F;
          w.pan = {0.0F, 0.0F};
        } else if constexpr (std::is_same_v<T, msg::Pan>) {
          w.pan.first = std::clamp(w.pan.first + m.dx, -kPanLimit, kPanLimit);
          w.pan.second = std::clamp(w.pan.second + m.dy, -kPanLimit, kPanLimit);
        } else if constexpr (std::is_same_v<T, msg::ThumbnailLoaded>) {
          if (m.reply && m.reply->generation == w.thumbnail_generation) store_thumbnail(w, *m.reply);
        } else if constexpr (std::is_same_v<T, msg::TrashChecked>) {
          if (m.request != w.details_generation) return Task::none();
          w.trash_checks.clear();
          for (auto& [path, reason] : m.checks) w.trash_checks.insert_or_assign(path, reason);
        } else if constexpr (std::is_same_v<T, msg::StopScan>) {
          // Read before scanning is cleared, so a stop that comes after the scan has ended isn't
          // reported as "Scan stopped." Moves and put-backs keep their flag in w.cancel too, so
          // this also asks them to stop; busy then stays set until they report back.
          w.scan_stopped = w.scanning;
          core::request_cancel(w.cancel);
          w.scanning = false;
          w.notice = std::string(kStoppedText);
        } else if constexpr (std::is_same_v<T, msg::Escape>) {
          // Escape closes one layer at a time: the confirmation first, the comparison on the next
          // press.
          if (w.confirm_trash) {
            w.confirm_trash = false;
            return Task::none();
          }
          w.compare.reset();
          return duplicates_reload_thumbnails(w, id, services);
        } else if constexpr (std::is_same_v<T, msg::CloseWindow>) {
          // w refers to the erased entry, so nothing may use it after this line.
          windows.erase(it);
          return Task::close_window(id);
        } else if constexpr (std::is_same_v<T, msg::AskMoveToTrash>) {
          if (!duplicates_can_move_to_trash(w)) return Task::none();
          w.confirm_trash = true;
          // The confirmation takes the keyboard: Space or Enter confirms.
          return Task::focus_widget(std::string(kConfirmTrashWidget));
        } else if constexpr (std::is_same_v<T, msg::CancelMoveToTrash>) {
          w.confirm_trash = false;
        } else if constexpr (std::is_same_v<T, msg::ConfirmMoveToTrash>) {
          // Tested again because a trash check may have come back since the question was asked.
          if (w.confirm_trash && duplicates_can_move_to_trash(w)) return start_moves(w, id, std::nullopt, services);
        } else if constexpr (std::is_same_v<T, msg::ChooseFolder>) {
          if (!window_idle(w) || w.selected.empty()) return Task::none();
          // Locks the window while the folder is being chosen. FolderChosen releases it in either
          // case, and start_moves sets it again when there is a folder.
          w.busy = true;
          return duplicates_choose_folder(services);
        } else if constexpr (std::is_same_v<T, msg::FolderChosen>) {
          w.busy = false;
          if (m.folder) return start_moves(w, id, std::move(m.folder), services);
        } else if constexpr (std::is_same_v<T, msg::PutBack>) {
          if (!window_idle(w)) return Task::none();
          std::vector<PutBackItem> items = duplicates_put_back_items(w.outcomes);
          if (items.empty()) return Task::none();
          // A put-back uses the same busy flag and progress as a move, so the two can't overlap;
          // putting_back tells them apart.
          w.busy = true;
          w.putting_back = true;
          w.cancel = core::new_cancel_flag();
          w.move_progress = {};
          return duplicates_put_back_thread(services, id, std::move(items), w.cancel);
        } else if constexpr (std::is_same_v<T, msg::SaveList>) {
          if (!window_idle(w)) return Task::none();
          w.saving_list = true;
          return duplicates_save_list_thread(services, std::make_shared<const dl::DuplicateScanResult>(w.scan),
                                             w.outcomes);
        } else if constexpr (std::is_same_v<T, msg::ListSaved>) {
          w.saving_list = false;
          // Saving ends in one of three ways: an error, a path, or success without a path, which
          // clears the previous notice.
          if (!m.result) w.notice = m.result.error();
          else if (*m.result) w.notice = fmt::format("Saved {}", m.result->value().string());
          else w.notice.clear();
        }
        return Task::none();
      },
      message);
}

}  // namespace quorvanta::desktop::duplicates
