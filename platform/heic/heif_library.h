// libheif's functions, bound when the first HEIC or AVIF call needs them:
// libheif brings its HEVC codecs (libde265, x265) whose load-time set-up
// would otherwise cost every run of every program. Call sites keep libheif's
// own types and constants from its headers and call through this table.
//
// Thread-safety: heif_library() loads once (any thread); the table is
// read-only afterwards.
#pragma once

#include <libheif/heif.h>

#include <expected>
#include <string>

#include "platform/library/runtime_library.h"

// Every libheif function the program calls.
#define QV_HEIF_FUNCTIONS(X)                         \
  X(heif_get_version)                                \
  X(heif_have_decoder_for_format)                    \
  X(heif_get_decoder_descriptors)                    \
  X(heif_decoder_descriptor_get_id_name)             \
  X(heif_encoder_descriptor_get_id_name)             \
  X(heif_context_alloc)                              \
  X(heif_context_free)                               \
  X(heif_context_set_maximum_image_size_limit)       \
  X(heif_context_read_from_memory_without_copy)      \
  X(heif_context_get_number_of_top_level_images)     \
  X(heif_context_get_primary_image_handle)           \
  X(heif_context_get_encoder_descriptors)            \
  X(heif_context_get_encoder_for_format)             \
  X(heif_context_encode_image)                       \
  X(heif_context_write)                              \
  X(heif_image_handle_release)                       \
  X(heif_image_handle_get_width)                     \
  X(heif_image_handle_get_height)                    \
  X(heif_image_handle_has_alpha_channel)             \
  X(heif_image_handle_get_luma_bits_per_pixel)       \
  X(heif_image_handle_get_color_profile_type)        \
  X(heif_image_handle_get_raw_color_profile_size)    \
  X(heif_image_handle_get_raw_color_profile)         \
  X(heif_image_handle_get_number_of_metadata_blocks) \
  X(heif_decode_image)                               \
  X(heif_image_create)                               \
  X(heif_image_add_plane)                            \
  X(heif_image_get_plane)                            \
  X(heif_image_get_primary_width)                    \
  X(heif_image_get_primary_height)                   \
  X(heif_image_get_bits_per_pixel_range)             \
  X(heif_image_set_raw_color_profile)                \
  X(heif_image_release)                              \
  X(heif_encoder_set_lossy_quality)                  \
  X(heif_encoder_release)                            \
  X(heif_encoding_options_alloc)                     \
  X(heif_encoding_options_free)

namespace quorvanta::platform {

struct HeifLibrary {
  QV_HEIF_FUNCTIONS(QV_RUNTIME_SLOT)
};

// libheif, loaded on the first call; when it cannot be, the loader's reason
// (the same answer on every later call).
const std::expected<HeifLibrary, std::string>& heif_library();

}  // namespace quorvanta::platform
