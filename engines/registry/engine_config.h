// EngineConfig: what the full registry build hands to each engine's
// constructor, one group of settings per consumer. Plain values.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ffmpeg/probe.h"
#include "engines/pdf/pdfium_locations.h"
#include "ocr/ocr_config.h"
#include "platform/clipboard/clipboard_backend.h"

namespace quorvanta::engines::registry {

// Where FFmpeg is and how it is run (the media and media metadata engines).
struct FfmpegSettings {
  core::FfmpegProbeOptions probe;  // location, capture and line limits, environment, time-out
  bool enabled = true;
};

// Where the PDF and documents engines look for the PDFium library.
using PdfiumLocations = engines::pdf::PdfiumLocations;

// Text recognition (the shared OCR service).
using OcrBackendConfig = ocr::OcrBackendConfig;
// The name the desktop's start-up options still use.
using OcrSettings = OcrBackendConfig;

// A terminal the user configured: program and arguments.
struct ConfiguredTerminal {
  std::string program;
  std::vector<std::string> arguments;
};

// The file-actions engine.
struct ActionsSettings {
  std::optional<std::filesystem::path> location;
  std::optional<ConfiguredTerminal> terminal;
  bool clipboard_service = true;
  // The desktop serves clipboard content itself; the command-line tool hands
  // it to a helper program that outlives it.
  platform::ClipboardMode clipboard_mode = platform::ClipboardMode::Served;
};

// Background removal: where its program and model are looked for (beside
// this executable, or beside `executable` when given) and whether every run
// uses the CPU (the setting `background_removal_cpu_only`).
struct VisionSettings {
  std::optional<std::filesystem::path> executable;
  bool cpu_only = false;
};

struct EngineConfig {
  FfmpegSettings ffmpeg;
  PdfiumLocations pdf;
  OcrSettings ocr;
  ActionsSettings actions;
  VisionSettings vision;
};

// The FFmpeg defaults with `ffmpeg` as its location; every other optional
// location absent (PDFium: the environment consulted), the actions flag
// set, OCR time 60 seconds.
EngineConfig default_engine_config(std::optional<std::filesystem::path> ffmpeg = std::nullopt);

// Where an OCR location is looked for when its variable is unset: tesseract
// on PATH, and Debian's model folder when it is a directory.
struct OcrDefaultLocations {
  std::function<std::optional<std::filesystem::path>(std::string_view)> find_program;
  std::function<bool(const std::filesystem::path&)> is_directory;
};

// PATH and the file system.
OcrDefaultLocations system_ocr_locations();

inline constexpr std::string_view kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";

// The OCR backend locations named by QUORVANTA_OCR_HELPER, QUORVANTA_TESSERACT
// and QUORVANTA_TESSDATA. A set, non-empty variable names its location; an
// empty one names nothing; an unset QUORVANTA_TESSERACT falls back to
// tesseract on PATH and an unset QUORVANTA_TESSDATA to Debian's model folder.
// No scratch folder, 60 seconds a page.
OcrBackendConfig ocr_backend_config_from_env(const std::function<const char*(const char*)>& getenv = ::getenv,
                                             const OcrDefaultLocations& defaults = system_ocr_locations());

}  // namespace quorvanta::engines::registry
