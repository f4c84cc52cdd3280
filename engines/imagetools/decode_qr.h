// QR and barcode reading (`tool.image.decode_qr`): the image is read, decoded
// and checked, shrunk to the analysis frame, and its codes are read with
// ZXing-C++ in reading order. The kept texts, joined by line feeds, go to the
// clipboard and to the job's result; a note shows them, cut to 240
// characters.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/engine/engine.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::string_view kNoCodeText = "No QR code or barcode was found in this image.";

// The frame codes are looked for in: at most 12,192,768 pixels (4032 x 3024),
// both sides scaled by the same factor and rounded down, at least 1.
struct QrFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const QrFrame&) const = default;
};
QrFrame qr_analysis_frame(std::uint32_t width, std::uint32_t height);

// NotFound "process image tool" with kNoCodeText when the image holds no code.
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
// Tests put their own clipboard in the system's place (none: the system's again).
void set_qr_clipboard_for_tests(std::optional<ClipboardTextService> service);

// The note's form of the codes' text: its first 240 characters, with "…"
// when it was longer.
std::string qr_display_text(std::string_view text);

// EncodeFailed "process image tool" at `path` with the service's text when it
// cannot start or refuses the text.
core::Result<void> copy_text_to_clipboard(const std::string& text, const std::filesystem::path& path,
                                          const ClipboardTextService& service = system_clipboard_text_service());

}  // namespace quorvanta::engines::imagetools
