// The video redaction editor's own messages: the time range of the selected
// box (the "Whole video" switch, the Start and End fields and their "here"
// buttons) and the blur strength. The boxes themselves are edited with the
// redaction model's messages. Plain values.
#pragma once

#include <string>
#include <variant>

namespace quorvanta::desktop::editor::video_redact {

struct SetBoxWholeVideo { bool whole = true; bool operator==(const SetBoxWholeVideo&) const = default; };
struct BoxTimeText { std::string text; bool is_start = true; bool operator==(const BoxTimeText&) const = default; };
struct BoxTimeSubmit { bool is_start = true; bool operator==(const BoxTimeSubmit&) const = default; };
struct BoxTimeHere { bool is_start = true; bool operator==(const BoxTimeHere&) const = default; };
struct SetBlurStrength { double value = 20; bool operator==(const SetBlurStrength&) const = default; };

using VideoRedactMessage = std::variant<SetBoxWholeVideo, BoxTimeText, BoxTimeSubmit, BoxTimeHere, SetBlurStrength>;

}  // namespace quorvanta::desktop::editor::video_redact
