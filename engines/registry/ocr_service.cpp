#include "engines/registry/ocr_service.h"

namespace quorvanta::engines::registry {

std::string_view OcrService::credit() const {
  if (settings_.tesseract && settings_.tessdata) return "Tesseract 5.5.3 (Apache-2.0)";
  return "Text recognition isn't included in this build";
}

}  // namespace quorvanta::engines::registry
