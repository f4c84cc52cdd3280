#include "core/catalog/operation_catalog.h"

#include <initializer_list>

#include "core/catalog/catalog_rows.h"

namespace quorvanta::core {
namespace {

// The catalog order. Each engine's rows stand together, and the blocks
// follow the order in which the engine registry registers the engines. The
// built-in raster engine is registered first, so its rows lead: the first
// conversion that writes jpg is one that declares `quality` (the command
// line validates `--quality` against it), and the first conversion writing
// each of png, webp, tiff, bmp (lossless) and jpg, avif (lossy) is a
// built-in one, which decides the word shown for that format's family.
// Within a block the rows keep the order in which their engine lists them.
std::vector<OperationRecord> build_catalog() {
  using namespace catalog_rows;
  std::vector<OperationRecord> rows;
  rows.reserve(kOperationCount);
  for (std::span<const OperationRecord> block : {
           builtin_raster_rows(),      // builtin-raster
           background_removal_rows(),  // birefnet-visioncpp
           text_rows(),                // text
           subtitle_rows(),            // text-subtitles
           sheet_rows(),               // sheet-rs
           archive_rows(),             // archive-builtin
           image_tools_rows(),         // image-tools
           image_metadata_rows(),      // image-metadata
           heic_rows(),                // heic-imageio
           vector_rows(),              // vector
           pdf_metadata_rows(),        // pdf-metadata
           media_metadata_rows(),      // media-metadata
           media_rows(),               // media-ffmpeg
           ocr_rows(),                 // ocr-text
           documents_rows(),           // apple-documents
           pdf_rows(),                 // pdf
           platform_actions_rows(),    // platform-actions
       }) {
    rows.insert(rows.end(), block.begin(), block.end());
  }
  return rows;
}

}  // namespace

std::span<const OperationRecord> operation_catalog() {
  static const std::vector<OperationRecord> rows = build_catalog();
  return rows;
}

const OperationRecord* find_operation(std::string_view id) {
  return find_first_operation([id](const OperationRecord& row) { return row.id == id; });
}

std::optional<std::size_t> operation_position(std::string_view id) {
  const std::span<const OperationRecord> rows = operation_catalog();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == id) return i;
  }
  return std::nullopt;
}

std::vector<const OperationRecord*> operations_in_domain(std::uint8_t domain) {
  return operations_where([domain](const OperationRecord& row) { return row.domain == domain; });
}

}  // namespace quorvanta::core
