/*
 * Answers requests for background removal and AirDrop sharing with error values, as neither
 * service runs here. The background check still validates size, memory need and buffer length in
 * that order, so bad input gets its own error before the general refusal. The two text functions
 * turn an error into its message, adding the stored text or path where the kind has one.
 */
#include "platform/launch/stub_backends.h"

namespace quorvanta::platform {

std::string background_removal_error_text(const BackgroundRemovalError& error) {
  using Kind = BackgroundRemovalError::Kind;
  switch (error.kind) {
    case Kind::NoPerson: return "no person found";
    case Kind::NoSubject: return "no subject found";
    case Kind::NeedsNewerSystem: return "Background removal needs macOS 12 or later.";
    case Kind::JobLimitsExceeded: return "background removal exceeds job limits: " + error.text;
    case Kind::BackendFailed: return "Apple Vision background removal failed: " + error.text;
  }
  return {};
}

BackgroundRemovalError check_rgba_buffer_layout(std::span<const std::uint8_t> pixels,
                                                std::uint32_t width, std::uint32_t height,
                                                BackgroundRemovalMode /*mode*/,
                                                std::uint64_t working_set_limit,
                                                std::uint32_t max_dimension) {
  using Kind = BackgroundRemovalError::Kind;
  // Sizes are judged before the buffer, so an empty or oversized image is reported as a limit
  // error whatever the buffer holds.
  if (width == 0 || height == 0 || width > max_dimension || height > max_dimension) {
    return {Kind::JobLimitsExceeded, "image dimensions"};
  }
  // Both factors are 32-bit, so the product fits; below 2^58 it can be
  // multiplied by 64 without overflow.
  const std::uint64_t area = std::uint64_t{width} * height;
  // Counts 64 bytes of working memory per pixel: 1000 x 1000 needs a limit of at least 64000000.
  // The first test must stay in front, since 2^58 * 64 is 2^64 and would wrap to 0.
  if (area >= (std::uint64_t{1} << 58) || area * 64 > working_set_limit) {
    return {Kind::JobLimitsExceeded, "pixel working set"};
  }
  // Four bytes per pixel with no row padding: 2 x 3 pixels need exactly 24 bytes. The bound on
  // area above also keeps this product from overflowing.
  if (pixels.size() != area * 4) {
    return {Kind::BackendFailed, "RGBA buffer length disagrees with dimensions"};
  }
  // Valid input ends in an error too; the return type has no value for success.
  return {Kind::NeedsNewerSystem, {}};
}

std::string airdrop_error_text(const AirDropError& error) {
  using Kind = AirDropError::Kind;
  switch (error.kind) {
    case Kind::NotMac: return "AirDrop is only on Mac";
    case Kind::NotMainThread: return "AirDrop must open on the app's main thread";
    case Kind::NothingSelected: return "Select at least one file or folder";
    case Kind::InvalidPath: return "Could not share " + error.path + ": the file path isn't valid";
    case Kind::AirDropUnavailable: return "AirDrop isn't available on this Mac";
    case Kind::CannotShare: return "AirDrop can't share these items";
  }
  return {};
}

AirDropError airdrop_share() { return {AirDropError::Kind::NotMac, {}}; }

}  // namespace quorvanta::platform
