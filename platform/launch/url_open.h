// Opening a web page in the user's browser through xdg-open.
//
// Only https URLs with a host and without white space or control characters
// are handed on, as the opener's single argument. open_https_url blocks until
// xdg-open exits: call it from a background thread. Safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error/io_error.h"

namespace quorvanta::platform {

struct OpenUrlError {
  enum class Kind : std::uint8_t {
    InvalidUrl,           // "open web page: {text}"
    UnsupportedPlatform,  // "open web page {url}: unsupported platform" (never on Linux)
    Launch,               // "open web page {url}: {io error}"
  };
  Kind kind = Kind::InvalidUrl;
  std::string text;  // InvalidUrl: the reason; otherwise the URL
  std::optional<core::IoError> io;  // Launch
};

// The first rule the URL breaks, as an InvalidUrl error; nothing when it may
// be opened.
std::optional<OpenUrlError> validate_https_url(std::string_view url);

// Validates the URL, runs xdg-open with it and waits; success when xdg-open
// exits with status 0.
std::optional<OpenUrlError> open_https_url(std::string_view url);

std::string open_url_error_text(const OpenUrlError& error);

}  // namespace quorvanta::platform
