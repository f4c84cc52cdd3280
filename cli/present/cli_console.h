// The two output streams of the command-line tool and the line writers over
// them.
//
// Results go to the output stream, failure lines to the error stream. Each
// write of a line happens under the stream's own lock, so lines written from
// several threads never interleave. A failed write to the output stream is a
// CliFailure of kind failed carrying the system's error text; a failed write
// to the error stream is ignored. Tests inject their own streams.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/present/cli_failure.h"
#include "core/error/io_error.h"

namespace quorvanta::cli {

class CliStream {
 public:
  virtual ~CliStream() = default;
  // Writes all of `bytes`, or fails.
  virtual std::expected<void, core::IoError> write(std::string_view bytes) = 0;
  // Whether a person is likely watching (a terminal).
  virtual bool is_terminal() const { return false; }
};

// A stream over an open file descriptor that it does not own; writes are
// serialised by a process-wide lock per descriptor.
class FdStream : public CliStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  std::expected<void, core::IoError> write(std::string_view bytes) override;
  bool is_terminal() const override;

 private:
  int fd_;
};

struct CliConsole {
  CliStream& out;
  CliStream& err;
};

// Standard output and standard error of the process.
CliConsole& standard_console();

// One line on the output stream: `line` then "\n".
CliResult<void> print_line(CliConsole& console, std::string_view line);
// Text on the output stream as it is, nothing added.
CliResult<void> print_raw(CliConsole& console, std::string_view text);
// One line on the error stream; a failed write is ignored.
void eprint_line(CliConsole& console, std::string_view line);

}  // namespace quorvanta::cli
