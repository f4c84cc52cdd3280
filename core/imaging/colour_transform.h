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
#include <memory>
#include <span>

#include "core/error/result.h"

namespace quorvanta::core {

// ICC colour-space signatures the pre-scan can ask for.
inline constexpr std::uint32_t kIccSpaceCmyk = 0x434D594B;  // 'CMYK'

// Whether a profile passes the pre-scan for a profile of `colour_space`.
bool icc_profile_plausible(std::span<const std::uint8_t> profile, std::uint32_t colour_space);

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
