// Routes: how the system names files without trusting path text.
//
// A DirectoryRoute is a chain: a root directory held open by a descriptor and,
// below it, one ordinary name per level whose identity was recorded when the
// level was entered. Every use reopens the chain level by level, never
// following a symbolic link, and refuses a level whose identity changed, so a
// directory renamed, replaced or swapped for a link between two uses is
// detected instead of followed. An EntryRoute is one name below a directory
// route, or the directory itself. Path text is kept only for messages.
//
// Thread-safety: routes are immutable. DirectoryRoute copies share one
// reference-counted node and may travel between threads; an EntryRoute is a
// value. Every operation opens its own descriptors.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/entry_identity.h"
#include "platform/files/io_result.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::platform {

class EntryRoute;

class DirectoryRoute {
 public:
  // A route opened directly from a path; it owns `descriptor`.
  static DirectoryRoute root(UniqueFd descriptor, std::filesystem::path display_path);

  // Root routes hold a descriptor; entered routes were reached through an
  // entry of their parent and record that entry's identity.
  bool is_root() const;
  const std::filesystem::path& display_path() const;
  // For entered routes: the parent route, the entry name and the identity
  // recorded when the level was entered.
  const DirectoryRoute* parent() const;
  const std::string* entered_name() const;
  std::optional<EntryIdentity> entered_identity() const;
  bool entered_guarded_removal() const;

 private:
  struct Node;
  explicit DirectoryRoute(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  friend IoResult<DirectoryRoute> route_enter_directory(const EntryRoute& entry);
  friend IoResult<UniqueFd> route_reopen_directory(const DirectoryRoute& directory);

  std::shared_ptr<const Node> node_;
};

class EntryRoute {
 public:
  // The directory as a whole (read operations use "." relative to it).
  static EntryRoute directory_itself(DirectoryRoute directory);

  const DirectoryRoute& directory() const { return directory_; }
  bool is_directory_itself() const { return name_.empty(); }
  // The entry's name (one ordinary component), or null for the directory itself.
  const std::string* name() const { return name_.empty() ? nullptr : &name_; }
  bool guarded_removal() const { return guarded_removal_; }

 private:
  EntryRoute(DirectoryRoute directory, std::string name, bool guarded_removal)
      : directory_(std::move(directory)),
        name_(std::move(name)),
        guarded_removal_(guarded_removal) {}

  friend IoResult<EntryRoute> route_child_entry(const DirectoryRoute& directory,
                                                std::string_view name);
  friend EntryRoute route_clone_entry(const EntryRoute& entry, bool guarded_removal);

  DirectoryRoute directory_;
  std::string name_;  // empty for the directory itself
  bool guarded_removal_ = true;
};

// Opens `path` in one call (links before the last component are followed; a
// link as the last component is refused) as the root of a new route.
IoResult<EntryRoute> route_open_root_directory(const std::filesystem::path& path);

// Opens `path` one component at a time from "/", following no link anywhere
// and refusing ".." components.
IoResult<DirectoryRoute> route_open_directory_path(const std::filesystem::path& path);

// The route of a path given by a user or another module: its last component
// below a route of its parent, or the directory itself for "/" and for paths
// ending in "..".
IoResult<EntryRoute> route_from_path(const std::filesystem::path& path);

// One ordinary name below `directory`; nothing is opened.
IoResult<EntryRoute> route_child_entry(const DirectoryRoute& directory, std::string_view name);

// The directory an entry names, recorded with its present identity.
IoResult<DirectoryRoute> route_enter_directory(const EntryRoute& entry);

EntryRoute route_clone_entry(const EntryRoute& entry, bool guarded_removal);

// A fresh descriptor of the directory (close-on-exec, owned by the caller),
// after checking every entered level's identity.
IoResult<UniqueFd> route_reopen_directory(const DirectoryRoute& directory);

// The directory's display path joined with the entry's name.
std::filesystem::path route_display_path(const EntryRoute& entry);

// The entry's directory reopened, with the name to use relative to it ("."
// for the directory itself).
struct ReopenedEntry {
  UniqueFd directory;
  std::string name;
};
IoResult<ReopenedEntry> route_reopen_entry(const EntryRoute& entry);

// The same, for operations that change an entry: the directory itself fails.
IoResult<ReopenedEntry> route_reopen_mutable_entry(const EntryRoute& entry);

// A new root route owning a fresh descriptor of the entry's directory, and the
// entry's name below it, so that later steps cannot be redirected by a rename
// of the directory or of any folder above it.
IoResult<EntryRoute> route_pin_entry(const EntryRoute& entry);

}  // namespace quorvanta::platform
