/*
 * Turns a display name into a connected stream socket and finds the cookie to present on it. The
 * name is parsed into a DisplayName, display_addresses expands that into an ordered list of
 * candidates, and connect_display tries them in turn until one accepts. display_auth works
 * separately from the same DisplayName, scanning the authority file for a matching entry. Nothing
 * is kept between calls.
 */
#include "platform/x11/display_name.h"

#include "platform/x11/utf8.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace quorvanta::platform {
namespace {

// Accepts a whole non-negative decimal only: "1a" stops before the end, "-1" is below zero, and a
// number too big for int sets ec, so each gives nullopt.
std::optional<int> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::expected<UniqueFd, std::string> connect_unix(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte, which the zeroed address already holds; the path is
  // copied in after it.
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof(address.sun_path)) {
    return std::unexpected(fmt::format("{}: {}", path, std::strerror(ENAMETOOLONG)));
  }
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name is delimited by this length alone, so a closing zero must not be counted, or
  // it would become part of the name. A file path counts it.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  }
  return fd;
}

std::expected<UniqueFd, std::string> connect_tcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  const auto service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &results);
  if (rc != 0) return std::unexpected(std::string(::gai_strerror(rc)));
  std::string last = "no address";
  for (auto* ai = results; ai != nullptr; ai = ai->ai_next) {
    UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (fd && ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) == 0) {
      ::freeaddrinfo(results);
      return fd;
    }
    // errno is read before fd goes out of scope, since closing it could change the value. Only the
    // last address's error survives.
    last = std::strerror(errno);
  }
  ::freeaddrinfo(results);
  return std::unexpected(last);
}

// Reads one counted field of an Xauthority entry.
bool read_counted(std::istream& in, std::string& out) {
  // Lengths are two bytes, high byte first: 1 and 4 mean 260.
  unsigned char length[2];
  if (!in.read(reinterpret_cast<char*>(length), 2)) return false;
  const std::size_t size = (std::size_t{length[0]} << 8) | length[1];
  out.resize(size);
  return size == 0 || static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(size)));
}

}  // namespace

std::optional<DisplayName> parse_display_name(const std::string& name) {
  DisplayName out;
  if (!name.empty() && name.front() == '/') {
    out.host = name;
    return out;
  }
  std::string_view rest = name;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    out.protocol = std::string(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    // "unix//tmp/s" leaves "/tmp/s" here, a path that needs no colon or number.
    if (out.protocol == "unix" && !rest.empty() && rest.front() == '/') {
      out.host = std::string(rest);
      return out;
    }
  }
  // The last colon splits, so "[::1]:0" keeps its host whole; the brackets then come off to leave
  // "::1".
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  out.host = std::string(rest.substr(0, colon));
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  std::string_view number = rest.substr(colon + 1);
  std::string_view screen;
  if (const auto dot = number.find('.'); dot != std::string_view::npos) {
    screen = number.substr(dot + 1);
    number = number.substr(0, dot);
    // ":1.2" gives display 1 and screen 2, while ":1." fails because an empty screen is no number.
    auto parsed_screen = parse_number(screen);
    if (!parsed_screen) return std::nullopt;
    out.screen = *parsed_screen;
  }
  auto display = parse_number(number);
  if (!display) return std::nullopt;
  out.display = *display;
  return out;
}

std::expected<DisplayName, std::string> display_name_from_environment() {
  const char* value = std::getenv("DISPLAY");
  if (value == nullptr) {
    return std::unexpected(
        std::string("$DISPLAY variable not set and no value was provided explicitly"));
  }
  const std::string text(value);
  if (!is_valid_utf8(text)) {
    return std::unexpected(std::string("The value of $DISPLAY is not valid unicode"));
  }
  auto parsed = parse_display_name(text);
  if (!parsed) {
    return std::unexpected(std::string("Unknown error while parsing a $DISPLAY address"));
  }
  return *parsed;
}

std::vector<DisplayAddress> display_addresses(const DisplayName& name) {
  std::vector<DisplayAddress> out;
  if (!name.host.empty() && name.host.front() == '/') {
    out.push_back({DisplayAddress::Kind::Unix, name.host, 0});
    return out;
  }
  const bool local = name.host.empty() || name.host == "unix";
  const bool tcp_only = name.protocol == "tcp" || name.protocol == "inet" || name.protocol == "inet6";
  // ":1" yields the abstract socket, the socket file, then TCP to localhost on port 6001. "unix:1"
  // stops after the first two, and "tcp/:1" gives TCP alone.
  if (local && !tcp_only) {
    const auto path = fmt::format("/tmp/.X11-unix/X{}", name.display);
    out.push_back({DisplayAddress::Kind::AbstractUnix, path, 0});
    out.push_back({DisplayAddress::Kind::Unix, path, 0});
  }
  if (!local || tcp_only || name.protocol.empty()) {
    if (name.host != "unix" && name.protocol != "unix") {
      out.push_back({DisplayAddress::Kind::Tcp, name.host.empty() ? "localhost" : name.host,
                     6000 + name.display});
    }
  }
  return out;
}

std::expected<UniqueFd, std::string> connect_display(const DisplayName& name) {
  // Stays as the error when the list is empty, as it is for "unix/far:0".
  std::string last = "no address to connect to";
  for (const auto& address : display_addresses(name)) {
    auto fd = address.kind == DisplayAddress::Kind::Tcp
                  ? connect_tcp(address.where, address.port)
                  : connect_unix(address.where, address.kind == DisplayAddress::Kind::AbstractUnix);
    if (fd) return fd;
    last = std::move(fd.error());
  }
  return std::unexpected(last);
}

std::optional<DisplayAuth> display_auth(const DisplayName& name) {
  std::string file;
  if (const char* explicit_file = std::getenv("XAUTHORITY"); explicit_file && *explicit_file) {
    file = explicit_file;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    file = std::string(home) + "/.Xauthority";
  } else {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The zeroed last byte is never written, so the name stays terminated even when it is cut short.
  char hostname[256] = {};
  ::gethostname(hostname, sizeof(hostname) - 1);
  const bool local = name.host.empty() || name.host == "unix" || name.host.front() == '/';
  const auto number = std::to_string(name.display);
  constexpr unsigned kFamilyLocal = 256;
  constexpr unsigned kFamilyWild = 65535;
  // Entries are read in file order and the first match wins; a short read ends the search, whether
  // at the end of the file or inside an entry.
  for (;;) {
    unsigned char family_bytes[2];
    if (!in.read(reinterpret_cast<char*>(family_bytes), 2)) break;
    const unsigned family = (unsigned{family_bytes[0]} << 8) | family_bytes[1];
    std::string address, display, auth_name, auth_data;
    // The fields are read in the order the file stores them. Even an entry that will not match
    // must be consumed in full, or the next would start in the wrong place.
    if (!read_counted(in, address) || !read_counted(in, display) || !read_counted(in, auth_name) ||
        !read_counted(in, auth_data)) {
      break;
    }
    const bool address_matches =
        family == kFamilyWild || (local && family == kFamilyLocal && address == hostname);
    // An entry without a number covers every display.
    const bool display_matches = display.empty() || display == number;
    if (address_matches && display_matches && auth_name == "MIT-MAGIC-COOKIE-1") {
      return DisplayAuth{auth_name, auth_data};
    }
  }
  return std::nullopt;
}

}  // namespace quorvanta::platform
