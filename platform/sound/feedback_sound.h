// The desktop's feedback sounds: the four cues played through libcanberra
// from the desktop's sound theme (freedesktop's names), on the session's
// sound server. libcanberra is opened when the first cue is played or asked
// about, so the program starts and runs silent where it is missing.
//
// Thread-safety: every function may be called from any thread; one context
// serves the process.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvanta::platform {

enum class FeedbackCue : std::uint8_t { Tick = 0, Drop = 1, Done = 2, Failed = 3 };

// The sound theme's event name of a cue: "audio-volume-change" (a hovered
// slot), "message" (files dropped), "complete", "dialog-error".
std::string_view feedback_sound_name(FeedbackCue cue);

// Whether cues can be heard: libcanberra loaded and the sound server
// answered. Found out once; later calls answer at once.
bool feedback_sound_available();

// Plays the cue and returns without waiting for it to end; the reason when
// it cannot be played (no library, no sound server, no such sound).
std::expected<void, std::string> play_feedback_sound(FeedbackCue cue);

}  // namespace quorvanta::platform
