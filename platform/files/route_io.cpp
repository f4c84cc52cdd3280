/*
 * Carries out file operations on routes: each function reopens the route to get a directory
 * descriptor, then issues a system call on a name relative to it. Opens go through one helper that
 * adds close-on-exec, and flushes through one that retries when interrupted. Both renames end in
 * the same no-replace call and differ in what they check before it. Creating or renaming does not
 * flush the folder, so a caller that needs the change on disk must sync the directory afterwards.
 */
#include "platform/files/route_io.h"

#include <cstdio>
#include <cstring>

#include "platform/files/syscalls.h"

namespace quorvanta::platform {

using core::IoErrorKind;

namespace {

// The mode matters only when the flags include O_CREAT, so callers that open existing objects
// leave it at 0.
IoResult<UniqueFd> open_relative(int dirfd, const std::string& name, int flags, mode_t mode = 0) {
  const int fd = syscalls().openat(dirfd, name.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    return last_os_error();
  }
  return UniqueFd(fd);
}

// A signal can interrupt fsync before it has finished; EINTR is therefore retried and not reported
// as a failed flush.
IoResult<void> fsync_retrying(int fd) {
  if (retry_eintr([&] { return syscalls().fsync(fd); }) != 0) {
    return last_os_error();
  }
  return {};
}

// A rename failure: file systems that cannot rename without replacing answer
// EINVAL, ENOSYS or EOPNOTSUPP, reported as Unsupported with the OS error kept.
core::IoError rename_failure(int errnum) {
  // Other errors pass unchanged: EEXIST, for a target name already taken, stays the plain OS
  // error.
  const core::IoError os = core::IoError::from_errno(errnum);
  if (errnum == EINVAL || errnum == ENOSYS || errnum == EOPNOTSUPP) {
    return io_error_with_kind(os, IoErrorKind::Unsupported);
  }
  if (errnum == EXDEV) {
    return io_error_with_kind(os, IoErrorKind::CrossesDevices);
  }
  return os;
}

}  // namespace

IoResult<std::vector<EntryRoute>> route_list_directory(const DirectoryRoute& directory,
                                                       std::size_t limit) {
  const UniqueFd parent = QV_TRY(route_reopen_directory(directory));
  // Opening "." again gives this listing a read position of its own, starting at the first entry.
  const UniqueFd stream = QV_TRY(open_relative(parent.get(), ".", O_RDONLY | O_DIRECTORY));
  std::vector<EntryRoute> entries;
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t count = syscalls().getdents64(stream.get(), buffer, sizeof buffer);
    if (count < 0) {
      return last_os_error();
    }
    if (count == 0) {
      return entries;
    }
    // One call fills the buffer with several records of varying length, so the loop steps by each
    // record's own length. The length sits at byte 16 (8 + 8) and the name at byte 19 (16 + 2 +
    // 1).
    for (ssize_t offset = 0; offset < count;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
      unsigned short record_length = 0;
      std::memcpy(&record_length, buffer + offset + 16, sizeof record_length);
      const char* name = buffer + offset + 19;
      // Advanced before the names are tested, because the continue for "." and ".." would
      // otherwise read the same record forever.
      offset += record_length;
      const std::string_view text(name);
      if (text == "." || text == "..") {
        continue;
      }
      // Tested before adding, so exactly `limit` entries still succeed and the next one fails the
      // whole listing; no partial list is returned.
      if (entries.size() >= limit) {
        return io_other("directory entry limit exceeded");
      }
      entries.push_back(QV_TRY(route_child_entry(directory, text)));
    }
  }
}

IoResult<std::string> route_read_link(const EntryRoute& entry) {
  const ReopenedEntry at = QV_TRY(route_reopen_mutable_entry(entry));
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length =
        syscalls().readlinkat(at.directory.get(), at.name.c_str(), target.data(), target.size());
    if (length < 0) {
      return last_os_error();
    }
    // readlinkat cuts a long target short without an error, so a full buffer may be incomplete. A
    // target of 255 bytes fits the first buffer; one of 256 fills it and is read again with 512.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

IoResult<UniqueFd> route_open_file(const EntryRoute& entry, bool writable) {
  const ReopenedEntry at =
      QV_TRY(writable ? route_reopen_mutable_entry(entry) : route_reopen_entry(entry));
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. Since the type is not
  // checked, the caller must inspect the descriptor if it needs a regular file.
  return open_relative(at.directory.get(), at.name,
                       (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOFOLLOW);
}

IoResult<UniqueFd> route_open_directory_readonly(const DirectoryRoute& directory) {
  const UniqueFd fd = QV_TRY(route_reopen_directory(directory));
  return open_relative(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

IoResult<void> route_open_directory_for_sync(const DirectoryRoute& directory) {
  const UniqueFd parent = QV_TRY(route_reopen_directory(directory));
  const UniqueFd fd = QV_TRY(open_relative(parent.get(), ".", O_RDONLY | O_DIRECTORY));
  return fsync_retrying(fd.get());
}

IoResult<UniqueFd> route_create_new_file(const EntryRoute& entry) {
  const ReopenedEntry at = QV_TRY(route_reopen_mutable_entry(entry));
  return open_relative(at.directory.get(), at.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

IoResult<void> route_create_private_directory(const EntryRoute& entry) {
  const ReopenedEntry at = QV_TRY(route_reopen_mutable_entry(entry));
  if (syscalls().mkdirat(at.directory.get(), at.name.c_str(), 0700) != 0) {
    return last_os_error();
  }
  return {};
}

IoResult<void> route_create_symlink(const EntryRoute& entry, std::string_view target) {
  // Converted before the folder is reopened, so a target that fails here leaves nothing behind.
  // The target is not looked up, and a link to a missing path can be created.
  const std::string text = QV_TRY(kernel_text(target));
  const ReopenedEntry at = QV_TRY(route_reopen_mutable_entry(entry));
  if (syscalls().symlinkat(text.c_str(), at.directory.get(), at.name.c_str()) != 0) {
    return last_os_error();
  }
  return {};
}

namespace {

// Takes the source already reopened, so that a check made by the caller and the rename itself
// share one directory descriptor. Only the target is reopened here.
IoResult<void> rename_reopened(const ReopenedEntry& source, const EntryRoute& to) {
  const ReopenedEntry target = QV_TRY(route_reopen_mutable_entry(to));
  if (syscalls().renameat2(source.directory.get(), source.name.c_str(), target.directory.get(),
                           target.name.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(rename_failure(errno));
  }
  return {};
}

}  // namespace

IoResult<void> route_rename_entries(const EntryRoute& from, const EntryRoute& to) {
  const ReopenedEntry source = QV_TRY(route_reopen_mutable_entry(from));
  return rename_reopened(source, to);
}

IoResult<void> route_rename_noreplace(const EntryRoute& from, const EntryRoute& to,
                                      const EntryIdentity& identity) {
  if (from.is_directory_itself() || to.is_directory_itself()) {
    return io_other(std::string(kNoEntryToMutate));
  }
  // The identity is checked through the same descriptor the rename uses.
  const ReopenedEntry source = QV_TRY(route_reopen_mutable_entry(from));
  struct stat status {};
  if (syscalls().fstatat(source.directory.get(), source.name.c_str(), &status,
                         AT_SYMLINK_NOFOLLOW) != 0) {
    return last_os_error();
  }
  // The name may now belong to another object, for example after a file was replaced by a new one;
  // it is then left where it is.
  if (identity_from_stat(status) != identity) {
    return io_other("entry identity changed");
  }
  return rename_reopened(source, to);
}

IoResult<void> route_sync_entry(const EntryRoute& entry) {
  if (entry.is_directory_itself()) {
    return io_other(std::string(kNoEntryToMutate));
  }
  const EntryMetadata metadata = QV_TRY(route_entry_metadata(entry));
  // For a link the flush covers the folder that holds its name. For other kinds only the object
  // itself is flushed, so a newly created name needs a directory sync as well.
  if (metadata.kind == EntryKind::Symlink) {
    return route_open_directory_for_sync(entry.directory());
  }
  const UniqueFd fd = QV_TRY(route_open_file(entry, false));
  return fsync_retrying(fd.get());
}

}  // namespace quorvanta::platform
