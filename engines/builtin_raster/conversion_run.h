// The run of one planned image conversion: re-check the source, decode within
// the job's budgets, prepare the pixels, encode into a staged output and
// attach the validator that reads it back before publication. PNG, JPEG and
// TIFF written as PNG, JPEG or TIFF encode while they decode.
//
// Thread-safety: runs on the job's worker thread; a streamed decode runs on a
// thread of its own that the run joins before it returns.
#pragma once

#include "core/error/report.h"
#include "core/output/engine_output.h"
#include "engines/builtin_raster/builtin_raster_engine.h"

namespace quorvanta::engines::builtin_raster {

core::Result<core::EngineOutput> run_image_conversion(const ImageConversionPlan& plan, core::JobContext& job);

}  // namespace quorvanta::engines::builtin_raster
