#include "engines/vector/helper/svg_helper_frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "assets/fonts/fonts.h"
#include "engines/vector/helper/svg_render.h"
#include "platform/files/unique_fd.h"
#include "platform/files/write_all.h"

namespace quorvanta::vector::helper {

namespace {

using core::dochelper::system_error_text;

Failure protocol(std::string_view message) { return svg_helper_failure("protocol", message); }

// Reads until the end of input or `max_bytes`, retrying interrupted reads;
// an error number on failure.
std::expected<std::string, int> read_up_to(int fd, std::size_t max_bytes) {
  std::string bytes(max_bytes, '\0');
  std::size_t held = 0;
  while (held < max_bytes) {
    const ssize_t got = ::read(fd, bytes.data() + held, max_bytes - held);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  bytes.resize(held);
  return bytes;
}

std::expected<SvgHelperRequest, Failure> read_request(std::span<const std::string_view> args,
                                                      const SvgHelperSystem& system) {
  if (args.empty()) return svg_helper_read_request_fd(system.input_fd);
  if (args.size() != 2 || args[0] != "--request-file" || args[1].empty() || args[1].front() != '/') {
    return std::unexpected(protocol(kSvgArgumentsText));
  }
  const std::string path(args[1]);
  // Not waiting for a writer: a FIFO gives an empty request at once.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::unexpected(Failure{"protocol", "Read SVG request: " + system_error_text(errno)});
  return svg_helper_read_request_fd(fd.get());
}

}  // namespace

SvgHelperSystem process_svg_helper_system() {
  SvgHelperSystem system;
  system.address_space_limit = [](const rlimit* new_limit, rlimit* old_limit) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of shadow memory up front; under a
    // cap of 1 GiB it could not run the request at all. Sanitizer builds
    // leave the limit alone; the release build's tests check it.
    if (new_limit != nullptr) return 0;
#endif
    return ::prlimit(0, RLIMIT_AS, new_limit, old_limit) == 0 ? 0 : errno;
  };
  system.render = [](const SvgHelperRequest& request) {
    const auto font = assets::font_bytes(assets::FontFace::InterRegular);
    return svg_helper_render_request(request, std::span<const std::uint8_t>(font.data(), font.size()));
  };
  return system;
}

std::expected<void, Failure> svg_helper_limit_memory(const SvgHelperSystem& system) {
  rlimit current{RLIM_INFINITY, RLIM_INFINITY};
  if (system.address_space_limit(nullptr, &current) != 0) current = rlimit{RLIM_INFINITY, RLIM_INFINITY};
  const rlim_t limit = std::min({current.rlim_cur, current.rlim_max, kSvgHelperAddressSpace});
  const rlimit wanted{limit, limit};
  if (const int error = system.address_space_limit(&wanted, nullptr); error != 0) {
    return std::unexpected(Failure{"memory", "Limit SVG helper memory: " + system_error_text(error)});
  }
  return {};
}

std::expected<SvgHelperRequest, Failure> svg_helper_read_request_fd(int fd) {
  auto bytes = read_up_to(fd, kSvgHelperMaxRequestBytes + 1);
  if (!bytes) return std::unexpected(protocol(system_error_text(bytes.error())));
  if (bytes->size() > kSvgHelperMaxRequestBytes) return std::unexpected(protocol(kSvgRequestTooLongText));
  auto request = read_svg_request(*bytes);
  if (!request) return std::unexpected(protocol(request.error().text()));
  if (auto refused = svg_helper_check_request(*request)) return std::unexpected(std::move(*refused));
  return std::move(*request);
}

int svg_helper_main(std::span<const std::string_view> args, const SvgHelperSystem& system) {
  SvgHelperResponse response;
  if (auto limited = svg_helper_limit_memory(system); !limited) {
    response = svg_failure_response(std::move(limited).error());
  } else if (auto request = read_request(args, system); !request) {
    response = svg_failure_response(std::move(request).error());
  } else {
    response = system.render(*request);
  }
  std::string text;
  try {
    text = write_svg_helper_response(response);
  } catch (...) {
    return 1;
  }
  if (text.size() > kSvgHelperMaxResponseBytes) return 1;
  return platform::write_all(system.output_fd, text) ? 0 : 1;
}

}  // namespace quorvanta::vector::helper
