/*
 * Converts pixels to sRGB by two routes. SrgbConverter takes CMYK or CIELab samples: create builds
 * an lcms2 transform and convert applies it, while CMYK without a usable profile goes through
 * plain ink arithmetic. convert_image_colors rewrites RGBA pixels in place through an RGB profile,
 * step by step, polling a cancel flag between steps. Both routes read a supplied profile's header
 * and tag table by hand before lcms2 opens it, and the RGBA route also bounds the table and curve
 * sizes declared inside the tags.
 */
#include "core/imaging/colour_transform.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvanta::core {

namespace {

constexpr std::size_t kMaxProfileBytes = 16U << 20;
constexpr std::uint32_t kMaxProfileTags = 1024;

// Most significant byte first, as ICC stores its numbers. There is no bounds check: the caller
// must know that at + 4 lies within the span.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Drops lcms2's messages; the callers notice a failure by the null handle it returns.
void ignore_lcms_error(cmsContext /*context*/, cmsUInt32Number /*code*/, const char* /*text*/) {}

}  // namespace

// Owns the lcms2 handles behind a converter. The transform goes before the context it was created
// in, and either may still be null when create gives up early.
struct SrgbConverter::State {
  cmsContext context = nullptr;
  cmsCIEXYZ d65{0.95047, 1.0, 1.08883};
  cmsHTRANSFORM transform = nullptr;
  ~State() {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (context != nullptr) cmsDeleteContext(context);
  }
};

// Checks structure only. The first 132 bytes are the 128-byte header and the tag count; 12-byte
// tag entries follow, each with its offset at byte 4 and its size at byte 8.
bool icc_profile_plausible(std::span<const std::uint8_t> p, std::uint32_t colour_space) {
  if (p.size() < 132 || p.size() > kMaxProfileBytes) return false;
  const std::uint32_t declared = be32(p, 0);
  // The buffer may be longer than the profile says, but not shorter. Later checks use the declared
  // length, so tags cannot reach into trailing bytes.
  if (declared < 132 || declared > p.size()) return false;
  if (be32(p, 36) != 0x61637370 /* 'acsp' */ || be32(p, 16) != colour_space) return false;
  const std::uint32_t pcs = be32(p, 20);
  if (pcs != 0x58595A20 /* 'XYZ ' */ && pcs != 0x4C616220 /* 'Lab ' */) return false;
  const std::uint32_t tags = be32(p, 128);
  // Ten tags need 132 + 120 = 252 declared bytes. This must pass before the loop, which reads
  // every entry without further checks.
  if (tags == 0 || tags > kMaxProfileTags || 132 + std::uint64_t{tags} * 12 > declared) return false;
  for (std::uint32_t i = 0; i < tags; ++i) {
    const std::size_t at = 132 + std::size_t{i} * 12;
    const std::uint64_t offset = be32(p, at + 4);
    const std::uint64_t size = be32(p, at + 8);
    // Both values are widened to 64 bits, so their sum cannot wrap round to a small number and
    // pass.
    if (offset < 132 || offset + size > declared) return false;
  }
  return true;
}

Result<SrgbConverter> SrgbConverter::create(ColourInput input, bool sixteen_bit,
                                            std::span<const std::uint8_t> profile,
                                            const std::filesystem::path& path) {
  SrgbConverter converter;
  converter.input_ = input;
  converter.sixteen_ = sixteen_bit;
  const bool cmyk = input != ColourInput::LabDouble;
  if (cmyk && (profile.empty() || !icc_profile_plausible(profile, kIccSpaceCmyk))) {
    // Returned without a state; convert takes the missing state as its signal to use the formula.
    return converter;  // the plain formula
  }
  auto state = std::make_shared<State>();
  state->context = cmsCreateContext(nullptr, nullptr);
  if (state->context == nullptr) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "convert colours", path, "Insufficient memory"));
  }
  cmsSetLogErrorHandlerTHR(state->context, ignore_lcms_error);
  cmsHPROFILE source = cmyk ? cmsOpenProfileFromMemTHR(state->context, profile.data(),
                                                       static_cast<cmsUInt32Number>(profile.size()))
                            : cmsCreateLab4ProfileTHR(state->context, nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(state->context);
  if (source != nullptr && srgb != nullptr && (!cmyk || cmsGetColorSpace(source) == cmsSigCmykData)) {
    const cmsUInt32Number in_format = input == ColourInput::LabDouble ? TYPE_Lab_DBL
                                      : input == ColourInput::Cmyk16  ? TYPE_CMYK_16
                                      : input == ColourInput::Cmyk8   ? TYPE_CMYK_8
                                                                      : TYPE_CMYK_8_REV;
    state->transform = cmsCreateTransformTHR(state->context, source, in_format, srgb,
                                             sixteen_bit ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  }
  // The finished transform no longer needs the profiles, so they are closed whether or not it was
  // built.
  if (source != nullptr) cmsCloseProfile(source);
  if (srgb != nullptr) cmsCloseProfile(srgb);
  if (state->transform == nullptr) {
    // CMYK has a fallback, so a refused profile is no error. CIELab has none and must fail here.
    if (cmyk) return converter;  // lcms2 refused the profile: the plain formula
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "convert colours", path,
                                     "cannot build the CIELab to sRGB transform"));
  }
  converter.state_ = std::move(state);
  return converter;
}

// Reads three doubles a pixel for CIELab and four samples for CMYK, and writes three samples a
// pixel. The caller must size both buffers for the pixel count.
void SrgbConverter::convert(const void* in, void* out, std::size_t pixels) const {
  if (state_ && input_ == ColourInput::LabDouble) {
    // CIELab samples are relative to D65 (as TIFF writers and libvips take
    // them); lcms2's Lab is relative to D50: adapt each pixel first.
    const double* src = static_cast<const double*>(in);
    // The input is const, so the adapted values need a buffer of their own.
    std::vector<double> adapted(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
      const cmsCIELab lab{src[i * 3], src[i * 3 + 1], src[i * 3 + 2]};
      cmsCIEXYZ xyz{};
      cmsCIEXYZ xyz50{};
      cmsCIELab lab50{};
      cmsLab2XYZ(&state_->d65, &xyz, &lab);
      // The adaptation works on XYZ, hence the detour: Lab to XYZ against D65, D65 to D50, then
      // back to Lab against D50.
      cmsAdaptToIlluminant(&xyz50, &state_->d65, cmsD50_XYZ(), &xyz);
      cmsXYZ2Lab(cmsD50_XYZ(), &lab50, &xyz50);
      adapted[i * 3] = lab50.L;
      adapted[i * 3 + 1] = lab50.a;
      adapted[i * 3 + 2] = lab50.b;
    }
    cmsDoTransform(state_->transform, adapted.data(), out, static_cast<cmsUInt32Number>(pixels));
    return;
  }
  if (state_) {
    // lcms2 takes a 32-bit count: long rows go in pieces.
    const std::size_t in_pixel = input_ == ColourInput::LabDouble ? 3 * sizeof(double)
                                 : input_ == ColourInput::Cmyk16  ? 8
                                                                  : 4;
    const std::size_t out_pixel = sixteen_ ? 6 : 3;
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    while (pixels > 0) {
      // 2,500,000 pixels go as 1,048,576 twice and then 402,848. The pointers are byte pointers,
      // so they advance by whole pixel sizes.
      const std::size_t n = std::min<std::size_t>(pixels, 1U << 20);
      cmsDoTransform(state_->transform, src, dst, static_cast<cmsUInt32Number>(n));
      src += n * in_pixel;
      dst += n * out_pixel;
      pixels -= n;
    }
    return;
  }
  if (input_ == ColourInput::Cmyk16) {
    const auto* s = static_cast<const std::uint16_t*>(in);
    auto* d = static_cast<std::uint16_t*>(out);
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint64_t k = 65535U - s[i * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        // Unused cyan, magenta or yellow times unused black, over full scale. Adding 32767, half
        // the divisor, rounds to nearest.
        const std::uint64_t v = (65535U - s[i * 4 + c]) * k;
        d[i * 3 + c] = static_cast<std::uint16_t>((v + 32767) / 65535);
      }
    }
    return;
  }
  const auto* s = static_cast<const std::uint8_t*>(in);
  // Inverted samples already hold the ink-free share and are used as they are; normal ones are
  // subtracted from 255 first.
  const bool inverted = input_ == ColourInput::Cmyk8Inverted;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t k = inverted ? s[i * 4 + 3] : 255U - s[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t ink_free = inverted ? s[i * 4 + c] : 255U - s[i * 4 + c];
      const std::uint32_t v = ink_free * k;
      if (sixteen_) {
        // Scales to 16 bits before dividing, to keep the fraction. Cyan 55 with black 155 gives
        // 200 * 100 = 20000 and so 20157 here; widening the rounded 8-bit result, 78 * 257, would
        // give 20046.
        static_cast<std::uint16_t*>(out)[i * 3 + c] = static_cast<std::uint16_t>((v * 257 + 127) / 255);
      } else {
        static_cast<std::uint8_t*>(out)[i * 3 + c] = static_cast<std::uint8_t>((v + 127) / 255);
      }
    }
  }
}

}  // namespace quorvanta::core

namespace quorvanta::core {

namespace {

constexpr std::size_t kConvertProfileBytes = 10485760;
constexpr std::uint64_t kMaxTableEntries = 10000000;
constexpr std::uint64_t kMaxCurveEntries = 40000;
// Both the size of the scratch buffer and the most RGBA bytes converted between two cancellation
// checks.
constexpr std::size_t kConvertStepBytes = 16384;

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// Entries of a colour table of `inputs` axes with the given grid points.
std::uint64_t grid_entries(std::span<const std::uint8_t> grid, std::uint32_t outputs) {
  std::uint64_t n = outputs;
  for (std::uint8_t g : grid) {
    n *= g;
    // Stopping here keeps the product from wrapping: n is at most 10,000,000 before each
    // multiplication by a byte. Three outputs on a 17-point grid with three axes give 3 * 17 * 17
    // * 17 = 14739.
    if (n > kMaxTableEntries) return n;
  }
  return n;
}

// Looks at the entry count at byte 8 of a 'curv' element. Elements of another type, or too short
// to hold a count, pass and are left to lcms2.
bool curve_within_limits(std::span<const std::uint8_t> tag) {
  if (tag.size() < 12) return true;
  if (be32(tag, 0) == 0x63757276 /* 'curv' */) return be32(tag, 8) <= kMaxCurveEntries;
  return true;
}

// Judges a tag by the counts it declares, without walking its data. Types not handled here pass.
bool tag_within_limits(std::span<const std::uint8_t> tag) {
  if (tag.size() < 8) return true;
  const std::uint32_t type = be32(tag, 0);
  if (type == 0x63757276) return curve_within_limits(tag);
  if ((type == 0x6D667431 /* 'mft1' */ || type == 0x6D667432 /* 'mft2' */) && tag.size() >= 52) {
    const std::uint32_t in = tag[8];
    const std::uint32_t out = tag[9];
    const std::uint32_t grid = tag[10];
    std::uint64_t entries = out;
    // These types use one grid size for all axes. With 33 points and three outputs, four inputs
    // make 3,557,763 entries and pass; five make 117,406,179 and fail.
    for (std::uint32_t i = 0; i < in && entries <= kMaxTableEntries; ++i) entries *= grid;
    if (entries > kMaxTableEntries) return false;
    // Only 'mft2' stores its curve lengths, at bytes 48 and 50; 'mft1' curves have a fixed 256
    // entries.
    if (type == 0x6D667432 && (be16(tag, 48) > kMaxCurveEntries || be16(tag, 50) > kMaxCurveEntries)) return false;
    return true;
  }
  if ((type == 0x6D414220 /* 'mAB ' */ || type == 0x6D424120 /* 'mBA ' */) && tag.size() >= 32) {
    const std::uint32_t in = tag[8];
    const std::uint32_t out = tag[9];
    const std::uint32_t clut = be32(tag, 24);
    if (clut != 0) {
      // The colour table opens with 16 bytes of grid sizes, one per input axis. Both tests are
      // needed for the subspan below to stay inside the tag.
      if (in > 16 || std::uint64_t{clut} + 16 > tag.size()) return false;
      if (grid_entries(tag.subspan(clut, in), out) > kMaxTableEntries) return false;
    }
    for (std::size_t field : {12, 16, 28}) {  // B, matrix (skipped), M and A curve sets
      const std::uint32_t at = be32(tag, field);
      // An offset of 0 means the set is absent, and one past the end would make the subspan
      // invalid.
      if (field == 16 || at == 0 || at >= tag.size()) continue;
      if (!curve_within_limits(tag.subspan(at))) return false;
    }
  }
  return true;
}

std::mutex& step_hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Use the returned reference only while holding step_hook_mutex; the function itself does not
// lock.
std::function<void(std::size_t)>& step_hook() {
  static std::function<void(std::size_t)> hook;
  return hook;
}

Error convert_cancelled() {
  return error_new(ErrorKind::Cancelled, "convert image colors", {}, "cancellation requested");
}

// Frees whatever was created on every way out of convert_image_colors, with the context last
// because the other handles belong to it.
struct LcmsContext {
  cmsContext context = nullptr;
  cmsHPROFILE source = nullptr;
  cmsHPROFILE srgb = nullptr;
  cmsHTRANSFORM transform = nullptr;
  ~LcmsContext() {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (source != nullptr) cmsCloseProfile(source);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    if (context != nullptr) cmsDeleteContext(context);
  }
};

}  // namespace

bool icc_profile_within_limits(std::span<const std::uint8_t> p) {
  // The plausibility check has to come first: it proves that each tag lies within the declared
  // length, so the reads and subspans below stay in range and declared - offset cannot wrap.
  if (p.size() > kConvertProfileBytes || !icc_profile_plausible(p, kIccSpaceRgb)) return false;
  const std::uint32_t declared = be32(p, 0);
  const std::uint32_t tags = be32(p, 128);
  for (std::uint32_t i = 0; i < tags; ++i) {
    const std::size_t at = 132 + std::size_t{i} * 12;
    const std::size_t offset = be32(p, at + 4);
    const std::size_t size = be32(p, at + 8);
    if (!tag_within_limits(p.subspan(offset, std::min<std::size_t>(size, declared - offset)))) return false;
  }
  return true;
}

Result<void> color_convert_check_cancel(const CancelFlag& cancel) {
  // A null flag means the work cannot be cancelled.
  if (cancel != nullptr && cancel->load() == CancelState::Requested) return std::unexpected(convert_cancelled());
  return {};
}

// True means the pixels can be taken as sRGB, either converted or without a profile to apply.
// False means the profile could not be used, and every such return comes before the first pixel is
// written. A cancellation is an error and may leave the earlier steps converted and the rest not.
Result<bool> convert_image_colors(std::span<std::uint8_t> rgba, std::uint32_t width,
                                  const std::optional<std::span<const std::uint8_t>>& profile,
                                  const CancelFlag& cancel) {
  QV_TRY(color_convert_check_cancel(cancel));
  if (!profile) return true;
  if (!icc_profile_within_limits(*profile)) return false;
  LcmsContext lcms;
  lcms.context = cmsCreateContext(nullptr, nullptr);
  if (lcms.context == nullptr) return false;
  cmsSetLogErrorHandlerTHR(lcms.context, ignore_lcms_error);
  lcms.source = cmsOpenProfileFromMemTHR(lcms.context, profile->data(), static_cast<cmsUInt32Number>(profile->size()));
  lcms.srgb = cmsCreate_sRGBProfileTHR(lcms.context);
  if (lcms.source == nullptr || lcms.srgb == nullptr || cmsGetColorSpace(lcms.source) != cmsSigRgbData) return false;
  // lcms2 is handed the red, green and blue bytes packed, three a pixel: its
  // four-byte formats take the alpha byte through a generic path that costs
  // half as much again, for the same red, green and blue. The alpha byte is
  // never handed over, so it cannot change. Its one-pixel cache (the last
  // pixel's result reused for an equal pixel) is left out: photos rarely
  // repeat a pixel, and the comparison costs more than it saves.
  lcms.transform = cmsCreateTransformTHR(lcms.context, lcms.source, TYPE_RGB_8, lcms.srgb, TYPE_RGB_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (lcms.transform == nullptr) return false;
  // A step is 64 rows of four-byte pixels, capped at 16384 bytes: width 10 gives 2560 bytes, width
  // 64 and above the cap. Zero width gets one pixel, so the loop still advances.
  const std::size_t step = std::min<std::size_t>(width == 0 ? 4 : std::size_t{256} * width, kConvertStepBytes) / 4 * 4;
  // The scratch holds a packed piece of a step and its transformed copy.
  auto scratch = std::make_unique<std::array<std::uint8_t, kConvertStepBytes>>();
  scratch->fill(0);
  // 2048 pixels. Packed input takes bytes 0 to 6143 and the output the next 6144, so they never
  // overlap; a full step of 4096 pixels takes two pieces.
  constexpr std::size_t kPiecePixels = kConvertStepBytes / 8;
  std::uint8_t* const packed = scratch->data();
  std::uint8_t* const converted = scratch->data() + kPiecePixels * 3;
  std::function<void(std::size_t)> hook;
  {
    const std::lock_guard lock(step_hook_mutex());
    // Copied under the lock and called outside it, so a hook may itself set a new one without
    // deadlock. A change made during a conversion applies from the next call.
    hook = step_hook();
  }
  for (std::size_t at = 0; at < rgba.size();) {
    QV_TRY(color_convert_check_cancel(cancel));
    // Rounds down to whole pixels. With 10 bytes left it converts 8; the last 2 then give n = 0
    // and end the loop untouched.
    const std::size_t n = std::min(std::max<std::size_t>(step, 4), rgba.size() - at) / 4 * 4;
    if (n == 0) break;
    for (std::size_t first = 0; first < n / 4; first += kPiecePixels) {
      const std::size_t count = std::min(kPiecePixels, n / 4 - first);
      std::uint8_t* pixels = rgba.data() + at + first * 4;
      for (std::size_t i = 0; i < count; ++i) std::memcpy(packed + i * 3, pixels + i * 4, 3);
      cmsDoTransform(lcms.transform, packed, converted, static_cast<cmsUInt32Number>(count));
      // Writes three of every four bytes, stepping over alpha.
      for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels + i * 4, converted + i * 3, 3);
    }
    at += n;
    // The hook gets the number of bytes finished so far, not the size of this step.
    if (hook) hook(at);
  }
  // Catches a request made during the last step, or by its hook; the call then fails although all
  // pixels are converted.
  QV_TRY(color_convert_check_cancel(cancel));
  return true;
}

// Applies to the whole process, not to one thread. An empty function removes the hook.
void set_colour_step_hook_for_tests(std::function<void(std::size_t)> hook) {
  const std::lock_guard lock(step_hook_mutex());
  step_hook() = std::move(hook);
}

}  // namespace quorvanta::core
