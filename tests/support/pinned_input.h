// Pins one file the way intake does for a job, for tests that run an engine
// directly. Header-only: only tests that link intake include it.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "core/intake/intake.h"

namespace quorvanta::testing {

inline core::IntakeRecord pin(const std::filesystem::path& path) {
  core::PinnedInputs inputs = core::new_pinned_inputs_default();
  const auto id = core::inspect_input(inputs, path.string(), core::IntakeMode::Lenient);
  EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().detail);
  return *core::find_pinned_input(inputs, *id);
}

}  // namespace quorvanta::testing
