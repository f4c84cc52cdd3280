// The annotation editor's messages: what the canvas, the text entry, the
// inspector and the keys ask of the model. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "desktop/editor/annotate/annotate_items.h"

namespace quorvanta::desktop::editor {

// The part of an item a press hit.
enum class AnnotationHandle : std::uint8_t {
  Move = 0,    // the body (a magnifier's loupe circle)
  Start = 1,   // the from end of an arrow or line
  End = 2,     // the to end
  Resize = 3,  // an edge or corner of a box; the corner byte says which
  Radius = 4,  // a magnifier's rim
  Source = 5,  // a magnifier's source rectangle: corners 0–7 resize, 8 moves
  None = 255,
};

// Corner bytes, clockwise from the top: 0 top edge, 1 top-right, 2 right
// edge, 3 bottom-right, 4 bottom edge, 5 bottom-left, 6 left edge,
// 7 top-left, 8 inside.
inline constexpr std::uint8_t kAnnotationInside = 8;

namespace annotate_msg {
struct SelectTool { AnnotationKind tool = AnnotationKind::Select; bool operator==(const SelectTool&) const = default; };
struct Press {
  AnnotationPoint point;
  std::uint64_t item = 0;
  std::uint8_t handle = 255;
  std::uint8_t corner = 0;
  bool operator==(const Press&) const = default;
};
struct Drag { AnnotationPoint point; bool operator==(const Drag&) const = default; };
struct Release { bool operator==(const Release&) const = default; };
struct EditText { std::uint64_t item = 0; bool operator==(const EditText&) const = default; };
struct TextChanged { std::string text; bool operator==(const TextChanged&) const = default; };
struct FinishText { bool operator==(const FinishText&) const = default; };
struct Cancel { bool operator==(const Cancel&) const = default; };
struct DeleteSelected { bool operator==(const DeleteSelected&) const = default; };
struct Nudge { double dx = 0, dy = 0; bool operator==(const Nudge&) const = default; };
struct SetColor { AnnotationColor color; bool operator==(const SetColor&) const = default; };
struct EditHex { bool operator==(const EditHex&) const = default; };
struct HexChanged { std::string text; bool operator==(const HexChanged&) const = default; };
struct SetWidth { std::uint64_t preset = 0; bool operator==(const SetWidth&) const = default; };
struct SetFill { std::uint64_t preset = 0; bool operator==(const SetFill&) const = default; };
struct SetTextSize { std::uint64_t preset = 0; bool operator==(const SetTextSize&) const = default; };
struct SetTextBackground { bool on = true; bool operator==(const SetTextBackground&) const = default; };
struct SetMagnification { double value = 2; bool operator==(const SetMagnification&) const = default; };
struct Undo { bool operator==(const Undo&) const = default; };
struct Redo { bool operator==(const Redo&) const = default; };
struct ClearAll { bool operator==(const ClearAll&) const = default; };
struct Reset { bool operator==(const Reset&) const = default; };
}  // namespace annotate_msg

using AnnotateMessageVariant = std::variant<
    annotate_msg::SelectTool, annotate_msg::Press, annotate_msg::Drag, annotate_msg::Release, annotate_msg::EditText,
    annotate_msg::TextChanged, annotate_msg::FinishText, annotate_msg::Cancel, annotate_msg::DeleteSelected,
    annotate_msg::Nudge, annotate_msg::SetColor, annotate_msg::EditHex, annotate_msg::HexChanged,
    annotate_msg::SetWidth, annotate_msg::SetFill, annotate_msg::SetTextSize, annotate_msg::SetTextBackground,
    annotate_msg::SetMagnification, annotate_msg::Undo, annotate_msg::Redo, annotate_msg::ClearAll,
    annotate_msg::Reset>;

struct AnnotateMessage {
  AnnotateMessageVariant value;
  bool operator==(const AnnotateMessage&) const = default;
};

}  // namespace quorvanta::desktop::editor
