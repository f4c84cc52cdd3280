/*
 * Builds corner lists from boxes and gives the enumerations their fixed words. The words are the
 * same ones the JSON reader accepts, so a renamed word must change in both places.
 */
#include "ocr/ocr_page.h"

namespace quorvanta::ocr {

// Left 10, top 20, width 30 and height 40 give (10,20), (40,20), (40,60), (10,60), clockwise on
// screen as y grows downwards.
Quad quad_from_box(double left, double top, double width, double height) {
  return {Point{left, top}, Point{left + width, top}, Point{left + width, top + height},
          Point{left, top + height}};
}

std::string_view ocr_outcome_word(OcrOutcome outcome) {
  switch (outcome) {
    case OcrOutcome::complete: return "complete";
    case OcrOutcome::partial: return "partial";
    case OcrOutcome::no_text_detected: return "no_text_detected";
    case OcrOutcome::missing_language_pack: return "missing_language_pack";
    case OcrOutcome::unsupported_language: return "unsupported_language";
    case OcrOutcome::resource_limit: return "resource_limit";
    case OcrOutcome::cancelled: return "cancelled";
    case OcrOutcome::invalid_input: return "invalid_input";
    case OcrOutcome::initialization_failure: return "initialization_failure";
    case OcrOutcome::engine_failure: return "engine_failure";
  }
  // Reached only by a value that is no enumerator, such as one cast from a bad number.
  return "engine_failure";
}

std::string_view line_direction_word(LineDirection direction) {
  switch (direction) {
    case LineDirection::unknown: return "unknown";
    case LineDirection::left_to_right: return "left_to_right";
    case LineDirection::right_to_left: return "right_to_left";
    case LineDirection::top_to_bottom: return "top_to_bottom";
  }
  return "unknown";
}

std::string_view box_precision_word(BoxPrecision precision) {
  // Anything other than `line` reads as "word".
  return precision == BoxPrecision::line ? "line" : "word";
}

}  // namespace quorvanta::ocr
