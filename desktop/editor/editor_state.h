// EditorState: the state of one editor window, kept by the application in
// its editor map under the window id, and the inputs and plan context an
// opener hands over. The per-editor sub-states hold what the host itself
// reads of each editor; each editor fills in the rest of its own.
// Interface thread only; tasks get copies and share only the cancel flags.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/job/limits.h"
#include "core/job/planned_job.h"
#include "core/params/param_spec.h"
#include "core/recipes/recipe.h"
#include "desktop/editor/annotate/annotate_items.h"
#include "desktop/editor/backdrop/backdrop_model.h"
#include "desktop/editor/bleep/bleep.h"
#include "desktop/editor/canvas/editor_kit.h"
#include "desktop/editor/recipe/recipe_types.h"
#include "desktop/editor/color_search/colors_result.h"
#include "desktop/editor/metadata/metadata_fields.h"
#include "desktop/editor/redaction/redact.h"
#include "desktop/editor/vectorize/vectorize_types.h"
#include "desktop/editor/timeline/trim.h"
#include "desktop/jobs/media_tasks.h"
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
// The framing recipe editor (recipe_update.h); `items` mirrors each photo's
// sizes for the host's size functions and is refreshed after every update.
struct RecipeState {
  std::optional<recipe::RecipeJob> job;
  std::vector<recipe::RecipePhoto> photos;
  std::string fit = "fill";
  std::string pad = "color";
  std::optional<std::string> custom_color_text;
  const core::Recipe* recipe = nullptr;
  std::uint64_t generation = 0;
  std::uint64_t job_counter = 0;
  bool enlarge = false;
  bool show_guide = true;
  bool rendering = false;
  core::ParamColor color = core::kParamWhite;
  std::vector<RecipeItemSizes> items;
};

// The colours editor: its card settings, the copy state, and its searches
// (results by input and count, the colours last shown per input, the
// searches in flight by source generation, input and count).
struct ColorsState {
  std::string format = "png";  // "png" or "svg"
  std::uint32_t count = 6;     // 4, 6, 8 or 10
  bool include_photo = true;
  std::optional<std::string> note;    // the last copy message
  std::optional<std::size_t> copied{};  // the row showing the check mark
  std::uint64_t note_generation = 0;  // bumped by every copy and clearing
  std::map<std::pair<std::size_t, std::uint32_t>, ColorsResult> colors_cache{};
  std::map<std::size_t, std::vector<PaletteColor>> colors_found{};
  std::set<std::tuple<std::uint64_t, std::size_t, std::uint32_t>> colors_pending{};
};

// The add-background editor: its settings, history, background picture,
// open colour field and live preview.
struct BackdropState {
  std::string mode = "plain";  // "plain", "gradient", "image"
  BackdropRgb plain_color = core::kParamWhite;
  BackdropRgb gradient_start{0xFF, 0xD3, 0xB6};
  BackdropRgb gradient_end{0xFF, 0x8E, 0x8E};
  double gradient_angle = 45;
  std::uint32_t spacing = 0;
  double corners = 0;
  double shadow = 40;
  double blur = 0;
  std::uint64_t aspect = 0;  // index into kBackdropAspects
  // Spacing and corners suggested by the window's first picture.
  std::optional<std::pair<std::uint32_t, double>> suggested;
  std::optional<std::filesystem::path> image_path;
  std::optional<std::uint64_t> image_request;  // the load image_path belongs to
  std::uint64_t image_request_counter = 0;
  BackdropPicture background;
  std::optional<std::string> image_error;
  core::CancelFlag load_cancel = core::new_cancel_flag();
  std::optional<std::string> color_text;  // the hex field, open while present
  bool color_end = false;
  bool choosing = false;  // the picture dialog is open
  std::uint64_t dialog_generation = 0;
  std::vector<BackdropSnapshot> undo, redo;
  std::string slider_key;
  std::uint8_t slider_step = 2;  // 0 drag begun, 1 drag recorded, 2 idle

  // The live preview.
  std::optional<jobs::ImageHandle> preview;
  bool preview_running = false;
  std::pair<std::uint64_t, std::uint64_t> running_key{0, 0};  // generation, revision
  std::optional<std::chrono::steady_clock::time_point> preview_started;
  std::optional<BackdropPreviewRequest> pending_preview;
  std::uint64_t preview_revision = 0;
  core::CancelFlag preview_cancel = core::new_cancel_flag();
  BackdropCacheHandle preview_cache = std::make_shared<BackdropPreviewCache>();
  BackdropPicture source;  // full copy of the editor's picture
  std::optional<std::string> last_preview_error;
  std::pair<std::uint32_t, std::uint32_t> canvas_pixels{1, 1};
};

// A rendered preview of an editor's own (annotation, redaction) and the
// request it answers.
struct RenderedPreview {
  bool pending = false;
  std::uint64_t latest_request = 0;  // the newest request sent
  std::optional<jobs::ImageHandle> image;
  std::uint64_t image_request = 0;  // the request the image answers
};

// The metadata editor: the rows of the current input and how its read
// went. The save's job is the host's `save_job`.
struct MetadataState {
  std::optional<core::IntakeRecord> loaded;  // the input as the last good read pinned it
  std::string operation_id;
  std::vector<MetadataFieldState> fields;
  std::vector<std::string> notes;
  std::optional<std::string> read_error;
  core::CancelFlag read_cancel = core::new_cancel_flag();
  std::uint64_t other_tag_count = 0;
  bool remove_all = false;
  bool reading = true;
};

// A canvas gesture of the video redaction editor in progress: the
// selection and the boxes as they were after its last applied step.
struct VideoRedactGesture {
  std::optional<std::uint64_t> selected;
  std::vector<core::RedactRegion> regions;
  bool operator==(const VideoRedactGesture&) const = default;
};

// The video redaction editor (its boxes live in `RedactState`): the gesture
// in progress, the Start and End fields as typed, and the blur strength.
struct VideoRedactState {
  std::optional<VideoRedactGesture> pending_gesture;
  std::string start_text, end_text;
  double blur_strength = 20;
  // The model's revision right after the last strength change: moves of the
  // slider that follow each other with nothing between are one undo step.
  std::optional<std::uint64_t> strength_revision;
};

// The vectorize editor's own state: the tracing parameters and preset, the
// preview pipeline (source, trace, render with their generations and cancel
// flags) and how the compare canvas shows the result.
struct VectorizeState {
  bool render_in_flight = false;
  // The running render: source generation, trace generation, render number.
  std::uint64_t in_flight_source = 0, in_flight_trace = 0, in_flight_render = 0;
  std::optional<jobs::ImageHandle> rendered_preview;
  std::string auto_preset = "photo";
  std::string preset_status;
  std::optional<vectorize::RenderRequest> pending_render;
  // The pipeline's last failure: stage 0 source or trace, 1 render.
  std::optional<std::pair<std::uint8_t, std::string>> stage_error;
  std::string preset = "auto";
  core::CancelFlag trace_cancel = core::new_cancel_flag();
  core::CancelFlag render_cancel = core::new_cancel_flag();
  core::ParamMap params;
  vectorize::SourceHandle source;
  vectorize::TraceHandle trace;
  std::uint64_t trace_generation = 0;
  std::uint64_t render_number = 0;
  float divider = 0.5f;
  float scale_factor = 1.0f;
  bool advanced_open = false;
  bool tracing = true;
  bool rendering = false;
  vectorize::CompareMode compare_mode = vectorize::CompareMode::Split;
  // The image-cache id of the host's loaded picture, taken when it loads.
  std::uint64_t picture_id = 0;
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
  // The loaded video, when the frame extraction may be sent, and whether a
  // deadline timer runs.
  std::optional<jobs::MediaSourceInfo> media_info;
  std::optional<std::chrono::steady_clock::time_point> frame_deadline;
  bool timer_armed = false;
};

// The colours found by the palette editor for one input at one count.
struct PaletteResult {
  bool finished = false;
  std::vector<core::ParamColor> colors;
};

struct EditorState {
  // What the window was opened for: an operation id, or "recipe:" and a
  // recipe's id. A second request of the same on the same inputs raises it.
  std::string operation;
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
  bool discard_question = false;  // "Discard changes?" is on screen
  bool discard_focused = false;   // its Discard button, not Cancel, has the focus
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
  std::optional<MediaTimeline> trim;  // the media timeline of trim and bleep windows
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

// Whether closing would lose work: an editor with an undo history or with
// values the user set (regions, drawings, passages, a trimmed range, a crop
// frame, edited metadata). What only changes the view (zoom, scroll, frame
// stepping) is no change; a save in flight keeps its work.
bool editor_holds_changes(const EditorState& state);

}  // namespace quorvanta::desktop::editor
