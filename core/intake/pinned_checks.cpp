#include <sys/stat.h>

#include "core/intake/intake.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::core {

namespace {

bool kind_agrees(const IntakeRecord& record, platform::EntryKind kind) {
  return (kind == platform::EntryKind::Directory) == record.is_directory &&
         (kind == platform::EntryKind::RegularFile) == record.is_regular;
}

Result<platform::EntryRoute> checked_route(const IntakeRecord& record) {
  const auto changed = [&] { return std::unexpected(source_changed_error(record.path)); };
  auto route = record.parent_identity ? platform::route_from_path(record.path)
                                      : platform::route_open_root_directory(record.path);
  if (!route) return changed();
  if (!route->is_directory_itself()) {
    if (!record.parent_identity) return changed();
    auto parent = platform::route_identity(route->directory());
    if (!parent || *parent != *record.parent_identity) return changed();
  } else if (record.parent_identity) {
    return changed();
  }
  auto metadata = platform::route_entry_metadata(*route);
  if (!metadata || metadata->identity != record.identity || !kind_agrees(record, metadata->kind)) {
    return changed();
  }
  return std::move(*route);
}

}  // namespace

Result<platform::EntryRoute> open_pinned_input(const IntakeRecord& record) {
  platform::EntryRoute route = QV_TRY(checked_route(record));
  if (!record.is_regular && !record.is_directory) return route;

  platform::EntryIdentity opened;
  if (record.is_regular) {
    auto fd = platform::route_open_file(route, false);
    if (!fd) return std::unexpected(error_from_io("open pinned input", record.path, std::move(fd).error(), false));
    auto identity = platform::fd_identity(fd->get());
    if (!identity) {
      return std::unexpected(error_from_io("open pinned input", record.path, std::move(identity).error(), false));
    }
    opened = *identity;
  } else {
    auto directory = platform::route_enter_directory(route);
    if (!directory) {
      return std::unexpected(error_from_io("open pinned input", record.path, std::move(directory).error(), false));
    }
    auto identity = platform::route_identity(*directory);
    if (!identity) {
      return std::unexpected(error_from_io("open pinned input", record.path, std::move(identity).error(), false));
    }
    opened = *identity;
  }
  if (opened != record.identity) return std::unexpected(source_changed_error(record.path));
  return route;
}

bool pinned_status_matches(const IntakeRecord& record, const struct stat& status) {
  const bool kind_ok = record.is_directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
  // A link taken in as itself is compared by what it points at, so only files
  // and folders can be compared by identity.
  const bool identity_ok = (!record.is_regular && !record.is_directory) ||
                           platform::identity_from_stat(status) == record.identity;
  return kind_ok && identity_ok && static_cast<std::uint64_t>(status.st_size) == record.size &&
         status.st_mtim.tv_sec == record.modified.seconds &&
         status.st_mtim.tv_nsec == static_cast<long>(record.modified.nanoseconds);
}

Result<void> recheck_pinned_source(const IntakeRecord& record) {
  struct stat status {};
  if (::stat(record.path.c_str(), &status) != 0) {
    return std::unexpected(error_from_io("reinspect source", record.path, IoError::from_errno(errno), false));
  }
  if (status.st_mtim.tv_nsec < 0 || status.st_mtim.tv_nsec >= 1000000000) {
    return std::unexpected(error_from_io("read source modification time", record.path,
                                         IoError(IoErrorKind::Other, "invalid filesystem timestamp"), false));
  }
  if (!pinned_status_matches(record, status)) {
    return std::unexpected(error_new(ErrorKind::SourceChanged, "check source unchanged", record.path,
                                     "source changed since intake"));
  }
  return {};
}

}  // namespace quorvanta::core
