// Add background: puts a photo on a larger canvas (a plain colour, a
// two-colour gradient or a second picture, optionally blurred) with spacing,
// a canvas aspect ratio, rounded corners and a soft shadow. Holds the
// parameter record and the canvas layout, the float composition with its
// three-box blur, the working-set formula, the tool's run inside the
// image-tools engine and the desktop editor's live preview. The fit tool's
// blurred padding runs the same composition with its own blur members.
//
// Thread-safety: everything runs on the calling thread (a job worker, or the
// editor's preview task); the preview's cancel flag is only read here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/params/param_spec.h"
#include "engines/imagetools/budget.h"

namespace quorvanta::engines::imagetools {

struct BackdropParams {
  std::string mode;
  core::Rgb color = core::kWhite;
  core::Rgb gradient_end = core::kWhite;
  float gradient_angle = 0;
  std::uint32_t spacing = 0;
  float corners = 0;
  float shadow = 0;
  float blur = 0;
  std::optional<double> aspect_ratio;
};

// The canvas and the photo's top-left corner on it.
struct BackdropLayout {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const BackdropLayout&) const = default;
};

// Four floats a pixel (red, green, blue, straight alpha), nominally 0..1.
struct RgbaFloatImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> pixels;
  bool srgb = true;  // colour-space marking; a picture background keeps its own
};

struct BlurMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t margin = 0;
  bool operator==(const BlurMargin&) const = default;
};

struct BackdropEstimate {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  core::PixelLayout layout = core::PixelLayout::Rgba8;
  std::uint64_t bytes = 0;
  bool operator==(const BackdropEstimate&) const = default;
};

using BackdropHook = std::function<core::Result<void>()>;

inline constexpr std::string_view kComposeBackdrop = "compose backdrop";
inline constexpr std::string_view kPreviewBackdrop = "preview backdrop";

// Never fails; absent keys and values of another kind take their defaults.
BackdropParams parse_backdrop_params(const core::ParamMap& params);

// LimitsExceeded "compose backdrop" / "canvas dimensions overflow or are
// empty" for every refusal.
core::Result<BackdropLayout> backdrop_layout_canvas(const BackdropParams& params, std::uint32_t photo_width,
                                                    std::uint32_t photo_height);

core::Result<BlurMargin> backdrop_blur_margin(std::uint32_t width, std::uint32_t height, float strength);

// The extra bytes of the blur passes for the engine's working-set estimate.
core::Result<std::uint64_t> backdrop_blur_working_set(const BackdropParams& params, const BackdropLayout& canvas,
                                                      std::uint32_t photo_width, std::uint32_t photo_height);

// How much of pixel (x, y) of a width x height rectangle with corners of
// `radius` lies inside it (16 samples in the corner squares).
float rounded_corner_coverage(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                              float radius);

// The triple box blur's members, one per caller and value count.
core::Result<void> box_blur_mask(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                 core::JobContext& job, float sigma);
core::Result<void> box_blur_rgba(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                 core::JobContext& job, float sigma);
core::Result<void> box_blur_mask_preview(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                         const core::CancelFlag& cancel, float sigma);
core::Result<void> box_blur_rgba_preview(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                         const core::CancelFlag& cancel, float sigma);
core::Result<void> box_blur_mask_fit(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                     const core::CancelFlag& cancel, float sigma);
core::Result<void> box_blur_rgba_fit(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                     const core::CancelFlag& cancel, float sigma);

// The composition: background, shadow, photo. In image mode `background`
// must have the canvas size and becomes the canvas.
core::Result<RgbaFloatImage> compose_backdrop(const RgbaFloatImage& photo, std::optional<RgbaFloatImage> background,
                                              const BackdropParams& params, core::JobContext& job);
core::Result<RgbaFloatImage> compose_backdrop_preview(const RgbaFloatImage& photo,
                                                      std::optional<RgbaFloatImage> background,
                                                      const BackdropParams& params, const core::CancelFlag& cancel);
// `compose_backdrop_preview` row by row, for a caller that takes each
// finished canvas row (width × 4 floats, valid during the call only) instead
// of the whole float canvas: the same values, without a canvas-sized copy.
// In image mode `picture` (the canvas-sized picture) is only read. Rows are
// handed over from up to four threads at once, each row once.
using BackdropRowSink = std::function<void(std::uint32_t row, const float* values)>;
core::Result<void> compose_backdrop_preview_rows(const RgbaFloatImage& photo, const RgbaFloatImage* picture,
                                                 const BackdropParams& params, const core::CancelFlag& cancel,
                                                 const BackdropRowSink& take_row);
// The blur `compose_backdrop_preview` gives a picture background of the
// canvas's size at `blur`, for a caller that keeps the blurred canvas and
// composes over copies of it with the blur set to 0.
core::Result<void> blur_preview_background(RgbaFloatImage& canvas, float blur, const core::CancelFlag& cancel);
// The fit tool's copy: its own blur members and cancellation check.
core::Result<RgbaFloatImage> compose_backdrop_fit(const RgbaFloatImage& photo, std::optional<RgbaFloatImage> background,
                                                  const BackdropParams& params, const core::CancelFlag& cancel);

core::Result<BackdropEstimate> backdrop_estimate_working_set(const ImageSpec& photo,
                                                             const std::optional<ImageSpec>& background,
                                                             const BackdropParams& params);

// Takes the background picture in through intake, as any input.
core::Result<core::IntakeRecord> snapshot_background_image(std::string_view path, core::JobContext& job);

// The tool's stage: the decoded photo becomes the finished canvas, RGBA
// 16-bit when the photo or the background has more than 8 bits a channel,
// else RGBA 8-bit.
core::Result<core::PixelImage> render_add_background(const core::PixelImage& photo, const core::PlannedJob& request,
                                                     std::string_view format, core::JobContext& job,
                                                     const std::filesystem::path& source_path);

// Called with the background's path after it was decoded and before it is
// checked against its intake; tests replace the file there.
void set_backdrop_background_hook_for_tests(std::function<void(const std::filesystem::path&)> hook);

// The editor's preview.
core::Result<void> check_preview_cancel(const core::CancelFlag& cancel);
struct PreviewTap {
  std::uint32_t index = 0;
  float weight = 0;
  bool operator==(const PreviewTap&) const = default;
};
core::Result<std::vector<std::vector<PreviewTap>>> preview_resample_weights(std::uint32_t source_length,
                                                                            std::uint32_t destination_length,
                                                                            const core::CancelFlag& cancel);
core::Result<RgbaFloatImage> prepare_preview_background(const core::PixelImage& background, std::uint32_t width,
                                                        std::uint32_t height, const core::CancelFlag& cancel);
core::Result<RgbaFloatImage> preview_photo_to_float(const core::PixelImage& photo, const core::CancelFlag& cancel);
// `photo` and `background` are RGBA 8-bit previews; `source_width` and
// `source_height` the size of the full photo the preview stands for.
core::Result<core::PixelImage> preview_backdrop(const core::PixelImage& photo, std::uint32_t source_width,
                                                std::uint32_t source_height,
                                                const std::optional<core::PixelImage>& background,
                                                const BackdropParams& params, const core::CancelFlag& cancel);

// `preview_backdrop` in three steps, for a caller that keeps the photo's
// floats and the blurred background canvas between renders: the plan
// (every check and the settings scaled to the preview), the background
// canvas (resampled and blurred) and the composition over it.
struct PreviewBackdropPlan {
  BackdropParams scaled;
  BackdropLayout layout;
};
core::Result<PreviewBackdropPlan> plan_preview_backdrop(const core::PixelImage& photo, std::uint32_t source_width,
                                                        std::uint32_t source_height,
                                                        const std::optional<core::PixelImage>& background,
                                                        const BackdropParams& params, const core::CancelFlag& cancel);
core::Result<RgbaFloatImage> prepare_preview_canvas(const core::PixelImage& background, const PreviewBackdropPlan& plan,
                                                    const core::CancelFlag& cancel);
// `photo` is `preview_photo_to_float` of the plan's photo; `canvas` (image
// mode) comes from `prepare_preview_canvas` for the same plan and is only
// read.
core::Result<core::PixelImage> finish_preview_backdrop(const RgbaFloatImage& photo, const RgbaFloatImage* canvas,
                                                       const PreviewBackdropPlan& plan, const core::CancelFlag& cancel);

}  // namespace quorvanta::engines::imagetools
