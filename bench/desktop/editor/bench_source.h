// The picture an editor bench opens, taken in as the desktop takes a dropped
// file (strict intake); empty, with the reason on standard error, when it is
// refused. Header-only.
#pragma once

#include <cstdio>
#include <optional>

#include "core/error/error.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"

namespace quorvanta::bench {

inline std::optional<core::IntakeRecord> editor_bench_source(const char* path) {
  core::PinnedInputs table = core::new_pinned_inputs_default();
  const auto key = core::inspect_input(table, path, core::IntakeMode::Strict);
  if (!key) {
    std::fprintf(stderr, "%s\n", core::error_text(key.error()).c_str());
    return std::nullopt;
  }
  return *core::find_pinned_input(table, *key);
}

}  // namespace quorvanta::bench
