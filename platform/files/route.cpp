/*
 * Turns path text into routes, and routes back into directory descriptors. The functions that take
 * a path end in a root node owning an open descriptor. route_enter_directory adds a level below it
 * that stores a name and an identity but no descriptor, and route_reopen_directory walks such
 * levels down from the nearest root, checking each one. The entry functions build on that walk and
 * return a descriptor together with the name to use relative to it. Nodes are filled before a
 * route takes them and are const from then on.
 */
#include "platform/files/route.h"

#include <unistd.h>

#include <vector>

#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"

namespace quorvanta::platform {

namespace fs = std::filesystem;
using core::IoErrorKind;

// A node has one of two shapes: a root has a cached descriptor and no `entered`, an entered level
// has `entered` and no descriptor. route_reopen_directory relies on this and reads `entered`
// without a test once it finds no descriptor.
struct DirectoryRoute::Node {
  struct Entered {
    std::string name;
    DirectoryRoute parent;
    bool guarded_removal = true;
    EntryIdentity identity;
  };
  std::optional<Entered> entered;
  UniqueFd cached_descriptor;
  fs::path display_path;
};

namespace {

// O_PATH with O_NOFOLLOW alone would open a link as an object of its own; O_DIRECTORY makes that
// case fail.
constexpr int kPathDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

IoResult<UniqueFd> open_at(int dirfd, std::string_view name, int flags, mode_t mode = 0) {
  // A string_view need not end in a null byte, so the name is held in a string for the call.
  const std::string text = QV_TRY(kernel_text(name));
  const int fd = syscalls().openat(dirfd, text.c_str(), flags, mode);
  if (fd < 0) {
    return last_os_error();
  }
  return UniqueFd(fd);
}

// Path components split on "/", empty ones dropped.
std::vector<std::string> split_components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Once the last component is taken, `start` becomes size + 1 and ends the loop. "/a//b" gives
  // "a" and "b"; "" and "/" give nothing.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    if (end > start) {
      parts.emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

IoResult<std::string> working_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      return std::string(buffer.data());
    }
    // ERANGE means the buffer is too small: it doubles from 4096 bytes up to 1 MiB, after which
    // the error is returned.
    if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) {
      return last_os_error();
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The components of `path` made absolute without resolving links: "." dropped,
// ".." kept.
IoResult<std::vector<std::string>> absolute_components(std::string_view path) {
  if (path.empty()) {
    return io_failure(IoErrorKind::InvalidInput, "cannot make an empty path absolute");
  }
  QV_TRY(kernel_text(path));
  std::vector<std::string> parts;
  // With "/home/u" as working directory, "x/./../y" gives home, u, x, "..", y. The ".." stays
  // because x may be a link, and dropping both would then name another place.
  if (path.front() != '/') {
    const std::string cwd = QV_TRY(working_directory());
    parts = split_components(cwd);
  }
  for (auto& part : split_components(path)) {
    if (part != ".") {
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

std::string join_absolute(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    text += '/';
    text += part;
  }
  // No components means the root directory.
  return text.empty() ? std::string("/") : text;
}

// Drops trailing separators and "." components ("a/b/./" reads as "a/b"),
// keeping a lone "/".
std::string_view strip_tail(std::string_view text) {
  for (;;) {
    while (text.size() > 1 && text.back() == '/') {
      text.remove_suffix(1);
    }
    if (text.size() >= 2 && text.ends_with("/.")) {
      // Takes off just the dot, so the next pass removes the slash: "a/b/." becomes "a/b/" and
      // then "a/b", while "/." ends as "/".
      text.remove_suffix(1);
      continue;
    }
    return text;
  }
}

// Keeps a name to a single step downwards; a slash or ".." would let an openat leave the directory
// it is relative to.
bool is_ordinary_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

DirectoryRoute DirectoryRoute::root(UniqueFd descriptor, fs::path display_path) {
  auto node = std::make_shared<Node>();
  node->cached_descriptor = std::move(descriptor);
  node->display_path = std::move(display_path);
  return DirectoryRoute(std::move(node));
}

bool DirectoryRoute::is_root() const { return !node_->entered.has_value(); }
const fs::path& DirectoryRoute::display_path() const { return node_->display_path; }
const DirectoryRoute* DirectoryRoute::parent() const {
  return node_->entered ? &node_->entered->parent : nullptr;
}
const std::string* DirectoryRoute::entered_name() const {
  return node_->entered ? &node_->entered->name : nullptr;
}
std::optional<EntryIdentity> DirectoryRoute::entered_identity() const {
  if (!node_->entered) {
    return std::nullopt;
  }
  return node_->entered->identity;
}
bool DirectoryRoute::entered_guarded_removal() const {
  return node_->entered ? node_->entered->guarded_removal : true;
}

// The empty name is the mark for the directory itself; it cannot clash with a child, since
// route_child_entry refuses empty names.
EntryRoute EntryRoute::directory_itself(DirectoryRoute directory) {
  return EntryRoute(std::move(directory), std::string(), true);
}

IoResult<EntryRoute> route_open_root_directory(const fs::path& path) {
  UniqueFd fd = QV_TRY(open_at(AT_FDCWD, path.native(), kPathDirectoryFlags));
  struct stat status {};
  if (syscalls().fstat(fd.get(), &status) != 0) {
    return last_os_error();
  }
  if (!S_ISDIR(status.st_mode)) {
    return io_other("selected source is not an ordinary directory");
  }
  return EntryRoute::directory_itself(DirectoryRoute::root(std::move(fd), path));
}

IoResult<DirectoryRoute> route_open_directory_path(const fs::path& path) {
  const std::vector<std::string> parts = QV_TRY(absolute_components(path.native()));
  // Each component is opened relative to the descriptor before it, because O_NOFOLLOW guards only
  // the last component of a call.
  UniqueFd current = QV_TRY(open_at(AT_FDCWD, "/", kPathDirectoryFlags));
  for (const auto& part : parts) {
    if (part == "..") {
      return io_other("parent components must be resolved before opening");
    }
    current = QV_TRY(open_at(current.get(), part, kPathDirectoryFlags));
  }
  // An O_PATH descriptor cannot be read from. Opening "." through it gives a readable one for the
  // same directory without looking up the path again.
  UniqueFd readable =
      QV_TRY(open_at(current.get(), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return DirectoryRoute::root(std::move(readable), join_absolute(parts));
}

IoResult<EntryRoute> route_from_path(const fs::path& path) {
  const std::string& text = path.native();
  if (text.empty()) {
    return io_other("source has no parent");
  }
  QV_TRY(kernel_text(text));
  // The last component as a path library reads it: trailing separators and
  // "." components after the first do not count.
  std::vector<std::string> parts = split_components(text);
  // "a/./b/." is left with a and b, so b is the entry.
  std::erase(parts, std::string("."));
  if (parts.empty() && text.front() == '/') {
    return route_open_root_directory(path);
  }
  // For a relative path, no components left means that it was made of "." alone.
  if (parts.empty() || parts.back() == "..") {
    // A path ending in ".." (or "." alone) names a directory as a whole.
    struct stat status {};
    if (syscalls().fstatat(AT_FDCWD, text.c_str(), &status, 0) != 0) {
      return last_os_error();
    }
    if (!S_ISDIR(status.st_mode)) {
      return io_other("selected parent route is not a directory");
    }
    const std::vector<std::string> absolute = QV_TRY(absolute_components(text));
    // Each ".." cancels the component before it as text, without reading links: "/a/b/.." gives
    // "/a", and a ".." at the root is dropped.
    std::vector<std::string> normal;
    for (const auto& part : absolute) {
      if (part != "..") {
        normal.push_back(part);
      } else if (!normal.empty()) {
        normal.pop_back();
      }
    }
    return route_open_root_directory(join_absolute(normal));
  }
  // The parent text: everything before the last component.
  std::string_view rest = strip_tail(text);
  // For "a/b/./" the stripped text is "a/b" and the parent "a". For "/b" the cut is at 0 and
  // keeping the slash gives "/".
  const std::size_t cut = rest.rfind('/');
  std::string parent;
  if (cut != std::string_view::npos) {
    parent = std::string(strip_tail(rest.substr(0, cut + 1)));
  }
  // There is no O_NOFOLLOW here, unlike in kPathDirectoryFlags, so a parent that is itself a link
  // is followed; the last component is not opened at all.
  UniqueFd fd = QV_TRY(open_at(AT_FDCWD, parent, O_PATH | O_DIRECTORY | O_CLOEXEC));
  return route_child_entry(DirectoryRoute::root(std::move(fd), parent), parts.back());
}

IoResult<EntryRoute> route_child_entry(const DirectoryRoute& directory, std::string_view name) {
  QV_TRY(kernel_text(name));
  if (!is_ordinary_name(name)) {
    return io_other("expected one ordinary filename");
  }
  // Guarded removal is the default for a new entry; route_clone_entry makes a copy with another
  // setting.
  return EntryRoute(directory, std::string(name), true);
}

EntryRoute route_clone_entry(const EntryRoute& entry, bool guarded_removal) {
  return EntryRoute(entry.directory_, entry.name_, guarded_removal);
}

// Recurses up to the nearest node with a descriptor and opens names on the way back down. For
// root/a/b it duplicates the root, opens and checks a, then does the same for b, so a changed
// level stops the walk before anything below it is opened.
IoResult<UniqueFd> route_reopen_directory(const DirectoryRoute& directory) {
  const auto& node = *directory.node_;
  if (node.cached_descriptor) {
    // The minimum of 3 keeps the duplicate clear of the standard streams. It shares the open file
    // description, and so any read position, with the cached descriptor.
    const int fd = syscalls().fcntl_dupfd_cloexec(node.cached_descriptor.get(), 3);
    if (fd < 0) {
      return last_os_error();
    }
    return UniqueFd(fd);
  }
  const auto& entered = *node.entered;
  UniqueFd parent = QV_TRY(route_reopen_directory(entered.parent));
  UniqueFd fd = QV_TRY(open_at(parent.get(), entered.name, kPathDirectoryFlags));
  parent.reset();
  const EntryIdentity identity = QV_TRY(fd_identity(fd.get()));
  // The same name may by now belong to another directory; the recorded identity tells them apart.
  if (identity != entered.identity) {
    return io_other("directory identity changed while reopening");
  }
  return fd;
}

IoResult<DirectoryRoute> route_enter_directory(const EntryRoute& entry) {
  if (entry.is_directory_itself()) {
    // No new level is needed, as the entry already stands for this directory.
    return entry.directory();
  }
  const EntryMetadata metadata = QV_TRY(route_entry_metadata(entry));
  if (metadata.kind != EntryKind::Directory) {
    return io_other("expected an ordinary directory");
  }
  auto node = std::make_shared<DirectoryRoute::Node>();
  node->entered = DirectoryRoute::Node::Entered{*entry.name(), entry.directory(),
                                                entry.guarded_removal(), metadata.identity};
  node->display_path = route_display_path(entry);
  DirectoryRoute route(std::move(node));
  // Refuse a directory replaced between the metadata read and now.
  QV_TRY(route_reopen_directory(route));
  return route;
}

fs::path route_display_path(const EntryRoute& entry) {
  const fs::path& base = entry.directory().display_path();
  if (entry.is_directory_itself()) {
    return base;
  }
  std::string text = base.native();
  // Avoids a double slash: "/" and "x" give "/x". An empty base gives just "x".
  if (!text.empty() && text.back() != '/') {
    text += '/';
  }
  text += *entry.name();
  return text;
}

IoResult<ReopenedEntry> route_reopen_entry(const EntryRoute& entry) {
  UniqueFd fd = QV_TRY(route_reopen_directory(entry.directory()));
  return ReopenedEntry{std::move(fd),
                       entry.is_directory_itself() ? std::string(".") : *entry.name()};
}

// To be used before renaming or unlinking, where the name "." would not stand for an entry in its
// parent.
IoResult<ReopenedEntry> route_reopen_mutable_entry(const EntryRoute& entry) {
  if (entry.is_directory_itself()) {
    return io_other(std::string(kNoEntryToMutate));
  }
  return route_reopen_entry(entry);
}

IoResult<EntryRoute> route_pin_entry(const EntryRoute& entry) {
  UniqueFd fd = QV_TRY(route_reopen_directory(entry.directory()));
  // The new root no longer refers to the levels above, so later uses duplicate this descriptor
  // instead of walking the chain and comparing identities again.
  DirectoryRoute pinned = DirectoryRoute::root(std::move(fd), entry.directory().display_path());
  if (entry.is_directory_itself()) {
    return EntryRoute::directory_itself(std::move(pinned));
  }
  EntryRoute child = QV_TRY(route_child_entry(pinned, *entry.name()));
  // route_child_entry has set the guard, so the setting of the original entry is put back.
  return route_clone_entry(child, entry.guarded_removal());
}

}  // namespace quorvanta::platform
