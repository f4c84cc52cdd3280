#include "platform/trash/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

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

struct Candidate {
  EntryRoute item;
  EntryRoute info;
  fs::path item_path;
  fs::path info_path;
};

// Writes the .trashinfo through its descriptor, flushes it, checks the source
// again and moves the source into `files` without replacing anything.
std::expected<void, TrashError> commit_item(int info_fd, const Candidate& c, std::string_view text,
                                            const EntryRoute& source, const fs::path& source_path,
                                            const EntryIdentity& source_identity) {
  if (auto w = write_all(info_fd, text); !w) return io_failed("write Trash metadata", w.error(), c.info_path);
  if (retry_eintr([&] { return syscalls().fsync(info_fd); }) != 0) {
    return io_failed("sync Trash metadata", core::IoError::from_errno(errno), c.info_path);
  }
  if (auto unchanged = check_source_unchanged(source_path, source_identity); !unchanged) {
    return std::unexpected(unchanged.error());
  }
  if (auto moved = route_rename_noreplace(source, c.item, source_identity); !moved) {
    return io_failed("move to Trash", moved.error(), source_path);
  }
  return {};
}

// Puts the item back after a move whose result turned out to be another file
// (or the same file with another size). Putting back insists on the receipt's
// identity and size, so the rollback names what actually arrived in the Trash;
// the caller's receipt keeps what the caller saw.
std::expected<TrashReceipt, TrashError> rollback_changed(TrashReceipt receipt, const struct stat& arrived) {
  TrashReceipt rollback = receipt;
  rollback.source_identity = identity_from_stat(arrived);
  rollback.source_size = static_cast<std::uint64_t>(arrived.st_size);
  const auto outcome = trash_put_back(rollback);
  if (!outcome) return left_in_trash(std::move(receipt), trash_error_text(outcome.error()));
  if (*outcome == PutBackOutcome::PutBack) return source_changed(receipt.origin_path);
  return left_in_trash(std::move(receipt), std::string(put_back_outcome_text(*outcome)));
}

}  // namespace

std::string trash_error_text(const TrashError& error) {
  switch (error.kind) {
    case TrashError::Kind::SourceChanged:
      return fmt::format("Changed since the scan; not moved. [{}]", error.path.string());
    case TrashError::Kind::Refused:
      return fmt::format("move to Trash {}: {}", error.path.string(), error.message);
    case TrashError::Kind::Io:
      return fmt::format("{} {}: {}", error.step, error.path.string(), error.io ? error.io->message() : "");
    case TrashError::Kind::LeftInTrash:
      return fmt::format("Changed since the scan; rollback could not restore {} from {}: {}",
                         error.receipt ? error.receipt->origin_path.string() : error.path.string(),
                         error.receipt ? error.receipt->trashed_path.string() : std::string(), error.message);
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

std::expected<TrashReceipt, TrashError> move_to_trash(const fs::path& path, const EntryIdentity& source_identity) {
  if (path.empty() || !path.is_absolute()) return refused(path, "absolute source path required");
  if (auto unchanged = check_source_unchanged(path, source_identity); !unchanged) {
    return std::unexpected(unchanged.error());
  }
  const std::optional<fs::path> home_data = trash_home_data_dir();
  if (!home_data) return refused(path, "home data directory is unavailable");
  const auto location = trash_select_directory(path, *home_data);
  if (!location) return refused(path, location.error().message());
  const std::uint64_t source_size = QV_TRY(check_source_unchanged(path, source_identity));
  if (auto prepared = trash_prepare(*location, *home_data); !prepared) {
    return refused(path, prepared.error().message());
  }

  const auto open_folder = [&](const char* name) -> IoResult<DirectoryRoute> {
    return route_open_directory_path(QV_TRY(trash_resolve_path(location->trash / name)));
  };
  const auto files = open_folder("files");
  if (!files) return refused(path, files.error().message());
  const auto info = open_folder("info");
  if (!info) return refused(path, info.error().message());

  const auto source = route_from_path(path);
  if (!source) return io_failed("open Trash source", source.error(), path);

  std::string origin = path.string();
  if (location->top) {
    const std::string top = location->top->string();
    const std::string prefix = top.ends_with('/') ? top : top + "/";
    if (!origin.starts_with(prefix)) return refused(path, "prefix not found");
    origin = origin.substr(prefix.size());
  }
  const auto date = trash_deletion_date(std::time(nullptr));
  if (!date) return io_failed("format Trash date", date.error(), path);
  const std::string text = trashinfo_text(percent_encode_path(origin), *date);

  const std::string file_name = path.filename().string();
  for (unsigned n = 1; n <= kTrashNameCandidates; ++n) {
    if (file_name.empty()) return io_failed("name Trash item", core::IoError(core::IoErrorKind::Other, "missing file name"), path);
    const std::string name = trash_candidate_name(file_name, n);
    const auto item = route_child_entry(*files, name);
    if (!item) return io_failed("address Trash item", item.error(), location->trash / "files" / name);
    if (route_entry_metadata(*item)) continue;  // taken; an unreadable entry counts as free
    const fs::path info_path = location->trash / "info" / (name + ".trashinfo");
    const auto info_entry = route_child_entry(*info, name + ".trashinfo");
    if (!info_entry) return io_failed("address Trash metadata", info_entry.error(), info_path);
    auto created = route_create_new_file(*info_entry);
    if (!created) {
      if (created.error().kind() == core::IoErrorKind::AlreadyExists) continue;
      return io_failed("reserve Trash metadata", created.error(), info_path);
    }
    const auto handle_identity = fd_identity(created->get());
    if (!handle_identity) return io_failed("inspect created Trash metadata handle", handle_identity.error(), info_path);
    const auto found = route_entry_metadata(*info_entry);
    if (!found) return io_failed("inspect Trash metadata", found.error(), info_path);
    if (!(found->identity == *handle_identity)) {
      // Not ours: left where it is.
      return io_failed("inspect created Trash metadata",
                       core::IoError(core::IoErrorKind::Other, "reserved metadata was replaced"), info_path);
    }
    const Candidate candidate{*item, *info_entry, location->trash / "files" / name, info_path};
    const auto committed = commit_item(created->get(), candidate, text, *source, path, source_identity);
    created->reset();
    if (!committed) {
      [[maybe_unused]] const auto removed = route_remove_entry(*info_entry, *found);
      const TrashError& e = committed.error();
      if (e.kind == TrashError::Kind::Io && e.io && e.io->kind() == core::IoErrorKind::AlreadyExists) continue;
      return std::unexpected(e);
    }

    TrashReceipt receipt;
    receipt.metadata_identity = *handle_identity;
    receipt.metadata_path = info_path;
    receipt.source_identity = source_identity;
    receipt.source_size = source_size;
    receipt.origin_path = path;
    receipt.trashed_path = candidate.item_path;

    const auto moved = path_metadata_no_follow(receipt.trashed_path);
    if (!moved) return left_in_trash(std::move(receipt), "inspect recycled file: " + moved.error().message());
    if (!(identity_from_stat(*moved) == source_identity) ||
        static_cast<std::uint64_t>(moved->st_size) != source_size) {
      return rollback_changed(std::move(receipt), *moved);
    }
    return receipt;
  }
  return refused(path, "Trash name candidates exhausted");
}

std::optional<std::string> trash_locate_home(const fs::path& path) {
  const std::optional<fs::path> home_data = trash_home_data_dir();
  if (!home_data) return "home data directory is unavailable";
  const auto location = trash_select_directory(path, *home_data);
  if (!location) return location.error().message();
  for (const fs::path& folder : {location->trash, location->trash / "files", location->trash / "info"}) {
    if (auto ok = trash_check_private_directory(folder); !ok) return ok.error().message();
  }
  const auto ancestor = trash_nearest_existing_ancestor(location->trash);
  if (!ancestor) return ancestor.error().message();
  if (::access(ancestor->c_str(), W_OK | X_OK) != 0) return core::IoError::from_errno(errno).message();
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
  if (!item || item->kind != EntryKind::RegularFile || !(item->identity == receipt.source_identity) ||
      item->size != receipt.source_size) {
    return PutBackOutcome::MissingFromTrash;
  }
  if (path_metadata_no_follow(origin)) return PutBackOutcome::Occupied;
  if (!parent_is_folder()) return PutBackOutcome::FolderGone;
  // The origin folder is opened once and the rename is made relative to it,
  // so a folder swapped for a link meanwhile cannot redirect the item.
  const auto destination = route_from_path(origin);
  if (!destination) return parent_is_folder() ? PutBackOutcome::MissingFromTrash : PutBackOutcome::FolderGone;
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
