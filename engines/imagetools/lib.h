// The image-tools engine: the frame every single-image tool shares. It lists
// the tools it runs with their capability texts, refuses malformed requests,
// decodes the source once for the pixel tools, chooses the output format,
// checks the working set before any tool buffer exists, runs the tool and
// encodes its pixels into a staged output that the framework validates and
// publishes.
//
// Thread-safety: the engine holds no state; any worker thread may run it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::string_view kEngineId = "image-tools";
inline constexpr std::string_view kEngineDisplay = "image-tools (workspace image codecs)";

// Whether the operation is one of the twelve image tools.
bool image_tools_serves_operation(std::string_view operation_id);
// Whether the tool runs in this build (the descriptor's served set).
bool image_tool_is_built(std::string_view operation_id);
// The capability text of an image tool; none for other ids.
std::optional<std::string> describe_image_tools(std::string_view operation_id);
core::EngineDescriptor describe_image_tools_engine();

// True for "png", "jpg", "bmp", "webp", "tiff" and "avif".
bool imagetools_can_encode(std::string_view format);

// The output format of a pixel tool for a source of `source_format`.
core::Result<std::string_view> choose_output_format(const core::PlannedJob& job, std::string_view source_format);

core::Result<core::EngineOutput> run_image_tool(const core::PlannedJob& job, core::JobContext& context);

class ImageToolsEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return kEngineId; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::ImageTools; }
  core::EngineDescriptor engine_describe() const override { return describe_image_tools_engine(); }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override {
    return run_image_tool(job, context);
  }
};

std::shared_ptr<const core::Engine> make_image_tools_engine();

}  // namespace quorvanta::engines::imagetools
