// The bleep editor's window: the title, the load panel or the editor (the
// frame-step buttons, the waveform with the floating remove button, the
// Start and End fields, Tone or Silence, Reset and the save control), the
// summary of what is marked, the hint line and a refused save's reason. It
// only reads the state; every control sends a bleep, timeline or host
// message. Also the host's seams of the editor. Interface thread.
#pragma once

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

inline constexpr std::string_view kBleepTitleId = "bleep-title";
inline constexpr std::string_view kBleepStepBackId = "bleep-step-back";
inline constexpr std::string_view kBleepStepForwardId = "bleep-step-forward";
inline constexpr std::string_view kBleepSectionId = "bleep-section";
inline constexpr std::string_view kBleepWaveformId = "bleep-waveform";
inline constexpr std::string_view kBleepRemoveId = "bleep-remove";
inline constexpr std::string_view kBleepControlsId = "bleep-controls";
inline constexpr std::string_view kBleepToneId = "bleep-tone";
inline constexpr std::string_view kBleepSilenceId = "bleep-silence";
inline constexpr std::string_view kBleepResetId = "bleep-reset";
inline constexpr std::string_view kBleepSaveId = "bleep-save";
inline constexpr std::string_view kBleepSummaryId = "bleep-summary";
inline constexpr std::string_view kBleepHintId = "bleep-hint";
inline constexpr std::string_view kBleepSaveHintId = "bleep-save-hint";

// At this width and wider the controls take one row.
inline constexpr double kBleepWideLayout = 1060;

inline constexpr std::string_view kBleepLimitHint = "Up to 50 bleeps per file.";
inline constexpr std::string_view kBleepKeysHint = "B add · [ ] previous, next · ⌫ remove · I start · O end";

EditorElement bleep_view(const EditorState& state, const look::Theme& theme, double width);
// The host's view of a bleep window, laid out for the window's width.
EditorElement bleep_view_element(const EditorState& state, const look::Theme& theme, ui::WindowSize size);
EditorElement bleep_time_fields(const EditorState& state, const look::Theme& theme, bool is_start);
// The waveform canvas and, over it, the selected passage's remove button.
EditorElement bleep_waveform_section(const EditorState& state, const look::Theme& theme, double width);
// Where the remove button sits in a section `width` wide for a passage
// ending at `end`: left of the end handle, never outside the section.
double bleep_remove_button_x(double width, double end, double duration);

// The host's offer of a bleep message or of a key (the default seam).
std::optional<EditorTask> bleep_offer(EditorHost& host, ui::WindowId window, const Message& message);
void bleep_plug_seams(EditorSeams& seams);

}  // namespace quorvanta::desktop::editor
