/*
 * Runs one helper request from start to end: it caps memory, reads and checks the request, has it
 * performed and writes the response. Each step hands back a failure as a value, and
 * doc_helper_main turns it into an ordinary response. The exit status therefore tells whether a
 * response was delivered, not whether the conversion worked.
 */
#include "engines/documents/helper/helper_frame.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "engines/documents/helper/helper_io.h"
#include "platform/process/address_space.h"

namespace quorvanta::engines::documents {

namespace {

using core::dochelper::failure_response;
using core::dochelper::system_error_text;

Failure protocol(std::string message) { return Failure{"protocol", std::move(message)}; }

}  // namespace

HelperFrameSystem process_helper_system() {
  HelperFrameSystem system;
  system.address_space_limit = platform::process_address_space_limit();
  system.handlers = builtin_helper_handlers();
  return system;
}

std::expected<void, Failure> doc_helper_limit_memory(const HelperFrameSystem& system) {
  if (const int error = platform::cap_address_space(system.address_space_limit, kHelperAddressSpace); error != 0) {
    return std::unexpected(Failure{"resourceLimit", "Limit document helper memory: " + system_error_text(error)});
  }
  return {};
}

std::expected<DocHelperRequest, Failure> doc_helper_read_request_fd(int fd) {
  // Asks for one byte more than allowed, so that a request of exactly the limit can be told from a
  // longer one without reading all of it.
  auto bytes = read_up_to(fd, core::dochelper::kMaxRequestBytes + 1);
  if (!bytes) return std::unexpected(protocol("Read document helper request: " + system_error_text(bytes.error())));
  if (bytes->size() > core::dochelper::kMaxRequestBytes) {
    return std::unexpected(protocol("Document helper request exceeds byte limit"));
  }
  auto request = core::dochelper::parse_helper_request(*bytes);
  if (!request) return std::unexpected(protocol("Parse document helper request: " + request.error().text()));
  // The sense is reversed here: a value means the request was refused, and an empty result lets it
  // through.
  if (auto refused = core::dochelper::check_helper_request(*request)) return std::unexpected(std::move(*refused));
  return std::move(*request);
}

namespace {

std::expected<DocHelperRequest, Failure> read_request(std::span<const std::string_view> args,
                                                      const HelperFrameSystem& system) {
  if (args.empty()) return doc_helper_read_request_fd(system.input_fd);
  if (args.size() != 2 || args[0] != "--request-file" || args[1].empty() || args[1].front() != '/') {
    return std::unexpected(protocol("Expected stdin JSON or --request-file <absolute path>"));
  }
  const std::string path(args[1]);
  // Not waiting for a writer: a FIFO gives an empty (unparsable) request at
  // once instead of holding the helper.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::unexpected(protocol("Read document helper request '" + path + "': " + system_error_text(errno)));
  }
  auto request = doc_helper_read_request_fd(fd);
  ::close(fd);
  return request;
}

}  // namespace

int doc_helper_main(std::span<const std::string_view> args, const HelperFrameSystem& system) {
  DocHelperResponse response;
  // The cap comes first, so that reading, parsing and performing the request all run under it.
  if (auto limited = doc_helper_limit_memory(system); !limited) {
    response = failure_response(std::move(limited).error());
  } else if (auto request = read_request(args, system); !request) {
    response = failure_response(std::move(request).error());
  } else {
    response = run_helper_request(*request, system.handlers);
  }
  std::string text;
  // The response is built in full before any byte goes out. If that throws, for instance for lack
  // of memory, or the text is too long, the caller gets status 1 and no output. A write that fails
  // halfway also gives 1, so output counts only with status 0.
  try {
    text = core::dochelper::doc_helper_write_response_json(response);
  } catch (...) {
    return 1;
  }
  if (text.size() > core::dochelper::kMaxResponseBytes) return 1;
  return write_all(system.output_fd, text) ? 0 : 1;
}

}  // namespace quorvanta::engines::documents
