/*
 * Reads the attributes of a source and a destination entry into maps, writes the missing or
 * different ones when asked to, then reads the destination again and compares. Descriptors and
 * symbolic links share this path, because carry and read_attributes see an entry only through
 * XattrTarget. A failing step ends the work with an error, so attributes written before it stay on
 * the destination. Missing attribute support is judged separately: an unsupporting source counts
 * as empty, an unsupporting destination is accepted only if everything it would lose is droppable.
 */
#include "platform/files/xattr.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/files/metadata_carry.h"
#include "platform/files/syscalls.h"

namespace quorvanta::platform {

using core::IoError;
using core::IoErrorKind;

namespace {

// One entry's attributes, reached through a descriptor or through a path
// whose final link is not followed.
struct XattrTarget {
  // A negative value selects `path` and the calls that do not follow a final link. The descriptor
  // is borrowed: nothing here closes it.
  int fd = -1;
  std::string path;

  ssize_t list(char* buffer, std::size_t size) const {
    return fd >= 0 ? syscalls().flistxattr(fd, buffer, size)
                   : syscalls().llistxattr(path.c_str(), buffer, size);
  }
  ssize_t get(const char* name, void* buffer, std::size_t size) const {
    return fd >= 0 ? syscalls().fgetxattr(fd, name, buffer, size)
                   : syscalls().lgetxattr(path.c_str(), name, buffer, size);
  }
  int set(const char* name, const std::string& value) const {
    return fd >= 0 ? syscalls().fsetxattr(fd, name, value.data(), value.size(), 0)
                   : syscalls().lsetxattr(path.c_str(), name, value.data(), value.size(), 0);
  }
};

// A name for messages: without its NUL, invalid UTF-8 replaced by U+FFFD.
std::string shown_name(std::string_view name) {
  if (!name.empty() && name.back() == '\0') {
    name.remove_suffix(1);
  }
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 0x6, so two bytes. 0 marks a byte that
    // cannot start a character, such as a stray continuation byte.
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xe  ? 3
                         : (byte >> 3) == 0x1e ? 4
                                               : 0;
    bool valid = length != 0 && i + length <= name.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(name[i + k]) & 0xc0) == 0x80;
    }
    if (valid && length > 1) {
      // Reject overlong forms, surrogates and values above U+10FFFF.
      std::uint32_t cp = byte & (0x7f >> length);
      for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3f);
      }
      // Indexed by length, the smallest code point that needs that many bytes. 0xC3 0xA9 gives
      // 0xE9, which is at least 0x80 and passes; 0xC0 0x80 gives 0 and is refused as overlong.
      static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kSmallest[length] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    }
    if (valid) {
      out.append(name.substr(i, length));
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // shown.
      ++i;
    }
  }
  return out;
}

std::unexpected<IoError> attribute_failure(std::string_view name, std::string_view reason) {
  return io_other(fmt::format("extended attribute {}: {}", shown_name(name), reason));
}

// A listed name must end in its only NUL byte.
IoResult<void> check_extended_attribute_name(std::string_view name) {
  if (name.empty() || name.back() != '\0') {
    return attribute_failure(name, "name has no terminating NUL byte");
  }
  // The system calls get the name through c_str() and stop at the first NUL, so an inner one would
  // make them address a different attribute.
  if (name.find('\0') != name.size() - 1) {
    return attribute_failure(name, "name contains a NUL byte");
  }
  return {};
}

// Sizes are asked for first with an empty buffer, then the data is fetched. Something that grew in
// between makes the second call fail with ERANGE, which is returned as an error; something that
// shrank is trimmed to the count received. One unreadable attribute fails the whole read, so a
// caller never compares against a partial set.
IoResult<AttributeSet> read_attributes(const XattrTarget& target) {
  const ssize_t wanted = target.list(nullptr, 0);
  if (wanted < 0) {
    return last_os_error();
  }
  if (static_cast<std::size_t>(wanted) > kXattrNameListBudget) {
    return io_other("extended attribute name list exceeds 1 MiB");
  }
  std::string names(static_cast<std::size_t>(wanted), '\0');
  const ssize_t listed = target.list(names.data(), names.size());
  if (listed < 0) {
    return last_os_error();
  }
  // The minimum also matters for an empty list: a call with size 0 reports the needed length
  // again, which may exceed the buffer.
  names.resize(std::min(names.size(), static_cast<std::size_t>(listed)));

  AttributeSet attributes;
  std::size_t total = 0;
  std::size_t start = 0;
  while (start < names.size()) {
    const std::size_t nul = names.find('\0', start);
    // A last name without its NUL is kept as it is, so that the check below refuses it.
    const std::size_t end = nul == std::string::npos ? names.size() : nul + 1;
    const std::string name = names.substr(start, end - start);
    start = end;
    QV_TRY(check_extended_attribute_name(name));

    const ssize_t size = target.get(name.c_str(), nullptr, 0);
    if (size < 0) {
      return attribute_failure(name, IoError::from_errno(errno).message());
    }
    const auto value_size = static_cast<std::size_t>(size);
    // The sum sticks at SIZE_MAX instead of wrapping round to a small total that would pass the
    // budget. The test comes before the value's buffer is allocated.
    total = value_size > SIZE_MAX - total ? SIZE_MAX : total + value_size;
    if (value_size > kXattrValueBudget || total > kXattrTotalBudget) {
      return attribute_failure(name, "value exceeds the bounded metadata copy budget");
    }
    std::string value(value_size, '\0');
    const ssize_t read = target.get(name.c_str(), value.data(), value.size());
    if (read < 0) {
      return attribute_failure(name, IoError::from_errno(errno).message());
    }
    value.resize(std::min(value.size(), static_cast<std::size_t>(read)));
    attributes.emplace(name, std::move(value));
  }
  return attributes;
}

bool no_support(const IoError& error) {
  return error.kind() == IoErrorKind::Unsupported || os_error_number(error) == EOPNOTSUPP;
}

// The explicit length 21 keeps the trailing NUL (20 characters plus one), matching names as
// read_attributes stores them. Built from the literal alone, the strings would end before it and
// match nothing.
bool droppable(const std::string& name) {
  static const std::string kQuarantine("com.apple.quarantine\0", 21);
  static const std::string kFinderInfo("com.apple.FinderInfo\0", 21);
  return name == kQuarantine || name == kFinderInfo;
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) {
      out += ", ";
    }
    out += shown_name(name);
  }
  return out;
}

// Both sides are read before the first write, so an unreadable destination is reported while it is
// still unchanged.
IoResult<std::vector<std::string>> carry(const XattrTarget& source, const XattrTarget& destination,
                                         bool copy) {
  AttributeSet from;
  if (auto read = read_attributes(source)) {
    from = std::move(*read);
  } else if (!no_support(read.error())) {
    return io_other(fmt::format("read source extended attributes: {}", read.error().message()));
  }

  auto to = read_attributes(destination);
  if (!to) {
    if (!no_support(to.error())) {
      return io_other(
          fmt::format("read destination extended attributes: {}", to.error().message()));
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : from) {
      names.push_back(name);
    }
    // True for an empty list as well, so a source with no attributes succeeds here and leaves
    // nothing behind. A single other name fails the whole carry.
    if (!std::all_of(names.begin(), names.end(), droppable)) {
      return io_other(fmt::format("destination has no extended attribute support; cannot carry {}",
                                  joined_names(names)));
    }
    std::vector<std::string> left_behind;
    for (const auto& name : names) {
      left_behind.push_back(shown_name(name));
    }
    return left_behind;
  }

  if (copy) {
    for (const auto& [name, value] : from) {
      const auto present = to->find(name);
      // Attributes that already match are not written again.
      if (present != to->end() && present->second == value) {
        continue;
      }
      QV_TRY(check_extended_attribute_name(name));
      if (destination.set(name.c_str(), value) != 0) {
        return attribute_failure(name, IoError::from_errno(errno).message());
      }
    }
  }

  // The comparison uses a fresh read, not the success of the set calls; without `copy` it is the
  // entire job. Only the source's names are looked up, so extra attributes on the destination are
  // no difference.
  const AttributeSet arrived = QV_TRY(read_attributes(destination));
  std::vector<std::string> differing;
  for (const auto& [name, value] : from) {
    const auto present = arrived.find(name);
    if (present == arrived.end() || present->second != value) {
      differing.push_back(name);
    }
  }
  if (!differing.empty()) {
    return io_other(
        fmt::format("extended attribute verification differs: {}", joined_names(differing)));
  }
  return std::vector<std::string>{};
}

}  // namespace

IoResult<AttributeSet> read_extended_attributes(int fd) {
  return read_attributes(XattrTarget{fd, {}});
}

IoResult<AttributeSet> read_link_extended_attributes(const std::filesystem::path& path) {
  return read_attributes(XattrTarget{-1, QV_TRY(kernel_text(path.native()))});
}

// An existing attribute is replaced, since no create-only flag is passed. The value goes with its
// length and may contain NUL bytes.
IoResult<void> set_link_extended_attribute(const std::filesystem::path& path, std::string_view name,
                                           std::string_view value) {
  const std::string where = QV_TRY(kernel_text(path.native()));
  const std::string key = QV_TRY(kernel_text(name));
  if (syscalls().lsetxattr(where.c_str(), key.c_str(), value.data(), value.size(), 0) != 0) {
    return last_os_error();
  }
  return {};
}

IoResult<std::vector<std::string>> verify_extended_attributes(int source, int destination,
                                                              bool copy_first) {
  return carry(XattrTarget{source, {}}, XattrTarget{destination, {}}, copy_first);
}

IoResult<std::vector<std::string>> copy_extended_attributes(
    const EntryRoute& source, const EntryRoute& destination, const EntryMetadata& source_metadata,
    const EntryMetadata& destination_metadata, bool verify_only) {
  // The parents must stay open until carry returns, because the paths below name them by
  // descriptor number: parent 7 and link "a" give /proc/self/fd/7/a. Both identities are checked
  // before any attribute is read or written.
  const UniqueFd source_parent = QV_TRY(route_open_link_parent(source));
  const UniqueFd destination_parent = QV_TRY(route_open_link_parent(destination));
  QV_TRY(route_check_link_identity(source_parent.get(), source, source_metadata.identity));
  QV_TRY(route_check_link_identity(destination_parent.get(), destination,
                                   destination_metadata.identity));
  // The kernel resolves the already opened directories, never a path that
  // could have been swapped.
  const XattrTarget from{-1,
                         fmt::format("/proc/self/fd/{}/{}", source_parent.get(), *source.name())};
  const XattrTarget to{
      -1, fmt::format("/proc/self/fd/{}/{}", destination_parent.get(), *destination.name())};
  return carry(from, to, !verify_only);
}

}  // namespace quorvanta::platform
