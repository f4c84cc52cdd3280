// encode_image: the one shared way to turn decoded pixels into an encoded image
// inside a staged output, within the job's limits, deadline and cancellation.
//
// Formats: "png", "jpg", "webp" (lossless), "tiff", "bmp", "avif", "heic". The staged
// file ends flushed, with an ImageOutputValidator as its validator; it is
// synced to the disk by the validation that precedes its publication.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/imaging/bounded_output.h"
#include "core/imaging/image_encoders.h"
#include "core/imaging/output_validation.h"
#include "core/job/job_context.h"
#include "core/output/staged_output.h"
#include "core/imaging/pixel_image.h"

namespace quorvanta::core {

struct EncodeOptions {
  std::uint8_t quality = 90;  // 1..100; used by JPEG, AVIF and HEIC
  Rgb background = kWhite;    // where alpha is flattened
  // The image is still being decoded: rows are read as the feed makes them
  // final (row by row for PNG, JPEG and TIFF; after the last row otherwise).
  const RowFeed* rows = nullptr;
  // The staged file goes to validation exactly as written: a large JPEG or
  // PNG is read back while it is written (FollowingReadBack).
  bool follow_read_back = false;
};

Result<IccOutcome> encode_image(const PixelImage& image, const IccProfile& icc,
                                std::string_view format, const EncodeOptions& options,
                                StagedFile& staged, JobContext& job);

// The bounded output over a staged file: the job's output byte limit, a
// deadline of now plus the job's remaining time, the job's cancellation token.
BoundedOutput open_bounded_output(int fd, const JobContext& job, const std::filesystem::path& path);

}  // namespace quorvanta::core
