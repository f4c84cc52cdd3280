// The SVG-helper client: one SVG source turned into RGBA pixels by one run of
// quorvanta-svg-helper. A private folder inside the destination holds the
// source's snapshot, the request and the helper's pixel file; the helper runs
// under byte caps, the job's deadline and cancellation; its answer and pixel
// file are checked against what was asked before anything is used, and the
// folder is removed on every way out. Runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "engines/vector/helper/protocol/svg_helper_protocol.h"

namespace quorvanta::engines::vector {

inline constexpr std::string_view kSvgHelperVariable = "QUORVANTA_SVG_HELPER";
inline constexpr std::string_view kSvgHelperName = "quorvanta-svg-helper";

struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;  // width x height x 4, RGBA rows from the top
};

// QUORVANTA_SVG_HELPER when set (as given, also empty or relative), else
// quorvanta-svg-helper beside the running executable, else the one on PATH;
// nothing when none can be named.
std::optional<std::filesystem::path> locate_svg_helper();

// An existing file with an execute bit that the command check accepts; the
// helper is never started for this.
bool svg_helper_available(const std::optional<std::filesystem::path>& path);

// "Couldn’t convert <name>. It needs more memory than Quorvanta allows (1 GB). Try a simpler file."
std::string svg_memory_limit_message(const std::filesystem::path& source);

// Reads and checks the helper's pixel file against the request that was sent.
core::Result<RgbaPixels> read_svg_helper_pixels(const std::filesystem::path& pixels, std::uint32_t width,
                                                std::uint32_t height, const quorvanta::vector::helper::SvgHelperRequest& request,
                                                const std::filesystem::path& source);

// The whole exchange for one source; the helper's warnings become the job's
// notes when the pixels were read.
core::Result<RgbaPixels> stage_svg_helper(const std::filesystem::path& destination, const core::IntakeRecord& input,
                                          bool white, core::JobContext& context, double scale);

}  // namespace quorvanta::engines::vector
