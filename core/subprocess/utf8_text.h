// Where the output of an outside program stops being UTF-8, in the words of
// the probe's error texts. An invalid sequence is measured by the usual rule:
// the maximal prefix of a sequence that cannot be completed. (Lossy decoding
// is core/error's utf8_lossy; both read sequences with utf8_step.) Pure
// functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::core {

struct Utf8Fault {
  std::size_t valid_up_to = 0;              // index of the first byte of the bad sequence
  std::optional<std::size_t> error_length;  // absent when the input ends inside a sequence
};

// The first fault of `bytes`, or nothing when they are valid UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// "invalid utf-8 sequence of N bytes from index I", or
// "incomplete utf-8 byte sequence from index I".
std::string utf8_fault_text(const Utf8Fault& fault);

}  // namespace quorvanta::core
