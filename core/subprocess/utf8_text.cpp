#include "core/subprocess/utf8_text.h"

#include <fmt/format.h>

namespace quorvanta::core {

namespace {

struct Step {
  std::size_t length;  // bytes of a valid sequence, or bytes of the maximal bad prefix
  bool valid;
  bool incomplete;  // the input ended inside a sequence that was valid so far
};

// Examines the sequence that starts at bytes[i].
Step step_at(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return {1, true, false};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return {k, false, true};
    const unsigned char c = at(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) return {k, false, false};
  }
  return {length, true, false};
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = step_at(bytes, i);
    if (step.valid) {
      i += step.length;
      continue;
    }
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
