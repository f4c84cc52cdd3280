// Images into Word: one JPEG or PNG picture becomes a one-page Word document
// holding only that picture, centred on an A4 page turned to the picture's
// orientation. The source is copied once into a private snapshot; a plain
// upright JPEG is embedded byte for byte, anything else is re-encoded
// upright. The staged package carries the picture document check.
//
// Runs on the job's worker thread; every call owns its private folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/engine.h"
#include "core/error/result.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::documents {

// The page and the picture's drawn size: A4 in twentieths of a point,
// landscape when the picture is wider than tall, the picture shrunk (never
// enlarged) at 96 pixels per inch into the page less its margins, in EMU.
struct PicturePage {
  bool landscape = false;
  std::uint32_t page_width = 0;
  std::uint32_t page_height = 0;
  std::uint64_t cx = 0;
  std::uint64_t cy = 0;
};
PicturePage picture_page_geometry(std::uint32_t width, std::uint32_t height);

// The six XML parts of the picture document, in the order they are written.
using PictureParts = std::vector<std::pair<std::string, std::string>>;
PictureParts picture_document_parts(std::string_view title, std::string_view extension, std::uint32_t width,
                                    std::uint32_t height);

// The input's file stem, invalid UTF-8 replaced; "image" without a stem.
std::string picture_document_title(const std::filesystem::path& path);

// Copies `source` into `snapshot` in 64 KiB pieces, refusing more than
// `limit` bytes ("DOCX image byte limit exceeded").
core::Result<void> copy_into_snapshot(int source, int snapshot, std::uint64_t limit,
                                      const std::filesystem::path& path, const core::JobContext& context);

// A test seam: runs after the picture is ready, before the source is
// inspected again.
struct ImagesToDocxHooks {
  std::function<void()> before_reinspection;
};

// "convert.jpg.docx" and "convert.png.docx".
core::Result<core::EngineOutput> images_to_docx(const core::PlannedJob& job, core::JobContext& context,
                                                const ImagesToDocxHooks& hooks = {});

}  // namespace quorvanta::engines::documents
