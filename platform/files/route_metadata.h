// Metadata and identity reads through routes.
//
// Every read reopens the route's directory chain (identity-checked) and names
// the entry relative to that fresh descriptor without following a link in the
// last component. Stateless apart from the process-wide statx availability;
// safe to call from any thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/files/entry_identity.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"

namespace quorvanta::platform {

enum class EntryKind : std::uint8_t {
  RegularFile = 0,
  Directory = 1,
  Symlink = 2,
  Special = 3,
};

EntryKind entry_kind_from_mode(mode_t mode);

struct ModifiedTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1,000,000,000
  bool operator==(const ModifiedTime&) const = default;
};

struct ChangedTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;  // as the kernel reports it
  bool operator==(const ChangedTime&) const = default;
};

// The metadata of one entry, read without following a link.
struct EntryMetadata {
  EntryKind kind = EntryKind::RegularFile;
  EntryIdentity identity;
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;  // mode & 07777
  ModifiedTime modified;
  ChangedTime changed;
  std::optional<std::uint64_t> mount_id;
  bool immutable = false;  // immutable or append-only, as far as the kernel tells
};

IoResult<EntryMetadata> route_entry_metadata(const EntryRoute& entry);
// The same answer for `name` below a directory the caller holds open (the
// descriptor of a root route), without reopening it.
IoResult<EntryMetadata> entry_metadata_at(int directory_fd, const char* name);

// Fails with "entry identity changed" when the entry is another object now.
IoResult<void> route_check_identity(const EntryRoute& entry, const EntryIdentity& identity);

IoResult<EntryIdentity> route_identity(const DirectoryRoute& directory);

// The status of a path itself, never of a link's target.
IoResult<struct stat> path_metadata_no_follow(const std::filesystem::path& path);

// Mount ids; absent where the kernel does not report them.
IoResult<std::optional<std::uint64_t>> route_mount_id(const DirectoryRoute& directory);
IoResult<std::optional<std::uint64_t>> route_entry_mount_id(const EntryRoute& entry);

// The directory's present absolute path as the kernel knows it (it may differ
// from the display path after another program moved the directory).
IoResult<std::filesystem::path> route_current_path(const DirectoryRoute& directory);

// Identities of the directory and of each ancestor up to "/", nearest first
// (at most 4096).
IoResult<std::vector<EntryIdentity>> route_has_ancestor(const DirectoryRoute& directory);

// What statx's attribute report says about immutable or append-only for
// `name` relative to `dirfd`.
enum class AttributeAnswer { Yes, No, CannotTell };
IoResult<AttributeAnswer> attribute_report(int dirfd, const char* name);

}  // namespace quorvanta::platform
