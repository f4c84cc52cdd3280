// The annotation editor's model: the items drawn over the picture, the
// current style, the undo and redo snapshots and the preview bookkeeping,
// the pixel sizes the presets give for a picture, and the `annotations`
// JSON of tool.image.annotate that the editor saves and previews with.
// Geometry is in image pixels (f64, origin top-left, y down). Plain values;
// interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/job/cancel_flag.h"
#include "core/params/param_spec.h"
#include "desktop/jobs/preview_tasks.h"
#include "engines/imagetools/annotate_items.h"

namespace quorvanta::desktop::editor {

// The current tool, and the kind of every item (an item is never Select).
enum class AnnotationKind : std::uint8_t {
  Select = 0, Arrow = 1, Line = 2, Rectangle = 3, Ellipse = 4, Highlight = 5, Text = 6, Number = 7, Magnifier = 8,
};

// The tool's own point and rectangle.
using AnnotationPoint = engines::imagetools::AnnotationPoint;
using AnnotationRect = engines::imagetools::AnnotationRect;

namespace geometry {
struct Segment { AnnotationPoint from, to; bool operator==(const Segment&) const = default; };
struct Box { AnnotationRect rect; bool operator==(const Box&) const = default; };
struct Text { AnnotationPoint at; std::string text; bool operator==(const Text&) const = default; };
struct Badge { std::uint64_t number = 1; AnnotationPoint at; bool operator==(const Badge&) const = default; };
struct Loupe { double radius = 0; AnnotationPoint at; AnnotationRect source; bool operator==(const Loupe&) const = default; };
}  // namespace geometry

using AnnotationGeometry =
    std::variant<geometry::Segment, geometry::Box, geometry::Text, geometry::Badge, geometry::Loupe>;

struct AnnotationColor {
  std::uint8_t red = 255, green = 59, blue = 48;
  bool operator==(const AnnotationColor&) const = default;
};

inline constexpr std::uint64_t kAnnotationPresetMax = 2;

struct AnnotationStyle {
  std::uint64_t width = 1;      // 0 thin, 1 medium, 2 thick
  std::uint64_t fill = 0;       // 0 none, 1 solid, 2 a quarter-opaque tint
  std::uint64_t text_size = 1;  // 0 small, 1 medium, 2 large
  double magnification = 2.0;   // 1.5 to 4
  AnnotationColor color;
  bool text_background = true;
  bool operator==(const AnnotationStyle&) const = default;
};

struct AnnotationItem {
  AnnotationGeometry geometry;
  AnnotationKind kind = AnnotationKind::Arrow;
  AnnotationStyle style;
  bool operator==(const AnnotationItem&) const = default;
};

struct AnnotationSnapshot {
  std::optional<std::size_t> selection;
  std::vector<AnnotationItem> items;
  AnnotationStyle style;
};

inline constexpr std::uint8_t kAnnotationNewItem = 255;

struct AnnotateDrag {
  AnnotationSnapshot snapshot;  // taken at the press
  AnnotationPoint origin;
  std::size_t item = 0;
  std::uint8_t handle = kAnnotationNewItem;  // an AnnotationHandle, or 255 while creating
  std::uint8_t corner = 0;
};

struct AnnotateTextEdit {
  AnnotationSnapshot snapshot;  // taken when the edit began
  std::size_t item = 0;
};

inline constexpr std::size_t kAnnotationUndoLimit = 100;

// The items as the canvas last needs to see them (annotate_canvas.h).
struct AnnotateCanvasCell;

struct AnnotateState {
  std::optional<std::size_t> selection;
  std::optional<std::uint64_t> shown_preview_revision;
  std::optional<std::uint64_t> failed_preview_revision;
  std::optional<AnnotateDrag> drag;
  std::optional<AnnotateTextEdit> text_edit;
  std::optional<jobs::ImageHandle> preview;  // the last rendered preview
  std::vector<AnnotationItem> items;         // drawing order, at most 200
  std::vector<AnnotationSnapshot> undo;      // oldest first, at most 100
  std::vector<AnnotationSnapshot> redo;
  std::optional<std::string> hex_field;      // the custom colour field while open
  AnnotationStyle style;
  core::CancelFlag preview_cancel = core::new_cancel_flag();
  std::uint64_t revision = 0;
  bool heic_output = false;
  bool preview_in_flight = false;
  AnnotationKind tool = AnnotationKind::Select;
  // Refreshed after every message, so that a press arriving before the
  // next redraw is read against the model it acts on.
  std::shared_ptr<AnnotateCanvasCell> canvas_cell;
};

// True when two snapshots (or a snapshot and the state) hold the same items
// and current style; the selection is not compared.
bool annotation_same_model(const AnnotationSnapshot& a, const std::vector<AnnotationItem>& items,
                           const AnnotationStyle& style);
AnnotationSnapshot annotation_snapshot(const AnnotateState& state);

// Pixel sizes of the presets for a W × H picture.
double annotation_stroke_width(std::uint64_t preset, std::uint32_t width, std::uint32_t height);
double annotation_text_size(std::uint64_t preset, std::uint32_t width, std::uint32_t height);
double annotation_badge_size(std::uint64_t preset, std::uint32_t width, std::uint32_t height);

// "#RRGGBB", upper-case digits.
std::string annotation_color_text(const AnnotationColor& color);
// The plate behind a text: black or white at 70 %, whichever contrasts more.
std::string_view annotation_text_plate(const AnnotationColor& color);

std::string annotation_rect_json(const AnnotationRect& rect);
std::string annotation_item_json(const AnnotationItem& item, std::uint32_t width, std::uint32_t height);
// "annotations" (the compact array of every item) and "format" = "source".
core::ParamMap annotate_build_params(const AnnotateState& state, std::uint32_t width, std::uint32_t height);

// The axis-aligned box of an item as drawn (a loupe without its source).
AnnotationRect annotation_item_bounds(const AnnotationItem& item, std::uint32_t width, std::uint32_t height);

// "#RRGGBB" or "RRGGBB"; each pair two hex digits or "+" and one digit.
std::optional<AnnotationColor> annotate_parse_hex(std::string_view text);

// Items to save, no drag, no empty text, and a closed or valid colour field.
bool annotate_ready_to_save(const AnnotateState& state);

}  // namespace quorvanta::desktop::editor
