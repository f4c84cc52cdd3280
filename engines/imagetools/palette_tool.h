// The palette tool run (`tool.image.palette`): decodes one picture, takes its
// dominant colours (or the ones the caller lists in `colors`), optionally
// fits a photo of it, lays out the colour card and stages it as PNG or SVG,
// with the colours in a report note.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/engine/engine.h"
#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/palette.h"

namespace quorvanta::engines::imagetools {

core::Result<core::EngineOutput> write_colour_card(const core::PlannedJob& job, core::JobContext& context);

// One item of `colors` ("#RRGGBB", white space around it allowed) with the
// share `share`; InvalidOptions "colors: {item}" otherwise.
core::Result<PaletteColour> parse_palette_colour_item(std::string_view item, float share,
                                                      const std::filesystem::path& path);

// The run's working set on a source of that spec, and the card's size.
ToolEstimate palette_estimate_working_set(const ImageSpec& source, const core::ParamMap& params);

// The photo's size on the card: fitted into 1104 × 1472, never enlarged.
std::pair<std::uint32_t, std::uint32_t> palette_photo_size(std::uint32_t width, std::uint32_t height);

}  // namespace quorvanta::engines::imagetools
