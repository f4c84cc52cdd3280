/*
 * Steps through the bytes until one UTF-8 step is not valid, then reports that step's index and
 * length and puts both into words.
 */
#include "core/subprocess/utf8_text.h"

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::core {

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (step.valid) {
      i += step.length;
      continue;
    }
    // "ab" followed by a stray 0xFF byte gives valid_up_to 2 and error_length 1.
    Utf8Fault fault{i, std::nullopt};
    if (!step.incomplete) fault.error_length = step.length;
    return fault;
  }
  return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault& fault) {
  if (fault.error_length) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fault.error_length,
                       fault.valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", fault.valid_up_to);
}

}  // namespace quorvanta::core
