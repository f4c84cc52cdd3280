// Colour conversion of CMYK and CIELab pixels to sRGB, through lcms2.
//
// An embedded ICC profile is handed to lcms2 only after our own pre-scan of
// its structure (size, signature, colour space, tag table within the bytes);
// without a usable profile CMYK goes through the plain complement formula
// (R = (1 - C)(1 - K) and so on). CIELab samples are taken as relative to
// D65, adapted to lcms2's D50 Lab and converted relative colorimetric. The
// result keeps the sample depth: 8-bit in, 8-bit RGB out; 16-bit in, 16-bit
// RGB out.
//
// Thread-safety: a converter belongs to one decode; each has its own lcms2
// context (no global handler state).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"

namespace quorvanta::core {

// ICC colour-space signatures the pre-scan can ask for.
inline constexpr std::uint32_t kIccSpaceCmyk = 0x434D594B;  // 'CMYK'

inline constexpr std::uint32_t kIccSpaceRgb = 0x52474220;  // 'RGB '

// Whether a profile passes the pre-scan for a profile of `colour_space`.
bool icc_profile_plausible(std::span<const std::uint8_t> profile, std::uint32_t colour_space);

// The stricter pre-scan of profiles handed to lcms2 for RGB pixels: at most
// 10 MiB, and no colour table above 10,000,000 entries or tone curve above
// 40,000 entries in any tag lcms2 would read (lcms2 has no such limits).
bool icc_profile_within_limits(std::span<const std::uint8_t> profile);

// The cancellation check of colour conversion and the loops around it:
// Cancelled "convert image colors", "cancellation requested", no path.
Result<void> color_convert_check_cancel(const CancelFlag& cancel);

// Converts 8-bit RGBA pixels in place from `profile` to sRGB (relative
// colorimetric), 16 KiB at a time with the transform built once; alpha is
// never changed. True when the pixels are sRGB now (no profile, or the
// conversion ran), false when the profile is unusable (not RGB, over the
// limits, refused by lcms2): the pixels are then untouched.
Result<bool> convert_image_colors(std::span<std::uint8_t> rgba, std::uint32_t width,
                                  const std::optional<std::span<const std::uint8_t>>& profile,
                                  const CancelFlag& cancel);

// Test hook: called by convert_image_colors after each converted step with
// the bytes converted so far (an empty function removes it).
void set_colour_step_hook_for_tests(std::function<void(std::size_t)> hook);

enum class ColourInput : std::uint8_t {
  Cmyk8,          // 0 = no ink
  Cmyk8Inverted,  // 255 = no ink (Adobe's CMYK JPEG)
  Cmyk16,
  LabDouble,      // L 0..100, a and b about -128..127
};

class SrgbConverter {
 public:
  // `profile` may be empty; it is used for CMYK inputs only, when it passes
  // the pre-scan and lcms2 accepts it. `sixteen_bit` picks the output depth.
  static Result<SrgbConverter> create(ColourInput input, bool sixteen_bit, std::span<const std::uint8_t> profile,
                                      const std::filesystem::path& path);

  // Converts `pixels` pixels of the input kind into RGB samples (uint8_t or
  // uint16_t by the output depth).
  void convert(const void* in, void* out, std::size_t pixels) const;

  // Whether the embedded profile was used.
  bool uses_profile() const { return state_ != nullptr && input_ != ColourInput::LabDouble; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  ColourInput input_ = ColourInput::Cmyk8;
  bool sixteen_ = false;
};

}  // namespace quorvanta::core
