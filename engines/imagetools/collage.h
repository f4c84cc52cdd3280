// Collage: composes 2 to 100 images into one 8-bit RGB PNG of a chosen size,
// in a grid, in justified rows or in justified columns, with gaps, a
// background colour and rounded corners. Every input is read twice: the
// first pass only measures (size, layout, profile) for the layout and the
// budgets, a JPEG from its header alone and any other image by a decode whose
// pixels are dropped at once; the second decodes one image at a time and
// draws it, so at most one decoded source is held besides the canvas.
//
// Thread-safety: runs on the job's worker thread; the layout functions are
// pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/engine.h"
#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"

namespace quorvanta::engines::imagetools {

struct CollageInput {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  core::PixelLayout layout = core::PixelLayout::Rgb8;
  std::uint64_t icc_length = 0;
};

struct CollageCell {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CollageCell&) const = default;
};

struct CollagePlacement {
  std::uint32_t crop_x = 0;
  std::uint32_t crop_y = 0;
  std::uint32_t crop_width = 0;
  std::uint32_t crop_height = 0;
  std::uint32_t mask_x = 0;
  std::uint32_t mask_y = 0;
  std::uint32_t mask_width = 0;
  std::uint32_t mask_height = 0;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CollagePlacement&) const = default;
};

// Justified rows of the given aspect ratios; none when no row arrangement
// leaves at least one pixel per image.
std::optional<std::vector<CollageCell>> collage_rows_layout(std::span<const double> ratios,
                                                            double width, double height,
                                                            double gap);

// One cell per input in collage order for "grid", "rows" or "columns".
core::Result<std::vector<CollageCell>> collage_layout(double gap,
                                                      std::span<const CollageInput> inputs,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::string_view layout,
                                                      const std::filesystem::path& path);

CollagePlacement collage_place_image(std::uint32_t source_width, std::uint32_t source_height,
                                     const CollageCell& cell, bool cover);

// The share of a pixel inside a rounded rectangle of `box_width` x
// `box_height` and corner radius `radius`, sampled on a 4 x 4 grid; (mx, my)
// is the pixel's position in the box.
float collage_corner_coverage(double mx, double my, double box_width, double box_height,
                              double radius);

core::Result<core::EngineOutput> compose_collage(const core::PlannedJob& job,
                                                 core::JobContext& context);

// Called between the measuring pass and the drawing pass with the run's own
// copy of the inputs; tests replace a file there and pin it again.
void set_collage_between_passes_hook_for_tests(
    std::function<void(std::vector<core::IntakeRecord>&)> hook);

}  // namespace quorvanta::engines::imagetools
