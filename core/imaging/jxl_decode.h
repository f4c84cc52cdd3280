// JPEG XL decoding of a source's first frame under the byte, allocation and
// dimension budgets, checked before any frame data is read. Samples arrive as
// floats and become 8-bit or 16-bit integers.
//
// Thread-safety: one decode per source, on the calling thread.
#pragma once

#include <filesystem>

#include "core/error/result.h"
#include "core/imaging/bounded_source.h"
#include "core/imaging/source_image.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/job/limits.h"

namespace quorvanta::core {

struct JxlDecoded {
  SourceImage image;               // format "jxl", already in display orientation
  bool first_frame_only = false;   // the file declares an animation
  bool other_extra_channels = false;
};

// A deadline, cancellation or byte limit raised by the source while reading is
// reported as that Error; every other decoder or read failure is DecodeFailed
// "This JPEG XL file is damaged or incomplete.".
Result<JxlDecoded> decode_jxl_image(BufferedSource& source, const std::filesystem::path& path,
                                    const IntakeLimits& limits, const CancelFlag& cancel);

// Adds the JPEG XL notes to the job and hands back the image.
SourceImage jxl_collect_notes(JxlDecoded decoded, JobContext& job);

// 8-bit or 16-bit sample from a float, halves away from zero, clamped.
std::uint16_t jxl_float_to_sample(float value, bool wide);

}  // namespace quorvanta::core
