// The built-in raster engine: converts one still image between JPEG, PNG,
// WebP, TIFF, BMP, JPEG XL (input) and AVIF (output) with the workspace codecs
// alone. Its identity, the operations it declares, their capability notes and
// the planning of a job into an ImageConversionPlan.
//
// Thread-safety: the engine holds no state; any thread may use it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine.h"
#include "core/imaging/pixel_image.h"
#include "core/plan/conversion_plan.h"

namespace quorvanta::engines::builtin_raster {

inline constexpr std::string_view kEngineId = "builtin-raster";
inline constexpr std::string_view kEngineDisplay = "builtin-raster (workspace codecs)";

struct ImageConversionPlan {
  core::IntakeRecord input;
  std::filesystem::path destination;
  core::IntakeLimits limits;
  core::FormatId output_format{""};
  std::uint8_t quality = 90;
  core::Rgb background = core::kWhite;
};

// The six conversions that go through the shared conversion planner.
extern const std::array<core::DirectedConversion, 6> kDirectedImageConversions;

bool serves_builtin_conversion(const core::OperationRecord& record);
std::optional<std::string> builtin_capability_note(std::string_view operation_id);
core::EngineDescriptor builtin_engine_describe();

core::Result<ImageConversionPlan> plan_builtin_conversion(const core::PlannedJob& job);
core::Result<ImageConversionPlan> plan_directed_image_conversion(const core::PlannedJob& job);

class BuiltinRasterEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return kEngineId; }
  core::EngineDomain engine_domain() const override;
  core::EngineDescriptor engine_describe() const override { return builtin_engine_describe(); }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;
};

std::shared_ptr<const core::Engine> make_builtin_raster_engine();

// Installs the engine as the one builtin_engine_registry() holds.
void install_builtin_raster_engine();

}  // namespace quorvanta::engines::builtin_raster
