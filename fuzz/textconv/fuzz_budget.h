// The budget every text fuzzer runs under: the default limits of a text job
// on the real monotonic clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/job/job_context.h"
#include "core/textconv/text_budget.h"
#include "core/textconv/text_input.h"

namespace quorvanta::fuzzing {

inline core::TextBudget fuzz_budget() {
  core::JobContext context;
  context.cancel = core::new_cancel_flag();
  context.started = std::chrono::steady_clock::now();
  return core::text_budget_from_context(context);
}

// The decoded text of an input, as a text engine would hand it on: the
// first byte picks the subtitle-target flag.
inline std::optional<std::string> fuzz_text(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto text = core::decode_text_input(bytes, "/in/fuzz.txt", (data[0] & 1) != 0);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace quorvanta::fuzzing
