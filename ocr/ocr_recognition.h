// Recognising one page: check the page and the request, pick a backend from
// the probe report, write the page as a PNG into a private folder (removed
// on every return), find its turn and write it again upright when the
// request asks, and run the OCR helper or tesseract within the page's time
// budget. Pages may be recognised in parallel; each call owns its
// folders and reads the shared report only.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job/job_context.h"
#include "ocr/ocr_page.h"
#include "ocr/ocr_request.h"
#include "ocr/ocr_service.h"

namespace quorvanta::ocr {

inline constexpr std::uint64_t kMaxPagePixels = 25000000;
inline constexpr std::uint32_t kMaxPageDpi = 2400;
inline constexpr std::size_t kMaxLanguageCodeBytes = 16;

// Never fails: the page's outcome and warnings say how it ended; the
// report's diagnostics are always its first warnings.
OcrPage recognize_ocr_page(const OcrProbeReport& report, OcrPageImage image, OcrRequest request,
                           core::JobContext& context);

bool helper_supports_request(const OcrProbeReport& report, const OcrRequest& request);

// A requested code without a verified model.
bool missing_language_model(const std::vector<std::string>& requested, const OcrProbeReport& report);

bool list_contains(const std::vector<std::string>& list, std::string_view text);

// budget - elapsed, or nothing when nothing is left.
std::optional<std::chrono::nanoseconds> remaining_time(std::chrono::nanoseconds budget,
                                                       std::chrono::nanoseconds elapsed);

// Writes the page as a PNG with 8-bit samples (grey or RGBA) into a new file
// (never replacing one). For the helper route an RGBA page stays RGBA, with
// its ICC profile when that is at most 1 MiB. For tesseract an RGBA page
// whose every pixel is opaque grey is written as grey: tesseract reads it to
// the same grey values and words, without its alpha removal, grey
// conversions and per-channel thresholds on four times the bytes; `image`
// is then left as that grey page. The encode answers to `budget` on the
// real clock. The pixels are lent to the encoder, never copied, and stay in
// `image`. The error text on failure.
std::expected<void, std::string> write_ocr_page_png(const std::filesystem::path& path, OcrPageImage& image,
                                                    bool helper_route, std::chrono::nanoseconds budget);

// An RGBA page whose every pixel is opaque grey becomes that grey page, in
// place and without a copy; any other page stays as it is.
void pack_opaque_grey(OcrPageImage& image);

// The page turned clockwise by `degrees` (90, 180 or 270; anything else
// leaves it as it is), width and height exchanged for a quarter turn.
OcrPageImage turn_ocr_page(OcrPageImage image, std::uint16_t degrees);

}  // namespace quorvanta::ocr
