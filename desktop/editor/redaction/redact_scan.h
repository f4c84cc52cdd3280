// The redaction editor's scan for things that usually need hiding (faces,
// codes, personal text) and the host side of its two background tasks: when
// a scan starts, when a preview render starts, and what their answers do.
//
// redact_detect runs on a background thread on its own copies; it decodes
// its own preview of the file, checks that the file is still the one the
// editor opened and hands the pixels to the image analysis. It never fails:
// every road answers a RedactScanResult. The other functions run on the
// interface thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/job/limits.h"
#include "desktop/editor/editor_host.h"
#include "desktop/editor/redaction/redact.h"
#include "pii/validators.h"

namespace quorvanta::desktop::editor::redact {

inline constexpr std::string_view kCouldntDetectFaces = "Couldn\u2019t detect faces in this image.";
inline constexpr std::string_view kCouldntDetectCodes = "Couldn\u2019t detect codes in this image.";
inline constexpr std::string_view kCouldntReadText = "Couldn\u2019t read text in this image.";

struct RedactScanRequest {
  core::IntakeRecord source;         // the opened file, pinned at intake
  std::uint32_t width = 0, height = 0;  // the preview the editor shows
  // The picture the regions are drawn on; the preview is a reduced copy of
  // it when the file is larger than max_side. Zero: the preview's size.
  std::uint32_t source_width = 0, source_height = 0;
  std::uint32_t max_side = jobs::kEditorPreviewSide;
  core::IntakeLimits limits;
  RedactScanKind kind = kScanEverything;
  bool suggest_all_text = false;
  bool suggest_names = true;
  core::CancelFlag cancel;
  std::uint64_t generation = 0;
};

// What the scan reaches outside itself; tests replace them.
struct RedactDetectServices {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::function<RedactScanResult(const engines::vision::RedactionAnalysisRequest&)> analyse;  // empty: the real one
};

RedactScanResult redact_detect(const RedactScanRequest& request, const RedactDetectServices& services = {});

// The three "Couldn't …" outcomes, no suggestions.
RedactScanResult redact_scan_failed();

// The UTC calendar day of a time: before 1970 counts as 1970-01-01, after
// 9999-12-31 as that day.
pii::CalendarDate redact_calendar_date(std::chrono::system_clock::time_point time);

// The sentence the save of the loaded picture would end in before any box is
// drawn: the redaction run's own working-set estimate and refusal ("Image too
// large to edit: …"), in the job card's words. Clean for sharing is refused
// only when no output format it offers fits. None when the save fits or the
// picture's layout is not known.
std::optional<std::string> redact_size_refusal(const EditorState& state);

// Starts the scan that is due: a queued one, or the first one of a freshly
// loaded picture when "Scan when Redact opens" is on (always in the
// clean-for-sharing variant). Nothing while saving, while a scan runs,
// without a picture or in a video window; the state is then unchanged.
EditorTask redact_start_detection(EditorState& state, ui::WindowId window);

// Starts a preview render when a region needs one and none is in flight
// for the current revision.
EditorTask redact_start_preview(EditorState& state, ui::WindowId window);

// The answers of the two tasks; stale ones (another source, an older scan
// or an abandoned one) change nothing.
void redact_preview_arrived(EditorState& state, const msg::RedactPreviewRendered& answer);
bool redact_scan_arrived(EditorState& state, const msg::RedactDetectionFinished& answer);

}  // namespace quorvanta::desktop::editor::redact
