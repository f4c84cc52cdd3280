// The OCR service shared by the engines that recognise text; built once per
// registry from the OCR settings. Immutable; shared by all workers.
#pragma once

#include <memory>
#include <string_view>

#include "engines/registry/engine_config.h"

namespace quorvanta::engines::registry {

class OcrService {
 public:
  explicit OcrService(OcrSettings settings) : settings_(std::move(settings)) {}
  const OcrSettings& settings() const { return settings_; }
  // The back end named in the engine list and the credits.
  std::string_view credit() const;

 private:
  OcrSettings settings_;
};

}  // namespace quorvanta::engines::registry
