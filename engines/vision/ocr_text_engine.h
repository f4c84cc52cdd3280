// OcrTextEngine ("ocr-text"): the image-to-text conversions. A run prepares
// the image (a preview of at most 5000 pixels per side; JPEG XL decoded in
// full and scaled to 5000 pixels on its longer side), hands it to the shared
// OCR service, turns a failed page into its sentence, and writes the page's
// text as UTF-8 into the staged output, whose content check reads it back
// before publication.
//
// The engine holds only its shared handle to the OCR service (whose probe
// runs once, on the first recognition); one value serves every worker.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine.h"
#include "core/error/format_id.h"
#include "core/output/output_validator.h"
#include "ocr/ocr_request.h"

namespace quorvanta::engines::vision {

// In the order the engine lists them.
inline constexpr std::array<std::string_view, 7> kOcrTextOperations = {
    "convert.jpg.txt", "convert.png.txt",  "convert.webp.txt", "convert.jxl.txt",
    "convert.heic.txt", "convert.tiff.txt", "convert.bmp.txt",
};

inline constexpr std::uint32_t kOcrImageSide = 5000;
inline constexpr std::size_t kOcrIccLimit = 1048576;

// The format table's answer for an output format id; a seam for the tests.
using FormatLookup = std::function<std::optional<core::FormatId>(std::string_view)>;

class OcrTextEngine final : public core::Engine {
 public:
  explicit OcrTextEngine(std::shared_ptr<const ocr::OcrRecognizer> service,
                         FormatLookup format_lookup = {});

  std::string_view engine_id() const override { return "ocr-text"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::ImageTools; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;

 private:
  std::shared_ptr<const ocr::OcrRecognizer> service_;
  FormatLookup format_lookup_;
};

std::shared_ptr<const core::Engine> new_ocr_text_engine(std::shared_ptr<const ocr::OcrRecognizer> service);

// The content check of a staged text file: exactly `text`, valid UTF-8.
std::shared_ptr<const core::FileValidator> recognized_text_validator(std::string text);

// The size a JPEG XL image is recognised at: scaled (up or down) to fit
// 5000 × 5000, each side rounded and at least 1.
std::pair<std::uint32_t, std::uint32_t> ocr_scaled_size(std::uint32_t width, std::uint32_t height);

}  // namespace quorvanta::engines::vision
