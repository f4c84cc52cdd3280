// Reading and writing whole descriptors for the document helper, retrying
// interrupted calls.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quorvanta::engines::documents {

// Reads until the end of input, but never more than `max_bytes`; an error
// number on failure.
std::expected<std::string, int> read_up_to(int fd, std::size_t max_bytes);

// Writes all of `bytes`; an error number on failure.
std::expected<void, int> write_all(int fd, std::string_view bytes);

}  // namespace quorvanta::engines::documents
