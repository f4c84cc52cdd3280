// EngineRegistry: the engines of a process in registration order, the rule
// that picks the engine of an operation, and the limit overrides jobs read.
//
// A registry is built once and then only read; copies share their entries,
// and lookups on a shared registry need no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine/engine.h"
#include "core/error/report.h"

namespace quorvanta::core {

struct EngineEntry {
  EngineDescriptor descriptor;
  std::shared_ptr<const Engine> engine;
};

struct EngineRegistry {
  std::vector<std::shared_ptr<const EngineEntry>> entries;
  std::optional<EngineLimits> limits_override;
  std::map<EngineDomain, EngineLimits> domain_overrides;
  std::uint8_t platform_class = 2;
};

// The domain byte of a catalog row as an EngineDomain.
inline EngineDomain operation_domain(const OperationRecord& record) {
  return static_cast<EngineDomain>(record.domain);
}

EngineRegistry empty_engine_registry();

// Creates the built-in image engine; installed by the imaging module.
using BuiltinImageEngineFactory = std::shared_ptr<const Engine> (*)();
void set_builtin_image_engine_factory(BuiltinImageEngineFactory factory);

// An empty registry with the built-in image engine registered, when the
// imaging module has installed its factory.
EngineRegistry builtin_engine_registry();

// Describes the engine once, drops every entry with the same id and appends
// the new one.
void register_engine(EngineRegistry& registry, std::shared_ptr<const Engine> engine);

// The first engine, in registration order, of the record's domain whose
// descriptor lists the operation.
std::shared_ptr<const Engine> find_engine_for_operation(const EngineRegistry& registry,
                                                        const OperationRecord& record);

// Whether the registry may run the operation at all, and if not why.
Availability operation_availability(const EngineRegistry& registry, const OperationRecord& record);

// The engine that runs the operation, or nothing when it is unavailable.
std::shared_ptr<const Engine> select_engine(const EngineRegistry& registry,
                                            const OperationRecord& record);

EngineLimits limits_for_domain(const EngineRegistry& registry, EngineDomain domain);

// Reads an input's metadata outside the worker pool, under the domain's
// wall-clock limit and the cancellation flag.
Result<MetadataValue> read_metadata_with_deadline(const EngineRegistry& registry,
                                                  const OperationRecord& record,
                                                  const IntakeRecord& input,
                                                  const CancelFlag& cancel,
                                                  const MonotonicClock& clock = {});

}  // namespace quorvanta::core
