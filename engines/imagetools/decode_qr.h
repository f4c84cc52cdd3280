// QR and barcode reading. The code reader is the system vision service of
// another operating system, so no engine serves `tool.image.decode_qr` here;
// a direct call still reads, decodes and checks the image and prepares the
// analysis frame before it reports that no reader exists. The clipboard
// hand-over a reader's result would go through is kept with its failures.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/engine/engine.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::string_view kNoCodeReaderText = "Face and QR code detection needs macOS.";

// The frame codes are looked for in: at most 12,192,768 pixels (4032 x 3024),
// both sides scaled by the same factor and rounded down, at least 1.
struct QrFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const QrFrame&) const = default;
};
QrFrame qr_analysis_frame(std::uint32_t width, std::uint32_t height);

// Always an Error on this platform.
core::Result<core::EngineOutput> run_decode_qr(const core::PlannedJob& job, core::JobContext& context);

// Called with the prepared analysis frame just before the reader would be
// asked; tests look at the frame there.
void set_qr_frame_hook_for_tests(std::function<void(const core::PixelImage&)> hook);

// The clipboard service as the tool uses it: start, then hand over a text;
// either failure is the service's own sentence.
struct ClipboardTextService {
  std::function<std::expected<void, std::string>()> start;
  std::function<std::expected<void, std::string>(std::string)> request;
};
// The system's clipboard service.
ClipboardTextService system_clipboard_text_service();

// EncodeFailed "process image tool" at `path` with the service's text when it
// cannot start or refuses the text.
core::Result<void> copy_text_to_clipboard(const std::string& text, const std::filesystem::path& path,
                                          const ClipboardTextService& service = system_clipboard_text_service());

}  // namespace quorvanta::engines::imagetools
