// Why an operation can or cannot run on this machine, by class: served now,
// waiting for an outside component (the FFmpeg build or PDFium), excluded by
// the registry's platform class, or unsupported. The formats page reads it.
// Pure functions over a read-only registry; safe on any thread.
#pragma once

#include <cstdint>

#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"

namespace quorvanta::desktop::app {

enum class AvailabilityClass : std::uint8_t { Available, NeedsComponent, Excluded, Unsupported };

AvailabilityClass operation_availability_class(const core::EngineRegistry& registry,
                                               const core::OperationRecord& record);

// Whether the AVIF-to-PNG conversion has a serving engine that `mode` allows
// (false for any mode but 0).
bool avif_to_png_served(const core::EngineRegistry& registry, std::uint8_t mode);

}  // namespace quorvanta::desktop::app
