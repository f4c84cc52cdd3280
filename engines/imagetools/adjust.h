// Colour adjustment: exposure, contrast, saturation, haze, sharpness, film
// grain and noise reduction on one decoded image, in linear light. The grain
// is seeded from the image itself, so a run is reproducible byte for byte.
//
// Thread-safety: runs on the job's worker thread; pure apart from the job's
// progress.
#pragma once

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/params/param_spec.h"
#include "engines/imagetools/budget.h"

namespace quorvanta::engines::imagetools {

// True without a map, with `reset` true, or when every slider is 0.
bool adjust_params_are_identity(const core::ParamMap* params);

ToolEstimate adjust_estimate_working_set(const ImageSpec& image, const core::ParamMap& params);

// The adjusted image: RGB or RGBA (by the source's alpha), 8-bit for
// sources of at most 8 bits a channel, else 16-bit. Identity parameters give
// the source back as it is.
core::Result<core::PixelImage> adjust_image_colors(const core::PixelImage& image, const core::ParamMap& params,
                                                   core::JobContext& job);

}  // namespace quorvanta::engines::imagetools
