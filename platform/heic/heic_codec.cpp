/*
 * Answers what the loaded libheif can decode and encode, by asking its tables for HEVC and AV1.
 * Each answer starts from heif_library(), and a failed load becomes false, HeicUnavailable or a
 * text with the reason.
 */
#include "platform/heic/heic_codec.h"

#include <array>

#include "platform/heic/heif_library.h"

namespace quorvanta::platform {

namespace {

// Joins the decoder ids with "/", taking at most eight; the result is empty when there is none.
std::string decoder_names(const HeifLibrary& heif, heif_compression_format format) {
  std::array<const heif_decoder_descriptor*, 8> found{};
  const int count = heif.heif_get_decoder_descriptors(format, found.data(), static_cast<int>(found.size()));
  std::string names;
  for (int i = 0; i < count; ++i) {
    if (const char* id = heif.heif_decoder_descriptor_get_id_name(found[static_cast<std::size_t>(i)])) {
      names += names.empty() ? id : std::string("/") + id;
    }
  }
  return names;
}

// The null context and null name filter ask for all encoders of the format, not those of one image
// file.
std::string encoder_names(const HeifLibrary& heif, heif_compression_format format) {
  std::array<const heif_encoder_descriptor*, 8> found{};
  const int count = heif.heif_context_get_encoder_descriptors(nullptr, format, nullptr, found.data(),
                                                              static_cast<int>(found.size()));
  std::string names;
  for (int i = 0; i < count; ++i) {
    if (const char* id = heif.heif_encoder_descriptor_get_id_name(found[static_cast<std::size_t>(i)])) {
      names += names.empty() ? id : std::string("/") + id;
    }
  }
  return names;
}

// Without libheif no HEIC or AVIF codec is present.
bool have_decoder(heif_compression_format format) {
  const auto& heif = heif_library();
  return heif && heif->heif_have_decoder_for_format(format) != 0;
}

}  // namespace

bool heic_decoding_available() { return have_decoder(heif_compression_HEVC); }

bool avif_decoding_available() { return have_decoder(heif_compression_AV1); }

std::expected<void, HeicPlatformError> heic_encoder_probe(const HeicProbeLimits& limits) {
  const auto& heif = heif_library();
  // The load test must come first, since encoder_names needs a loaded table. A missing encoder is
  // thus reported before bad limits.
  if (!heif || encoder_names(*heif, heif_compression_HEVC).empty()) {
    return std::unexpected(HeicPlatformError{HeicUnavailable{}});
  }
  // Only zero is refused; no image size is calculated here.
  if (limits.max_side == 0 || limits.max_input_bytes == 0 || limits.max_alloc_bytes == 0) {
    return std::unexpected(HeicPlatformError{HeicLimits{"no room for one image"}});
  }
  return {};
}

std::string heic_codec_summary() {
  const auto& heif = heif_library();
  if (!heif) return "libheif unavailable (" + heif.error() + ")";
  std::string text = std::string("libheif ") + heif->heif_get_version();
  std::string hevc = decoder_names(*heif, heif_compression_HEVC);
  const std::string hevc_out = encoder_names(*heif, heif_compression_HEVC);
  // Decoder and encoder ids share one list: "libde265" and "x265" become "libde265/x265".
  if (!hevc_out.empty()) hevc += (hevc.empty() ? "" : "/") + hevc_out;
  const std::string av1 = decoder_names(*heif, heif_compression_AV1);
  if (!hevc.empty()) text += ": HEVC " + hevc;
  // The first codec shown follows a colon, the second a comma, so without HEVC the text reads ":
  // AV1 dav1d".
  if (!av1.empty()) text += (hevc.empty() ? ": AV1 " : ", AV1 ") + av1;
  return text;
}

}  // namespace quorvanta::platform
