/*
 * Writes text to the process's output and error descriptors. The line writers build a complete
 * buffer and hand it to the stream in a single `write` call, which holds the descriptor's lock
 * until every byte is out or an error occurs.
 */
#include "cli/present/cli_console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace quorvanta::cli {
namespace {

// Locks belong to descriptors, not to stream objects, so two `FdStream` objects over standard
// output still exclude each other. Descriptors other than 1 and 2 share one lock.
std::mutex& descriptor_lock(int fd) {
  static std::mutex out_lock;
  static std::mutex err_lock;
  static std::mutex other_lock;
  if (fd == STDOUT_FILENO) return out_lock;
  if (fd == STDERR_FILENO) return err_lock;
  return other_lock;
}

}  // namespace

std::expected<void, core::IoError> FdStream::write(std::string_view bytes) {
  const std::lock_guard lock(descriptor_lock(fd_));
  // The system may take fewer bytes than offered: if 4 of 10 are written, the loop goes on with
  // the remaining 6.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      // Interrupted before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(core::IoError::from_errno(errno));
    }
    // Without this exit, a descriptor that accepts nothing would keep the loop spinning with the
    // lock held.
    if (written == 0) {
      return std::unexpected(
          core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool FdStream::is_terminal() const { return ::isatty(fd_) == 1; }

CliConsole& standard_console() {
  static FdStream out(STDOUT_FILENO);
  static FdStream err(STDERR_FILENO);
  static CliConsole console{out, err};
  return console;
}

CliResult<void> print_raw(CliConsole& console, std::string_view text) {
  if (auto written = console.out.write(text); !written) {
    return cli_fail(cli_failure_from_io(written.error()));
  }
  return {};
}

// The newline joins the text before the write; sent separately, another thread's line could land
// between them.
CliResult<void> print_line(CliConsole& console, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  return print_raw(console, text);
}

void eprint_line(CliConsole& console, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  (void)console.err.write(text);
}

}  // namespace quorvanta::cli
