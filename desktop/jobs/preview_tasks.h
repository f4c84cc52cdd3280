// Bodies of the picture preview tasks of the editors: the source preview,
// the background photo, the recipe photo, the three vectorize steps, the
// rendered previews and the colour finder. Each runs once on a background
// thread with its own copies (paths or input ids, limits, cancel flags) and
// answers one value; none reads or changes the application's state.
//
// The input registry is held only to take a path in or to copy one record,
// never while decoding. Renderers and decoders that belong to the editors
// are handed in as callables.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/imaging/preview.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/job/limits.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/jobs/job_list.h"
#include "desktop/jobs/preview_failure.h"

namespace quorvanta::desktop::jobs {

// An input already in the registry, or a file path still to take in.
using PreviewSource = std::variant<InputId, std::filesystem::path>;

// A picture made ready for the interface's image cache: a process-wide id
// and the pixels, handed over without a copy.
struct ImageHandle {
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
};
using ImageResult = std::expected<ImageHandle, std::string>;

// The next id of the one process-wide counter (atomic).
std::uint64_t next_image_handle_id();
// What keeps a handle's pixels: by default they are simply shared; a holder
// may give their buffer back to be reused once the last user lets go.
using PixelHolder =
    std::function<std::shared_ptr<const std::vector<std::uint8_t>>(std::vector<std::uint8_t> rgba)>;
// Wraps 8-bit RGBA pixels; none when width × 4 × height overflows or is
// larger than the buffer.
std::optional<ImageHandle> make_image_handle(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, const PixelHolder& hold = {});
// Whether the picture's buffer holds width × 4 × height bytes.
bool preview_size_ok(const core::PreviewImage& picture);

inline constexpr std::uint32_t kEditorPreviewSide = 2048;
inline constexpr std::uint32_t kSmallPreviewSide = 1600;

// Which editor asks for the source preview.
struct EditorFlags {
  bool vectorize = false;
  bool annotate = false;
  bool add_background = false;
  bool colors = false;
};

// The vectorize editor's opener of a record (it also reads HEIC): the
// record, the longest side, the limits and the cancel flag.
using VectorPreviewOpener = std::function<core::Result<core::PreviewImage>(
    const core::IntakeRecord&, std::uint32_t, const core::IntakeLimits&, const core::CancelFlag&)>;

struct EditorPreview {
  core::PreviewImage picture;
  core::IntakeRecord record;
  std::optional<std::filesystem::path> source_path;  // the path asked for, when one was
};

// The editor's source preview. Failures keep their Error (a refused
// picture with its size) for preview_error_text on the interface thread.
std::expected<EditorPreview, PreviewLoadFailure> load_editor_preview_task(
    const PreviewSource& source, const core::CancelFlag& cancel, inputs::InputRegistry& registry,
    const core::IntakeLimits& limits, EditorFlags flags, const VectorPreviewOpener& open_vector_preview);

// The add-background editor's photo, at most 1,600 px, taken in privately.
std::expected<std::shared_ptr<const core::PreviewImage>, std::string> load_background_image_task(
    const std::filesystem::path& path, const core::IntakeLimits& limits, const core::CancelFlag& cancel,
    const VectorPreviewOpener& open_vector_preview);

// The recipe editor's photo at most 1,600 px, made into the editor's record
// by `build` ("Load recipe preview: invalid preview pixels" is its refusal).
template <class Record>
std::expected<Record, std::string> load_recipe_source_task(
    const core::IntakeRecord& photo, const core::IntakeLimits& limits, const core::CancelFlag& cancel,
    const VectorPreviewOpener& open_vector_preview,
    const std::function<std::expected<Record, std::string>(core::PreviewImage)>& build);

// Decodes `record` at `side` as the small previews do: HEIC through the
// vectorize opener, anything else through decode_preview.
core::Result<core::PreviewImage> decode_small_preview(const core::IntakeRecord& record, std::uint32_t side,
                                                      const core::IntakeLimits& limits,
                                                      const core::CancelFlag& cancel,
                                                      const VectorPreviewOpener& open_vector_preview);
std::string recipe_canceled_text(const std::filesystem::path& path);

// The vectorize chain: prepare (no picture or a bad buffer: "Couldn’t
// prepare image preview"), trace, render. Failures are preview sentences.
template <class Prepared>
std::expected<std::shared_ptr<const Prepared>, std::string> prepare_vector_preview_task(
    const std::shared_ptr<const core::PreviewImage>& picture,
    const std::function<core::Result<Prepared>(const core::PreviewImage&)>& prepare) {
  if (!picture || !preview_size_ok(*picture)) return std::unexpected(std::string("Couldn\u2019t prepare image preview"));
  auto prepared = prepare(*picture);
  if (!prepared) return std::unexpected(preview_error_text({std::move(prepared.error()), std::nullopt}));
  return std::make_shared<const Prepared>(std::move(*prepared));
}

template <class Traced, class Prepared>
std::expected<std::shared_ptr<const Traced>, std::string> trace_vector_preview_task(
    const std::shared_ptr<const Prepared>& prepared,
    const std::function<core::Result<Traced>(const Prepared&)>& trace) {
  auto traced = trace(*prepared);
  if (!traced) return std::unexpected(preview_error_text({std::move(traced.error()), std::nullopt}));
  return std::make_shared<const Traced>(std::move(*traced));
}

// Renders into pixels (RGBA, width, height) and wraps them.
struct RenderedPixels {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
ImageResult render_vector_preview_task(const std::function<core::Result<RenderedPixels>()>& render,
                                       const PixelHolder& hold = {});

// The rendered previews of the add-background, redaction and recipe
// editors: one renderer each, its pixels or its text.
ImageResult rendered_preview_task(const std::function<std::expected<RenderedPixels, std::string>()>& render);

// The colours editor's finder over its preview ("colors_find").
template <class Colors>
std::expected<Colors, std::string> find_colors_task(
    const std::shared_ptr<const core::PreviewImage>& picture, std::uint32_t count,
    const std::function<std::expected<Colors, std::string>(const core::PreviewImage&, std::uint32_t)>& find) {
  if (!picture) return std::unexpected(std::string("Couldn\u2019t prepare image preview"));
  return find(*picture, count);
}

template <class Record>
std::expected<Record, std::string> load_recipe_source_task(
    const core::IntakeRecord& photo, const core::IntakeLimits& limits, const core::CancelFlag& cancel,
    const VectorPreviewOpener& open_vector_preview,
    const std::function<std::expected<Record, std::string>(core::PreviewImage)>& build) {
  if (cancel && cancel->load() != core::CancelState::Running) return std::unexpected(recipe_canceled_text(photo.path));
  auto picture = decode_small_preview(photo, kSmallPreviewSide, limits, cancel, open_vector_preview);
  if (!picture) {
    return std::unexpected(preview_error_text(preview_probe_dimensions(std::move(picture.error()), limits)));
  }
  if (cancel && cancel->load() != core::CancelState::Running) return std::unexpected(recipe_canceled_text(photo.path));
  return build(std::move(*picture));
}

}  // namespace quorvanta::desktop::jobs
