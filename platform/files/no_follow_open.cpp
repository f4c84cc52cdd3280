/*
 * Opens a path only if its last component is a real directory or regular file. The type is read
 * from the opened descriptor, so it describes the object actually held even if the path changes.
 */
#include "platform/files/no_follow_open.h"

#include "platform/files/syscalls.h"

namespace quorvanta::platform {

using core::IoErrorKind;

namespace {

IoResult<mode_t> file_type(int fd) {
  struct stat status {};
  if (syscalls().fstat(fd, &status) != 0) {
    return last_os_error();
  }
  return status.st_mode & S_IFMT;
}

}  // namespace

IoResult<UniqueFd> open_path_no_follow(const std::filesystem::path& path) {
  const std::string text = QV_TRY(kernel_text(path.native()));
  // O_NOFOLLOW makes a final link fail, though links in earlier components are still followed.
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open before its type can be
  // refused.
  const int opened =
      syscalls().openat(AT_FDCWD, text.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (opened < 0) {
    return last_os_error();
  }
  UniqueFd fd(opened);
  const mode_t type = QV_TRY(file_type(fd.get()));
  if (type != S_IFDIR && type != S_IFREG) {
    return io_failure(IoErrorKind::InvalidInput,
                      "expected a file or directory, never a link or special entry");
  }
  return fd;
}

IoResult<UniqueFd> open_regular_file_no_follow(const std::filesystem::path& path) {
  UniqueFd fd = QV_TRY(open_path_no_follow(path));
  // The call above also accepts directories.
  if (QV_TRY(file_type(fd.get())) != S_IFREG) {
    return io_failure(IoErrorKind::InvalidInput, "expected a regular file");
  }
  return fd;
}

}  // namespace quorvanta::platform
