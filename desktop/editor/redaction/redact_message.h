// The messages of the redaction model and the update that applies them.
// The editor host routes each one here with the current image's size; the
// update changes the state only and starts nothing. Interface thread.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "desktop/editor/redaction/redact.h"

namespace quorvanta::desktop::editor::redact {

// Each message defaults operator==, which std::variant needs of its alternatives before two
// RedactMessage values can be compared; a new message needs it too.
struct SetBrush { bool brush = false; bool operator==(const SetBrush&) const = default; };
// Holds the wanted state, not a flip. The focus list casts the number from RedactCategory and
// sends the opposite of the current setting.
struct SetCategory { std::uint8_t category = 0; bool on = false; bool operator==(const SetCategory&) const = default; };
struct SetFaceStyle { RedactStyle style = RedactStyle::Blur; bool operator==(const SetFaceStyle&) const = default; };
struct SetStyle { RedactStyle style = RedactStyle::Solid; bool operator==(const SetStyle&) const = default; };
struct SetColor { core::ParamColor color; bool operator==(const SetColor&) const = default; };
struct EditHex { bool operator==(const EditHex&) const = default; };
struct HexChanged { std::string text; bool operator==(const HexChanged&) const = default; };
struct SetBrushSize { double size = 0; bool operator==(const SetBrushSize&) const = default; };
// Index 0 is both the default and a first position, so the index alone doesn't show that a handle
// was hit; the handle kind does.
struct Press {
  RedactPoint point;
  std::uint64_t index = 0;
  HandleKind handle = HandleKind::None;
  bool operator==(const Press&) const = default;
};
struct Drag { RedactPoint point; bool operator==(const Drag&) const = default; };
struct Release { bool operator==(const Release&) const = default; };
struct DrawFromTo { RedactPoint from, to; bool operator==(const DrawFromTo&) const = default; };
struct ClickAt { RedactPoint point; bool operator==(const ClickAt&) const = default; };
// An empty index clears the selection, which is what Escape sends while something is selected.
struct Select { std::optional<std::uint64_t> index; bool operator==(const Select&) const = default; };
struct DeleteSelected { bool operator==(const DeleteSelected&) const = default; };
// Signed steps with y growing downward: the up arrow sends dy = -1, or -10 with Shift.
struct Nudge { double dx = 0, dy = 0; bool operator==(const Nudge&) const = default; };
struct Undo { bool operator==(const Undo&) const = default; };
struct Redo { bool operator==(const Redo&) const = default; };
struct ClearAll { bool operator==(const ClearAll&) const = default; };
struct AddSuggestion { std::uint64_t id = 0; bool operator==(const AddSuggestion&) const = default; };
// The number of a RedactSuggestionKind, cast by the sender from the group it offers.
struct AddSuggestionGroup { std::uint8_t kind = 0; bool operator==(const AddSuggestionGroup&) const = default; };
struct AddAllSuggestions { bool operator==(const AddAllSuggestions&) const = default; };
struct SetSuggestAllText { bool on = false; bool operator==(const SetSuggestAllText&) const = default; };
// Opposite in sense to the model's hide_names: on means names are suggested.
struct SetSuggestNames { bool on = false; bool operator==(const SetSuggestNames&) const = default; };
struct Scan { RedactScanKind kind = kScanEverything; bool operator==(const Scan&) const = default; };
struct SetScanOnOpen { bool on = false; bool operator==(const SetScanOnOpen&) const = default; };

using RedactMessage =
    std::variant<SetBrush, SetCategory, SetFaceStyle, SetStyle, SetColor, EditHex, HexChanged, SetBrushSize, Press,
                 Drag, Release, DrawFromTo, ClickAt, Select, DeleteSelected, Nudge, Undo, Redo, ClearAll,
                 AddSuggestion, AddSuggestionGroup, AddAllSuggestions, SetSuggestAllText, SetSuggestNames, Scan,
                 SetScanOnOpen>;
// Adding or removing a message stops the build here until the count is changed, a prompt to look
// at the code that handles the alternatives one by one.
static_assert(std::variant_size_v<RedactMessage> == 26);

// The image size is a separate argument because no message carries it; it must belong to the same
// image as the state.
void redact_update(RedactState& state, const RedactMessage& message, std::uint32_t image_width,
                   std::uint32_t image_height);

}  // namespace quorvanta::desktop::editor::redact
