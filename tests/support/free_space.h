// Tests that run a real job on the temporary folder's disk: the engines
// refuse to start on an almost full disk, as they should, so such a test is
// skipped on a machine whose disk cannot hold the job and its reserve.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quorvanta::testing {

// Why `folder`'s disk cannot take a job that needs `bytes` free, or nothing
// when it can (or when the free space cannot be read: the job says so then).
std::optional<std::string> free_space_shortfall(const std::filesystem::path& folder, std::uint64_t bytes);

}  // namespace quorvanta::testing

#define QV_SKIP_UNLESS_FREE_SPACE(folder, bytes)                                                   \
  if (const auto qv_shortfall = ::quorvanta::testing::free_space_shortfall((folder), (bytes))) \
  GTEST_SKIP() << *qv_shortfall
