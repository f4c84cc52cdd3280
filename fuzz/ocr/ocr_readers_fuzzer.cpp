// libFuzzer entry: tesseract's word table and the OCR helper's page document
// must be read or refused, never crash, read out of bounds or recurse
// without bound. The first byte picks the reader; the rest is the input.
// A table that is read must keep the page's invariants: an outcome that
// matches its blocks, boxes inside the raster, no line without text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ocr/ocr_helper.h"
#include "ocr/ocr_page_json.h"
#include "ocr/tesseract_tsv.h"

namespace {

using namespace quorvanta::ocr;

void read_table(std::string_view text) {
  OcrPage skeleton;
  skeleton.raster_width = 640;
  skeleton.raster_height = 480;
  skeleton.dpi = 300;
  auto page = parse_tesseract_tsv(text, skeleton);
  if (!page) return;
  if ((page->outcome == OcrOutcome::complete) == page->blocks.empty()) std::abort();
  std::uint64_t total = 0;
  for (Block& block : page->blocks) {
    for (Line& line : block.lines) {
      if (line.text.empty() || line.tokens.empty()) std::abort();
      // A vision scale keeps the geometry check on the boxes alone.
      line.confidence.reset();
    }
  }
  if (!helper_geometry_ok(page->blocks, 640, 480, total)) std::abort();
}

void read_document(std::string_view text) {
  auto page = parse_ocr_page_json(text);
  if (!page) return;
  OcrPage copy = *page;
  if (!(copy == *page)) std::abort();
  (void)validate_helper_result(copy, *page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    read_table(text);
  } else {
    read_document(text);
  }
  return 0;
}
