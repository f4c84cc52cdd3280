// The frame of quorvanta-doc-helper: cap the process's address space, take
// one request from a file named on the command line or from standard input,
// have it performed and write one response to standard output.
#pragma once

#include <sys/resource.h>

#include <expected>
#include <functional>
#include <span>
#include <string_view>

#include "core/dochelper/doc_helper_protocol.h"
#include "engines/documents/helper/request_run.h"
#include "platform/process/address_space.h"

namespace quorvanta::engines::documents {

inline constexpr rlim_t kHelperAddressSpace = 1073741824;  // 1 GiB

// What the frame needs of the process, replaceable in tests.
struct HelperFrameSystem {
  platform::AddressSpaceLimit address_space_limit;
  int input_fd = 0;
  int output_fd = 1;
  HelperHandlers handlers;
};

// The process's own system and handlers.
HelperFrameSystem process_helper_system();

// Sets both RLIMIT_AS limits to min(soft, hard, 1 GiB); "resourceLimit"
// when that fails.
std::expected<void, Failure> doc_helper_limit_memory(const HelperFrameSystem& system);

// Reads (at most 16385 bytes), parses and checks a request.
std::expected<DocHelperRequest, Failure> doc_helper_read_request_fd(int fd);

// Runs the whole frame with the arguments after the program name; answers
// the exit status (0 when a response was written in full).
int doc_helper_main(std::span<const std::string_view> args, const HelperFrameSystem& system);

}  // namespace quorvanta::engines::documents
