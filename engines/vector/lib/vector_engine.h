// The vector engine: tracing raster images into SVG (`tool.image.vectorize`
// and the `convert.<raster>.svg` conversions) and rendering SVG files into
// raster images (`convert.svg.<format>`) through the SVG helper program; the
// descriptor offers the SVG conversions only while a usable helper exists.
//
// Thread-safety: the engine holds no state; any thread may use it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/engine/engine.h"

namespace quorvanta::engines::vector {

inline constexpr std::string_view kVectorEngineId = "vector";
inline constexpr std::string_view kHelperMissingNote =
    "SVG conversion needs its helper, which this build does not include.";

// "Quorvanta tracer <version> / librsvg <version>".
std::string vector_engine_display();

// Whether the engine recognises the operation id.
bool recognises_vector_operation(std::string_view id);

// Whether libheif has an HEVC encoder here.
bool heic_encoder_available();

core::EngineDescriptor describe_vector_engine();

core::Result<core::EngineOutput> run_vector_operation(const core::PlannedJob& job, core::JobContext& context);

class VectorEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return kVectorEngineId; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::ImageTools; }
  core::EngineDescriptor engine_describe() const override { return describe_vector_engine(); }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override {
    return run_vector_operation(job, context);
  }
};

std::shared_ptr<const core::Engine> make_vector_engine();

}  // namespace quorvanta::engines::vector
