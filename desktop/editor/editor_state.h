// EditorState: the state of one editor window, kept by the application in
// its editor map under the window id, and the inputs and plan context an
// opener hands over. The per-editor sub-states hold what the host itself
// reads of each editor; each editor fills in the rest of its own.
// Interface thread only; tasks get copies and share only the cancel flags.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/job/limits.h"
#include "core/job/planned_job.h"
#include "core/params/param_spec.h"
#include "desktop/editor/annotate_items.h"
#include "desktop/editor/canvas/editor_kit.h"
#include "desktop/editor/redact.h"
#include "desktop/jobs/preview_tasks.h"

namespace quorvanta::desktop::editor {

// A registered input (its id in the application's input registry) or a path.
using EditorInput = std::variant<std::uint64_t, std::filesystem::path>;

// What the opener hands over for naming and saving.
struct EditorPlanContext {
  std::optional<std::filesystem::path> output_folder;  // none: beside the original
  core::IntakeLimits limits;
  core::CollisionStyle collision_style = core::CollisionStyle::SpaceNumber;
};

// Where the editor was opened from (a wheel drop's rectangle); handed on
// with its save jobs.
struct EditorOrigin {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const EditorOrigin&) const = default;
};

// The editor kinds `open_editor` knows.
enum class EditorOpenKind : std::uint8_t {
  Generic = 0, ImageRedaction = 1, CleanForSharing = 2, VideoRedaction = 3, Vectorize = 4, Annotate = 5,
  AddBackground = 6, ColorPalette = 7,
};

// The current input as loaded for editing.
struct LoadedSource {
  core::IntakeRecord record;
  std::shared_ptr<const core::PreviewImage> picture;
  std::string format;  // format id text; empty when unknown
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::optional<std::filesystem::path> source_path;
};

// ---- the editors' sub-states: what the host reads of each ----

struct RecipeItemSizes {
  std::optional<ImageSize> photo;   // the loaded photo of the item
  std::optional<ImageSize> output;  // the size the recipe gives it
};
struct RecipeState {
  std::string fit = "fill";
  std::vector<RecipeItemSizes> items;
};

struct ColorsState {
  std::string format = "png";
  std::uint32_t count = 6;
  bool include_photo = true;
  std::optional<std::string> error_text;
};

struct BackdropState {
  std::string style = "plain";  // "plain", "gradient", "image"
  double gradient_angle = 45;
  double corners = 0;
  double shadow = 40;
  double blur = 0;
  double spacing = 0;
  std::string gradient_start = "#FFD3B6";
  std::string gradient_end = "#FF8E8E";
  std::optional<std::filesystem::path> background_image;
  std::optional<std::string> image_error;
  std::uint32_t preview_width = 1;
  std::uint32_t preview_height = 1;
};

// A rendered preview of an editor's own (annotation, redaction) and the
// request it answers.
struct RenderedPreview {
  bool pending = false;
  std::uint64_t latest_request = 0;  // the newest request sent
  std::optional<jobs::ImageHandle> image;
  std::uint64_t image_request = 0;  // the request the image answers
};

struct MetadataState {
  std::string title;  // the window's title while the metadata editor is open
};

struct VideoRedactState {
  std::size_t box_count = 0;
  std::uint32_t blur_strength = 20;
};

struct BleepState {
  std::optional<std::string> message;  // the bleep editor's own text slot
  std::uint64_t key_count = 0;
};

// The media timeline of the trim and bleep editors.
struct TrimState {
  bool loading = true;
  std::optional<core::IntakeRecord> record;
  std::string format;  // the media's own format id
  std::optional<double> duration;
  double selection_start = 0;
  double selection_end = 0;
  bool audio_only = false;
  std::optional<double> frame_rate;
  bool playing = false;         // the playback marker is moving
  double pending_playback = 0;  // a playback step the clock still owes
};

struct VectorizeState {
  std::string preset = "auto";
  std::string style = "photo";
  core::ParamMap params;
  std::pair<float, float> view_range{0.5f, 1.0f};
  bool has_preview = false;
  std::optional<std::string> text;  // the editor's own message line
};

// The redaction editor: the variant it was opened as, and its model.
struct RedactState {
  bool clean_for_sharing = false;
  std::optional<jobs::ImageHandle> source_image;  // the loaded picture, as the canvas draws it
  redact::RedactState model;  // the regions, history, suggestions, scan and preview render
};

// The video frame source of the crop and video redaction editors.
struct VideoCropState {
  bool frame_loaded = false;
  bool frame_request_pending = false;
  core::CancelFlag cancel = core::new_cancel_flag();
  std::uint64_t frame_generation = 0;
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
  std::string format;
  std::optional<double> duration;
  std::optional<double> frame_rate;
  double frame_time = 0;
};

// The colours found by the palette editor for one input at one count.
struct PaletteResult {
  bool finished = false;
  std::vector<core::ParamColor> colors;
};

struct EditorState {
  std::vector<EditorInput> inputs;
  std::size_t current_index = 0;
  std::uint64_t source_generation = 0;
  core::CancelFlag cancel_flag = core::new_cancel_flag();
  std::string source_name;
  std::optional<LoadedSource> preview;
  std::optional<jobs::ImageHandle> frame_image;
  std::optional<ViewTransform> view_transform;
  std::pair<float, float> viewport_size{600, 480};
  CropRect crop_rect{0, 0, 1, 1};
  std::string width_text, height_text;
  std::string output_format = "source";
  EditorPlanContext plan;
  std::optional<EditorOrigin> origin;
  std::string output_name_label;
  std::optional<std::string> status_text;
  std::optional<std::string> focused_id;
  std::uint64_t widget_serial = 0;
  std::uint64_t save_request_count = 0;
  bool saving = false;
  bool save_all_remaining = false;
  AspectPreset aspect_preset = 0;
  std::map<std::pair<std::size_t, std::uint32_t>, PaletteResult> palette_results;
  // The job a save submitted, while its outcome is awaited.
  std::vector<std::uint64_t> save_job;

  std::optional<RecipeState> recipe;
  std::optional<ColorsState> colors;
  std::optional<BackdropState> backdrop;
  std::optional<AnnotateState> annotate;
  std::optional<MetadataState> metadata;
  std::optional<VideoRedactState> video_redact;
  std::optional<BleepState> bleep;
  std::optional<TrimState> trim;
  std::optional<VectorizeState> vectorize;
  std::optional<RedactState> redact;
  std::optional<VideoCropState> video_crop;
};

inline constexpr std::string_view kLoadingOutputName = "Loading output name…";

// The constructor every opener uses: no sub-state, nothing loaded, the
// label "Loading output name…", a fresh cancel flag and widget serial.
EditorState editor_state_new(std::vector<EditorInput> inputs, EditorPlanContext plan,
                             std::optional<EditorOrigin> origin);

BackdropState editor_initial_plain_state();
// HEIC output is offered when the registry's "heic-imageio" engine lists
// convert.png.heic.
AnnotateState annotate_state_new(const core::EngineRegistry& engines);
VectorizeState vectorize_state_new();
// Plain redaction, or clean for sharing: all six categories on and faces
// blurred.
RedactState redact_state_new(bool clean_for_sharing);

// The lossy file name of a path's last component when it is a normal name;
// empty otherwise.
std::string input_file_name(const std::filesystem::path& path);

// The current image's size, the recipe preview's and the one the canvas
// shows; each 1 × 1 while nothing is loaded.
ImageSize editor_image_size(const EditorState& state);
ImageSize editor_preview_size(const EditorState& state);
ImageSize editor_display_size(const EditorState& state);
// The stored view, or the fit of the shown content into the canvas.
ViewTransform editor_fit_transform(const EditorState& state, float canvas_width, float canvas_height);
// Refreshes the Width and Height fields from `crop_rect`.
void crop_clamp_to_image(EditorState& state);

}  // namespace quorvanta::desktop::editor
