// Redaction suggestions: what the redaction editor proposes to hide in a
// picture. analyse_image recognises the picture's text, runs the
// personal-data scan and the ID-document field reader over the recognised
// words, finds faces (OpenCV's cascade detector) and QR codes and barcodes
// (ZXing-C++), and answers whole-pixel boxes with a category and a label, one
// status per kind of detection. Nothing is written to disk but the private page folders of
// recognition, removed before it returns.
//
// Everything runs on the caller's thread; the cancellation flag may be set
// from another one. Nothing fails: every problem is a status.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job/cancel_flag.h"
#include "ocr/ocr_page.h"
#include "ocr/ocr_service.h"
#include "pii/canonical.h"
#include "pii/model.h"
#include "pii/validators.h"

namespace quorvanta::engines::vision {

inline constexpr std::string_view kNoFaceDetector =
    "Face detection needs OpenCV\u2019s face cascade (the opencv-data package).";
inline constexpr std::string_view kExceedsDetectionLimits = "Image exceeds detection limits.";
inline constexpr std::string_view kCouldNotReadText = "Couldn\u2019t read text in this image.";

struct RedactionAnalysisOptions {
  std::vector<pii::RegionId> regions;
  std::vector<std::string> languages;
  bool tesseract_only = false;
  std::uint8_t layout = 0;
  pii::CategorySet categories;
  std::uint64_t max_canonical_characters = 0;
  std::uint64_t candidate_budget = 0;
  std::uint64_t max_lookalike_repairs = 0;
  pii::CalendarDate reference_date;
  bool find_faces = true;
  bool find_codes = true;
  bool find_text = true;
};

// English, sparse text, the analysis settings of the personal-data scan
// with `region` as the only hint, all three detections on.
RedactionAnalysisOptions redaction_analysis_options(pii::CalendarDate reference_date,
                                                    std::optional<pii::RegionId> region);

// The region of the user's locale (LC_ALL, LC_TELEPHONE, LANG), when the
// region table knows it.
std::optional<pii::RegionId> locale_region();

// The options the editor starts from: today in UTC and the locale's region.
RedactionAnalysisOptions default_redaction_analysis_options();

struct RedactionAnalysisRequest {
  std::vector<std::uint8_t> rgba;  // width × height × 4
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  RedactionAnalysisOptions options;
  std::uint64_t memory_limit = 0;  // bytes, as the editor decoded with
  std::uint32_t max_side = 0;      // pixels
  // The editor's probed OCR configuration; null when no text scan was asked
  // for. It must outlive the call.
  const ocr::OcrProbeReport* ocr_report = nullptr;
  std::optional<std::vector<std::uint8_t>> icc_profile;
  core::CancelFlag cancel;
};

enum class DetectionKind : std::uint8_t { none = 0, unavailable = 1, failed = 2 };

struct DetectionStatus {
  DetectionKind kind = DetectionKind::none;
  std::string message;  // for unavailable and failed
  bool operator==(const DetectionStatus&) const = default;
};

// Categories of suggestions.
inline constexpr std::uint8_t kCategoryFace = 0;
inline constexpr std::uint8_t kCategoryQr = 1;
inline constexpr std::uint8_t kCategoryBarcode = 2;
inline constexpr std::uint8_t kCategoryEmail = 3;
inline constexpr std::uint8_t kCategoryPhone = 4;
inline constexpr std::uint8_t kCategoryFinancial = 5;
inline constexpr std::uint8_t kCategoryIdNumber = 6;
inline constexpr std::uint8_t kCategoryText = 7;
inline constexpr std::uint8_t kCategoryName = 8;
inline constexpr std::uint8_t kCategoryAddress = 9;

struct RedactionSuggestion {
  std::string label;
  std::uint64_t index = 0;
  double x = 0;  // whole pixels inside the image, width and height at least 1
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint8_t category = 0;
  bool operator==(const RedactionSuggestion&) const = default;
};

struct RedactionAnalysis {
  DetectionStatus faces;
  DetectionStatus codes;
  DetectionStatus text;
  std::vector<RedactionSuggestion> suggestions;
  bool ocr_repair_used = false;
  bool cancelled = false;
};

RedactionAnalysis analyse_image(const RedactionAnalysisRequest& request);

struct TextSuggestions {
  DetectionStatus status;
  std::vector<RedactionSuggestion> suggestions;
  bool repair_used = false;
};

// Where a page read turned upright lies on the picture: the map of its
// points and the picture's size.
struct PagePlacement {
  std::function<ocr::Point(const ocr::Point&)> to_picture;
  std::uint32_t width = 0, height = 0;
};

// The suggestions of one recognised page, boxes clipped to its raster, or,
// with a placement, mapped onto the picture and clipped to it.
TextSuggestions text_suggestions(const ocr::OcrPage& page, const RedactionAnalysisOptions& options,
                                 const core::CancelFlag& cancel, const PagePlacement* placement = nullptr);

// The page's words as the scan takes them, at most `character_budget`
// characters (each word counting one more). Pages of one line per block
// have their lines regrouped into blocks first.
pii::PersonalDataPage scan_page_from_ocr(const ocr::OcrPage& page, std::uint64_t character_budget);

// The whole-pixel box around `polygons`, rounded outwards and clipped to
// width × height; nothing when a point is not finite or the box is empty.
struct PixelBox {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelBox&) const = default;
};
std::optional<PixelBox> suggestion_box(const std::vector<pii::Polygon>& polygons, std::uint32_t width,
                                       std::uint32_t height);

// The suggestion category of a finding's categories; nothing for address only.
std::optional<std::uint8_t> suggestion_category(const pii::CategorySet& categories);

// Joins suggestions of one category whose boxes overlap by at least 0.8 of
// the smaller one, in list order; the joined ones keep the first one's
// place. Numbers the result from 0.
std::vector<RedactionSuggestion> merge_suggestions(std::vector<RedactionSuggestion> suggestions,
                                                   const core::CancelFlag& cancel);

}  // namespace quorvanta::engines::vision
