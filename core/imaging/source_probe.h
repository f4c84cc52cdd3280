// probe_source_image: what load_source_image would tell about a pinned input
// (its upright size, pixel layout, ICC profile, whether it is oriented)
// without decoding a pixel. The input is reopened and re-checked as for a
// decode, read by the same decoder up to its header and admitted as a decode
// would be; the decoder is stopped there, before any pixel buffer exists.
//
// Only JPEG is probed. Other formats, and JPEGs whose decode would convert
// their colours (CMYK) or whose profile cannot be read here, answer none: the
// caller decodes them. A probed file whose pixels later turn out damaged fails
// only when it is decoded.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/imaging/source_decoders.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"

namespace quorvanta::core {

struct SourceProbe {
  std::uint32_t width = 0;  // after orientation
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  IccBytes icc;
  bool orientation_applied = false;
};

// The failures are those load_source_image meets before reading pixels.
Result<std::optional<SourceProbe>> probe_source_image(const IntakeRecord& record, JobContext& job);

}  // namespace quorvanta::core
