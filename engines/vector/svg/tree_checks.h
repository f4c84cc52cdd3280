// The two walks over a built render model that decide whether it may be
// used: how deeply groups nest once clip paths, masks, filters, patterns and
// embedded SVG images are followed, and how many bytes the model holds.
// Both call the job check for every item they visit, use explicit work lists
// (no recursion) and visit a shared item again only when that can change the
// answer.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error/result.h"
#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg {

// The greatest level reached (the root group is level 0); a level above the
// budget is LimitsExceeded "This SVG exceeds the nesting depth limit of 64".
core::Result<std::uint32_t> check_tree_depth(const Tree& tree, std::uint32_t depth_budget,
                                             const std::filesystem::path& path,
                                             const SvgJobCheck& job_check);

// The estimated bytes of the model; every sum saturates. Fails only through
// the job check.
core::Result<std::uint64_t> estimate_tree_bytes(const Tree& tree, const SvgJobCheck& job_check);

// The sums of the estimate: both stop at the largest u64.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b);

}  // namespace quorvanta::vector::svg
