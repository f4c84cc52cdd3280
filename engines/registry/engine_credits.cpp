#include "engines/registry/engine_credits.h"

#include <array>

namespace quorvanta::engines::registry {
namespace {

// Debian builds FFmpeg with its GPL parts enabled, so the build as a whole
// is under the GPL; poppler is GPL as well. LibreOffice and pandoc run inside
// the document helper as separate programs.
constexpr std::array<EngineCreditEntry, 4> kCredits = {{
    {"media-ffmpeg", "FFmpeg (Debian’s build)", "GPL 2.0 or later"},
    {"ocr-text", "Tesseract OCR", "Apache License 2.0"},
    {"pdf", "Poppler, behind Quorvanta’s own libpdfium.so", "GPL 2.0 or later"},
    {"apple-documents", "LibreOffice and pandoc, in the document helper",
     "LibreOffice: MPL 2.0 · pandoc: GPL 2.0 or later"},
}};

}  // namespace

std::span<const EngineCreditEntry> engine_credit_table() { return kCredits; }

}  // namespace quorvanta::engines::registry
