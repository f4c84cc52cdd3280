// Reading a `text/uri-list` of local files into paths. Pure function.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvanta::platform {

inline constexpr std::size_t kUriListByteLimit = 1048576;
inline constexpr std::size_t kUriListPathLimit = 4096;

// The local paths of a URI list, or nullopt when the list is oversized, not
// UTF-8, names anything but a local file, is malformed, or holds no path.
std::optional<std::vector<std::filesystem::path>> parse_uri_list(std::string_view bytes);

// The forms a file list is offered in, to a paste or a drop, by target name:
// `text/uri-list` (file managers, upload fields, mail composers),
// `x-special/gnome-copied-files` ("copy" and the URIs: a paste into a file
// manager copies) and plain text with one path a line (a paste into a text
// field). `uri_list` is a list of local files; no text is offered when it
// cannot be read back as one.
std::vector<std::pair<std::string, std::string>> file_list_offers(std::string_view uri_list);

}  // namespace quorvanta::platform
