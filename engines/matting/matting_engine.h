// MattingEngine ("birefnet-visioncpp"): cuts the subject out of one photo
// into a PNG with transparency. The photo is shrunk to at most 2048 pixels a
// side for the segmentation program (see matting_runtime.h); only its mask
// comes back and is scaled up to become the alpha of the full-size output.
//
// One immutable value per registry, shared by every worker; each run has its
// own private folder and its own child process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/engine/engine.h"
#include "engines/matting/matting_runtime.h"

namespace quorvanta::engines::matting {

inline constexpr std::string_view kRemoveBackground = "tool.image.remove_background";
// Names the model and runtime this build ships, with its model identity.
inline constexpr std::string_view kMattingDisplay = "ISNet / OpenCV DNN (offline CPU)";
inline constexpr std::uint64_t kMattingMemoryLimit = 2147483648ULL;

// Whether a decoded w × h picture of `decoded_bytes` fits the working-memory
// estimate under `memory_limit` (capped at 2 GiB), sides at most 16384.
bool check_matting_limits(std::uint32_t width, std::uint32_t height, std::uint64_t decoded_bytes,
                          std::uint64_t memory_limit = kMattingMemoryLimit);

class MattingEngine final : public core::Engine {
 public:
  MattingEngine(MattingLocation location, bool cpu_only, MattingModelIdentity identity = built_model_identity());

  std::string_view engine_id() const override { return "birefnet-visioncpp"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::ImageTools; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;

  const std::optional<MattingRuntime>& runtime() const { return location_.runtime; }
  bool cpu_only() const { return cpu_only_; }

 private:
  MattingLocation location_;
  bool cpu_only_ = false;
  MattingModelIdentity identity_;
};

// Locates the runtime beside `executable` (the running program when absent).
std::shared_ptr<const core::Engine> new_matting_engine(const std::optional<std::filesystem::path>& executable,
                                                       bool cpu_only,
                                                       const ProcessorProbe& probe = processor_supports_matting);

}  // namespace quorvanta::engines::matting
