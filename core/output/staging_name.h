// The random part of hidden working names in a destination folder
// (`.quorvanta-XXXXXX`, `.mode-probe-XXXXXX`). Thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace quorvanta::core {

// `count` characters drawn uniformly from A-Z, a-z and 0-9.
std::string random_name_part(std::size_t count);

}  // namespace quorvanta::core
