// Extended attributes: carrying them from one entry onto another and proving
// afterwards that they arrived.
//
// All attributes of an entry are read into memory before anything is compared
// or written, under fixed budgets (name list 1 MiB, one value 16 MiB, all
// values 64 MiB); exceeding one is an error naming the attribute, never a
// silent truncation. Nothing is ever removed from a destination. Runs on the
// caller's thread, holds no lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/io_result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::platform {

inline constexpr std::size_t kXattrNameListBudget = 1'048'576;
inline constexpr std::size_t kXattrValueBudget = 16'777'216;
inline constexpr std::size_t kXattrTotalBudget = 67'108'864;

// Attribute name (as the kernel lists it, with its terminating NUL) to value,
// ordered by the name's bytes.
using AttributeSet = std::map<std::string, std::string>;

IoResult<AttributeSet> read_extended_attributes(int fd);
IoResult<AttributeSet> read_link_extended_attributes(const std::filesystem::path& path);

// Sets one attribute on `path` without following a final link. `name` is
// given without its terminating NUL.
IoResult<void> set_link_extended_attribute(const std::filesystem::path& path, std::string_view name,
                                           std::string_view value);

// Carries (when `copy_first`) and then verifies the attributes of the source
// descriptor on the destination descriptor. The answer lists the attributes
// left behind: only the droppable ones ("com.apple.quarantine",
// "com.apple.FinderInfo"), only when the destination supports no attributes.
IoResult<std::vector<std::string>> verify_extended_attributes(int source, int destination,
                                                              bool copy_first);

// The same for two symbolic links named by routes (a link cannot be opened);
// note the opposite sense of the flag: with `verify_only` nothing is copied.
IoResult<std::vector<std::string>> copy_extended_attributes(
    const EntryRoute& source, const EntryRoute& destination, const EntryMetadata& source_metadata,
    const EntryMetadata& destination_metadata, bool verify_only);

}  // namespace quorvanta::platform
