#include "platform/x11/uri_list.h"

#include <string>

#include "core/error/utf8.h"

namespace quorvanta::platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::optional<std::string> decode_line(std::string_view line) {
  constexpr std::string_view kScheme = "file://";
  if (!line.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = line.substr(kScheme.size());
  if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
  if (!rest.starts_with('/')) return std::nullopt;
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A raw control byte has no place in a URI; a NUL would also cut the
    // path short in every C call below, so it is refused like "%00".
    if (is_control(rest[i])) return std::nullopt;
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hex_value(rest[i + 1]);
    const int low = hex_value(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;
    path.push_back(byte);
    i += 2;
  }
  return path;
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> parse_uri_list(std::string_view bytes) {
  if (bytes.size() > kUriListByteLimit || !core::is_valid_utf8(bytes)) return std::nullopt;
  // Senders that hand over a C string include its terminator; any other NUL
  // is refused with the line that holds it.
  if (bytes.ends_with('\0')) bytes.remove_suffix(1);
  std::vector<std::filesystem::path> paths;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto path = decode_line(line);
    if (!path) return std::nullopt;
    if (paths.size() == kUriListPathLimit) return std::nullopt;
    paths.emplace_back(std::move(*path));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::vector<std::pair<std::string, std::string>> file_list_offers(std::string_view uri_list) {
  std::string uris(uri_list);
  while (uris.ends_with('\n') || uris.ends_with('\r')) uris.pop_back();
  std::vector<std::pair<std::string, std::string>> offers{{"text/uri-list", uris},
                                                          {"x-special/gnome-copied-files", "copy\n" + uris}};
  if (const auto paths = parse_uri_list(uris)) {
    std::string text;
    for (const std::filesystem::path& path : *paths) {
      if (!text.empty()) text += '\n';
      text += path.native();
    }
    for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) offers.emplace_back(name, text);
  }
  return offers;
}

}  // namespace quorvanta::platform
