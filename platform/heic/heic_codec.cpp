#include "platform/heic/heic_codec.h"

#include <libheif/heif.h>

#include <array>

namespace quorvanta::platform {

namespace {

std::string decoder_names(heif_compression_format format) {
  std::array<const heif_decoder_descriptor*, 8> found{};
  const int count = heif_get_decoder_descriptors(format, found.data(), static_cast<int>(found.size()));
  std::string names;
  for (int i = 0; i < count; ++i) {
    if (const char* id = heif_decoder_descriptor_get_id_name(found[static_cast<std::size_t>(i)])) {
      names += names.empty() ? id : std::string("/") + id;
    }
  }
  return names;
}

std::string encoder_names(heif_compression_format format) {
  std::array<const heif_encoder_descriptor*, 8> found{};
  const int count =
      heif_context_get_encoder_descriptors(nullptr, format, nullptr, found.data(), static_cast<int>(found.size()));
  std::string names;
  for (int i = 0; i < count; ++i) {
    if (const char* id = heif_encoder_descriptor_get_id_name(found[static_cast<std::size_t>(i)])) {
      names += names.empty() ? id : std::string("/") + id;
    }
  }
  return names;
}

}  // namespace

bool heic_decoding_available() { return heif_have_decoder_for_format(heif_compression_HEVC) != 0; }

bool avif_decoding_available() { return heif_have_decoder_for_format(heif_compression_AV1) != 0; }

std::expected<void, HeicPlatformError> heic_encoder_probe(const HeicProbeLimits& limits) {
  if (encoder_names(heif_compression_HEVC).empty()) return std::unexpected(HeicPlatformError{HeicUnavailable{}});
  if (limits.max_side == 0 || limits.max_input_bytes == 0 || limits.max_alloc_bytes == 0) {
    return std::unexpected(HeicPlatformError{HeicLimits{"no room for one image"}});
  }
  return {};
}

std::string heic_codec_summary() {
  std::string text = std::string("libheif ") + heif_get_version();
  std::string hevc = decoder_names(heif_compression_HEVC);
  const std::string hevc_out = encoder_names(heif_compression_HEVC);
  if (!hevc_out.empty()) hevc += (hevc.empty() ? "" : "/") + hevc_out;
  const std::string av1 = decoder_names(heif_compression_AV1);
  if (!hevc.empty()) text += ": HEVC " + hevc;
  if (!av1.empty()) text += (hevc.empty() ? ": AV1 " : ", AV1 ") + av1;
  return text;
}

}  // namespace quorvanta::platform
