/*
 * Carries one request from the command line or standard input through to a written response.
 * svg_helper_main caps the address space, reads and checks the request, hands it to the system's
 * render function and writes the JSON. A failure in any of the steps before the write becomes a
 * response with an error in it, so exit status 0 means that a response went out, not that the
 * render succeeded. The limit, descriptors and renderer all come from the SvgHelperSystem passed
 * in.
 */
#include "engines/vector/helper/svg_helper_frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "assets/fonts/fonts.h"
#include "engines/vector/helper/svg_render.h"
#include "platform/files/read_up_to.h"
#include "platform/files/unique_fd.h"
#include "platform/files/write_all.h"
#include "platform/process/address_space.h"

namespace quorvanta::vector::helper {

namespace {

using core::dochelper::system_error_text;

Failure protocol(std::string_view message) { return svg_helper_failure("protocol", message); }

std::expected<SvgHelperRequest, Failure> read_request(std::span<const std::string_view> args,
                                                      const SvgHelperSystem& system) {
  // No arguments means standard input; otherwise exactly the flag and an absolute path are
  // accepted, so "--request-file req.json" gets the arguments failure.
  if (args.empty()) return svg_helper_read_request_fd(system.input_fd);
  if (args.size() != 2 || args[0] != "--request-file" || args[1].empty() || args[1].front() != '/') {
    return std::unexpected(protocol(kSvgArgumentsText));
  }
  // open needs a terminated name, which a string_view does not promise.
  const std::string path(args[1]);
  // Not waiting for a writer: a FIFO gives an empty request at once.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::unexpected(Failure{"protocol", "Read SVG request: " + system_error_text(errno)});
  return svg_helper_read_request_fd(fd.get());
}

}  // namespace

SvgHelperSystem process_svg_helper_system() {
  SvgHelperSystem system;
  system.address_space_limit = platform::process_address_space_limit();
  system.render = [](const SvgHelperRequest& request) {
    const auto font = assets::font_bytes(assets::FontFace::InterRegular);
    return svg_helper_render_request(request, std::span<const std::uint8_t>(font.data(), font.size()));
  };
  return system;
}

std::expected<void, Failure> svg_helper_limit_memory(const SvgHelperSystem& system) {
  if (const int error = platform::cap_address_space(system.address_space_limit, kSvgHelperAddressSpace); error != 0) {
    return std::unexpected(Failure{"memory", "Limit SVG helper memory: " + system_error_text(error)});
  }
  return {};
}

std::expected<SvgHelperRequest, Failure> svg_helper_read_request_fd(int fd) {
  // The extra byte tells a full request from an oversized one: 16384 bytes go on to the parser,
  // 16385 are refused unparsed.
  auto bytes = platform::read_up_to(fd, kSvgHelperMaxRequestBytes + 1);
  if (!bytes) return std::unexpected(protocol(system_error_text(bytes.error())));
  if (bytes->size() > kSvgHelperMaxRequestBytes) return std::unexpected(protocol(kSvgRequestTooLongText));
  auto request = read_svg_request(*bytes);
  if (!request) return std::unexpected(protocol(request.error().text()));
  if (auto refused = svg_helper_check_request(*request)) return std::unexpected(std::move(*refused));
  return std::move(*request);
}

int svg_helper_main(std::span<const std::string_view> args, const SvgHelperSystem& system) {
  SvgHelperResponse response;
  // The cap comes first so that reading, parsing and rendering all run under it. The first failure
  // skips the later steps and becomes the response.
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
  // Tested before the write, so an oversized response puts nothing on the output.
  if (text.size() > kSvgHelperMaxResponseBytes) return 1;
  return platform::write_all(system.output_fd, text) ? 0 : 1;
}

}  // namespace quorvanta::vector::helper
