/*
 * Keeps one open descriptor per path in a table shared through MediaInput and hands out duplicates
 * of it, so repeated opens reach the same file even if its name is later given to another. The
 * first open of a path checks and stores the descriptor; each open, under the table's lock, then
 * tests type and size, rewinds and duplicates. Pinning a selected source adds a comparison with
 * the identities recorded at intake. The check by path name stands apart and does not touch the
 * table.
 */
#include "engines/media/input_pinning.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engines/media/media_error.h"
#include "platform/files/entry_identity.h"
#include "platform/files/route.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::media {

namespace {

// Duplicates get the lowest free number from 3 up, so they never land on standard input, output or
// error, even if one of those is closed.
constexpr int kLowestDescriptor = 3;

core::Error io_error(std::string_view operation, const std::filesystem::path& path,
                     core::IoError io) {
  return core::error_from_io(operation, path, std::move(io), false);
}

struct FileFacts {
  bool regular = false;
  std::uint64_t size = 0;
};

// statx on the descriptor itself, fstat where the kernel has no statx.
platform::IoResult<FileFacts> descriptor_facts(int fd) {
  struct statx answer {};
  if (platform::statx_call(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &answer) == 0) {
    return FileFacts{S_ISREG(answer.stx_mode), answer.stx_size};
  }
  // Only a kernel without statx leads to the fallback; any other error is the answer.
  if (errno != ENOSYS) return platform::last_os_error();
  struct stat status {};
  if (platform::syscalls().fstat(fd, &status) != 0) return platform::last_os_error();
  return FileFacts{S_ISREG(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
}

// Opens and checks a path not yet in the table, then stores its descriptor.
core::Result<void> pin_path(PinnedInputTable& table, const std::filesystem::path& path) {
  auto route = platform::route_from_path(path);
  if (!route) return std::unexpected(io_error("anchor media input", path, route.error()));
  auto metadata = platform::route_entry_metadata(*route);
  if (!metadata) return std::unexpected(io_error("inspect media input", path, metadata.error()));
  // Settled before the open, because opening something like a FIFO can block.
  if (metadata->kind != platform::EntryKind::RegularFile) {
    return std::unexpected(media_error(core::ErrorKind::UnsupportedInput, "open media input", path,
                                       "media input must be a regular file"));
  }
  auto opened = platform::route_open_file(*route, false);
  if (!opened) return std::unexpected(io_error("open media input", path, opened.error()));
  auto identity = platform::fd_identity(opened->get());
  if (!identity) return std::unexpected(io_error("identify media input", path, identity.error()));
  // The metadata was read by name and the identity comes from the open descriptor. If the name was
  // switched to another file between the two steps, they differ and nothing is stored.
  if (*identity != metadata->identity) {
    return std::unexpected(media_error(core::ErrorKind::SourceChanged, "pin media input", path,
                                       "source changed while opening"));
  }
  // The key is the path exactly as spelled, so two spellings of one file get separate entries.
  // From here the table owns the descriptor.
  table.descriptors.insert_or_assign(path.native(), std::move(*opened));
  return {};
}

}  // namespace

core::Result<platform::UniqueFd> open_media_input(const MediaInput& input,
                                                  const std::filesystem::path& path,
                                                  std::uint64_t bound) {
  PinnedInputTable& table = *input.table;
  // Held until return, so lookup, first pin, rewind and duplication form one step for other users
  // of the table.
  const MediaLockGuard held = QV_TRY(table.lock.take(path));
  // Noted before pinning, since afterwards the entry exists either way and the failure path below
  // could not tell a new pin from an old one.
  const bool first_open = !table.descriptors.contains(path.native());
  if (first_open) QV_TRY(pin_path(table, path));
  const auto found = table.descriptors.find(path.native());
  if (found == table.descriptors.end()) {
    return std::unexpected(media_limit_error(path, "missing media input"));
  }
  const int pinned = found->second.get();
  // Repeated on each open: a pinned file can still grow, and callers pass different bounds. An
  // entry from an earlier open stays when this check fails.
  if (auto inspected = inspect_opened_media_input(pinned, path, bound); !inspected) {
    // A path whose first open fails is not left pinned.
    if (first_open) table.descriptors.erase(found);
    return std::unexpected(std::move(inspected).error());
  }
  // A duplicate shares its read position with the pinned descriptor, so an earlier reader may have
  // left it anywhere. The rewind moves that position for older duplicates too: finish reading from
  // one before opening the same path again.
  if (::lseek(pinned, 0, SEEK_SET) != 0) {
    return std::unexpected(
        io_error("position media input", path, core::IoError::from_errno(errno)));
  }
  const int duplicate = platform::syscalls().fcntl_dupfd_cloexec(pinned, kLowestDescriptor);
  if (duplicate < 0) {
    return std::unexpected(
        io_error("position media input", path, core::IoError::from_errno(errno)));
  }
  // The caller owns only the duplicate; closing it leaves the pinned descriptor open.
  return platform::UniqueFd(duplicate);
}

core::Result<ContainerWalkContext> open_pinned_media_input(const MediaInput& input,
                                                           const std::filesystem::path& path,
                                                           const core::CancelFlag& cancel,
                                                           std::uint64_t bound) {
  ContainerWalkContext context;
  // The descriptor arrives at offset 0, so the walk begins at the first byte. A failed open
  // returns here without a context.
  context.descriptor = QV_TRY(open_media_input(input, path, bound));
  context.deadline = input.deadline;
  context.path = path;
  context.cancel = cancel;
  context.max_entries = input.limits.max_entries;
  context.max_depth = input.limits.max_depth;
  return context;
}

// Ties the path to the file seen at intake, first through its parent directory, then through the
// file itself. Later opens of the same spelling reuse the descriptor checked here.
core::Result<void> pin_media_input(const MediaInput& input, const core::IntakeRecord& record) {
  const std::filesystem::path& path = record.path;
  auto route = platform::route_from_path(path);
  if (!route) return std::unexpected(io_error("anchor selected media input", path, route.error()));
  // A route that is itself a directory has no parent to compare, so the record must not name one
  // either.
  if (!route->is_directory_itself()) {
    auto parent = platform::route_identity(route->directory());
    if (!parent) {
      return std::unexpected(io_error("identify media input parent", path, parent.error()));
    }
    // A record without a parent identity is treated like a mismatch, not as permission to skip the
    // check.
    if (!record.parent_identity || *record.parent_identity != *parent) {
      return std::unexpected(media_error(core::ErrorKind::SourceChanged, "pin media input", path,
                                         "source parent changed since intake"));
    }
  } else if (record.parent_identity) {
    return std::unexpected(media_error(core::ErrorKind::SourceChanged, "pin media input", path,
                                       "source parent changed since intake"));
  }
  // This duplicate serves only the identity comparison and is closed on return; the table keeps
  // the pinned one.
  const platform::UniqueFd opened =
      QV_TRY(open_media_input(input, path, input.limits.input_byte_bound));
  auto identity = platform::fd_identity(opened.get());
  if (!identity) return std::unexpected(io_error("identify media input", path, identity.error()));
  // Compares the open descriptor, not the name, so the answer holds for the bytes that later reads
  // will get.
  if (*identity != record.identity) {
    return std::unexpected(media_error(core::ErrorKind::SourceChanged, "pin media input", path,
                                       "source changed since intake"));
  }
  return {};
}

core::Result<void> inspect_opened_media_input(int descriptor, const std::filesystem::path& path,
                                              std::uint64_t bound) {
  auto facts = descriptor_facts(descriptor);
  if (!facts) {
    return std::unexpected(io_error("inspect opened media input", path, facts.error()));
  }
  // A size equal to the bound passes. A wrong type and an excess size both give the same limit
  // error.
  if (!facts->regular || facts->size > bound) {
    return std::unexpected(
        media_limit_error(path, "opened media input exceeds file or byte bound"));
  }
  return {};
}

// Checks a file by name without opening or pinning it, so the result describes only that moment.
core::Result<void> inspect_media_file(const std::filesystem::path& path, std::uint64_t bound) {
  auto text = platform::kernel_text(path.native());
  if (!text) return std::unexpected(io_error("inspect media file", path, text.error()));
  struct stat status {};
  // Flags of 0 make the call follow a symbolic link, so the type and size tested are those of its
  // target.
  if (platform::syscalls().fstatat(AT_FDCWD, text->c_str(), &status, 0) != 0) {
    return std::unexpected(
        io_error("inspect media file", path, core::IoError::from_errno(errno)));
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(media_error(core::ErrorKind::UnsupportedInput, "inspect media file",
                                       path, "media input must be a regular file"));
  }
  if (static_cast<std::uint64_t>(status.st_size) > bound) {
    return std::unexpected(media_limit_error(path, "media file exceeds byte bound"));
  }
  return {};
}

}  // namespace quorvanta::engines::media
