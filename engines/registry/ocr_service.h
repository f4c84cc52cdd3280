// The OCR service the registry's text-recognition engines share (the image
// text engine and the PDF engine): one per registry, made from the
// configuration's OCR locations, so its probe runs once for both.
#pragma once

#include <memory>

#include "engines/registry/engine_config.h"
#include "ocr/ocr_service.h"

namespace quorvanta::engines::registry {

using OcrService = ocr::OcrService;

// A fresh service (empty probe cell) for `config`.
std::shared_ptr<const OcrService> registry_ocr_service(const OcrBackendConfig& config);

}  // namespace quorvanta::engines::registry
