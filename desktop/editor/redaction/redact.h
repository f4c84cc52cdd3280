// The image redaction editor's model: the regions to hide (rectangles and
// brush strokes in image pixels), how they are hidden, the pointer drag in
// progress, the undo and redo history, the suggestions of the last scan and
// the categories of the "Clean for sharing" variant. A video box is a region
// with a time range. Plain values, interface thread only; a scan shares only
// the cancel flag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/job/cancel_flag.h"
#include "core/params/param_spec.h"
#include "desktop/editor/canvas/editor_kit.h"
#include "desktop/jobs/preview_tasks.h"
#include "engines/vision/redaction_analysis.h"

namespace quorvanta::desktop::editor::redact {

using core::RedactRegion;
using core::RedactStroke;
using core::RedactStyle;

// The limits every adding path checks before it changes anything.
inline constexpr std::size_t kMaxRegions = 1024;
inline constexpr std::size_t kMaxRegionsAndPoints = 9999;
inline constexpr std::size_t kUndoDepth = 64;
inline constexpr double kDefaultBrushSize = 24.0;
inline constexpr double kMinBrushSize = 4.0;
inline constexpr double kMaxBrushSize = 200.0;

// What a scan found, in this order: faces and codes first, then the kinds of
// text recognition.
enum class RedactSuggestionKind : std::uint8_t {
  Face = 0, Qr = 1, Barcode = 2, Email = 3, Phone = 4, Card = 5, IdNumber = 6, Text = 7, Name = 8, Address = 9,
};
inline constexpr std::uint8_t kSuggestionKindCount = 10;
std::string_view suggestion_kind_name(RedactSuggestionKind kind);

// The clean-for-sharing categories.
enum class RedactCategory : std::uint8_t { Faces = 0, Names = 1, Cards = 2, Contacts = 3, Addresses = 4, Codes = 5 };
inline constexpr std::uint8_t kCategoryCount = 6;
inline constexpr std::uint8_t kDrawnRegion = 255;  // the category entry of a region the user drew
std::string_view category_name(RedactCategory category);
// The category a suggestion kind belongs to; none for plain text.
std::optional<RedactCategory> category_of(RedactSuggestionKind kind);

// What to scan: 0 everything, 1 faces and codes, 2 text, 255 none.
using RedactScanKind = std::uint8_t;
inline constexpr RedactScanKind kScanEverything = 0;
inline constexpr RedactScanKind kScanFacesAndCodes = 1;
inline constexpr RedactScanKind kScanText = 2;
inline constexpr RedactScanKind kScanNone = 255;

// A detector's outcome (none: ran, or not run, with nothing to report) and
// a scan's answer, as the image analysis gives them.
using DetectorOutcome = engines::vision::DetectionStatus;
using RedactScanResult = engines::vision::RedactionAnalysis;

struct RedactSuggestion {
  std::string text;
  std::uint64_t id = 0;
  CropRect rect;
  RedactSuggestionKind kind = RedactSuggestionKind::Face;
  bool operator==(const RedactSuggestion&) const = default;
};

struct RedactCleanItem {
  RedactCategory category = RedactCategory::Faces;
  RedactRegion region;
  bool operator==(const RedactCleanItem&) const = default;
};

// The clean-for-sharing variant's detected items and category switches.
struct RedactCleanSet {
  std::vector<RedactCleanItem> items;                          // at most 1024, in suggestion order
  std::vector<std::uint8_t> region_categories;                  // one per region; 255 for drawn ones
  std::array<std::vector<RedactRegion>, kCategoryCount> hidden;  // regions of switched-off categories
  std::array<bool, kCategoryCount> enabled{};
  RedactStyle face_style = RedactStyle::Blur;
  std::array<bool, kCategoryCount> saved_enabled{true, true, true, true, true, true};
  RedactStyle saved_face_style = RedactStyle::Blur;
  bool operator==(const RedactCleanSet&) const = default;
};

// One history entry.
struct RedactSnapshot {
  std::optional<std::uint64_t> selected;
  std::vector<RedactRegion> regions;
  std::optional<RedactCleanSet> clean;
  std::set<std::uint64_t> accepted;
  RedactStyle style = RedactStyle::Solid;
  core::ParamColor color = core::kParamBlack;
  // The video editor's blur strength before the step, when the step moved it.
  std::optional<double> blur_strength;
};

// A point in image pixels.
using RedactPoint = core::ParamPoint;

// The pointer drag in progress: handle None while a new region is drawn.
struct RedactDrag {
  RedactSnapshot before;
  RedactPoint press;
  std::size_t index = 0;
  bool moved = false;
  HandleKind handle = HandleKind::None;
};

struct RedactState {
  std::optional<std::uint64_t> selected;
  std::optional<std::uint64_t> previewed_revision;
  std::optional<RedactDrag> drag;
  DetectorOutcome faces_outcome, codes_outcome, text_outcome;
  std::vector<RedactSuggestion> suggestions;
  bool text_hard_to_read = false;
  std::vector<RedactRegion> regions;  // drawing order; later ones on top
  std::vector<RedactSnapshot> undo, redo;  // newest last
  std::optional<RedactCleanSet> clean;     // only in the clean-for-sharing variant
  std::optional<std::string> hex_text;     // the custom colour field while it is open
  core::CancelFlag scan_cancel = core::new_cancel_flag();
  double brush_size = 0;  // 0: not chosen, reads as 24
  std::uint64_t revision = 0;
  std::uint64_t scan_generation = 0;
  std::set<std::uint64_t> accepted;
  std::uint64_t next_suggestion_id = 0;
  bool brush = false;
  bool preview_pending = false;
  std::optional<jobs::ImageHandle> rendered_preview;
  bool scanning = false, auto_scan_done = false, faces_scanned = false, text_scanned = false;
  bool suggest_all_text = false;
  bool hide_names = false;
  bool scan_all_text = false;
  bool scan_on_open_changed = false;
  RedactStyle style = RedactStyle::Solid;
  std::optional<bool> scan_on_open;  // absent counts as on
  RedactScanKind scan_running = 0, scan_request = kScanNone, scan_restart = kScanNone;
  core::ParamColor color = core::kParamBlack;
};

// ---- regions and history ----

// The clean-for-sharing constructor: the six switches and the face style.
RedactState redact_state_new(const std::array<bool, kCategoryCount>& enabled, RedactStyle face_style);
RedactSnapshot redact_snapshot(const RedactState& state);
// Records `before` unless nothing the history keeps has changed.
void redact_commit_history(RedactState& state, RedactSnapshot before);
void redact_restore_snapshot(RedactState& state, RedactSnapshot snapshot);
// Ends a drag; a click that drew nothing with the rectangle tool leaves no box.
void redact_finish_drag(RedactState& state);
// Takes the drag away: restore puts back what it had before (cancel).
void redact_take_drag(RedactState& state, bool restore);
void redact_reset(RedactState& state);
// A press on a handle of region `index` starts editing it; with handle None
// a new region is drawn from the point. Moves of the drag follow.
void redact_press(RedactState& state, RedactPoint point, std::size_t index, HandleKind handle, ImageSize image);
void redact_drag_to(RedactState& state, RedactPoint point, ImageSize image);
// Removes a region and, in the clean-for-sharing variant, its category entry.
void redact_remove_region(RedactState& state, std::size_t index);
void video_redact_set_span(RedactState& state, core::ParamTimeRange span);

std::size_t redact_stroke_point_count(const RedactState& state);
// Whether a new region may be added, and a point appended to a stroke.
bool redact_can_add_region(const RedactState& state);
bool redact_can_add_point(const RedactState& state);

RedactPoint redact_clamp_point(RedactPoint point, ImageSize image);
bool redact_region_contains(const RedactRegion& region, RedactPoint point);
std::optional<std::size_t> redact_region_at(const RedactState& state, RedactPoint point);
CropRect redact_new_rect(RedactPoint press, RedactPoint current, ImageSize image);
CropRect redact_stroke_bounds(const RedactStroke& stroke, ImageSize image);
RedactRegion redact_drag_region(const RedactRegion& region, HandleKind handle, ImageSize image, double dx, double dy);

bool redact_can_save(const RedactState& state);
// The output formats clean for sharing offers, as their chips show them.
inline constexpr std::array<std::string_view, 5> kCleanFormatWords{"source", "jpg", "png", "webp", "tiff"};
// "regions", "mode", "color", "format" "png" and, for clean for sharing,
// "blur" 60.
core::ParamMap redact_operation_params(const RedactState& state);
// An optional "#" and six hexadecimal characters.
std::optional<core::ParamColor> parse_hex_color(std::string_view text);
std::string_view redact_style_word(RedactStyle style);

CropRect region_rect(const RedactRegion& region);
void set_region_rect(RedactRegion& region, const CropRect& rect);

// ---- suggestions and clean-for-sharing sets ----

void redact_apply_scan(RedactState& state, const RedactScanResult& answer, bool force_text);
void redact_cancel_scan(RedactState& state);
bool redact_suggestion_pending(const RedactState& state, const RedactSuggestion& suggestion);
std::optional<std::uint64_t> redact_suggestion_at(const RedactState& state, RedactPoint point);
struct SuggestionGroup {
  RedactSuggestionKind kind;
  std::size_t count = 0;
  bool operator==(const SuggestionGroup&) const = default;
};
std::vector<SuggestionGroup> redact_suggestion_groups(const RedactState& state);
void redact_add_suggestion(RedactState& state, std::uint64_t id);
void redact_add_suggestion_group(RedactState& state, RedactSuggestionKind kind);
void redact_add_all_suggestions(RedactState& state);
// The regions and their categories for the current switches; refills the
// hidden lists.
std::vector<RedactRegion> redact_clean_rebuild(RedactCleanSet& clean);
void redact_clean_set_category(RedactState& state, RedactCategory category, bool on);
void redact_clean_set_face_style(RedactState& state, RedactStyle style);

}  // namespace quorvanta::desktop::editor::redact
