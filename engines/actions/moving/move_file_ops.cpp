/*
 * Carries out the single file-system steps of a move and hands back the error of whichever call
 * fails. Steps that change an entry are tied to an identity: it is either passed in by the caller
 * or read from the entry just before use. Metadata reaches a copy in two separate steps,
 * apply_metadata for times and the like and carry_extended_attributes for extended attributes, and
 * the second can run again later as a pure comparison. File times get extra care, because a
 * reported success is confirmed by reading the time back.
 */
#include "engines/actions/moving/move_file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/error/result.h"
#include "platform/files/metadata_carry.h"
#include "platform/files/removal.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"
#include "platform/files/unique_fd.h"
#include "platform/files/xattr.h"

namespace quorvanta::engines::actions {

using platform::EntryIdentity;
using platform::EntryMetadata;
using platform::EntryRoute;
using platform::IoResult;

// The identity is read here, so it guards just the short time between this read and the rename. A
// caller that recorded the entry earlier needs rename_noreplace_checked with that older identity;
// otherwise an entry put in its place meanwhile would be moved as if it were the right one.
IoResult<void> MoveFileOps::rename_noreplace(const EntryRoute& from, const EntryRoute& to) {
  const EntryMetadata metadata = QV_TRY(platform::route_entry_metadata(from));
  return platform::route_rename_noreplace(from, to, metadata.identity);
}

IoResult<EntryIdentity> MoveFileOps::entry_identity(const EntryRoute& entry) {
  const EntryMetadata metadata = QV_TRY(platform::route_entry_metadata(entry));
  return metadata.identity;
}

IoResult<void> MoveFileOps::rename_noreplace_checked(const EntryRoute& from, const EntryRoute& to,
                                                     const EntryIdentity& identity) {
  return platform::route_rename_noreplace(from, to, identity);
}

// The false says that no weaker sync was used; it does not mean failure, which comes back as the
// error. Callers merge it into standard_sync_used, which therefore stays as it was.
IoResult<bool> MoveFileOps::sync_entry(const EntryRoute& entry, std::string_view) {
  QV_TRY(platform::route_sync_entry(entry));
  return false;
}

IoResult<bool> MoveFileOps::sync_folder(const platform::DirectoryRoute& folder, std::string_view) {
  QV_TRY(platform::route_open_directory_for_sync(folder));
  return false;
}

// The flag travels on a clone of the route, so the caller's own route keeps its setting.
IoResult<void> MoveFileOps::remove_entry(const EntryRoute& entry, const EntryMetadata& expected,
                                         bool rename_keeps_identity) {
  return platform::route_remove_entry(platform::route_clone_entry(entry, rename_keeps_identity), expected);
}

IoResult<void> MoveFileOps::copy_chunk_read(const EntryRoute&) { return {}; }
IoResult<void> MoveFileOps::copy_chunk_written(const EntryRoute&) { return {}; }

std::chrono::system_clock::time_point MoveFileOps::now() { return std::chrono::system_clock::now(); }

// Both the device and the mount must match, because Linux refuses a rename between two mounts even
// when they show the same file system. A bind mount of the same disk has an equal device number
// but another mount id, and the answer is false.
IoResult<bool> MoveFileOps::same_volume(const EntryRoute& entry, const platform::DirectoryRoute& folder) {
  const EntryMetadata metadata = QV_TRY(platform::route_entry_metadata(entry));
  const EntryIdentity folder_identity = QV_TRY(platform::route_identity(folder));
  const auto folder_mount = QV_TRY(platform::route_mount_id(folder));
  return metadata.identity.device == folder_identity.device && metadata.mount_id == folder_mount;
}

IoResult<bool> MoveFileOps::sync_open_file(int fd) {
  // A signal can interrupt fsync without anything being wrong, so that case is repeated and does
  // not fail the move.
  if (platform::retry_eintr([&] { return platform::syscalls().fsync(fd); }) != 0) {
    return std::unexpected(core::IoError::from_errno(errno));
  }
  return false;
}

namespace {

// FAT keeps modification times to two seconds; a coarser difference means
// the time was not kept at all.
bool modified_time_kept(const struct timespec& now, const platform::ModifiedTime& wanted) {
  constexpr std::int64_t kCoarsest = 2'000'000'000;
  const std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) - wanted.seconds;
  // Whole seconds are compared first, which keeps the multiplication below small for times that
  // lie far apart. Nothing valid is lost: with a difference of 3 in the seconds, the nanoseconds
  // can bring the two times no closer than just over 2 seconds.
  if (seconds > 2 || seconds < -2) return false;
  // The nanosecond part carries its own sign. With 102 s and 0 ns read back and 100 s and
  // 500,000,000 ns wanted, this gives 2,000,000,000 - 500,000,000 = 1,500,000,000, which counts as
  // kept.
  const std::int64_t apart = seconds * 1'000'000'000 + (now.tv_nsec - static_cast<std::int64_t>(wanted.nanoseconds));
  return apart <= kCoarsest && apart >= -kCoarsest;
}

// A time change that leaves the access time out answers success on some
// FUSE file systems (those on libfuse 2, such as exFAT and FAT drives) and
// changes nothing. Read the time back; when it did not arrive, give it again
// together with the access time the entry has now, and fail when it still
// does not arrive, so the original is kept rather than removed behind a copy
// that lost its time.
IoResult<void> confirm_modified_time(const EntryRoute& target, const platform::ModifiedTime& wanted,
                                     const EntryIdentity& identity) {
  const platform::UniqueFd fd = QV_TRY(platform::route_open_file(target, false));
  // The file was opened by its route again, so the descriptor has to be matched with the identity
  // read before the metadata was applied. From here on the work goes through the descriptor, and a
  // later change of the name cannot lead it to another file.
  if (QV_TRY(platform::fd_identity(fd.get())) != identity) {
    return platform::io_other("published metadata identity changed");
  }
  struct stat status {};
  if (platform::syscalls().fstat(fd.get(), &status) != 0) return platform::last_os_error();
  if (modified_time_kept(status.st_mtim, wanted)) return {};
  // futimens takes the access time first and the modification time second. Passing the access time
  // just read leaves it as it is while still naming both times in the call.
  const struct timespec times[2] = {status.st_atim,
                                    {static_cast<time_t>(wanted.seconds), static_cast<long>(wanted.nanoseconds)}};
  if (platform::syscalls().futimens(fd.get(), times) != 0) return platform::last_os_error();
  // The success of the second attempt proves as little as that of the first, so the time is read
  // once more.
  if (platform::syscalls().fstat(fd.get(), &status) != 0) return platform::last_os_error();
  if (!modified_time_kept(status.st_mtim, wanted)) {
    return platform::io_other("the destination did not keep the modification time");
  }
  return {};
}

}  // namespace

IoResult<void> MoveFileOps::apply_metadata(const EntryRoute& source, const EntryRoute& target,
                                           const EntryMetadata& source_metadata) {
  // One identity, read before anything is changed, serves both the applying and the confirming, so
  // both steps must meet the same object.
  const EntryMetadata target_metadata = QV_TRY(platform::route_entry_metadata(target));
  QV_TRY(platform::apply_entry_metadata(source, target, source_metadata, target_metadata.identity));
  // Links are given both times at once, which every file system applies.
  if (source_metadata.kind == platform::EntryKind::Symlink) return {};
  return confirm_modified_time(target, source_metadata.modified, target_metadata.identity);
}

IoResult<std::vector<std::string>> MoveFileOps::carry_extended_attributes(const EntryRoute& source,
                                                                          const EntryRoute& target,
                                                                          const EntryMetadata& source_metadata,
                                                                          bool verify) {
  const EntryMetadata target_metadata = QV_TRY(platform::route_entry_metadata(target));
  // Links are handled by their routes; other entries are opened on both sides and handled by
  // descriptor.
  if (source_metadata.kind == platform::EntryKind::Symlink) {
    return platform::copy_extended_attributes(source, target, source_metadata, target_metadata, verify);
  }
  const platform::UniqueFd from = QV_TRY(platform::route_open_for_metadata(source, source_metadata));
  const platform::UniqueFd to = QV_TRY(platform::route_open_for_metadata(target, target_metadata));
  // The last argument has the opposite sense of verify: false becomes true and lets attributes be
  // written, true becomes false and leaves a comparison.
  return platform::verify_extended_attributes(from.get(), to.get(), !verify);
}

IoResult<EntryMetadata> MoveFileOps::entry_metadata(const EntryRoute& entry) {
  return platform::route_entry_metadata(entry);
}

IoResult<EntryIdentity> MoveFileOps::descriptor_identity(int fd) { return platform::fd_identity(fd); }

std::shared_ptr<MoveFileOps> new_linux_move_file_ops() { return std::make_shared<MoveFileOps>(); }

}  // namespace quorvanta::engines::actions
