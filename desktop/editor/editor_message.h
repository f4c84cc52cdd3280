// The message of an editor window, one alternative per kind. Background
// tasks, canvases and views of the editors produce them; the application
// wraps them with the window id and hands them to the editor host's update.
// Large payloads are shared, so copies stay cheap; plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/editor/annotate/annotate_message.h"
#include "desktop/editor/backdrop/backdrop_message.h"
#include "desktop/editor/bleep/bleep.h"
#include "desktop/editor/canvas/editor_kit.h"
#include "desktop/editor/recipe/recipe_types.h"
#include "desktop/editor/colors/colors_message.h"
#include "desktop/editor/metadata/metadata_message.h"
#include "desktop/editor/redaction/redact_message.h"
#include "desktop/editor/vectorize/vectorize_message.h"
#include "desktop/editor/video_redact/video_redact_message.h"
#include "desktop/editor/timeline/trim.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/jobs/preview_tasks.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::editor {

struct Message;

// A value shared between copies of a message; compared by identity.
template <class T>
struct Shared {
  std::shared_ptr<const T> value;
  bool operator==(const Shared&) const = default;
};

// The message of an editor whose own message type arrives with that editor:
// a kind byte and a detail.
template <int Editor>
struct PartMessage {
  std::uint8_t kind = 0;
  std::string detail;
  bool operator==(const PartMessage&) const = default;
};

using RecipeMessage = recipe::RecipeMessage;
using TrimMessage = TimelineMessage;
// The video frame source's messages (video_frames.h).
struct VideoFrameMessage;
using CropFrameMessage = Shared<VideoFrameMessage>;
using VideoRedactMessage = video_redact::VideoRedactMessage;
using RedactMessage = redact::RedactMessage;
using VectorizeMessage = vectorize::VectorizeMessage;

using PreviewLoadResult = std::expected<jobs::EditorPreview, jobs::PreviewLoadFailure>;
// A save's submitted jobs, or the sentence of its failure.
using SaveResult = std::expected<jobs::PlanSubmitted, std::string>;

namespace msg {
struct PreviewLoaded { Shared<PreviewLoadResult> result; std::uint64_t generation = 0; bool operator==(const PreviewLoaded&) const = default; };
// A recipe message; the save's submitted batches ride along with it.
struct Recipe { RecipeMessage message; std::vector<jobs::PlanSubmitted> submitted; bool operator==(const Recipe&) const = default; };
struct OutputNameChecked { std::string text; std::uint64_t generation = 0; std::uint64_t request = 0; bool operator==(const OutputNameChecked&) const = default; };
struct SaveSubmitted { SaveResult result; std::uint64_t generation = 0; bool operator==(const SaveSubmitted&) const = default; };
struct Metadata { MetadataMessage message; bool operator==(const Metadata&) const = default; };
struct Trim { TrimMessage message; bool operator==(const Trim&) const = default; };
struct Bleep { BleepMessage message; bool operator==(const Bleep&) const = default; };
struct CropFrame { CropFrameMessage message; bool operator==(const CropFrame&) const = default; };
struct VideoRedact { VideoRedactMessage message; bool operator==(const VideoRedact&) const = default; };
struct Redact { RedactMessage message; bool operator==(const Redact&) const = default; };
struct Annotate { AnnotateMessage message; bool operator==(const Annotate&) const = default; };
struct Backdrop { BackdropMessage message; bool operator==(const Backdrop&) const = default; };
struct Colors { ColorsMessage message; bool operator==(const Colors&) const = default; };
struct ColorsRequestDone { std::uint64_t request = 0; std::uint64_t generation = 0; bool operator==(const ColorsRequestDone&) const = default; };
struct PaletteSaveSubmitted { std::optional<jobs::PlanSubmitted> jobs; std::optional<std::string> error; std::uint64_t generation = 0; bool operator==(const PaletteSaveSubmitted&) const = default; };
struct AnnotatePreviewRendered { jobs::ImageResult result; std::uint64_t generation = 0; std::uint64_t request = 0; bool operator==(const AnnotatePreviewRendered& o) const { return generation == o.generation && request == o.request; } };
struct Vectorize { VectorizeMessage message; bool operator==(const Vectorize&) const = default; };
// A preview render; `request` is the revision it was started for.
struct RedactPreviewRendered { jobs::ImageResult result; std::uint64_t generation = 0; std::uint64_t request = 0; bool operator==(const RedactPreviewRendered& o) const { return generation == o.generation && request == o.request; } };
// A scan's answer: the source generation and scan it belongs to, and
// whether it was a text scan.
struct RedactDetectionFinished { Shared<redact::RedactScanResult> result; std::uint64_t generation = 0; std::uint64_t scan = 0; bool text = false; bool operator==(const RedactDetectionFinished&) const = default; };
struct AspectPresetChosen { AspectPreset preset = 0; bool operator==(const AspectPresetChosen&) const = default; };
struct OutputFormatChosen { std::string_view word; bool operator==(const OutputFormatChosen&) const = default; };
struct WidthEdited { std::string text; bool operator==(const WidthEdited&) const = default; };
struct HeightEdited { std::string text; bool operator==(const HeightEdited&) const = default; };
struct FocusCanvas { bool operator==(const FocusCanvas&) const = default; };
struct FieldSubmitted {
  std::string id;
  std::shared_ptr<const Message> inner;
  bool operator==(const FieldSubmitted& o) const;
};
struct KeyWithFocus { std::optional<std::string> field; ui::Key key; std::uint32_t modifiers = 0; bool operator==(const KeyWithFocus&) const = default; };
struct Reset { bool operator==(const Reset&) const = default; };
struct Save { bool operator==(const Save&) const = default; };
struct SaveAllRemaining { bool operator==(const SaveAllRemaining&) const = default; };
struct NextInput { bool operator==(const NextInput&) const = default; };
// Close asks "Discard changes?" first when the editor holds changes; the
// question's Discard closes anyway, its Cancel keeps the editor open.
enum class CloseAnswer : std::uint8_t { Ask, Discard, KeepEditing };
struct Close { CloseAnswer answer = CloseAnswer::Ask; bool operator==(const Close&) const = default; };
struct KeyPressed { ui::Key key; std::uint32_t modifiers = 0; bool operator==(const KeyPressed&) const = default; };
struct CropRectChanged { CropRect rect; bool operator==(const CropRectChanged&) const = default; };
struct ViewChanged { ViewTransform view; std::pair<float, float> viewport; bool operator==(const ViewChanged&) const = default; };
struct ViewportResized { std::pair<float, float> viewport; bool operator==(const ViewportResized&) const = default; };
struct ZoomBy { double factor = 1; bool operator==(const ZoomBy&) const = default; };
struct ResetView { bool operator==(const ResetView&) const = default; };
}  // namespace msg

using MessageVariant = std::variant<
    msg::PreviewLoaded, msg::Recipe, msg::OutputNameChecked, msg::SaveSubmitted, msg::Metadata, msg::Trim, msg::Bleep,
    msg::CropFrame, msg::VideoRedact, msg::Redact, msg::Annotate, msg::Backdrop, msg::Colors, msg::ColorsRequestDone,
    msg::PaletteSaveSubmitted, msg::AnnotatePreviewRendered, msg::Vectorize, msg::RedactPreviewRendered,
    msg::RedactDetectionFinished, msg::AspectPresetChosen, msg::OutputFormatChosen, msg::WidthEdited,
    msg::HeightEdited, msg::FocusCanvas, msg::FieldSubmitted, msg::KeyWithFocus, msg::Reset, msg::Save,
    msg::SaveAllRemaining, msg::NextInput, msg::Close, msg::KeyPressed, msg::CropRectChanged, msg::ViewChanged,
    msg::ViewportResized, msg::ZoomBy, msg::ResetView>;

static_assert(std::variant_size_v<MessageVariant> == 37);

struct Message {
  MessageVariant value;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Message> && std::is_constructible_v<MessageVariant, T>)
  Message(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: every alternative is a Message
  bool operator==(const Message&) const = default;
};

inline bool msg::FieldSubmitted::operator==(const FieldSubmitted& o) const {
  if (id != o.id) return false;
  if (!inner || !o.inner) return inner == o.inner;
  return *inner == *o.inner;
}

}  // namespace quorvanta::desktop::editor
