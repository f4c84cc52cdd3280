// The add-background editor's messages: what its inspector, canvas, keys,
// dialog and background tasks ask of its state. Pictures are shared, so
// copies of a message stay cheap; plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/imaging/pixel_image.h"
#include "core/params/param_spec.h"
#include "desktop/jobs/preview_tasks.h"

namespace quorvanta::desktop::editor {

using BackdropRgb = core::ParamColor;
// A decoded picture, RGBA 8 bits a channel, shared read-only between the
// interface thread and the renders.
using BackdropPicture = std::shared_ptr<const core::PixelImage>;
using BackgroundResult = std::expected<BackdropPicture, std::string>;

namespace backdrop_msg {
// `mode` is a word from `kBackdropModes`, not the button's caption: the "Solid" entry of the focus
// chain sends "plain".
struct SetMode { std::string mode; bool operator==(const SetMode&) const = default; };
struct FocusControl { std::string id; bool operator==(const FocusControl&) const = default; };
struct PickColor { bool end = false; BackdropRgb rgb; bool operator==(const PickColor&) const = default; };
// The number is a position in `kBackdropPresets`; the focus chain makes one such message for each
// row, from its loop index.
struct ApplyPreset { std::uint64_t index = 0; bool operator==(const ApplyPreset&) const = default; };
// `end` true means the gradient's end colour. False is sent both by the start colour chip and by
// the "custom" entry of plain mode, so the message alone does not tell those two apart.
struct EditColor { bool end = false; bool operator==(const EditColor&) const = default; };
struct CloseColorEditor { bool operator==(const CloseColorEditor&) const = default; };
struct ColorTextChanged { std::string text; bool end = false; bool operator==(const ColorTextChanged&) const = default; };
// `value` is the new absolute value, not a change: an arrow key on a slider at 40 sends 41 or 39.
// For the labelled sliders `key` is the control's id as well.
struct SetSlider { std::string key; double value = 0; bool operator==(const SetSlider&) const = default; };
// Marks the start of a pointer drag, which SliderReleased ends; the arrow keys send SetSlider
// without this pair around it.
struct SliderPressed { std::string key; bool operator==(const SliderPressed&) const = default; };
struct SliderReleased { bool operator==(const SliderReleased&) const = default; };
// A position in `kBackdropAspects`, so 0 is the picture's own ratio and 2 is 16:9.
struct SetCanvasAspect { std::uint64_t index = 0; bool operator==(const SetCanvasAspect&) const = default; };
struct ChooseImage { bool operator==(const ChooseImage&) const = default; };
struct ImageChosen {
  std::optional<std::filesystem::path> path;
  std::uint64_t generation = 0;
  bool operator==(const ImageChosen&) const = default;
};
// The default comparison looks at the shared pointer and not at the pixels, so two separate
// decodes of one file are unequal even under the same request number.
struct BackgroundLoaded {
  std::uint64_t request = 0;
  BackgroundResult result;
  bool operator==(const BackgroundLoaded&) const = default;
};
struct PreviewReady {
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  jobs::ImageResult result;
  // Answers are told apart by their numbers; the pixels are not compared.
  bool operator==(const PreviewReady& o) const { return generation == o.generation && revision == o.revision; }
};
// -1 asks for the previous input and 1 for the next.
struct StepInput { std::int32_t step = 0; bool operator==(const StepInput&) const = default; };
struct UsePhotoColor { BackdropRgb rgb; bool operator==(const UsePhotoColor&) const = default; };
struct UsePhotoGradient { BackdropRgb start, end; bool operator==(const UsePhotoGradient&) const = default; };
struct Undo { bool operator==(const Undo&) const = default; };
struct Redo { bool operator==(const Redo&) const = default; };
}  // namespace backdrop_msg

using BackdropMessage =
    std::variant<backdrop_msg::SetMode, backdrop_msg::FocusControl, backdrop_msg::PickColor, backdrop_msg::ApplyPreset,
                 backdrop_msg::EditColor, backdrop_msg::CloseColorEditor, backdrop_msg::ColorTextChanged,
                 backdrop_msg::SetSlider, backdrop_msg::SliderPressed, backdrop_msg::SliderReleased,
                 backdrop_msg::SetCanvasAspect, backdrop_msg::ChooseImage, backdrop_msg::ImageChosen,
                 backdrop_msg::BackgroundLoaded, backdrop_msg::PreviewReady, backdrop_msg::StepInput,
                 backdrop_msg::UsePhotoColor, backdrop_msg::UsePhotoGradient, backdrop_msg::Undo, backdrop_msg::Redo>;

}  // namespace quorvanta::desktop::editor
