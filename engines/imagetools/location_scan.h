// The check that a cleaned image carries nothing but pixels and colour
// information: each container's parts are matched against a short
// allow-list, and anything else, or anything that cannot be walked, refuses
// publication.
//
// Thread-safety: pure functions over byte slices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::string_view kMetadataRemains = "Metadata remains or cannot be verified; refusing publication.";

enum class TiffCleanliness : std::uint8_t { Clean, NotClean, NotVerifiable };

// Walks every directory of a TIFF stream (a whole file or an EXIF body);
// only image-structure tags, orientation and the ICC profile are clean.
TiffCleanliness check_tiff_tags_clean(std::span<const std::uint8_t> bytes);

// PNG, JPEG, WebP or TIFF bytes against their allow-lists; EncodeFailed
// "process image tool" with kMetadataRemains at `path` otherwise.
core::Result<void> verify_clean_for_sharing(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

}  // namespace quorvanta::engines::imagetools
