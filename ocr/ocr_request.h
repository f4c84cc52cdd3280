// How a page is handed to recognition: the page raster, what to recognise,
// and OcrRecognizer, the interface through which engines use the OCR service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/job/job_context.h"
#include "ocr/ocr_page.h"

namespace quorvanta::ocr {

enum class OcrPixelForm : std::uint8_t { gray8, rgba8, rgba8_with_icc };

// Rows top to bottom without padding: width × height × (1 or 4) bytes.
struct OcrPageImage {
  OcrPixelForm form = OcrPixelForm::rgba8;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> icc_profile;  // only with rgba8_with_icc
  std::uint32_t page_index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t dpi = 0;
};

// Page layout hints: tesseract's page segmentation modes 3, 11 and 6.
inline constexpr std::uint8_t kLayoutAutomatic = 0;
inline constexpr std::uint8_t kLayoutSparse = 1;
inline constexpr std::uint8_t kLayoutUniformBlock = 2;

struct OcrRequest {
  std::vector<std::string> languages;  // model codes, caller's order
  bool tesseract_only = false;
  std::uint8_t layout = kLayoutAutomatic;
  // Find the page's turn with tesseract's orientation model first and read
  // the page upright (OcrPage::turn); tesseract only, and only where the
  // model was verified.
  bool find_turn = false;
};

class OcrRecognizer {
 public:
  virtual ~OcrRecognizer() = default;
  // The credit line naming the recognition backend.
  virtual std::string credit_text() const = 0;
  // Whether both locations name what they should; nothing is started.
  virtual bool is_available() const = 0;
  // Never fails: the page's outcome and warnings say how it ended.
  virtual OcrPage recognize_page(OcrPageImage image, OcrRequest request, core::JobContext& context) const = 0;
};

}  // namespace quorvanta::ocr
