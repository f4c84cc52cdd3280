// The bleep editor's own state and messages: the marked passages of an
// audio file (sorted, apart, long enough, inside the file, at most 50), the
// Start and End texts of the selected one, the covering sound, and the
// update that keeps the list valid through every edit. The media timeline
// it shares with the trim editor holds the file, its duration and the
// playhead. Pure functions; interface thread for the update.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/params/param_spec.h"
#include "desktop/editor/timeline/trim.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::editor {

inline constexpr std::size_t kMaxBleeps = 50;
inline constexpr double kMinBleepLength = 0.1;
inline constexpr double kMinBleepGap = 0.05;

inline constexpr std::string_view kBleepDragHint = "Drag across the waveform to mark a passage to bleep.";
inline constexpr std::string_view kBleepCheckText =
    "Check the bleeps: each must be at least 0.1 s, inside the file, and 0.05 s apart, with no more than 50.";

struct BleepSpan {
  double start = 0;
  double end = 0;
  bool operator==(const BleepSpan&) const = default;
};

enum class BleepSound : std::uint8_t { Tone = 0, Silence = 1 };

struct BleepState {
  std::optional<std::size_t> selected_bleep;
  std::vector<BleepSpan> bleeps;
  std::vector<std::uint64_t> bleep_ids;  // one per passage, same order
  std::string bleep_start_text;
  std::string bleep_end_text;
  std::optional<std::string> save_hint;  // why the last save was refused (the host writes it)
  std::uint64_t next_bleep_id = 0;
  std::uint64_t edit_revision = 0;  // counts list edits; canvas drags carry it
  BleepSound bleep_sound = BleepSound::Tone;
  bool limit_reached = false;  // an add was tried while 50 passages existed
};

// What a canvas drag produces.
namespace bleep {
struct EditStart { double time = 0; bool operator==(const EditStart&) const = default; };
struct EditEnd { double time = 0; bool operator==(const EditEnd&) const = default; };
struct EditMove { double delta = 0; double initial_start = 0; double initial_end = 0; bool operator==(const EditMove&) const = default; };
struct EditNew { double start = 0; double end = 0; bool operator==(const EditNew&) const = default; };
}  // namespace bleep
using BleepEdit = std::variant<bleep::EditStart, bleep::EditEnd, bleep::EditMove, bleep::EditNew>;

namespace bleep {
struct BleepCanvasPress { std::optional<std::uint64_t> target; std::uint64_t revision = 0; bool operator==(const BleepCanvasPress&) const = default; };
struct BleepCanvasEdit { std::optional<std::uint64_t> target; std::uint64_t revision = 0; BleepEdit edit; bool operator==(const BleepCanvasEdit&) const = default; };
struct AddBleep { double start = 0; double end = 0; bool operator==(const AddBleep&) const = default; };
struct AddBleepAtPlayhead { bool operator==(const AddBleepAtPlayhead&) const = default; };
struct SelectBleep { std::size_t index = 0; bool operator==(const SelectBleep&) const = default; };
struct PreviousBleep { bool operator==(const PreviousBleep&) const = default; };
struct NextBleep { bool operator==(const NextBleep&) const = default; };
struct RemoveBleep { bool operator==(const RemoveBleep&) const = default; };
struct SetBleepStart { double time = 0; bool operator==(const SetBleepStart&) const = default; };
struct SetBleepEnd { double time = 0; bool operator==(const SetBleepEnd&) const = default; };
struct MoveBleep { double initial_start = 0; double initial_end = 0; double delta = 0; bool operator==(const MoveBleep&) const = default; };
struct BleepTimeText { std::string text; bool is_start = true; bool operator==(const BleepTimeText&) const = default; };
struct BleepTimeSubmit { bool is_start = true; bool operator==(const BleepTimeSubmit&) const = default; };
struct SetBleepSound { BleepSound sound = BleepSound::Tone; bool operator==(const SetBleepSound&) const = default; };
struct ClearBleeps { bool operator==(const ClearBleeps&) const = default; };
}  // namespace bleep

using BleepMessage =
    std::variant<bleep::BleepCanvasPress, bleep::BleepCanvasEdit, bleep::AddBleep, bleep::AddBleepAtPlayhead,
                 bleep::SelectBleep, bleep::PreviousBleep, bleep::NextBleep, bleep::RemoveBleep, bleep::SetBleepStart,
                 bleep::SetBleepEnd, bleep::MoveBleep, bleep::BleepTimeText, bleep::BleepTimeSubmit,
                 bleep::SetBleepSound, bleep::ClearBleeps>;

// A key's meaning in the bleep window: one of its own messages or a
// timeline message.
using BleepKeyResult = std::variant<BleepMessage, TimelineMessage>;

// The largest double below x (below ±0: minus the smallest subnormal); the
// minimums are tested against it, a unit in the last place of tolerance.
double bleep_next_down(double x);

// Applies one message; without loaded media nothing changes.
void bleep_update(BleepState& state, const BleepMessage& message, MediaTimeline& timeline);

// B, [, ], I, O, Home, End, Backspace and Delete, then the timeline's map
// (arrows); nothing unless the timeline's keys are active, media is loaded
// and neither Ctrl nor Alt is held. With no passage selected, I and O add
// one that starts or ends at the playhead.
std::optional<BleepKeyResult> bleep_key_message(const BleepState& state, const MediaTimeline& timeline,
                                                const ui::Key& key, std::uint32_t modifiers);

// The parameters of tool.audio.bleep ("times", "sound"), or the sentence
// that says why the passages cannot be saved.
std::expected<core::ParamMap, std::string> check_bleeps(const BleepState& state, double duration);

// The passage at `index` after a start, end or move edit, kept between its
// neighbours; none when the edit cannot apply (a new-passage edit included).
std::optional<BleepSpan> bleep_adjust(const std::vector<BleepSpan>& spans, std::size_t index, const BleepEdit& edit,
                                      double duration);

// Where a new passage dragged from `start` to `end` goes and what it covers:
// clipped to the free gap around the point the drag began at.
std::optional<std::pair<std::size_t, BleepSpan>> bleep_insert_slot(const std::vector<BleepSpan>& spans, double start,
                                                                   double end, double duration);

}  // namespace quorvanta::desktop::editor
