// Reading an X11 display name ("[protocol/][host]:display[.screen]", or the
// path of a socket) and connecting a stream socket to it ourselves, so that
// the connection handshake runs on a socket we can cut off. Thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/unique_fd.h"

namespace quorvanta::platform {

struct DisplayName {
  std::string protocol;  // empty, "unix", "tcp", "inet" or "inet6"
  std::string host;      // empty for the local server; a path for a socket path
  int display = 0;
  int screen = 0;
};

// Parses a display name; nullopt when it does not follow the syntax.
std::optional<DisplayName> parse_display_name(const std::string& name);

// Reads DISPLAY and parses it. Failures carry the texts
// "$DISPLAY variable not set and no value was provided explicitly",
// "The value of $DISPLAY is not valid unicode" and
// "Unknown error while parsing a $DISPLAY address".
std::expected<DisplayName, std::string> display_name_from_environment();

// One place to try connecting to, in order.
struct DisplayAddress {
  enum class Kind { AbstractUnix, Unix, Tcp };
  Kind kind;
  std::string where;  // socket path, or host name for TCP
  int port = 0;
};

std::vector<DisplayAddress> display_addresses(const DisplayName& name);

// Connects to the first address that accepts; the descriptor is close-on-exec.
// The failure names the last address's error.
std::expected<UniqueFd, std::string> connect_display(const DisplayName& name);

// The authorisation to present for this display: (protocol name, data), taken
// from XAUTHORITY or ~/.Xauthority; nullopt when there is none.
struct DisplayAuth {
  std::string name;
  std::string data;
};
std::optional<DisplayAuth> display_auth(const DisplayName& name);

}  // namespace quorvanta::platform
