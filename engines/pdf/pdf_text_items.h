// Positioned page text for the documents engine's table rebuilding: the words
// of every page with their boxes in the displayed page's space (x to the
// right, y downwards, points), from PDFium's characters or, for pages without
// text, from the words the OCR service recognised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/hash/sha256.h"
#include "core/job/job_context.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_page_boxes.h"
#include "engines/pdf/pdf_page_reading.h"
#include "engines/pdf/pdfium_library.h"
#include "ocr/ocr_page.h"

namespace quorvanta::engines::pdf {

class PdfEngine;

struct TextItem {
  std::string text;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double size = 0;  // font size for PDF text, box height for recognised text
  bool from_ocr = false;

  bool operator==(const TextItem&) const = default;
};

struct PdfPageItems {
  std::vector<TextItem> items;
  double width = 0;
  double height = 0;
};

struct PdfTextItemsRecovery {
  std::vector<PdfPageItems> pages;
  core::Sha256Digest source_sha256{};
  bool used_ocr = false;
};

inline constexpr std::uint64_t kMaxOcrPageTextBytes = 4194304;

// The positioned words of every page of the plan's one PDF.
core::Result<PdfTextItemsRecovery> recover_pdf_text_with_ocr(const PdfEngine& engine, const core::PlannedJob& plan,
                                                             core::JobContext& context);

// The words of a page's reading, in its order, with their boxes in the
// displayed page's space.
core::Result<std::vector<TextItem>> pdfium_positioned_words(const std::vector<PdfReadingLine>& lines,
                                                            const core::PdfLayoutGeometry& geometry,
                                                            const core::PdfBudget& budget,
                                                            const std::filesystem::path& path);

// The recognised words (or lines, where a line has no word boxes) of a page,
// scaled from raster pixels to points.
core::Result<std::vector<TextItem>> ocr_page_items(const ocr::OcrPage& page, const core::PdfBudget& budget,
                                                   const std::filesystem::path& path);

// LimitsExceeded errors get "Page <index + 1>: " before their detail.
core::Error prefix_page_number(std::size_t index, core::Error error);

}  // namespace quorvanta::engines::pdf
