/*
 * Makes a registry's OCR service from a copy of its configuration, with the page timeout capped at
 * ocr::kMaxPageTimeout; shorter timeouts stay.
 */
#include "engines/registry/ocr_service.h"

#include <algorithm>

namespace quorvanta::engines::registry {

std::shared_ptr<const OcrService> registry_ocr_service(const OcrBackendConfig& config) {
  OcrBackendConfig settings = config;
  settings.page_timeout = std::min<std::chrono::nanoseconds>(settings.page_timeout, ocr::kMaxPageTimeout);
  return ocr::make_ocr_service(std::move(settings));
}

}  // namespace quorvanta::engines::registry
