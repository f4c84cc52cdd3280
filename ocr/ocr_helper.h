// The OCR-helper protocol: a request file in, one OcrPage JSON document out,
// checked against the page it answers before it is believed. Runs the
// helper on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/job/job_context.h"
#include "ocr/ocr_page.h"
#include "ocr/ocr_service.h"

namespace quorvanta::ocr {

inline constexpr std::uint32_t kHelperProtocolVersion = 2;
inline constexpr std::size_t kHelperRequestLimit = 65536;

// The "recognize" form of the request file.
struct OcrHelperRequest {
  std::filesystem::path png_path;
  std::uint32_t page_index = 0;
  std::vector<std::string> requested_languages;
  std::uint32_t dpi = 0;
};

// Compact JSON; fails when a text is not valid UTF-8.
std::expected<std::string, std::string> serialize_helper_request(const OcrHelperRequest& request);

// The helper's standard output, or a failure text.
std::expected<std::string, std::string> run_ocr_helper(const OcrProbeReport& report, const OcrHelperRequest& request,
                                                       core::JobContext& context);

// "parse OCR helper result: <reader error>" on failure.
std::expected<OcrPage, std::string> parse_helper_result(std::string_view bytes);

// Every corner finite and within the raster (0.01 pixel of tolerance), the
// line texts within the text budget, line confidences on the helper's scale.
bool helper_geometry_ok(const std::vector<Block>& blocks, std::uint32_t width, std::uint32_t height,
                        std::uint64_t& text_total);

// The helper page when it answers the skeleton's page, else
// "validate OCR helper result: invalid geometry, metadata or text budget".
std::expected<OcrPage, std::string> validate_helper_result(const OcrPage& skeleton, OcrPage page);

}  // namespace quorvanta::ocr
