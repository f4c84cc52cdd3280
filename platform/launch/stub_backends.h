// The Linux forms of services only another operating system provides: the
// system vision service's background removal and AirDrop sharing. They check
// what they are given and answer with the failure texts those services
// define. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvanta::platform {

struct BackgroundRemovalError {
  enum class Kind : std::uint8_t {
    NoPerson,           // "no person found"
    NoSubject,          // "no subject found"
    NeedsNewerSystem,   // "Background removal needs macOS 12 or later."
    JobLimitsExceeded,  // "background removal exceeds job limits: {limit}"
    BackendFailed,      // "Apple Vision background removal failed: {text}"
  };
  Kind kind = Kind::NeedsNewerSystem;
  std::string text;  // the limit's name or the backend's text

  bool operator==(const BackgroundRemovalError&) const = default;
};

// What the caller asked to cut out; the Linux form does not look at it.
enum class BackgroundRemovalMode : std::uint8_t { Subject, Person };

std::string background_removal_error_text(const BackgroundRemovalError& error);

// Checks the RGBA buffer against its dimensions and the limits, then answers
// that the feature needs another system.
BackgroundRemovalError check_rgba_buffer_layout(std::span<const std::uint8_t> pixels,
                                                std::uint32_t width, std::uint32_t height,
                                                BackgroundRemovalMode mode,
                                                std::uint64_t working_set_limit,
                                                std::uint32_t max_dimension);

struct AirDropError {
  enum class Kind : std::uint8_t {
    NotMac,              // "AirDrop is only on Mac"
    NotMainThread,       // "AirDrop must open on the app's main thread"
    NothingSelected,     // "Select at least one file or folder"
    InvalidPath,         // "Could not share {path}: the file path isn't valid"
    AirDropUnavailable,  // "AirDrop isn't available on this Mac"
    CannotShare,         // "AirDrop can't share these items"
  };
  Kind kind = Kind::NotMac;
  std::string path;  // InvalidPath

  bool operator==(const AirDropError&) const = default;
};

std::string airdrop_error_text(const AirDropError& error);

// The share action on Linux: always NotMac.
AirDropError airdrop_share();

}  // namespace quorvanta::platform
