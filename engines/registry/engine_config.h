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
#include "platform/clipboard/clipboard_backend.h"

namespace quorvanta::engines::registry {

// Where FFmpeg is and how it is run (the media and media metadata engines).
struct FfmpegSettings {
  core::FfmpegProbeOptions probe;  // location, capture and line limits, environment, time-out
  bool enabled = true;
};

// The PDFium library (the PDF and documents engines).
struct PdfSettings {
  std::optional<std::filesystem::path> library;
  std::optional<std::filesystem::path> second_location;
  bool enabled = true;
};

// Text recognition (the shared OCR service).
struct OcrSettings {
  std::optional<std::filesystem::path> tesseract;
  std::optional<std::filesystem::path> tessdata;
  std::optional<std::filesystem::path> helper;
  std::optional<std::filesystem::path> further;
  std::chrono::seconds duration{60};
};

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

// What background removal needs to find its runtime and model.
struct VisionSettings {
  std::optional<std::filesystem::path> runtime;
  std::optional<std::filesystem::path> model;
};

struct EngineConfig {
  FfmpegSettings ffmpeg;
  PdfSettings pdf;
  OcrSettings ocr;
  ActionsSettings actions;
  VisionSettings vision;
};

// The FFmpeg defaults with `ffmpeg` as its location; every other optional
// location absent, the PDF and actions flags set, OCR time 60 seconds.
EngineConfig default_engine_config(std::optional<std::filesystem::path> ffmpeg = std::nullopt);

// The OCR backend locations named by QUORVANTA_OCR_HELPER, QUORVANTA_TESSERACT
// and QUORVANTA_TESSDATA; an unset or empty variable names nothing.
OcrSettings ocr_backend_config_from_env(const std::function<const char*(const char*)>& getenv = ::getenv);

}  // namespace quorvanta::engines::registry
