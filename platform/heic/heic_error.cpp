/*
 * Maps each kind of HEIC failure to one sentence, placing the detail it carries, if any, inside
 * fixed wording.
 */
#include "platform/heic/heic_error.h"

#include <fmt/format.h>

namespace quorvanta::platform {

namespace {

// std::visit needs an overload for every alternative, so a new variant without a text here does
// not compile.
struct TextOf {
  std::string operator()(const HeicUnavailable&) const {
    return "HEIC requires macOS ImageIO; choose PNG or JPEG on this OS";
  }
  std::string operator()(const HeicLimits& e) const {
    return fmt::format("HEIC exceeds job limits: {}; use a smaller image or increase the limit", e.text);
  }
  std::string operator()(const HeicTooManyImages& e) const {
    // Only the count comes from the error; the limit is part of the wording.
    return fmt::format("This HEIC file holds {} images; the limit is 64.", e.count);
  }
  std::string operator()(const HeicDecode& e) const {
    return fmt::format("Cannot read this HEIC image: {}; try opening and exporting it as PNG", e.text);
  }
  std::string operator()(const HeicEncode& e) const {
    return fmt::format("Cannot save HEIC: {}; choose PNG or JPEG instead", e.text);
  }
};

}  // namespace

std::string heic_error_text(const HeicPlatformError& error) { return std::visit(TextOf{}, error); }

}  // namespace quorvanta::platform
