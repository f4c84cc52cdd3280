// The HEIC/AVIF conversion engine, `heic-imageio`: conversions from and to
// HEIC and from AVIF through libheif (libde265 and x265 for HEVC, dav1d or
// aom for AV1). The descriptor serves what the libheif found here can do and
// names every other operation with the sentence users see. A source run
// re-checks the file against intake, reads it whole, decodes it within the
// job's limits and encodes the target (PDF: one page of the picture, a point
// a pixel); every output is read back before it is published.
//
// Thread-safety: the engine holds no state; the descriptor is built once per
// process and copied out.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/engine/engine.h"

namespace quorvanta::engines::heic {

inline constexpr std::string_view kHeicEngineId = "heic-imageio";

core::EngineDescriptor describe_heic_engine();
// Whether the engine serves or notes the operation, asked without libheif.
bool heic_engine_speaks_for(std::string_view id);

core::Result<core::EngineOutput> run_heic_conversion(const core::PlannedJob& job, core::JobContext& context);

// Called with the source's path after its open file was checked against
// intake and before its bytes are read; tests change the file there.
void set_heic_read_hook_for_tests(std::function<void(const std::filesystem::path&)> hook);

class HeicEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return kHeicEngineId; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::ImageConversion; }
  core::EngineDescriptor engine_describe() const override { return describe_heic_engine(); }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override {
    return run_heic_conversion(job, context);
  }
};

std::shared_ptr<const core::Engine> make_heic_engine();

}  // namespace quorvanta::engines::heic
