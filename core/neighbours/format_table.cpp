/*
 * Keeps a constant table of common formats and finds a row by scanning it for an id. The result
 * points into the table, so callers neither own nor free it.
 */
#include "core/neighbours/format_table.h"

#include <array>

namespace quorvanta::core {
namespace {

// The rows below refer to these arrays through spans, which do not copy; the arrays therefore need
// static storage.
constexpr std::array<std::string_view, 2> kJpg{"jpg", "jpeg"};
constexpr std::array<std::string_view, 1> kPng{"png"};
constexpr std::array<std::string_view, 1> kWebp{"webp"};
constexpr std::array<std::string_view, 2> kTiff{"tiff", "tif"};
constexpr std::array<std::string_view, 1> kPdf{"pdf"};
constexpr std::array<std::string_view, 1> kZip{"zip"};
constexpr std::array<std::string_view, 2> kTarGz{"tar.gz", "tgz"};
constexpr std::array<std::string_view, 1> kSha256{"sha256"};
constexpr std::array<std::string_view, 1> kMp4{"mp4"};

const std::array<FormatRecord, 9> kTable{{
    {FormatId("jpg"), kJpg, FormatCategory::Image},
    {FormatId("png"), kPng, FormatCategory::Image},
    {FormatId("webp"), kWebp, FormatCategory::Image},
    {FormatId("tiff"), kTiff, FormatCategory::Image},
    {FormatId("pdf"), kPdf, FormatCategory::Pdf},
    {FormatId("zip"), kZip, FormatCategory::Archive},
    {FormatId("tar.gz"), kTarGz, FormatCategory::Archive},
    {FormatId("sha256"), kSha256, FormatCategory::Text},
    {FormatId("mp4"), kMp4, FormatCategory::Video},
}};

}  // namespace

const FormatRecord* find_format_record(std::string_view id) {
  for (const auto& record : kTable) {
    // Matches the id alone, not the extensions: "tiff" finds a row, while "tif" and "jpeg" give
    // null.
    if (record.id.as_str() == id) return &record;
  }
  return nullptr;
}

}  // namespace quorvanta::core
