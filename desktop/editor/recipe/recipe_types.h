// The framing recipe editor's own records: one photo of the editor with its
// decoded preview and rendered result, the one background job the editor
// runs at a time, and the recipe messages. Plain values; the pixels are
// shared read-only between the interface thread and the job that made them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/params/param_spec.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/jobs/preview_tasks.h"

namespace quorvanta::desktop::editor::recipe {

// A photo decoded for framing: its image (at most 1,600 px), the colour
// profile the decoder returned (handed unchanged to the render) and the
// photo's own pixel size.
struct DecodedPhoto {
  jobs::ImageHandle image;
  std::optional<std::vector<std::uint8_t>> icc;
  std::pair<std::uint32_t, std::uint32_t> full_size{0, 0};
};

struct RecipePhoto {
  core::IntakeRecord source;
  std::shared_ptr<const DecodedPhoto> photo;  // null: not loaded
  std::uint64_t rendered_generation = 0;
  std::optional<jobs::ImageResult> rendered;
  double focal_x = 0.5;
  double focal_y = 0.5;
  std::string output_name;
  std::optional<std::string> load_error;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> full_size;
};

enum class JobKind : std::uint8_t { LoadPhoto = 0, RenderPreview = 1 };

struct RecipeJob {
  JobKind kind = JobKind::LoadPhoto;
  std::uint64_t generation = 0;
  core::CancelFlag cancel;
  std::size_t index = 0;
  std::uint64_t sequence = 0;
};

using PhotoList = std::expected<std::vector<RecipePhoto>, std::string>;
using PhotoResult = std::expected<std::shared_ptr<const DecodedPhoto>, std::string>;

// The messages; large payloads are shared and compared by identity.
namespace m {
struct InputsRead { std::shared_ptr<const PhotoList> result; bool operator==(const InputsRead&) const = default; };
struct PhotoLoaded {
  std::shared_ptr<const PhotoResult> result;
  std::size_t index = 0;
  std::uint64_t sequence = 0;
  bool operator==(const PhotoLoaded&) const = default;
};
struct SetFit { std::string_view value; bool operator==(const SetFit&) const = default; };
struct SetPad { std::string_view kind; core::ParamColor color; bool operator==(const SetPad&) const = default; };
struct SetEnlarge { bool on = false; bool operator==(const SetEnlarge&) const = default; };
struct SetGuide { bool on = false; bool operator==(const SetGuide&) const = default; };
struct SetFocalPoint { double x = 0.5, y = 0.5; bool operator==(const SetFocalPoint&) const = default; };
struct NudgeFrame { std::int32_t dx = 0, dy = 0; bool large = false; bool operator==(const NudgeFrame&) const = default; };
struct StepPhoto { std::int32_t delta = 0; bool operator==(const StepPhoto&) const = default; };
struct OpenCustomColor { bool operator==(const OpenCustomColor&) const = default; };
struct CustomColorText { std::string text; bool operator==(const CustomColorText&) const = default; };
struct CloseCustomColor { bool operator==(const CloseCustomColor&) const = default; };
struct PreviewRendered {
  std::shared_ptr<const jobs::ImageResult> result;
  std::size_t index = 0;
  std::uint64_t generation = 0;
  bool operator==(const PreviewRendered&) const = default;
};
// The submitted batches ride on the carrier message (the host tracks them).
struct SaveFinished { std::optional<std::string> text; bool operator==(const SaveFinished&) const = default; };
}  // namespace m

using RecipeMessage =
    std::variant<m::InputsRead, m::PhotoLoaded, m::SetFit, m::SetPad, m::SetEnlarge, m::SetGuide, m::SetFocalPoint,
                 m::NudgeFrame, m::StepPhoto, m::OpenCustomColor, m::CustomColorText, m::CloseCustomColor,
                 m::PreviewRendered, m::SaveFinished>;

}  // namespace quorvanta::desktop::editor::recipe
