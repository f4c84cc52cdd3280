// The one request and one response that the SVG-helper client and
// quorvanta-svg-helper exchange per run: their types, the strict reading of
// the request, the request check, and the compact response text. A failure
// is the documents helper's `Failure` (code and message). Plain values and
// pure functions (the check also asks the file system whether the output
// exists); safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/json/json_tree.h"

namespace quorvanta::vector::helper {

using core::dochelper::Failure;

inline constexpr std::uint32_t kSvgHelperVersion = 1;
inline constexpr std::size_t kSvgHelperMaxRequestBytes = 16'384;
inline constexpr std::size_t kSvgHelperMaxResponseBytes = 16'384;
inline constexpr std::size_t kSvgHelperMaxMessageBytes = 2'048;
inline constexpr std::uint64_t kSvgHelperMaxInputBytes = 67'108'864;
inline constexpr std::uint64_t kSvgHelperMaxPixels = 64'000'000;
inline constexpr std::uint32_t kSvgHelperMaxDimension = 16'384;
inline constexpr std::uint64_t kSvgHelperMaxAlloc = 1'073'741'824;
inline constexpr double kSvgHelperMinScale = 0.25;
inline constexpr double kSvgHelperMaxScale = 8;

inline constexpr std::string_view kSvgArgumentsText = "Expected stdin JSON or --request-file <absolute path>";
inline constexpr std::string_view kSvgRequestTooLongText = "SVG helper request exceeds byte limit";
inline constexpr std::string_view kSvgInvalidRequestText =
    "Invalid SVG helper version, private paths, existing output or limits";
inline constexpr std::string_view kSvgBuiltinFontWarning =
    "Text used Quorvanta\u2019s built-in font because no system fonts were found.";

struct SvgHelperRequest {
  std::uint32_t version = kSvgHelperVersion;
  std::string input_path;
  std::string output_path;
  std::uint64_t input_bytes = 0;
  std::uint64_t max_pixels = 0;
  std::uint32_t max_dimension = 0;
  std::uint64_t max_alloc = 0;
  double scale = 1;
  bool white = false;
};

struct SvgHelperResponse {
  std::uint32_t version = kSvgHelperVersion;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::string> warnings;
  std::optional<Failure> error;
};

// Reads one request: an object with exactly the nine members (any order),
// or an array of the nine values in order. Errors carry the reader's
// position.
std::expected<SvgHelperRequest, core::JsonReadError> read_svg_request(std::string_view text);

// True when two absolute paths name the same path component by component.
bool same_svg_path(std::string_view a, std::string_view b);

// The request check: version, absolute and distinct paths in one folder,
// nothing at the output path (a dangling link counts), limits in range.
// Nothing when acceptable, else the "protocol" failure.
std::optional<Failure> svg_helper_check_request(const SvgHelperRequest& request);

// A failure whose message is cut to 2048 bytes at a character boundary.
Failure svg_helper_failure(std::string_view code, std::string_view message);

// version 1, no size, no warnings, the failure.
SvgHelperResponse svg_failure_response(Failure failure);

// The compact response text: keys in protocol order, no white space, no
// trailing newline.
std::string write_svg_helper_response(const SvgHelperResponse& response);

// Appends the request's compact JSON (keys in protocol order) to `out`. A
// path that is not valid UTF-8 cannot be written: "path contains invalid
// UTF-8 characters", and `out` is left as it was.
std::expected<void, std::string> write_svg_helper_request(const SvgHelperRequest& request, std::string& out);

// Reads one response strictly: "version", "width", "height" and "warnings"
// required, "error" (null, or exactly "code" and "message") optional; unknown
// or repeated keys refuse the whole response.
std::expected<SvgHelperResponse, core::JsonReadError> read_svg_helper_response(std::string_view text);

}  // namespace quorvanta::vector::helper
