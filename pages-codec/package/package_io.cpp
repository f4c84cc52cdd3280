/*
 * Opens and writes packages by choosing between the folder code and the ZIP code. Opening decides
 * by a stat of the path, writing by the caller's flag. An archive is loaded whole into memory
 * before it is parsed, and a failed path conversion, open or read comes back as an Io error.
 */
#include "pages-codec/package/package_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pages-codec/package/package_directory.h"
#include "pages-codec/package/package_zip.h"
#include "platform/files/io_result.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::pages_codec {

namespace {

IworkResult<std::string> read_file(const std::string& name) {
  const platform::UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(IworkError(IworkError::Io{core::IoError::from_errno(errno)}));
  struct stat status {};
  // The size is only a hint: when fstat fails it counts as 0 and the loop below grows the buffer
  // until read reports the end.
  const off_t size = ::fstat(fd.get(), &status) == 0 ? status.st_size : 0;
  // One byte more than the size, so the end is seen without growing.
  std::string bytes(static_cast<std::size_t>(std::max<off_t>(size, 0)) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    // A read into zero bytes of room would return 0 and pass for the end of the file, so there
    // must be room before each call.
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IworkError(IworkError::Io{core::IoError::from_errno(errno)}));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

IworkResult<IworkPackage> iwork_open_package(const std::filesystem::path& path) {
  auto name = platform::kernel_text(path.native());
  if (!name) return std::unexpected(IworkError(IworkError::Io{std::move(name).error()}));
  struct stat status {};
  // A failed stat falls through to read_file, whose open then reports the error.
  if (::stat(name->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return iwork_read_package_directory(path);
  }
  const std::string bytes = QV_TRY(read_file(*name));
  return iwork_read_package_zip(bytes);
}

IworkResult<void> iwork_write_package(const std::vector<IworkPackageEntry>& entries,
                                      const std::filesystem::path& destination, bool as_directory) {
  if (as_directory) return iwork_write_package_directory(entries, destination);
  return iwork_write_package_zip(entries, destination);
}

}  // namespace quorvanta::pages_codec
