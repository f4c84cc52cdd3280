// AppleVisionEngine ("apple-vision"): background removal through the
// operating system's subject masks. Only macOS 12 and later have them, so on
// Linux the engine serves nothing and notes why; a run still loads and
// checks the photo and asks the platform layer for a mask, which answers
// that the feature needs macOS. The mask path after that (applying the mask
// to the alpha channel) is complete and tested on its own.
//
// Stateless; one value serves every worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "core/engine/engine.h"
#include "core/imaging/pixel_image.h"
#include "platform/launch/stub_backends.h"

namespace quorvanta::engines::vision {

inline constexpr std::uint64_t kSubjectAnalysisPixels = 12192768;

// The size the vision service analyses a width × height picture at.
std::pair<std::uint32_t, std::uint32_t> subject_analysis_size(std::uint32_t width, std::uint32_t height);

// The job's error for a failed mask request on `input`.
core::Error background_removal_error(const platform::BackgroundRemovalError& error,
                                     const std::filesystem::path& input);

// Multiplies the working copy's alpha (Rgba8 or Rgba16) by the mask sampled
// bilinearly at the pixel centres. Pixels that end fully transparent become
// black. Checks the job's deadline before each row.
core::Result<void> apply_subject_mask(core::PixelImage& working, std::span<const float> mask,
                                      std::uint32_t mask_width, std::uint32_t mask_height,
                                      core::JobContext& context, const std::filesystem::path& input);

class AppleVisionEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return "apple-vision"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::ImageTools; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;
};

std::shared_ptr<const core::Engine> new_apple_vision_engine();

}  // namespace quorvanta::engines::vision
