/*
 * Reads a package folder into a sorted entry list and writes such a list back to a folder. Both
 * directions walk down from an opened root through directory routes, one component at a time, and
 * turn platform errors into IworkError. Writing checks every path first, then creates folders and
 * files, and only then clears leftovers of a package that was there before. Reading and writing
 * stop at the first error, while the clearing steps pass over what they cannot handle.
 */
#include "pages-codec/package/package_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/error/utf8.h"
#include "platform/files/io_result.h"
#include "platform/files/removal.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"
#include "platform/files/write_all.h"

namespace quorvanta::pages_codec {

namespace {

using platform::DirectoryRoute;
using platform::EntryKind;
using platform::EntryRoute;

constexpr std::size_t kNoListLimit = SIZE_MAX;

std::unexpected<IworkError> io(core::IoError error) {
  return std::unexpected(IworkError(IworkError::Io{std::move(error)}));
}

// Changes only the error type, so that platform calls can be used with QV_TRY in functions
// returning IworkResult. The void case is separate because there is no value to move out.
template <class T>
IworkResult<T> lift(platform::IoResult<T> result) {
  if (!result) return io(std::move(result).error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A folder opened read-only (links followed) as the root of a route.
platform::IoResult<DirectoryRoute> open_root(const std::filesystem::path& path) {
  const std::string name = QV_TRY(platform::kernel_text(path.native()));
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return platform::last_os_error();
  return DirectoryRoute::root(platform::UniqueFd(fd), path);
}

platform::IoResult<std::string> read_whole(const EntryRoute& entry) {
  const platform::UniqueFd fd = QV_TRY(platform::route_open_file(entry, false));
  struct stat status {};
  // Asking the open descriptor rather than the path means that the file checked is the file read.
  if (::fstat(fd.get(), &status) != 0) return platform::last_os_error();
  if (!S_ISREG(status.st_mode)) return platform::io_other("package file is not a regular file");
  // Blocking reads from here on: the file is regular.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  // The extra byte lets the end of the file show without growing the buffer: a 10-byte file gets
  // 11 bytes, the first read fills 10 and the next returns 0. It also keeps the buffer from being
  // empty, where a zero-length read would look like the end. The size is only a first guess; a
  // file that grows meanwhile makes the buffer double.
  bytes.resize(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::last_os_error();
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

// The directory below `parent` named `name`, made (mode 0777 less the umask)
// when it is missing. Anything else there, a link included, fails.
platform::IoResult<DirectoryRoute> enter_or_make(const DirectoryRoute& parent,
                                                 std::string_view name) {
  const EntryRoute entry = QV_TRY(platform::route_child_entry(parent, name));
  auto entered = platform::route_enter_directory(entry);
  // Only a missing entry leads to creation; any other failure, like success, is handed back at
  // once.
  if (entered || entered.error().kind() != core::IoErrorKind::NotFound) return entered;
  const platform::UniqueFd at = QV_TRY(platform::route_reopen_directory(parent));
  const std::string text(name);
  // EEXIST is no failure: someone else may have made the entry since the first try. Entering it
  // again below decides whether it is a usable folder.
  if (platform::syscalls().mkdirat(at.get(), text.c_str(), 0777) != 0 && errno != EEXIST) {
    return platform::last_os_error();
  }
  return platform::route_enter_directory(entry);
}

// Removes `entry` and, for a folder, everything below it, following no link.
platform::IoResult<void> remove_tree(const EntryRoute& entry,
                                     const platform::EntryMetadata& metadata) {
  if (metadata.kind == EntryKind::Directory) {
    const DirectoryRoute folder = QV_TRY(platform::route_enter_directory(entry));
    // Children go first, since a folder can be removed only when it is empty. An error stops the
    // walk, and what was removed by then stays removed.
    for (const EntryRoute& child : QV_TRY(platform::route_list_directory(folder, kNoListLimit))) {
      QV_TRY(remove_tree(child, QV_TRY(platform::route_entry_metadata(child))));
    }
  }
  return platform::route_unlink_checked(entry, metadata);
}

// Removes the stale file at `path` below `root`; failures are ignored.
void remove_stale(const DirectoryRoute& root, std::string_view path) {
  const std::vector<std::string_view> parts = iwork_package_path_components(path);
  if (parts.empty()) return;
  DirectoryRoute folder = root;
  // Walks to the parent folder of the last component: for "Index/Tables/x.iwa" it enters Index and
  // then Tables. A folder that cannot be entered ends the attempt.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto entry = platform::route_child_entry(folder, parts[i]);
    if (!entry) return;
    auto next = platform::route_enter_directory(*entry);
    if (!next) return;
    folder = std::move(*next);
  }
  auto entry = platform::route_child_entry(folder, parts.back());
  if (!entry) return;
  auto metadata = platform::route_entry_metadata(*entry);
  // A folder is left in place here; iwork_remove_empty_dirs deals with folders afterwards.
  if (!metadata || metadata->kind == EntryKind::Directory) return;
  (void)platform::route_unlink_checked(*entry, *metadata);
}

}  // namespace

IworkResult<void> iwork_read_package_dir(const DirectoryRoute& directory, std::string_view prefix,
                                         int level, std::vector<IworkPackageEntry>& entries) {
  // The root is level 0, so a folder at level 8 is still read and one at level 9 fails the whole
  // read instead of being left out silently. The bound also limits the recursion.
  if (level > kIworkMaxPackageLevel) {
    return std::unexpected(
        iwork_invalid(fmt::format("package directory nests more than {} levels deep at {}",
                                  kIworkMaxPackageLevel, core::debug_quote(prefix))));
  }
  const std::vector<EntryRoute> listed =
      QV_TRY(lift(platform::route_list_directory(directory, kNoListLimit)));
  for (const EntryRoute& entry : listed) {
    const std::string name = core::utf8_lossy(*entry.name());
    if (name == ".DS_Store") continue;
    // Entries that are neither regular files nor folders match no branch below and are left out
    // without an error.
    const platform::EntryMetadata metadata = QV_TRY(lift(platform::route_entry_metadata(entry)));
    std::string path = std::string(prefix) + name;
    if (metadata.kind == EntryKind::RegularFile) {
      std::string bytes = QV_TRY(lift(read_whole(entry)));
      entries.push_back(IworkPackageEntry{std::move(path), std::move(bytes)});
    } else if (metadata.kind == EntryKind::Directory) {
      const DirectoryRoute folder = QV_TRY(lift(platform::route_enter_directory(entry)));
      // The slash is part of the prefix, so names can be appended directly: prefix "Index/" and
      // name "x.iwa" give "Index/x.iwa".
      QV_TRY(iwork_read_package_dir(folder, path + '/', level + 1, entries));
    }
  }
  return {};
}

IworkResult<IworkPackage> iwork_read_package_directory(const std::filesystem::path& path) {
  const DirectoryRoute root = QV_TRY(lift(open_root(path)));
  IworkPackage package;
  package.from_directory = true;
  QV_TRY(iwork_read_package_dir(root, "", 0, package.entries));
  // Makes the result independent of the order in which the file system lists its entries.
  std::sort(package.entries.begin(), package.entries.end(),
            [](const IworkPackageEntry& a, const IworkPackageEntry& b) { return a.path < b.path; });
  return package;
}

bool iwork_package_has_index(const std::filesystem::path& directory) {
  std::error_code error;
  // Both must be present. The error_code overloads make a failed lookup count as absent instead of
  // throwing.
  return std::filesystem::is_directory(directory / "Index", error) &&
         std::filesystem::is_regular_file(directory / "Metadata" / "Properties.plist", error);
}

// Unlike iwork_read_package_dir, this passes over folders that are too deep and entries that
// cannot be examined. Its list serves to find leftovers, so whatever is missing from it is simply
// not removed.
void iwork_list_package_files(const DirectoryRoute& directory, std::string_view prefix, int level,
                              std::vector<std::string>& paths) {
  if (level > kIworkMaxPackageLevel) return;
  auto listed = platform::route_list_directory(directory, kNoListLimit);
  if (!listed) return;
  for (const EntryRoute& entry : *listed) {
    auto metadata = platform::route_entry_metadata(entry);
    if (!metadata) continue;
    const std::string name = core::utf8_lossy(*entry.name());
    if (metadata->kind == EntryKind::RegularFile) {
      if (name != ".DS_Store") paths.push_back(std::string(prefix) + name);
    } else if (metadata->kind == EntryKind::Directory) {
      auto folder = platform::route_enter_directory(entry);
      if (folder)
        iwork_list_package_files(*folder, std::string(prefix) + name + '/', level + 1, paths);
    }
  }
}

IworkResult<void> iwork_write_package_file(const EntryRoute& target, std::string_view bytes) {
  if (auto metadata = platform::route_entry_metadata(target); metadata) {
    // Something other than a regular file, such as a folder, is removed with all it holds to make
    // room. When the metadata cannot be read, the open below reports any real problem.
    if (metadata->kind != EntryKind::RegularFile) QV_TRY(lift(remove_tree(target, *metadata)));
  }
  const platform::ReopenedEntry at = QV_TRY(lift(platform::route_reopen_mutable_entry(target)));
  // An existing file is emptied and written in place, so a failure midway leaves it incomplete.
  // O_NOFOLLOW makes the open fail on a link instead of writing to its target.
  const int fd =
      platform::syscalls().openat(at.directory.get(), at.name.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return io(core::IoError::from_errno(errno));
  const platform::UniqueFd file(fd);
  return lift(platform::write_all(file.get(), bytes));
}

void iwork_remove_empty_dirs(const DirectoryRoute& directory, int level) {
  if (level > kIworkMaxPackageLevel) return;
  auto listed = platform::route_list_directory(directory, kNoListLimit);
  if (!listed) return;
  for (const EntryRoute& entry : *listed) {
    auto metadata = platform::route_entry_metadata(entry);
    if (!metadata || metadata->kind != EntryKind::Directory) continue;
    auto folder = platform::route_enter_directory(entry);
    if (!folder) continue;
    // Going down first lets a chain of empty folders vanish in one pass: once the inner one is
    // gone, the outer one is found empty as well.
    iwork_remove_empty_dirs(*folder, level + 1);
    // Listed anew after the recursion, because that may have emptied the folder. One entry is
    // enough to keep it.
    auto inside = platform::route_list_directory(*folder, 1);
    if (inside && inside->empty()) (void)platform::route_unlink_checked(entry, *metadata);
  }
}

IworkResult<void> iwork_write_package_directory(const std::vector<IworkPackageEntry>& entries,
                                                const std::filesystem::path& destination) {
  // Must be asked before anything is written: the entries may themselves bring Index/ and
  // Metadata/Properties.plist, and any folder would then look like an earlier package.
  const bool had_package = iwork_package_has_index(destination);
  // All paths are checked before the disk is touched, so one refused path leaves the destination
  // as it was.
  for (const IworkPackageEntry& entry : entries) QV_TRY(iwork_check_package_path(entry.path));
  // Only a failure matters here: it ends the call before any folder is created.
  QV_TRY(lift(platform::kernel_text(destination.native())));
  std::error_code made;
  std::filesystem::create_directories(destination, made);
  if (made) return io(core::IoError::from_errno(made.value()));
  const DirectoryRoute root = QV_TRY(lift(open_root(destination)));

  // Folders already entered, by their relative path.
  std::map<std::string, DirectoryRoute, std::less<>> folders;
  for (const IworkPackageEntry& entry : entries) {
    const std::vector<std::string_view> parts = iwork_package_path_components(entry.path);
    // A folder member ("Index/", as ZIP packages hold them) is a folder here:
    // written as a file it would take the place of the folder's contents.
    const bool folder_entry = entry.path.ends_with('/');
    // "Index/Tables/x.iwa" has three parts and two folders, the last part being the file; "Index/"
    // has one part, which is a folder.
    const std::size_t folders_in_path = folder_entry ? parts.size() : parts.size() - 1;
    DirectoryRoute folder = root;
    std::string relative;
    for (std::size_t i = 0; i < folders_in_path; ++i) {
      relative.append(parts[i]).push_back('/');
      // Entries sharing a folder reuse its route. The key is the whole path so far, such as
      // "Index/Tables/", so folders of the same name in different places stay apart.
      if (const auto found = folders.find(relative); found != folders.end()) {
        folder = found->second;
        continue;
      }
      folder = QV_TRY(lift(enter_or_make(folder, parts[i])));
      folders.emplace(relative, folder);
    }
    if (folder_entry) {
      if (!entry.bytes.empty()) {
        return io(core::IoError(core::IoErrorKind::IsADirectory,
                                "a folder entry of a package holds no data"));
      }
      continue;
    }
    const EntryRoute target = QV_TRY(lift(platform::route_child_entry(folder, parts.back())));
    QV_TRY(iwork_write_package_file(target, entry.bytes));
  }

  // Reached only when every entry has been written, so a failed write deletes no leftovers. A
  // folder that held no package before is not cleared at all.
  if (had_package) {
    std::vector<std::string> listed;
    iwork_list_package_files(root, "", 0, listed);
    // The views point into entries, which stays unchanged while the set is in use.
    std::unordered_set<std::string_view> written;
    for (const IworkPackageEntry& entry : entries) written.insert(entry.path);
    for (const std::string& path : listed) {
      // A listed file goes only if it was not written now, belongs to the codec and has an
      // acceptable path. With neither among the entries, "Data/old.jpg" is removed and "notes.txt"
      // stays.
      if (written.contains(path) || !iwork_is_content_path(path) ||
          !iwork_check_package_path(path)) {
        continue;
      }
      remove_stale(root, path);
    }
    // Comes last, since removing the leftovers may have emptied their folders.
    iwork_remove_empty_dirs(root, 0);
  }
  return {};
}

}  // namespace quorvanta::pages_codec
