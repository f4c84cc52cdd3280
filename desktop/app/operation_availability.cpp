/*
 * Sorts a catalog operation into one availability class by asking, in order, whether the platform
 * class rules it out, whether an engine in the registry serves it, and whether its domain has a
 * component that could. The first answer decides.
 */
#include "desktop/app/operation_availability.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/catalog/operation_catalog.h"

namespace quorvanta::desktop::app {
namespace {

// PDF-domain rows that come out as NeedsComponent when no engine serves them; a PDF operation not
// listed here is Unsupported.
constexpr std::array<std::string_view, 5> kPdfiumRows = {
    "convert.pdf.md", "convert.pdf.html", "convert.pdf.jpg", "convert.pdf.png", "convert.pdf.txt"};
constexpr std::array<std::string_view, 4> kDocumentRows = {
    "convert.pdf.docx", "convert.pdf.epub", "convert.pdf.pptx", "convert.pdf.xlsx"};

// Mode 0 excludes nothing and 3 excludes everything; another value, such as 1, excludes just the
// records flagged platform_decoder.
bool excluded(std::uint8_t mode, const core::OperationRecord& record) {
  return mode == 3 || (mode != 0 && record.platform_decoder);
}

bool listed(std::span<const std::string_view> ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

AvailabilityClass operation_availability_class(const core::EngineRegistry& registry,
                                               const core::OperationRecord& record) {
  // Tested before the engine lookup, so an excluded operation stays Excluded even when an engine
  // could serve it.
  if (excluded(registry.platform_class, record)) return AvailabilityClass::Excluded;
  if (core::find_engine_for_operation(registry, record)) return AvailabilityClass::Available;
  switch (record.domain) {
    case core::domain::kMedia:
      // The first entry whose engine is media-ffmpeg decides, and entries without an engine object
      // are skipped.
      for (const auto& entry : registry.entries) {
        if (entry->engine && entry->engine->engine_id() == "media-ffmpeg") {
          return entry->descriptor.operations.contains(record.id)
                     ? AvailabilityClass::NeedsComponent
                     : AvailabilityClass::Unsupported;
        }
      }
      return AvailabilityClass::Unsupported;
    case core::domain::kPdf:
      return listed(kPdfiumRows, record.id) ? AvailabilityClass::NeedsComponent
                                            : AvailabilityClass::Unsupported;
    case core::domain::kDocuments:
      return listed(kDocumentRows, record.id) ? AvailabilityClass::NeedsComponent
                                              : AvailabilityClass::Unsupported;
    default:
      return AvailabilityClass::Unsupported;
  }
}

bool avif_to_png_served(const core::EngineRegistry& registry, std::uint8_t mode) {
  if (mode != 0) return false;
  // The lookup gives null when the catalog has no such row, which counts as not served.
  const core::OperationRecord* row = core::find_operation("convert.avif.png");
  if (row == nullptr || excluded(mode, *row)) return false;
  return core::find_engine_for_operation(registry, *row) != nullptr;
}

}  // namespace quorvanta::desktop::app
