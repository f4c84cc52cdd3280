/*
 * Creates, checks and removes the desktop entry that starts the program at login, and refuses to
 * take over an entry it does not manage. Enabling writes a temporary file in the same folder,
 * moves an older managed entry out through quarantine, renames the new file into place without
 * replacing, and reads it back. Disabling uses the same quarantine: the entry moves to a private
 * folder, is checked there, and is then deleted or put back. Identities are compared again between
 * steps, since other programs can change the folder in the meantime.
 */
#include "platform/autostart/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/error/result.h"
#include "platform/autostart/autostart_entry.h"
#include "platform/files/no_follow_open.h"
#include "platform/files/removal.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"
#include "platform/files/write_all.h"

namespace quorvanta::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntryBytes = 65536;
constexpr int kNameAttempts = 64;
constexpr std::string_view kEntryName = "quorvanta.desktop";

// Shared by temporary and quarantine names. With the process id it keeps the names of concurrent
// calls apart; a leftover from an earlier process with the same id is met by the retry loops.
std::atomic<std::uint64_t> g_name_counter{0};

std::string private_login_name(std::string_view suffix) {
  return fmt::format(".quorvanta-login-{}-{}{}", ::getpid(), g_name_counter.fetch_add(1), suffix);
}

std::unexpected<core::IoError> changed_while_reading() {
  return io_other("The autostart entry changed while reading");
}

// An equal identity alone would miss a file edited in place; size and times can reveal that.
bool same_metadata(const EntryMetadata& a, const EntryMetadata& b) {
  return a.kind == b.kind && a.identity == b.identity && a.size == b.size && a.permissions == b.permissions &&
         a.modified == b.modified && a.changed == b.changed && a.mount_id == b.mount_id &&
         a.immutable == b.immutable;
}

IoResult<fs::path> executable_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec == std::errc::no_such_file_or_directory) {
    return io_failure(core::IoErrorKind::Uncategorized, "no /proc/self/exe available. Is /proc mounted?");
  }
  if (ec) return os_error(ec.value());
  return autostart_program_path(path);
}

// A descriptor of the directory opened by its present path, which must still
// be the directory the route names.
IoResult<UniqueFd> open_route_directory_descriptor(const DirectoryRoute& directory) {
  // linkat and renameat need plain directory descriptors. The path can come to name another folder
  // between the lookup and the open, so the opened folder's identity is compared with the route's
  // before it is used.
  const fs::path path = QV_TRY(route_current_path(directory));
  UniqueFd fd = QV_TRY(open_path_no_follow(path));
  const EntryIdentity opened = QV_TRY(fd_identity(fd.get()));
  const EntryIdentity expected = QV_TRY(route_identity(directory));
  struct stat status {};
  if (!(opened == expected) || syscalls().fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return io_other("The autostart directory changed while opening");
  }
  return fd;
}

// Removes a private file or an empty private folder that still is what was
// created; every failure is ignored.
void discard_private_entry(const EntryRoute& entry, const EntryIdentity& identity) {
  const auto metadata = route_entry_metadata(entry);
  // Without this comparison a file that someone else has since put under the name would be
  // deleted.
  if (metadata && metadata->identity == identity) {
    [[maybe_unused]] const auto removed = route_remove_entry(entry, *metadata);
  }
}

// Puts a quarantined file back under the entry's name; always a failure that
// carries `cause`.
core::IoError restore_quarantined_entry(const EntryRoute& moved, const EntryRoute& entry, const core::IoError& cause) {
  const auto not_restored = [&](const core::IoError& failure) {
    return core::IoError(core::IoErrorKind::Other,
                         cause.message() + "; could not restore the foreign autostart file without overwriting: " +
                             failure.message() + "; it was preserved at " + route_display_path(moved).string());
  };
  const auto metadata = route_entry_metadata(moved);
  if (!metadata) return not_restored(metadata.error());
  // Must not replace: a new file may have appeared under the entry's name while the old one was in
  // quarantine.
  auto renamed = route_rename_noreplace(moved, entry, metadata->identity);
  if (!renamed && rename_unsupported(renamed.error())) {
    renamed = [&]() -> IoResult<void> {
      const UniqueFd from = QV_TRY(open_route_directory_descriptor(moved.directory()));
      const UniqueFd to = QV_TRY(open_route_directory_descriptor(entry.directory()));
      // linkat fails if the name exists, which keeps the no-replace rule where the rename variant
      // is unsupported. Linking comes before removal, so the file has a name throughout.
      if (::linkat(from.get(), moved.name()->c_str(), to.get(), entry.name()->c_str(), 0) != 0) {
        return last_os_error();
      }
      return route_remove_entry(moved, *metadata);
    }();
  }
  if (!renamed) return not_restored(renamed.error());
  // Even a restored file yields an error, since the removal the caller asked for did not take
  // place.
  return core::IoError(core::IoErrorKind::Other, cause.message() + "; a foreign autostart file was left in place");
}

// Moves a managed entry into a private quarantine folder, checks it there and
// removes it; a file that is not the one read earlier is put back.
IoResult<void> quarantine_autostart_entry(const EntryRoute& entry, const EntryIdentity& identity_read) {
  std::optional<EntryRoute> quarantine;
  // A taken name leads to another attempt with a fresh one from the counter; other errors are
  // returned at once.
  for (int attempt = 0; attempt < kNameAttempts && !quarantine; ++attempt) {
    EntryRoute candidate = QV_TRY(route_child_entry(entry.directory(), autostart_quarantine_name()));
    auto created = route_create_private_directory(candidate);
    if (created) {
      quarantine = std::move(candidate);
    } else if (created.error().kind() != core::IoErrorKind::AlreadyExists) {
      return std::unexpected(created.error());
    }
  }
  if (!quarantine) return io_other("Could not reserve an autostart quarantine");

  const auto folder = route_entry_metadata(*quarantine);
  if (!folder) return std::unexpected(folder.error());
  // A lambda, so that the early returns inside it still reach the folder's cleanup below.
  const auto result = [&]() -> IoResult<void> {
    const DirectoryRoute inside = QV_TRY(route_enter_directory(*quarantine));
    const EntryRoute moved = QV_TRY(route_child_entry(inside, "entry"));
    // This identity guards the rename alone. The comparison with identity_read waits until the
    // file is in the private folder, because a check under the shared name could be out of date by
    // the time of the move.
    const EntryMetadata before = QV_TRY(route_entry_metadata(entry));
    auto renamed = route_rename_noreplace(entry, moved, before.identity);
    if (!renamed && rename_unsupported(renamed.error())) {
      // "entry" in a brand-new private folder cannot exist: a plain rename
      // relative to the checked descriptors replaces nothing.
      renamed = [&]() -> IoResult<void> {
        const UniqueFd from = QV_TRY(open_route_directory_descriptor(entry.directory()));
        const UniqueFd to = QV_TRY(open_route_directory_descriptor(inside));
        if (::renameat(from.get(), entry.name()->c_str(), to.get(), "entry") != 0) return last_os_error();
        return {};
      }();
    }
    if (!renamed) return std::unexpected(renamed.error());

    const auto read = read_autostart_entry(moved);
    std::optional<core::IoError> cause;
    // Deletion is refused if the moved file cannot be read, is gone, is not the file read earlier,
    // or no longer has managed contents. The contents are tested again because an edit in place
    // can keep the identity.
    if (!read) {
      cause = read.error();
    } else if (!*read || !((*read)->metadata.identity == identity_read) || !entry_is_managed((*read)->contents)) {
      cause = core::IoError(core::IoErrorKind::Other, "The autostart entry changed before removal");
    }
    if (cause) return std::unexpected(restore_quarantined_entry(moved, entry, *cause));
    if (auto removed = route_remove_entry(moved, (*read)->metadata); !removed) {
      return std::unexpected(restore_quarantined_entry(moved, entry, removed.error()));
    }
    return {};
  }();
  discard_private_entry(*quarantine, folder->identity);
  return result;
}

std::unexpected<AutostartError> fail(const std::string& path, bool enable, core::IoError cause) {
  return std::unexpected(
      AutostartError{path, enable ? "Enable launch at login" : "Disable launch at login", std::move(cause)});
}

}  // namespace

std::string autostart_error_text(const AutostartError& error) {
  return fmt::format("{} ({}): {}", error.operation, error.path, error.cause.message());
}

// Maps an installed binary to its launcher: /usr/lib/quorvanta/app gives /usr/bin/app, provided
// both are the same file. A missing launcher, an error or a separate wrapper script keeps the
// executable's own path.
fs::path autostart_program_path(const fs::path& executable) {
  const fs::path bundle = executable.parent_path();
  if (bundle.filename() != "quorvanta" || bundle.parent_path().filename() != "lib") return executable;
  const fs::path launcher = bundle.parent_path().parent_path() / "bin" / executable.filename();
  std::error_code ec;
  return fs::equivalent(launcher, executable, ec) && !ec ? launcher : executable;
}

std::string autostart_temporary_name() { return private_login_name(".tmp"); }
std::string autostart_quarantine_name() { return private_login_name(".quarantine"); }

// A relative or empty XDG_CONFIG_HOME counts as unset and HOME is held to the same rule, so the
// entry never depends on the working directory.
IoResult<fs::path> autostart_entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = fs::path(home) / ".config";
  } else {
    return io_failure(core::IoErrorKind::NotFound, "No absolute configuration or home directory is available");
  }
  return base / "autostart" / kEntryName;
}

// An empty optional means that there is no entry, which callers treat as a normal state and not as
// an error. Metadata is taken before and after the read and must agree, so that the returned
// contents and metadata belong together.
IoResult<std::optional<AutostartEntry>> read_autostart_entry(const EntryRoute& entry) {
  const auto first = route_entry_metadata(entry);
  if (!first) {
    if (first.error().kind() == core::IoErrorKind::NotFound) return std::nullopt;
    return std::unexpected(first.error());
  }
  if (first->kind != EntryKind::RegularFile || first->size > kMaxEntryBytes) {
    return io_other("The autostart entry is not a small regular file");
  }
  const UniqueFd fd = QV_TRY(route_open_file(entry, false));
  const EntryIdentity opened = QV_TRY(fd_identity(fd.get()));
  if (!(opened == first->identity)) return changed_while_reading();
  // One byte more than the limit: a file that grew after the size check fills it and is rejected,
  // instead of being cut at 65536 bytes unnoticed.
  std::string contents(kMaxEntryBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < contents.size()) {
    const ssize_t n = ::read(fd.get(), contents.data() + filled, contents.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kMaxEntryBytes) return changed_while_reading();
  contents.resize(filled);
  // Looks up the name again, not the descriptor, so a file swapped in during the read is noticed
  // too.
  const EntryMetadata second = QV_TRY(route_entry_metadata(entry));
  if (!same_metadata(*first, second)) return changed_while_reading();
  return AutostartEntry{std::move(contents), *first};
}

std::expected<bool, AutostartError> set_launch_at_login(bool enable) {
  const auto executable = executable_path();
  if (!executable) {
    const auto path = autostart_entry_path();
    return fail(path ? path->string() : "autostart configuration", enable, executable.error());
  }
  return set_launch_at_login_for(enable, *executable);
}

// True in the result means that launch at login is not active, the same sense as in
// launch_at_login_inactive_for. Successful disabling gives true; enabling gives what
// autostart_entry_outdated says of the entry read back, or true if that entry has vanished.
std::expected<bool, AutostartError> set_launch_at_login_for(bool enable, const fs::path& executable) {
  const auto entry_path = autostart_entry_path();
  if (!entry_path) return fail("autostart configuration", enable, entry_path.error());
  const std::string path_text = entry_path->string();
  const auto failed = [&](core::IoError cause) { return fail(path_text, enable, std::move(cause)); };

  if (!entry_path->has_parent_path()) return failed(core::IoError(core::IoErrorKind::Other, "The autostart folder is missing"));
  const fs::path folder = entry_path->parent_path();
  std::string text;
  // The text is made before the folder, so a failure to build it leaves nothing on disk. Disabling
  // creates no folder.
  if (enable) {
    auto made = autostart_entry_text(executable.string());
    if (!made) return failed(made.error());
    text = std::move(*made);
    std::error_code ec;
    fs::create_directories(folder, ec);  // the shared desktop folder keeps the default mode
    if (ec) return failed(core::IoError::from_errno(ec.value()));
  }

  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (!resolved) {
    const core::IoError error = core::IoError::from_errno(errno);
    // A missing folder means a missing entry, so disabling has nothing left to do.
    if (!enable && error.kind() == core::IoErrorKind::NotFound) return true;
    return failed(error);
  }
  const fs::path resolved_folder(resolved);
  std::free(resolved);
  const auto directory = route_open_directory_path(resolved_folder);
  if (!directory) {
    if (!enable && directory.error().kind() == core::IoErrorKind::NotFound) return true;
    return failed(directory.error());
  }
  const auto entry = route_child_entry(*directory, kEntryName);
  if (!entry) return failed(entry.error());

  const auto existing = read_autostart_entry(*entry);
  if (!existing) return failed(existing.error());
  // Tested before the entry is moved or a file is written, for enabling and disabling alike, so a
  // foreign entry stays as it is.
  if (*existing && !entry_is_managed((*existing)->contents)) {
    return failed(core::IoError(core::IoErrorKind::AlreadyExists,
                                "The autostart file belongs to another application; it was left unchanged"));
  }
  if (!enable) {
    if (!*existing) return true;
    if (auto removed = quarantine_autostart_entry(*entry, (*existing)->metadata.identity); !removed) {
      return failed(removed.error());
    }
    return true;
  }

  // The temporary file lies in the entry's own folder, because a rename cannot cross file systems.
  std::optional<EntryRoute> temporary;
  UniqueFd file;
  for (int attempt = 0; attempt < kNameAttempts && !temporary; ++attempt) {
    const auto candidate = route_child_entry(*directory, autostart_temporary_name());
    if (!candidate) return failed(candidate.error());
    auto created = route_create_new_file(*candidate);
    if (created) {
      temporary = *candidate;
      file = std::move(*created);
    } else if (created.error().kind() != core::IoErrorKind::AlreadyExists) {
      return failed(created.error());
    }
  }
  if (!temporary) {
    return failed(core::IoError(core::IoErrorKind::AlreadyExists, "Could not reserve a temporary autostart file"));
  }
  const auto identity = fd_identity(file.get());
  if (!identity) return failed(identity.error());
  // The order matters. fsync comes before the rename, so that the entry's name does not point to
  // data lost in a crash. The old entry must leave first, as the rename replaces nothing; a
  // foreign file that appears in the gap makes the rename fail and is kept.
  const auto placed = [&]() -> IoResult<void> {
    QV_TRY(write_all(file.get(), text));
    if (retry_eintr([&] { return syscalls().fsync(file.get()); }) != 0) return last_os_error();
    file.reset();
    if (*existing) QV_TRY(quarantine_autostart_entry(*entry, (*existing)->metadata.identity));
    return route_rename_noreplace(*temporary, *entry, *identity);
  }();
  if (!placed) {
    discard_private_entry(*temporary, *identity);
    return failed(placed.error());
  }
  const auto written = read_autostart_entry(*entry);
  if (!written) return failed(written.error());
  if (!*written) return true;
  return autostart_entry_outdated((*written)->contents, executable.string());
}

bool launch_at_login_inactive() {
  const auto executable = executable_path();
  return !executable || launch_at_login_inactive_for(*executable);
}

// Errors count as inactive, so the caller cannot tell an unreadable entry from a missing one.
// Nothing on disk is changed.
bool launch_at_login_inactive_for(const fs::path& executable) {
  const auto path = autostart_entry_path();
  if (!path) return true;
  const auto entry = route_from_path(*path);
  if (!entry) return true;
  const auto read = read_autostart_entry(*entry);
  if (!read || !*read) return true;
  return autostart_entry_outdated((*read)->contents, executable.string());
}

}  // namespace quorvanta::platform
