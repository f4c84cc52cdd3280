/*
 * Chooses the way a path is examined by what it is on disk. A regular file is opened and handed to
 * the container detector, a directory with a Pages extension is probed for its document part, and
 * anything else is an unknown format. Because stat follows symbolic links, a link is judged by its
 * target.
 */
#include "core/detect/input_sniffer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/detect/container_sniffer.h"
#include "platform/files/route.h"
#include "platform/files/route_io.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {

namespace {

// Takes the error from errno, so call it straight after the failing system call, before another
// call can overwrite the value.
std::unexpected<Error> io_failure(std::string_view operation, const std::filesystem::path& path) {
  return std::unexpected(error_from_io(operation, path, IoError::from_errno(errno), false));
}

// Index/Document.iwa inside the package, or the Index.zip of a Pages 2013
// to 2015 package, reached through the safe routes.
bool holds_pages_document(const platform::DirectoryRoute& package) {
  // An Index.zip that is absent or cannot be opened is no error; the Index directory is tried
  // next. Opening is only the test, and the opened file is not read.
  if (auto archive = platform::route_child_entry(package, "Index.zip")) {
    if (platform::route_open_file(*archive, false).has_value()) return true;
  }
  auto index = platform::route_child_entry(package, "Index");
  if (!index) return false;
  auto index_directory = platform::route_enter_directory(*index);
  if (!index_directory) return false;
  auto document = platform::route_child_entry(*index_directory, "Document.iwa");
  if (!document) return false;
  return platform::route_open_file(*document, false).has_value();
}

Result<FormatDetection> sniff_pages_package(const std::filesystem::path& path) {
  // With a null buffer realpath allocates the result with malloc, hence the free deleter. The
  // route gets the resolved path, while messages and the extension check keep the path as the
  // caller gave it.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return io_failure("resolve Pages package", path);
  auto package = platform::route_open_directory_path(resolved.get());
  if (!package) {
    return std::unexpected(error_from_io("inspect Pages package", path, std::move(package).error(), false));
  }
  if (!holds_pages_document(*package)) return std::unexpected(unknown_format_error(path));
  return detection_with_extension_check(known_format_id("pages"), SniffClass::Container, path);
}

}  // namespace

Result<FormatDetection> sniff_input(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return io_failure("inspect format", path);
  if (S_ISREG(status.st_mode)) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return io_failure("open for detection", path);
    return sniff_container(fd.get(), path);
  }
  if (S_ISDIR(status.st_mode) && extension_format_of_path(path) == known_format_id("pages")) {
    return sniff_pages_package(path);
  }
  return std::unexpected(unknown_format_error(path));
}

}  // namespace quorvanta::core
