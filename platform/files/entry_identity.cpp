/*
 * Builds the inode and device pair that tells whether two lookups reached the same object, from a
 * stat result or an open descriptor.
 */
#include "platform/files/entry_identity.h"

#include <sys/sysmacros.h>

#include "platform/files/syscalls.h"

namespace quorvanta::platform {

EntryIdentity identity_from_stat(const struct stat& status) {
  return EntryIdentity{static_cast<FileId>(status.st_ino),
                       static_cast<std::uint64_t>(status.st_dev)};
}

IoResult<EntryIdentity> fd_identity(int fd) {
  struct statx answer {};
  if (statx_call(fd, "", AT_EMPTY_PATH, STATX_INO, &answer) == 0) {
    // statx reports the device as major and minor; makedev joins them into the st_dev form, so
    // identities from either path compare equal.
    return EntryIdentity{
        static_cast<FileId>(answer.stx_ino),
        static_cast<std::uint64_t>(makedev(answer.stx_dev_major, answer.stx_dev_minor))};
  }
  // Only a missing statx leads to fstat; other errors are returned.
  if (errno != ENOSYS) {
    return last_os_error();
  }
  struct stat status {};
  if (syscalls().fstat(fd, &status) != 0) {
    return last_os_error();
  }
  return identity_from_stat(status);
}

}  // namespace quorvanta::platform
