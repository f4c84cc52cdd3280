/*
 * Copies ownership, times or permissions from a source entry to its published copy, checking
 * identities around the work. apply_entry_metadata picks the way by kind: files and folders are
 * changed through an opened descriptor, while links are changed by name relative to an opened
 * parent directory. route_open_link_parent and route_check_link_identity supply the checks for
 * links.
 */
#include "platform/files/metadata_carry.h"

#include <fmt/format.h>

#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"

namespace quorvanta::platform {

using core::IoErrorKind;

namespace {

IoResult<void> carry_onto_descriptor(const EntryRoute& destination, const EntryMetadata& source,
                                     const EntryIdentity& destination_identity) {
  const UniqueFd fd = QV_TRY(route_open_file(destination, false));
  // Compared before the first change, so if another object now has the name, it is left untouched.
  if (QV_TRY(fd_identity(fd.get())) != destination_identity) {
    return io_other("published metadata identity changed");
  }
  // UTIME_OMIT leaves the access time as it is; only the modification time is carried.
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(source.modified.seconds),
                                     static_cast<long>(source.modified.nanoseconds)}};
  if (syscalls().futimens(fd.get(), times) != 0) {
    return last_os_error();
  }
  if (retry_eintr([&] { return syscalls().fchmod(fd.get(), source.permissions); }) != 0) {
    return last_os_error();
  }
  return {};
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A link is reached by name, and that name can be given to another object at any moment. Each
// change therefore has a check of both links before it and a check of the destination after it; a
// mismatch ends the work with an error, but changes already made stay.
IoResult<void> carry_onto_link(const EntryRoute& source, const EntryRoute& destination,
                               const EntryIdentity& source_identity,
                               const EntryIdentity& destination_identity) {
  const UniqueFd source_parent = QV_TRY(route_open_link_parent(source));
  const UniqueFd destination_parent = QV_TRY(route_open_link_parent(destination));
  auto check_source = [&] {
    return route_check_link_identity(source_parent.get(), source, source_identity);
  };
  auto check_destination = [&] {
    return route_check_link_identity(destination_parent.get(), destination, destination_identity);
  };
  // These two results also decide below which changes are needed; equal values are not written
  // again.
  const struct stat from = QV_TRY(check_source());
  const struct stat to = QV_TRY(check_destination());
  // The name exists here, since the checks above fail for a route that is the directory itself.
  const std::string& name = *destination.name();

  if (from.st_uid != to.st_uid || from.st_gid != to.st_gid) {
    QV_TRY(check_source());
    QV_TRY(check_destination());
    // Through the opened directory, so a swapped path cannot redirect it.
    const std::string through = fmt::format("/proc/self/fd/{}/{}", destination_parent.get(), name);
    if (syscalls().lchown(through.c_str(), from.st_uid, from.st_gid) != 0) {
      return last_os_error();
    }
    QV_TRY(check_destination());
  }
  // Nanoseconds count: 10.0 s against 10.5 s is a difference. Both times are then written
  // together, so a link gets its access time too, unlike a file.
  if (!same_time(from.st_atim, to.st_atim) || !same_time(from.st_mtim, to.st_mtim)) {
    QV_TRY(check_source());
    QV_TRY(check_destination());
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    // Without AT_SYMLINK_NOFOLLOW the times would go to the entry the link points to.
    if (syscalls().utimensat(destination_parent.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) !=
        0) {
      return last_os_error();
    }
    QV_TRY(check_destination());
  }
  // Runs even when nothing had to be changed, so success means that both links still had the
  // expected identity at the end.
  QV_TRY(check_source());
  QV_TRY(check_destination());
  return {};
}

}  // namespace

IoResult<UniqueFd> route_open_for_metadata(const EntryRoute& entry, const EntryMetadata& metadata) {
  if (metadata.kind == EntryKind::Symlink) {
    return io_failure(IoErrorKind::Unsupported,
                      "cannot inspect symbolic-link extended attributes through a file descriptor; "
                      "original kept");
  }
  UniqueFd fd = QV_TRY(route_open_file(entry, false));
  if (QV_TRY(fd_identity(fd.get())) != metadata.identity) {
    return io_other("metadata entry identity changed");
  }
  return fd;
}

IoResult<UniqueFd> route_open_link_parent(const EntryRoute& entry) {
  UniqueFd fd = QV_TRY(route_open_directory_readonly(entry.directory()));
  // The directory is looked up twice, once by opening it and once through its route; differing
  // results mean it was replaced in between.
  const EntryIdentity opened = QV_TRY(fd_identity(fd.get()));
  if (opened != QV_TRY(route_identity(entry.directory()))) {
    return io_other("metadata link parent identity changed");
  }
  return fd;
}

IoResult<struct stat> route_check_link_identity(int parent, const EntryRoute& entry,
                                                const EntryIdentity& identity) {
  if (entry.is_directory_itself()) {
    return io_other(std::string(kNoEntryToMutate));
  }
  struct stat status {};
  // The name is looked up first in the opened parent and then through the route below. Both must
  // give the same link, which also catches a parent directory that was moved or replaced.
  if (syscalls().fstatat(parent, entry.name()->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_os_error();
  }
  if (!S_ISLNK(status.st_mode) || identity_from_stat(status) != identity) {
    return io_other("metadata link identity changed");
  }
  if (QV_TRY(route_entry_metadata(entry)).identity != identity) {
    return io_other("entry identity changed");
  }
  return status;
}

IoResult<void> apply_entry_metadata(const EntryRoute& source, const EntryRoute& destination,
                                    const EntryMetadata& source_metadata,
                                    const EntryIdentity& destination_identity) {
  if (source_metadata.kind == EntryKind::Symlink) {
    if (source.is_directory_itself() || destination.is_directory_itself()) {
      return io_other(std::string(kNoEntryToMutate));
    }
    return carry_onto_link(source, destination, source_metadata.identity, destination_identity);
  }
  // The source route is not used here; the values come from source_metadata, as read earlier.
  return carry_onto_descriptor(destination, source_metadata, destination_identity);
}

}  // namespace quorvanta::platform
