// The HEIC/AVIF conversion engine, `heic-imageio`: conversions from and to
// HEIC and from AVIF through the operating system's image service. Linux has
// none, so the descriptor serves nothing and names each of its twenty
// operations with the sentence users see; a run that reaches the engine
// still checks the request and the source before it refuses.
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
