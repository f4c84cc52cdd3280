#include "engines/registry/engine_config.h"

namespace quorvanta::engines::registry {

EngineConfig default_engine_config(std::optional<std::filesystem::path> ffmpeg) {
  EngineConfig config;
  config.ffmpeg.probe = core::default_command_spec();
  config.ffmpeg.probe.candidate_path = std::move(ffmpeg);
  return config;
}

OcrSettings ocr_backend_config_from_env(const std::function<const char*(const char*)>& getenv) {
  auto location = [&](const char* name) -> std::optional<std::filesystem::path> {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
  };
  OcrSettings ocr;
  ocr.helper = location("QUORVANTA_OCR_HELPER");
  ocr.tesseract = location("QUORVANTA_TESSERACT");
  ocr.tessdata = location("QUORVANTA_TESSDATA");
  return ocr;
}

}  // namespace quorvanta::engines::registry
