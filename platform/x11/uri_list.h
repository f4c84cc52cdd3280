// Reading a `text/uri-list` of local files into paths. Pure function.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvanta::platform {

inline constexpr std::size_t kUriListByteLimit = 1048576;
inline constexpr std::size_t kUriListPathLimit = 4096;

// The local paths of a URI list, or nullopt when the list is oversized, not
// UTF-8, names anything but a local file, is malformed, or holds no path.
std::optional<std::vector<std::filesystem::path>> parse_uri_list(std::string_view bytes);

}  // namespace quorvanta::platform
