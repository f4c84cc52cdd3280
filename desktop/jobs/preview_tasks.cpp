/*
 * Loads the pictures the editors show and wraps rendered pixels for display. A source is taken
 * into the registry or looked up there, its record is copied, and decoding works from that copy
 * through the vector opener or decode_preview. Rendered pixels pass through make_image_handle,
 * which checks them against their stated size and gives each handle a fresh id. Failures come back
 * as values: the source preview keeps its Error, the other tasks answer a sentence.
 */
#include "desktop/jobs/preview_tasks.h"

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"

namespace quorvanta::desktop::jobs {
namespace {

std::atomic<std::uint64_t> g_image_ids{0};

core::Error preview_error(core::ErrorKind kind, std::string_view detail) {
  return core::error_with_detail(kind, "load preview", {}, detail);
}

bool is_heic(const core::IntakeRecord& record) { return record.format && record.format->as_str() == "heic"; }

// Calling an empty std::function would throw, so a missing opener is answered as an
// UnsupportedInput error instead.
core::Result<core::PreviewImage> open_with_vector(const VectorPreviewOpener& open, const core::IntakeRecord& record,
                                                  std::uint32_t side, const core::IntakeLimits& limits,
                                                  const core::CancelFlag& cancel) {
  if (!open) {
    return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedInput, "load preview", record.path,
                                                   "vector preview opener unavailable"));
  }
  return open(record, side, limits, cancel);
}

}  // namespace

// Adding 1 makes the first id 1, which leaves 0 to a default ImageHandle. Relaxed order is enough,
// since only the number has to be unique and no other data is published through the counter.
std::uint64_t next_image_handle_id() { return g_image_ids.fetch_add(1, std::memory_order_relaxed) + 1; }

std::optional<ImageHandle> make_image_handle(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, const PixelHolder& hold) {
  // Widened before multiplying: in 32 bits a width of 1,073,741,824 times 4 would wrap to 0. The
  // division below then rejects a product past 64 bits before it is formed.
  const std::uint64_t row = std::uint64_t{width} * 4;
  if (height != 0 && row > UINT64_MAX / height) return std::nullopt;
  // 100 × 50 needs 20,000 bytes. A longer buffer passes too, and so does a picture with a zero
  // side, which needs none.
  if (row * height > rgba.size()) return std::nullopt;
  return ImageHandle{next_image_handle_id(), width, height,
                     hold ? hold(std::move(rgba)) : std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))};
}

// The same test as in make_image_handle, for a picture that stays where it is; the two have to be
// changed together.
bool preview_size_ok(const core::PreviewImage& picture) {
  const std::uint64_t row = std::uint64_t{picture.width} * 4;
  if (picture.height != 0 && row > UINT64_MAX / picture.height) return false;
  return row * picture.height <= picture.rgba.size();
}

std::string recipe_canceled_text(const std::filesystem::path& path) {
  return fmt::format("Load recipe preview '{}': canceled", core::utf8_lossy(path.native()));
}

core::Result<core::PreviewImage> decode_small_preview(const core::IntakeRecord& record, std::uint32_t side,
                                                      const core::IntakeLimits& limits,
                                                      const core::CancelFlag& cancel,
                                                      const VectorPreviewOpener& open_vector_preview) {
  if (is_heic(record)) return open_with_vector(open_vector_preview, record, side, limits, cancel);
  return core::decode_preview(record.path, side, limits, cancel);
}

std::expected<EditorPreview, PreviewLoadFailure> load_editor_preview_task(
    const PreviewSource& source, const core::CancelFlag& cancel, inputs::InputRegistry& registry,
    const core::IntakeLimits& limits, EditorFlags flags, const VectorPreviewOpener& open_vector_preview) {
  std::optional<std::filesystem::path> source_path;
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) source_path = *path;
  const auto fail = [](core::Error error) { return std::unexpected(PreviewLoadFailure{std::move(error), std::nullopt}); };
  // Tested before the registry is touched, so a preview canceled while it waited takes no file in.
  // A null flag counts as not canceled.
  if (cancel && cancel->load() != core::CancelState::Running) {
    return fail(preview_error(core::ErrorKind::Cancelled, "preview canceled"));
  }
  InputId id = 0;
  if (source_path) {
    // One path is passed, and front() is its own result: the outer error means the registry could
    // not be used, the inner one that this path was refused.
    auto taken = registry.take_in_each({*source_path});
    if (!taken) return fail(preview_error(core::ErrorKind::InvalidTransition, "registry unavailable"));
    if (!taken->front()) return fail(std::move(taken->front().error()));
    id = *taken->front();
  } else {
    id = std::get<InputId>(source);
  }
  std::optional<core::IntakeRecord> record;
  // A false answer means the table could not be used, so an empty `record` after a true one means
  // that the id is gone. The copy lets decoding run without the registry.
  if (!registry.with_table([&](const core::PinnedInputs& table) { record = inputs::input_entry_for_id(table, id); })) {
    return fail(preview_error(core::ErrorKind::InvalidTransition, "registry unavailable"));
  }
  if (!record) return fail(preview_error(core::ErrorKind::NotFound, "input no longer registered"));

  const bool any_editor = flags.vectorize || flags.annotate || flags.add_background || flags.colors;
  // Vectorize wins over the other flags and gets 2048. Without it, add_background or colors gives
  // 1600; annotate alone, or no flag, gives 2048.
  const std::uint32_t side = (flags.vectorize || !(flags.add_background || flags.colors)) ? kEditorPreviewSide
                                                                                           : kSmallPreviewSide;
  // Vectorize uses the opener for every format, the other editors only for HEIC. With no flag set,
  // even a HEIC record goes to decode_preview.
  const bool vector_road = flags.vectorize || (any_editor && is_heic(*record));
  auto picture = vector_road ? open_with_vector(open_vector_preview, *record, side, limits, cancel)
                             : core::decode_preview(record->path, side, limits, cancel);
  // The probe may read the file again to add the sides to a limit failure; failures before
  // decoding go through `fail` and carry no size.
  if (!picture) return std::unexpected(preview_probe_dimensions(std::move(picture.error()), limits));
  return EditorPreview{std::move(*picture), std::move(*record), std::move(source_path)};
}

std::expected<std::shared_ptr<const core::PreviewImage>, std::string> load_background_image_task(
    const std::filesystem::path& path, const core::IntakeLimits& limits, const core::CancelFlag& cancel,
    const VectorPreviewOpener& open_vector_preview) {
  // A table local to this call: the photo never enters the shared registry, and its record goes
  // away on return.
  core::PinnedInputs table = core::new_pinned_inputs_default();
  const auto key = core::inspect_input(table, path.native(), core::IntakeMode::Lenient);
  if (!key) return std::unexpected(core::error_text(key.error()));
  // Points into `table`, which therefore has to outlive the decoding below.
  const core::IntakeRecord* record = core::find_pinned_input(table, *key);
  if (record == nullptr) return std::unexpected(std::string("Background image unavailable"));
  auto picture = decode_small_preview(*record, kSmallPreviewSide, limits, cancel, open_vector_preview);
  if (!picture) return std::unexpected(core::error_text(picture.error()));
  // Checked before the picture is shared, since code reading `height` rows of width × 4 bytes
  // would run past the end of a shorter buffer.
  if (!preview_size_ok(*picture)) return std::unexpected(std::string("Couldn\u2019t prepare background image"));
  return std::make_shared<const core::PreviewImage>(std::move(*picture));
}

ImageResult render_vector_preview_task(const std::function<core::Result<RenderedPixels>()>& render,
                                       const PixelHolder& hold) {
  auto pixels = render();
  // No probe here: the renderer works on pixels, so a limit failure gets the sentence without a
  // size.
  if (!pixels) return std::unexpected(preview_error_text({std::move(pixels.error()), std::nullopt}));
  auto handle = make_image_handle(std::move(pixels->rgba), pixels->width, pixels->height, hold);
  if (!handle) return std::unexpected(std::string("Couldn\u2019t prepare image preview"));
  return std::move(*handle);
}

ImageResult rendered_preview_task(const std::function<std::expected<RenderedPixels, std::string>()>& render) {
  auto pixels = render();
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  // No holder is passed, so the pixels are simply shared and freed with their last user.
  auto handle = make_image_handle(std::move(pixels->rgba), pixels->width, pixels->height);
  if (!handle) return std::unexpected(std::string("Couldn\u2019t prepare image preview"));
  return std::move(*handle);
}

}  // namespace quorvanta::desktop::jobs
