// OcrPage: what recognising one page raster yields — where each piece of text
// lies, what it says, which engine produced it and how recognition ended.
//
// Coordinates are pixels of the recognised raster, origin top-left, y down:
// the raster given, or that raster turned upright when its turn was looked
// for (OcrPage::turn).
// Plain values: a page owns its lists and texts, copying copies them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvanta::ocr {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// Corners in the order top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<Point, 4>;

// The quad of an axis-aligned box.
Quad quad_from_box(double left, double top, double width, double height);

inline constexpr std::string_view kTesseractConfidenceScale = "tesseract_word_0_100";
inline constexpr std::string_view kVisionConfidenceScale = "vision_candidate_0_1";

struct Confidence {
  double raw = 0;
  std::string scale;
  bool operator==(const Confidence&) const = default;
};

enum class OcrOutcome : std::uint8_t {
  complete,
  partial,
  no_text_detected,
  missing_language_pack,
  unsupported_language,
  resource_limit,
  cancelled,
  invalid_input,
  initialization_failure,
  engine_failure,
};

enum class LineDirection : std::uint8_t { unknown, left_to_right, right_to_left, top_to_bottom };
enum class BoxPrecision : std::uint8_t { word, line };
enum class BlockKind : std::uint8_t { text };

std::string_view ocr_outcome_word(OcrOutcome outcome);
std::string_view line_direction_word(LineDirection direction);
std::string_view box_precision_word(BoxPrecision precision);

struct NoBackend {
  bool operator==(const NoBackend&) const = default;
};
struct TesseractBackend {
  std::string version;  // tesseract's "--version" banner line
  bool operator==(const TesseractBackend&) const = default;
};
struct VisionBackend {
  std::uint64_t revision = 0;
  bool operator==(const VisionBackend&) const = default;
};
using BackendIdentity = std::variant<NoBackend, TesseractBackend, VisionBackend>;

struct Token {
  std::string text;
  Quad quad{};
  BoxPrecision box_precision = BoxPrecision::word;
  bool operator==(const Token&) const = default;
};

struct Line {
  std::string text;
  Quad quad{};
  LineDirection direction = LineDirection::unknown;
  std::optional<Confidence> confidence;
  std::vector<Token> tokens;
  bool operator==(const Line&) const = default;
};

struct Block {
  BlockKind kind = BlockKind::text;
  Quad quad{};
  std::vector<Line> lines;
  bool operator==(const Block&) const = default;
};

struct OcrPage {
  std::uint32_t page_index = 0;
  std::uint32_t raster_width = 0;  // of the recognised raster
  std::uint32_t raster_height = 0;
  // Degrees (0, 90, 180 or 270) the given raster was turned clockwise to be
  // read upright; width and height are exchanged from it for 90 and 270.
  std::uint16_t turn = 0;
  std::uint32_t dpi = 0;
  BackendIdentity backend;
  std::vector<std::string> requested_languages;
  std::vector<Block> blocks;
  std::vector<std::string> warnings;
  OcrOutcome outcome = OcrOutcome::engine_failure;
  bool operator==(const OcrPage&) const = default;
};

}  // namespace quorvanta::ocr
