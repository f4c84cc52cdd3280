// The SVG preflight: estimates what a renderer would build from a parsed SVG
// without building it. Every element instance that exists once references are
// expanded (use, tref, patterns, markers, masks, filters, clip paths,
// gradients), what they cost, how deeply render groups nest and whether any
// text needs fonts. Documents that point outside themselves, reference
// themselves in a loop, or expand beyond the instance, byte or depth budgets
// are refused.
//
// Stateless and single-threaded per call; the job check is the only way a
// deadline or a cancellation interrupts it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <unordered_map>

#include "core/error/result.h"
#include "engines/vector/svg/document.h"
#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {

inline constexpr std::uint64_t kInstanceLimit = 1'000'000;
inline constexpr std::uint32_t kDocumentDepthBudget = 64;

// Extra costs of a node whose content the caller measured separately (an
// embedded image).
struct EmbeddedCost {
  std::uint64_t instances = 0;
  std::uint64_t bytes = 0;
  std::uint64_t geometry = 0;
  std::uint32_t depth = 0;
  bool has_text = false;
};

using EmbeddedCostMap = std::unordered_map<std::uint32_t, EmbeddedCost>;

struct PreflightSummary {
  std::uint64_t instances = 0;
  std::uint64_t bytes = 0;
  std::uint64_t geometry = 0;
  std::uint32_t depth = 0;
  bool has_text = false;

  bool operator==(const PreflightSummary&) const = default;
};

core::Result<PreflightSummary> preflight_svg(const SvgDocument& document,
                                             const std::filesystem::path& path,
                                             std::uint64_t budget, std::uint32_t depth_budget,
                                             const SvgJobCheck& job_check,
                                             const EmbeddedCostMap& embedded_costs);

}  // namespace quorvanta::vector::svg
