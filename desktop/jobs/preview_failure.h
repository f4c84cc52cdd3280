// One sentence in place of a picture that could not be shown: the failure of
// a preview load, with the picture's size when it was refused as too large
// and the side limit when a side is past it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/error/error.h"
#include "core/job/limits.h"

namespace quorvanta::desktop::jobs {

struct PreviewLoadFailure {
  core::Error error;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;  // width, height
  // The limit a side of `dimensions` is past: no reduced copy can be made of
  // such a picture, and no tool opens it.
  std::optional<std::uint32_t> side_limit{};
  bool operator==(const PreviewLoadFailure&) const = default;
};

inline constexpr std::uint64_t kPreviewProbeBytes = 65536;
inline constexpr std::uint64_t kPreviewProbeAlloc = 1048576;

// For a LimitsExceeded failure, reads at most min(input limit, 64 KiB) from
// the start of the error's file and its sides from the header (under an
// allocation cap of min(allocation limit, 1 MiB)), and the side limit when a
// side is past it; any other kind touches nothing. Never fails: a problem leaves the dimensions out. Blocking I/O;
// background threads only.
PreviewLoadFailure preview_probe_dimensions(core::Error error, const core::IntakeLimits& limits);

// The sentence the editor shows; a permission failure wins over the kind. A
// picture past the side limit says so, with the limit.
std::string preview_error_text(const PreviewLoadFailure& failure);

// The sentence a media editor shows for a failed load: the plain sentence
// of a file that cannot be read, is gone, changed or is damaged (never its
// path or the reader's own words); any other failure in full.
std::string media_preview_error_text(const core::Error& error);

}  // namespace quorvanta::desktop::jobs
