#include "platform/trash/trash.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <span>

#include <fmt/format.h>

#include "core/error/result.h"
#include "platform/files/percent_encoding.h"
#include "platform/files/removal.h"
#include "platform/files/route.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"
#include "platform/files/write_all.h"
#include "platform/trash/trash_folders.h"
#include "platform/trash/trash_names.h"

namespace quorvanta::platform {
namespace fs = std::filesystem;

namespace {

// Items whose .trashinfo files are written and flushed together before any
// of them is moved. Each holds two descriptors until then (its .trashinfo and
// its source's folder), so a batch takes at most a quarter of the
// descriptors the process may open.
std::size_t trash_batch_size() {
  constexpr std::size_t kMost = 512;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 8, 1, kMost);
}

// A reservation refused for want of descriptors, before anything was made.
bool out_of_descriptors(const TrashError& e) {
  const int error = e.io ? e.io->raw_os_error() : 0;
  return e.kind == TrashError::Kind::Io && (error == EMFILE || error == ENFILE) &&
         (e.step == "open Trash source" || e.step == "reserve Trash metadata");
}

std::unexpected<TrashError> refused(const fs::path& path, std::string message) {
  TrashError e;
  e.kind = TrashError::Kind::Refused;
  e.path = path;
  e.message = std::move(message);
  return std::unexpected(std::move(e));
}

std::unexpected<TrashError> source_changed(const fs::path& path) {
  TrashError e;
  e.kind = TrashError::Kind::SourceChanged;
  e.path = path;
  return std::unexpected(std::move(e));
}

std::unexpected<TrashError> io_failed(std::string step, core::IoError io, const fs::path& path) {
  TrashError e;
  e.kind = TrashError::Kind::Io;
  e.step = std::move(step);
  e.io = std::move(io);
  e.path = path;
  return std::unexpected(std::move(e));
}

std::unexpected<TrashError> left_in_trash(TrashReceipt receipt, std::string message) {
  TrashError e;
  e.kind = TrashError::Kind::LeftInTrash;
  e.path = receipt.origin_path;
  e.message = std::move(message);
  e.receipt = std::move(receipt);
  return std::unexpected(std::move(e));
}

// The source must still be the regular file the caller saw; its size then.
std::expected<std::uint64_t, TrashError> check_source_unchanged(const fs::path& path,
                                                                const EntryIdentity& expected) {
  const auto status = path_metadata_no_follow(path);
  if (!status || !S_ISREG(status->st_mode) || !(identity_from_stat(*status) == expected)) {
    return source_changed(path);
  }
  return static_cast<std::uint64_t>(status->st_size);
}

// Puts the item back after a move whose result turned out to be another file
// (or the same file with another size). Putting back insists on the receipt's
// identity and size, so the rollback names what actually arrived in the Trash;
// the caller's receipt keeps what the caller saw.
std::expected<TrashReceipt, TrashError> rollback_changed(TrashReceipt receipt,
                                                         const struct stat& arrived) {
  TrashReceipt rollback = receipt;
  rollback.source_identity = identity_from_stat(arrived);
  rollback.source_size = static_cast<std::uint64_t>(arrived.st_size);
  const auto outcome = trash_put_back(rollback);
  if (!outcome) return left_in_trash(std::move(receipt), trash_error_text(outcome.error()));
  if (*outcome == PutBackOutcome::PutBack) return source_changed(receipt.origin_path);
  return left_in_trash(std::move(receipt), std::string(put_back_outcome_text(*outcome)));
}

// The Trash folders of one call: chosen once per source folder, prepared and
// opened once per Trash. The routes hold the folders that were checked to be
// private, so later items of the call land in those very folders.
struct TrashFolders {
  TrashLocation location;
  DirectoryRoute files;
  DirectoryRoute info;
  // Candidate numbers this call reserved, by file name. The search of a later
  // item of the same name passes over them without looking: they are taken,
  // though their items may not be in `files` yet.
  std::map<std::string, std::set<unsigned>> reserved;
};

// The Trash folder, its `files` and its `info` made sure of and opened.
IoResult<std::shared_ptr<TrashFolders>> prepare_folders(const TrashLocation& location,
                                                        const fs::path& home_data) {
  QV_TRY(trash_prepare(location, home_data));
  const auto open_folder = [&](const char* name) -> IoResult<DirectoryRoute> {
    return route_open_directory_path(QV_TRY(trash_resolve_path(location.trash / name)));
  };
  DirectoryRoute files = QV_TRY(open_folder("files"));
  DirectoryRoute info = QV_TRY(open_folder("info"));
  return std::make_shared<TrashFolders>(
      TrashFolders{location, std::move(files), std::move(info), {}});
}

class TrashFolderChoice {
 public:
  // What a move of `path` needs before its name search, in this order: the
  // home data folder, the Trash folder, the source check (its size into
  // `size`), the prepared and opened folders.
  std::expected<std::shared_ptr<TrashFolders>, TrashError> choose(const fs::path& path,
                                                                  const EntryIdentity& identity,
                                                                  std::uint64_t& size) {
    const fs::path parent = path.parent_path();
    if (const auto known = by_parent_.find(parent); known != by_parent_.end()) {
      size = QV_TRY(check_source_unchanged(path, identity));
      return known->second;
    }
    const std::optional<fs::path> home_data = trash_home_data_dir();
    if (!home_data) return refused(path, "home data directory is unavailable");
    const auto location = trash_select_directory(path, *home_data);
    if (!location) return refused(path, location.error().message());
    size = QV_TRY(check_source_unchanged(path, identity));
    auto opened = by_trash_.find(location->trash);
    if (opened == by_trash_.end()) {
      auto folders = prepare_folders(*location, *home_data);
      if (!folders) return refused(path, folders.error().message());
      opened = by_trash_.emplace(location->trash, std::move(*folders)).first;
    }
    by_parent_.emplace(parent, opened->second);
    return opened->second;
  }

  // Drops every choice, so that the next item chooses and prepares its Trash
  // afresh (it was emptied away meanwhile, say).
  void forget() {
    by_parent_.clear();
    by_trash_.clear();
  }

  bool empty() const { return by_trash_.empty(); }

 private:
  std::map<fs::path, std::shared_ptr<TrashFolders>> by_parent_;
  std::map<fs::path, std::shared_ptr<TrashFolders>> by_trash_;
};

// One item between its reservation in `info` and its move into `files`.
struct PendingItem {
  fs::path path;
  EntryIdentity source_identity;
  std::uint64_t source_size = 0;
  std::shared_ptr<TrashFolders> folders;
  std::optional<EntryRoute> source;
  std::string text;  // the .trashinfo contents
  // The reserved candidate.
  unsigned candidate = 0;
  std::optional<EntryRoute> item;
  std::optional<EntryRoute> info;
  fs::path item_path;
  fs::path info_path;
  EntryMetadata info_metadata;  // as found by name after creating it
  EntryIdentity info_identity;  // of the descriptor that created it
  UniqueFd info_fd;
  std::optional<TrashError> flush_failure;
  bool reservation_lost = false;  // the .trashinfo vanished or was replaced before the move
};

// Removes the .trashinfo this move created, after a failed commit; a failed
// removal is not reported.
void drop_reservation(PendingItem& pending) {
  pending.info_fd.reset();
  [[maybe_unused]] const auto removed = route_remove_entry(*pending.info, pending.info_metadata);
}

// Everything of a move before the name search: the checks, the Trash
// folders, the source route, and the .trashinfo text.
std::expected<PendingItem, TrashError> begin_item(const TrashRequest& request,
                                                  TrashFolderChoice& choice) {
  const fs::path& path = request.path;
  if (path.empty() || !path.is_absolute()) return refused(path, "absolute source path required");
  if (auto unchanged = check_source_unchanged(path, request.source_identity); !unchanged) {
    return std::unexpected(unchanged.error());
  }
  PendingItem pending;
  pending.path = path;
  pending.source_identity = request.source_identity;
  pending.folders = QV_TRY(choice.choose(path, request.source_identity, pending.source_size));

  auto source = route_from_path(path);
  if (!source) return io_failed("open Trash source", source.error(), path);
  pending.source = std::move(*source);

  std::string origin = path.string();
  if (const auto& top = pending.folders->location.top) {
    const std::string text = top->string();
    const std::string prefix = text.ends_with('/') ? text : text + "/";
    if (!origin.starts_with(prefix)) return refused(path, "prefix not found");
    origin = origin.substr(prefix.size());
  }
  const auto date = trash_deletion_date(std::time(nullptr));
  if (!date) return io_failed("format Trash date", date.error(), path);
  pending.text = trashinfo_text(percent_encode_path(origin), *date);
  return pending;
}

// The name search from candidate `first` on: reserves info/<name>.trashinfo
// by exclusive creation for the first name free in both folders, checks that
// the descriptor names the entry, and writes the text through it.
std::expected<void, TrashError> reserve_item(PendingItem& p, unsigned first) {
  const fs::path& trash = p.folders->location.trash;
  const std::string file_name = p.path.filename().string();
  // `files` opened once for the whole search; a folder that cannot be opened
  // leaves every name looking free, as a failed look-up does.
  const auto files = route_reopen_directory(p.folders->files);
  std::set<unsigned>& reserved = p.folders->reserved[file_name];
  for (unsigned n = first; n <= kTrashNameCandidates; ++n) {
    if (reserved.contains(n)) continue;
    if (file_name.empty()) {
      return io_failed("name Trash item",
                       core::IoError(core::IoErrorKind::Other, "missing file name"), p.path);
    }
    const std::string name = trash_candidate_name(file_name, n);
    auto item = route_child_entry(p.folders->files, name);
    if (!item) return io_failed("address Trash item", item.error(), trash / "files" / name);
    struct stat status {};
    if (files &&
        syscalls().fstatat(files->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      continue;  // taken; an unreadable entry counts as free
    }
    const fs::path info_path = trash / "info" / (name + ".trashinfo");
    auto info = route_child_entry(p.folders->info, name + ".trashinfo");
    if (!info) return io_failed("address Trash metadata", info.error(), info_path);
    auto created = route_create_new_file(*info);
    if (!created) {
      if (created.error().kind() == core::IoErrorKind::AlreadyExists) continue;
      return io_failed("reserve Trash metadata", created.error(), info_path);
    }
    const auto handle_identity = fd_identity(created->get());
    if (!handle_identity)
      return io_failed("inspect created Trash metadata handle", handle_identity.error(), info_path);
    const auto found = route_entry_metadata(*info);
    if (!found) return io_failed("inspect Trash metadata", found.error(), info_path);
    if (!(found->identity == *handle_identity)) {
      // Not ours: left where it is.
      return io_failed("inspect created Trash metadata",
                       core::IoError(core::IoErrorKind::Other, "reserved metadata was replaced"),
                       info_path);
    }
    p.candidate = n;
    reserved.insert(n);
    p.item = std::move(*item);
    p.info = std::move(*info);
    p.item_path = trash / "files" / name;
    p.info_path = info_path;
    p.info_metadata = *found;
    p.info_identity = *handle_identity;
    p.info_fd = std::move(*created);
    if (auto w = write_all(p.info_fd.get(), p.text); !w) {
      drop_reservation(p);
      return io_failed("write Trash metadata", w.error(), info_path);
    }
    return {};
  }
  return refused(p.path, "Trash name candidates exhausted");
}

// Flushes the written .trashinfo files of `items`, each by its own fsync,
// all of them at once. An item whose flush failed keeps the failure and
// loses its reservation.
void flush_reservations(std::span<PendingItem> items) {
  std::vector<int> fds;
  for (const PendingItem& p : items) fds.push_back(p.info_fd.get());
  std::vector<int> errors(fds.size());
  syscalls().fsync_each(fds, errors);
  for (std::size_t i = 0; i < items.size(); ++i) {
    PendingItem& p = items[i];
    if (errors[i] != 0) {
      p.flush_failure =
          io_failed("sync Trash metadata", core::IoError::from_errno(errors[i]), p.info_path)
              .error();
      drop_reservation(p);
    }
    p.info_fd.reset();
  }
}

std::expected<void, TrashError> flush_one(PendingItem& p) {
  flush_reservations(std::span(&p, 1));
  if (p.flush_failure) return std::unexpected(std::move(*p.flush_failure));
  return {};
}

// The move proper, once the item's .trashinfo is on disk: the .trashinfo and
// the source checked again (a Trash emptied meanwhile takes the reservation
// with it) and the source renamed into `files` without replacing anything.
// When the rename meets a new entry of that name, the next candidates are
// tried one by one.
std::expected<TrashReceipt, TrashError> finish_item(PendingItem& p) {
  for (;;) {
    const auto reserved = route_entry_metadata(*p.info);
    if (!reserved || !(reserved->identity == p.info_identity)) {
      p.reservation_lost = true;
      return io_failed("inspect created Trash metadata",
                       core::IoError(core::IoErrorKind::Other, "reserved metadata was replaced"),
                       p.info_path);
    }
    if (auto unchanged = check_source_unchanged(p.path, p.source_identity); !unchanged) {
      drop_reservation(p);
      return std::unexpected(unchanged.error());
    }
    const auto moved = route_rename_noreplace(*p.source, *p.item, p.source_identity);
    if (moved) break;
    drop_reservation(p);
    if (moved.error().kind() != core::IoErrorKind::AlreadyExists)
      return io_failed("move to Trash", moved.error(), p.path);
    QV_TRY(reserve_item(p, p.candidate + 1));
    QV_TRY(flush_one(p));
  }

  TrashReceipt receipt;
  receipt.metadata_identity = p.info_identity;
  receipt.metadata_path = p.info_path;
  receipt.source_identity = p.source_identity;
  receipt.source_size = p.source_size;
  receipt.origin_path = p.path;
  receipt.trashed_path = p.item_path;

  const auto arrived = path_metadata_no_follow(receipt.trashed_path);
  if (!arrived)
    return left_in_trash(std::move(receipt), "inspect recycled file: " + arrived.error().message());
  if (!(identity_from_stat(*arrived) == p.source_identity) ||
      static_cast<std::uint64_t>(arrived->st_size) != p.source_size) {
    return rollback_changed(std::move(receipt), *arrived);
  }
  return receipt;
}

// One item up to its written .trashinfo. A reservation that fails
// in Trash folders chosen earlier in the call is tried once more in folders
// chosen afresh.
std::expected<PendingItem, TrashError> reserve_new(const TrashRequest& request,
                                                   TrashFolderChoice& choice) {
  const auto attempt = [&]() -> std::expected<PendingItem, TrashError> {
    PendingItem p = QV_TRY(begin_item(request, choice));
    QV_TRY(reserve_item(p, 1));
    return p;
  };
  const bool chosen_before = !choice.empty();
  auto pending = attempt();
  if (!pending && chosen_before && pending.error().step == "reserve Trash metadata" &&
      !out_of_descriptors(pending.error())) {
    choice.forget();
    pending = attempt();
  }
  return pending;
}

// An item moved on its own, from the start, in folders chosen afresh.
std::expected<TrashReceipt, TrashError> move_alone(const TrashRequest& request,
                                                   TrashFolderChoice& choice) {
  choice.forget();
  PendingItem p = QV_TRY(reserve_new(request, choice));
  QV_TRY(flush_one(p));
  return finish_item(p);
}

}  // namespace

std::string trash_error_text(const TrashError& error) {
  switch (error.kind) {
    case TrashError::Kind::SourceChanged:
      return fmt::format("Changed since the scan; not moved. [{}]", error.path.string());
    case TrashError::Kind::Refused:
      return fmt::format("move to Trash {}: {}", error.path.string(), error.message);
    case TrashError::Kind::Io:
      return fmt::format("{} {}: {}", error.step, error.path.string(),
                         error.io ? error.io->message() : "");
    case TrashError::Kind::LeftInTrash:
      return fmt::format("Changed since the scan; rollback could not restore {} from {}: {}",
                         error.receipt ? error.receipt->origin_path.string() : error.path.string(),
                         error.receipt ? error.receipt->trashed_path.string() : std::string(),
                         error.message);
  }
  return {};
}

std::string_view put_back_outcome_text(PutBackOutcome outcome) {
  switch (outcome) {
    case PutBackOutcome::PutBack:
      return "Put back";
    case PutBackOutcome::Occupied:
      return "Something else is there now.";
    case PutBackOutcome::MissingFromTrash:
      return "It's no longer in the Trash.";
    case PutBackOutcome::FolderGone:
      return "The folder it came from is gone.";
    case PutBackOutcome::RestoreManually:
      return "Restore it from the Recycle Bin.";
  }
  return {};
}

std::expected<TrashReceipt, TrashError> move_to_trash(const fs::path& path,
                                                      const EntryIdentity& source_identity) {
  const TrashRequest request{path, source_identity};
  return std::move(move_to_trash_all(std::span(&request, 1)).front());
}

std::vector<std::expected<TrashReceipt, TrashError>> move_to_trash_all(
    std::span<const TrashRequest> requests) {
  std::vector<std::expected<TrashReceipt, TrashError>> answers;
  answers.reserve(requests.size());
  TrashFolderChoice choice;
  const std::size_t batch_size = trash_batch_size();
  for (std::size_t next = 0; next < requests.size();) {
    // Reserve and write the .trashinfo files of a batch...
    std::vector<PendingItem> pending;
    std::vector<std::size_t> slots;  // requests[slots[k]] belongs to pending[k]
    while (next < requests.size() && pending.size() < batch_size) {
      auto reserved = reserve_new(requests[next], choice);
      if (!reserved && !pending.empty() && out_of_descriptors(reserved.error())) {
        break;  // this item again in the next batch, once these are closed
      }
      if (reserved) {
        pending.push_back(std::move(*reserved));
        slots.push_back(next);
        answers.emplace_back();  // filled below
      } else {
        answers.emplace_back(std::unexpected(std::move(reserved.error())));
      }
      ++next;
    }
    // ...flush them together, each by its own fsync...
    flush_reservations(pending);
    // ...and only then move the items whose .trashinfo is on disk.
    for (std::size_t k = 0; k < pending.size(); ++k) {
      PendingItem& p = pending[k];
      std::expected<TrashReceipt, TrashError>& answer = answers[slots[k]];
      if (p.flush_failure) {
        answer = std::unexpected(std::move(*p.flush_failure));
        continue;
      }
      answer = finish_item(p);
      if (p.reservation_lost) answer = move_alone(requests[slots[k]], choice);
    }
  }
  return answers;
}

std::optional<std::string> trash_locate_home(const fs::path& path) {
  const std::optional<fs::path> home_data = trash_home_data_dir();
  if (!home_data) return "home data directory is unavailable";
  const auto location = trash_select_directory(path, *home_data);
  if (!location) return location.error().message();
  for (const fs::path& folder :
       {location->trash, location->trash / "files", location->trash / "info"}) {
    if (auto ok = trash_check_private_directory(folder); !ok) return ok.error().message();
  }
  const auto ancestor = trash_nearest_existing_ancestor(location->trash);
  if (!ancestor) return ancestor.error().message();
  if (::access(ancestor->c_str(), W_OK | X_OK) != 0)
    return core::IoError::from_errno(errno).message();
  return std::nullopt;
}

std::expected<PutBackOutcome, TrashError> trash_put_back(const TrashReceipt& receipt) {
  const fs::path& origin = receipt.origin_path;
  const auto parent_is_folder = [&] {
    struct stat status {};
    return ::stat(origin.parent_path().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  };
  const auto trashed = route_from_path(receipt.trashed_path);
  if (!trashed) return PutBackOutcome::MissingFromTrash;
  const auto item = route_entry_metadata(*trashed);
  if (!item || item->kind != EntryKind::RegularFile ||
      !(item->identity == receipt.source_identity) || item->size != receipt.source_size) {
    return PutBackOutcome::MissingFromTrash;
  }
  if (path_metadata_no_follow(origin)) return PutBackOutcome::Occupied;
  if (!parent_is_folder()) return PutBackOutcome::FolderGone;
  // The origin folder is opened once and the rename is made relative to it,
  // so a folder swapped for a link meanwhile cannot redirect the item.
  const auto destination = route_from_path(origin);
  if (!destination)
    return parent_is_folder() ? PutBackOutcome::MissingFromTrash : PutBackOutcome::FolderGone;
  if (auto renamed = route_rename_noreplace(*trashed, *destination, item->identity); !renamed) {
    const core::IoError& e = renamed.error();
    if (e.kind() == core::IoErrorKind::AlreadyExists) return PutBackOutcome::Occupied;
    if (e.kind() == core::IoErrorKind::NotFound) {
      return parent_is_folder() ? PutBackOutcome::MissingFromTrash : PutBackOutcome::FolderGone;
    }
    if (rename_unsupported(e)) return PutBackOutcome::RestoreManually;
    if (!route_check_identity(*trashed, item->identity)) return PutBackOutcome::MissingFromTrash;
    return io_failed("put back from Trash", e, origin);
  }
  if (receipt.metadata_path) {
    const auto info = route_from_path(*receipt.metadata_path);
    if (info && receipt.metadata_path->extension() == ".trashinfo") {
      const auto metadata = route_entry_metadata(*info);
      if (metadata && metadata->identity == receipt.metadata_identity) {
        [[maybe_unused]] const auto removed = route_remove_entry(*info, *metadata);
      }
    }
  }
  return PutBackOutcome::PutBack;
}

}  // namespace quorvanta::platform
