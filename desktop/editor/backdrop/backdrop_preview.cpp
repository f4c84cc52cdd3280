// The add-background editor's live preview: scheduling on the interface
// thread and the render on a background task.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/row_bands.h"
#include "core/imaging/resize.h"
#include "core/params/validate_params.h"
#include "desktop/background/background_task.h"
#include "desktop/editor/backdrop/backdrop.h"

namespace quorvanta::desktop::editor {
namespace {

namespace it = engines::imagetools;

constexpr std::string_view kCacheUnavailable = "Backdrop preview cache unavailable";
constexpr std::string_view kAspectTooExtreme = "Backdrop preview aspect is too extreme";
constexpr std::string_view kPreviewCanceled = "Backdrop preview canceled";
// The downscale search shrinks by at least 1598 / 1601 a round; far fewer
// rounds than this settle any canvas the layout accepts.
constexpr int kMaxFitRounds = 4096;

// The negated test also catches NaN, which fails every comparison, so NaN, negatives and fractions
// below 1 all give 1 and no side is ever zero. 1066.7 gives 1066. The upper test runs before the
// cast because converting an out-of-range double to an integer is undefined.
std::uint32_t floor_side(double v) {
  if (!(v >= 1)) return 1;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::floor(v));
}

// Halves round away from zero, so 2.5 gives 3. The limits are 2^63, the first double beyond the
// int64 range, and are tested with >= because casting that value itself would already be
// undefined. NaN gives 0.
std::int64_t round_saturating(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// A null flag counts as not cancelled, and any state other than Running counts as cancelled.
bool cancelled(const core::CancelFlag& cancel) { return cancel && cancel->load() != core::CancelState::Running; }

}  // namespace

// Keeps a single downscale, keyed by size alone, so one cache must serve one source picture:
// another source asked for at the same size would get the first one's pixels. The lock is held
// through the resize, so a second caller for the same size waits and then finds the entry filled.
std::expected<BackdropPicture, std::string> BackdropPreviewCache::downscaled(const core::PixelImage& source,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kCacheUnavailable));
  if (entry_ && entry_->width == width && entry_->height == height) return entry_->picture;
  try {
    // Dropping the old entry first lets its picture and floats be freed before the new ones are
    // allocated, unless a render still holds them.
    entry_.reset();
    auto picture = std::make_shared<const core::PixelImage>(
        core::triangle_resize_in_bands(source, width, height, core::band_threads(std::uint64_t{source.width} * source.height)));
    entry_ = Entry{width, height, picture, nullptr};
    ++downscales_;
    return picture;
  } catch (...) {
    // A fill that died half-way: no later render may trust the entry.
    poisoned_ = true;
    return std::unexpected(std::string(kCacheUnavailable));
  }
}

std::expected<std::shared_ptr<const std::optional<core::PixelImage>>, std::string>
BackdropPreviewCache::background_copy(const BackdropPicture& background) {
  // The copy is keyed by pointer identity, not by pixels. A null background is a valid key too and
  // yields a shared empty optional; the first test forces a fill on the first call, when both
  // pointers are null and would compare equal.
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kCacheUnavailable));
  if (!background_copy_ || background_ != background) {
    try {
      auto copy = std::make_shared<const std::optional<core::PixelImage>>(
          background ? std::optional<core::PixelImage>(*background) : std::nullopt);
      // Both members change only after the copy has been made, so a failed allocation leaves the
      // earlier pair matching. That is why this catch does not poison the cache.
      background_ = background;
      background_copy_ = std::move(copy);
    } catch (...) {
      return std::unexpected(std::string(kCacheUnavailable));
    }
  }
  return background_copy_;
}

std::expected<BackdropPreviewCache::FloatImage, std::string> BackdropPreviewCache::downscale_floats(
    const BackdropPicture& downscale, const core::CancelFlag& cancel) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kCacheUnavailable));
  if (!downscale) return std::unexpected(std::string(kCacheUnavailable));
  // The floats live inside the entry of the downscale they were made from and go away with it. If
  // another render has replaced that entry since the caller fetched its picture, the floats are
  // still computed and returned, but not stored.
  const bool kept = entry_ && entry_->picture == downscale;
  if (kept && entry_->floats) return entry_->floats;
  try {
    auto floats = it::preview_photo_to_float(*downscale, cancel);
    // An error returned by the conversion leaves the cache usable, and the next call tries again.
    // Only an exception poisons it.
    if (!floats) return std::unexpected(core::error_text(floats.error()));
    auto shared = std::make_shared<const it::RgbaFloatImage>(std::move(*floats));
    if (kept) entry_->floats = shared;  // a downscale replaced meanwhile is not kept
    return shared;
  } catch (...) {
    poisoned_ = true;
    return std::unexpected(std::string(kCacheUnavailable));
  }
}

std::expected<BackdropPreviewCache::FloatImage, std::string> BackdropPreviewCache::background_canvas(
    const BackdropPicture& picture, const core::PixelImage& background, const it::PreviewBackdropPlan& plan,
    const core::CancelFlag& cancel) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kCacheUnavailable));
  const std::uint32_t width = plan.layout.width, height = plan.layout.height;
  const float blur = plan.scaled.blur;
  // The canvas depends on the picture, the layout size and the scaled blur. A change in any of
  // them rebuilds it, while a change to corners or shadow that leaves these four alike reuses it.
  if (canvas_ && canvas_->background == picture && canvas_->width == width && canvas_->height == height &&
      canvas_->blur == blur) {
    return canvas_->canvas;
  }
  try {
    // The old canvas goes before the new one is prepared. If preparation returns an error, the
    // slot stays empty and the next call starts afresh.
    canvas_.reset();
    auto prepared = it::prepare_preview_canvas(background, plan, cancel);
    if (!prepared) return std::unexpected(core::error_text(prepared.error()));
    canvas_ = Canvas{picture, width, height, blur, std::make_shared<const it::RgbaFloatImage>(std::move(*prepared))};
    ++canvases_;
    return canvas_->canvas;
  } catch (...) {
    poisoned_ = true;
    return std::unexpected(std::string(kCacheUnavailable));
  }
}

std::uint64_t BackdropPreviewCache::downscale_count() const {
  std::lock_guard lock(mutex_);
  return downscales_;
}

std::uint64_t BackdropPreviewCache::canvas_count() const {
  std::lock_guard lock(mutex_);
  return canvases_;
}

// All four fetching methods test this flag before they look at what is kept, so after this call
// even a matching entry is refused. The two counters can still be read.
void BackdropPreviewCache::poison() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

// Validation against the catalogue row comes first, and the parser sees only the validated values.
// The preview's layout search calls this again each round with a changed spacing.
std::expected<it::BackdropParams, std::string> backdrop_find_operation(const core::ParamMap& params) {
  const core::OperationRecord* row = core::find_operation("tool.image.add_background");
  if (row == nullptr) return std::unexpected(std::string("Backdrop operation missing"));
  auto valid = core::validate_tool_params(row->id, row->params, params);
  if (!valid) return std::unexpected(core::error_text(valid.error()));
  return it::parse_backdrop_params(*valid);
}

EditorTask backdrop_request_preview(EditorState& s, const BackdropServices& services) {
  if (!s.backdrop) return EditorTask::none();
  BackdropState& b = *s.backdrop;
  const ImageSize size = editor_image_size(s);
  // The revision goes up, the running render is told to stop and the waiting request is dropped
  // even when no new one follows, so a preview of older settings is not left to run on.
  ++b.preview_revision;
  core::request_cancel(b.preview_cancel);
  b.pending_preview.reset();
  core::ParamMap params = backdrop_build_params(b, s.output_format);
  core::ParamMap without_image = params;
  // The size of the canvas is worked out without the image parameter, so it can be updated in
  // image mode before a picture is chosen. If parsing or layout fails, the previous size stays.
  without_image.erase("image");
  if (auto parsed = backdrop_find_operation(without_image)) {
    if (auto layout = it::backdrop_layout_canvas(*parsed, size.width, size.height)) {
      b.canvas_pixels = {layout->width, layout->height};
    }
  }
  if (!b.source || (b.mode == "image" && !b.background)) return EditorTask::none();
  b.pending_preview = BackdropPreviewRequest{b.source,        b.preview_cache, s.source_generation, b.preview_revision,
                                             std::move(params), size.width,    size.height,         b.background};
  // This starts the request only if nothing is running. Otherwise it stays pending, and a later
  // request replaces it, so at most one render runs and one waits.
  return backdrop_start_preview(b, services);
}

EditorTask backdrop_start_preview(BackdropState& b, const BackdropServices& services) {
  if (b.preview_running) return EditorTask::none();
  if (!b.pending_preview) {
    // Clearing the start time tells the view that no render is under way, which stops the canvas
    // redrawing its busy indicator.
    b.preview_started.reset();
    return EditorTask::none();
  }
  BackdropPreviewRequest request = std::move(*b.pending_preview);
  b.pending_preview.reset();
  // Each render gets a flag of its own, since the previous one may already be set to cancelled and
  // would stop this render at once.
  b.preview_cancel = core::new_cancel_flag();
  b.preview_running = true;
  b.running_key = {request.generation, request.revision};
  b.preview_started = services.now ? services.now() : std::chrono::steady_clock::now();
  const core::CancelFlag cancel = b.preview_cancel;
  const BackdropRender render = services.render ? services.render : BackdropRender(backdrop_render_preview);
  // Both numbers are copied out before the request is moved into the task. They return with the
  // result and match running_key, so a reply can be tied to its request.
  const std::uint64_t generation = request.generation, revision = request.revision;
  return background::run_background_task<jobs::ImageHandle, Message>(
      "backdrop preview", [render, request = std::move(request), cancel]() { return render(request, cancel); },
      [generation, revision](jobs::ImageResult result) -> Message {
        return msg::Backdrop{backdrop_msg::PreviewReady{generation, revision, std::move(result)}};
      });
}

jobs::ImageResult backdrop_render_preview(const BackdropPreviewRequest& request, const core::CancelFlag& cancel) {
  auto parsed = backdrop_find_operation(request.params);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto canvas = it::backdrop_layout_canvas(*parsed, request.width, request.height);
  if (!canvas) return std::unexpected(core::error_text(canvas.error()));
  // Capping the scale at 1 means a small picture is not enlarged for the preview.
  double scale = std::min(static_cast<double>(kBackdropPreviewSide) / std::max(canvas->width, canvas->height), 1.0);
  std::uint32_t sw = 1, sh = 1;
  for (int round = 0;; ++round) {
    if (round == kMaxFitRounds) return std::unexpected(std::string(kAspectTooExtreme));
    // Rounding, and parts of the layout that do not shrink with the photo, can leave the canvas
    // over the limit, so each round lays out the real size and corrects the scale. A longer side
    // of 3196 multiplies it by 1598 / 3196, or 0.5.
    sw = floor_side(request.width * scale);
    sh = floor_side(request.height * scale);
    // Only the spacing shrinks with the picture while the size is sought.
    core::ParamMap measured = request.params;
    if (auto found = measured.find("spacing"); found != measured.end()) {
      if (const auto spacing = found->second.as_int()) {
        // For a photo 4000 wide tried at 1000, a spacing of 200 becomes 1000 / 4000 * 200 = 50.
        found->second = core::ParamValue::of_int(
            round_saturating(static_cast<double>(sw) / request.width * static_cast<double>(*spacing)));
      }
    }
    auto scaled = backdrop_find_operation(measured);
    if (!scaled) return std::unexpected(std::move(scaled.error()));
    auto layout = it::backdrop_layout_canvas(*scaled, sw, sh);
    if (!layout) return std::unexpected(core::error_text(layout.error()));
    const std::uint32_t longer = std::max(layout->width, layout->height);
    if (longer <= kBackdropPreviewSide) break;
    scale *= 1598.0 / longer;
    if (request.width * scale < 1) return std::unexpected(std::string(kAspectTooExtreme));
  }
  // Cancellation is looked at once the size is settled and before the first costly step. The later
  // steps that take the flag receive it as an argument.
  if (cancelled(cancel)) return std::unexpected(std::string(kPreviewCanceled));
  if (!request.source || !request.cache) return std::unexpected(std::string(kCacheUnavailable));
  auto photo = request.cache->downscaled(*request.source, sw, sh);
  if (!photo) return std::unexpected(std::move(photo.error()));
  auto background = request.cache->background_copy(request.background);
  if (!background) return std::unexpected(std::move(background.error()));
  // The photo's floats and the blurred picture canvas are kept between
  // renders; only the composition, reading the canvas row by row, runs each
  // time.
  auto plan = it::plan_preview_backdrop(**photo, request.width, request.height, **background, *parsed, cancel);
  if (!plan) return std::unexpected(core::error_text(plan.error()));
  auto floats = request.cache->downscale_floats(*photo, cancel);
  if (!floats) return std::unexpected(std::move(floats.error()));
  BackdropPreviewCache::FloatImage picture_canvas;
  if (plan->scaled.mode == "image") {
    // The three stars open the expected, the shared pointer and the optional. The last relies on
    // backdrop_request_preview making no image-mode request without a background.
    auto prepared = request.cache->background_canvas(request.background, ***background, *plan, cancel);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    picture_canvas = std::move(*prepared);
  }
  auto composed = it::finish_preview_backdrop(**floats, picture_canvas.get(), *plan, cancel);
  picture_canvas.reset();
  if (!composed) return std::unexpected(core::error_text(composed.error()));
  // The result passed on below holds only bytes, width and height, so any other pixel layout has
  // to be turned away here.
  if (composed->layout != core::PixelLayout::Rgba8) return std::unexpected(std::string("Couldn\u2019t prepare image preview"));
  // The lambda refers to the local composed image and moves its bytes out, so it has to run before
  // this function returns, and only once.
  return jobs::rendered_preview_task([&]() -> std::expected<jobs::RenderedPixels, std::string> {
    return jobs::RenderedPixels{std::move(composed->bytes()), composed->width, composed->height};
  });
}

}  // namespace quorvanta::desktop::editor
