// The small value types the vectorize editor's state and messages share:
// what the compare canvas shows, and one request to render the traced SVG
// at the canvas's pixel size. The preview source and the trace result are
// the vector engine's; they travel as shared, immutable handles. Values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quorvanta::engines::vector {
struct PreparedVectorPreview;
struct VectorPreviewTrace;
}  // namespace quorvanta::engines::vector

namespace quorvanta::desktop::editor::vectorize {

// What the compare canvas shows: the source, both split by the divider, or
// the trace.
enum class CompareMode : std::uint8_t { Before = 0, Split = 1, After = 2 };

using SourceHandle = std::shared_ptr<const engines::vector::PreparedVectorPreview>;
using TraceHandle = std::shared_ptr<const engines::vector::VectorPreviewTrace>;

// One render of the trace into a target of physical pixels, with the
// picture's rectangle inside it (physical pixels too).
struct RenderRequest {
  std::filesystem::path source_path;
  TraceHandle trace;
  std::uint64_t source_generation = 0;
  std::uint64_t trace_generation = 0;
  std::uint64_t render_number = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float x = 0, y = 0, picture_width = 0, picture_height = 0;
};

}  // namespace quorvanta::desktop::editor::vectorize
