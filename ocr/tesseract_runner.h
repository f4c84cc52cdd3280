// Running tesseract on one page PNG and reading its word table into the page.
// Blocks the calling thread for the run; reads the shared probe report only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/job/job_context.h"
#include "ocr/ocr_request.h"
#include "ocr/ocr_service.h"

namespace quorvanta::ocr {

// Never fails: every problem ends in the page's outcome and warnings. The
// models come from the report's private verified copies, never from the
// configured folder.
OcrPage run_tesseract(const OcrProbeReport& report, const std::filesystem::path& png, OcrPage page,
                      const OcrRequest& request, core::JobContext& context, std::chrono::nanoseconds remaining);

// Below this margin between its best and next orientation tesseract leaves
// a page as it lies when it finds the turn itself (its min_orientation_margin);
// a page with too little text for a margin is left so as well.
inline constexpr double kTurnMargin = 7.0;

// The degrees (0, 90, 180 or 270) the page of `png` is to be turned
// clockwise to stand upright, as tesseract's orientation model finds them
// at the page's resolution; 0 when the model finds no turn with at least
// kTurnMargin, or cannot run. Never fails.
std::uint16_t find_page_turn(const OcrProbeReport& report, const std::filesystem::path& png, std::uint32_t dpi,
                             core::JobContext& context, std::chrono::nanoseconds remaining);

// The turn that tesseract's orientation output (its "Rotate:" and
// "Orientation confidence:" lines) asks for, under the rule above.
std::uint16_t page_turn_from_output(std::string_view output);

}  // namespace quorvanta::ocr
