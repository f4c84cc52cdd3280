// Reading a descriptor to its end, but never more than a given number of
// bytes, retrying interrupted reads.
//
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace quorvanta::platform {

// The bytes read until the end of input or `max_bytes`; the error number of
// a failed read.
std::expected<std::string, int> read_up_to(int fd, std::size_t max_bytes);

}  // namespace quorvanta::platform
