// The frame of quorvanta-svg-helper: cap the process's address space, take
// one request from a file named on the command line or from standard input,
// have it rendered and write one response to standard output.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

#include "engines/vector/helper/protocol/svg_helper_protocol.h"
#include "platform/process/address_space.h"

namespace quorvanta::vector::helper {

inline constexpr rlim_t kSvgHelperAddressSpace = 1'073'741'824;  // 1 GiB

// What the frame needs of the process, replaceable in tests.
struct SvgHelperSystem {
  platform::AddressSpaceLimit address_space_limit;
  int input_fd = 0;
  int output_fd = 1;
  // The render of a checked request (svg_helper_render_request).
  std::function<SvgHelperResponse(const SvgHelperRequest&)> render;
};

// The process's own system: the real limit, standard input and output, and
// the render with the embedded Inter as the built-in font.
SvgHelperSystem process_svg_helper_system();

// Sets both RLIMIT_AS limits to min(soft, hard, 1 GiB); the "memory" failure
// when that fails.
std::expected<void, Failure> svg_helper_limit_memory(const SvgHelperSystem& system);

// Reads (at most 16385 bytes), decodes and checks a request.
std::expected<SvgHelperRequest, Failure> svg_helper_read_request_fd(int fd);

// Runs the whole frame with the arguments after the program name; answers
// the exit status (0 when a response was written in full).
int svg_helper_main(std::span<const std::string_view> args, const SvgHelperSystem& system);

}  // namespace quorvanta::vector::helper
