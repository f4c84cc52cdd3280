// The SVG worker: SVG parses and renders run on a thread of their own, named
// "svg-worker", with a 64 MiB stack, so that deep documents meet the parser's
// own limits before the stack runs out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "core/error/result.h"

namespace quorvanta::vector::svg {

inline constexpr std::size_t kSvgWorkerStackBytes = 67'108'864;
inline constexpr std::string_view kSvgWorkerThreadName = "svg-worker";
inline constexpr std::string_view kSvgWorkerFailedText =
    "The SVG engine failed while opening or rendering this image";

// Runs `body` on a new "svg-worker" thread and waits for it. Fails with an
// I/O error ("start SVG worker") when the thread cannot be started, and with
// DecodeFailed when an exception escaped `body`. A crash on the worker cannot
// be contained in-process.
core::Result<void> run_on_svg_worker_thread(std::function<void()> body,
                                            const std::filesystem::path& source);

// Runs `job` on the SVG worker and returns its result unchanged, or the
// worker's own error.
template <class Job>
auto run_svg_worker(Job job, const std::filesystem::path& source) -> decltype(job()) {
  using JobResult = decltype(job());
  std::optional<JobResult> result;
  auto ran = run_on_svg_worker_thread([&] { result.emplace(job()); }, source);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::move(*result);
}

}  // namespace quorvanta::vector::svg
