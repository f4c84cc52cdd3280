// Running tesseract on one page PNG and reading its word table into the page.
// Blocks the calling thread for the run; reads the shared probe report only.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/job/job_context.h"
#include "ocr/ocr_request.h"
#include "ocr/ocr_service.h"

namespace quorvanta::ocr {

// Never fails: every problem ends in the page's outcome and warnings. The
// models come from the report's private verified copies, never from the
// configured folder.
OcrPage run_tesseract(const OcrProbeReport& report, const std::filesystem::path& png, OcrPage page,
                      const OcrRequest& request, core::JobContext& context, std::chrono::nanoseconds remaining);

}  // namespace quorvanta::ocr
