/*
 * Keeps a registry's engines and decides which one runs an operation and under which limits. A
 * lookup passes the platform check first and then the search by domain and operation id; metadata
 * reads take the same route through select_engine. The built-in image engine arrives through a
 * process-wide factory pointer, which has to be set before builtin_engine_registry is called to
 * have an effect there.
 */
#include "core/engine/engine_registry.h"

#include <algorithm>
#include <atomic>

namespace quorvanta::core {
namespace {
// Atomic, so that one thread may install the factory while another reads it.
std::atomic<BuiltinImageEngineFactory> g_builtin_factory{nullptr};
}  // namespace

EngineRegistry empty_engine_registry() { return EngineRegistry{}; }

void set_builtin_image_engine_factory(BuiltinImageEngineFactory factory) {
  g_builtin_factory.store(factory);
}

EngineRegistry builtin_engine_registry() {
  EngineRegistry registry = empty_engine_registry();
  // Loaded once, so the pointer tested is the pointer called.
  if (BuiltinImageEngineFactory factory = g_builtin_factory.load())
    register_engine(registry, factory());
  return registry;
}

void register_engine(EngineRegistry& registry, std::shared_ptr<const Engine> engine) {
  EngineDescriptor descriptor = engine->engine_describe();
  // The id may view text inside the engine; the parameter keeps the engine alive through the
  // erase, so the move has to come last.
  const std::string_view id = engine->engine_id();
  std::erase_if(registry.entries,
                [id](const auto& entry) { return entry->engine->engine_id() == id; });
  registry.entries.push_back(
      std::make_shared<const EngineEntry>(EngineEntry{std::move(descriptor), std::move(engine)}));
}

std::shared_ptr<const Engine> find_engine_for_operation(const EngineRegistry& registry,
                                                        const OperationRecord& record) {
  for (const auto& entry : registry.entries) {
    // The domain is asked of the engine at each lookup, the operations come from the descriptor
    // taken at registration.
    if (entry->engine->engine_domain() == operation_domain(record) &&
        entry->descriptor.operations.contains(record.id)) {
      return entry->engine;
    }
  }
  return nullptr;
}

Availability operation_availability(const EngineRegistry& registry, const OperationRecord& record) {
  // Class 3 refuses every operation and class 0 refuses none here; other classes refuse just the
  // records with platform_decoder set. This test comes first, so its reason wins over
  // NotImplemented.
  if (registry.platform_class == 3 || (registry.platform_class != 0 && record.platform_decoder)) {
    return Availability::unavailable(UnavailableReason::PlatformUnsupported);
  }
  if (!find_engine_for_operation(registry, record))
    return Availability::unavailable(UnavailableReason::NotImplemented);
  return Availability::available();
}

std::shared_ptr<const Engine> select_engine(const EngineRegistry& registry,
                                            const OperationRecord& record) {
  if (!operation_availability(registry, record).is_available) return nullptr;
  return find_engine_for_operation(registry, record);
}

EngineLimits limits_for_domain(const EngineRegistry& registry, EngineDomain domain) {
  // The narrowest setting wins as a whole; limits from different levels are not merged.
  if (auto it = registry.domain_overrides.find(domain); it != registry.domain_overrides.end())
    return it->second;
  if (registry.limits_override) return *registry.limits_override;
  return default_engine_limits(domain);
}

Result<MetadataValue> read_metadata_with_deadline(const EngineRegistry& registry,
                                                  const OperationRecord& record,
                                                  const IntakeRecord& input,
                                                  const CancelFlag& cancel,
                                                  const MonotonicClock& clock) {
  auto now = [&clock] { return clock ? clock() : std::chrono::steady_clock::now(); };
  QV_TRY(check_cancel_flag(cancel, input.path));
  std::shared_ptr<const Engine> engine = select_engine(registry, record);
  if (!engine) return std::unexpected(metadata_not_supported(record, input));
  const MetadataBudget budget{IntakeLimits{}, limits_for_domain(registry, operation_domain(record)),
                              now()};
  MetadataValue value = QV_TRY(engine->engine_read_metadata(record, input, budget, cancel));
  // Checked again because the flag may have been set during the read; cancellation then wins over
  // both the value and the deadline error.
  QV_TRY(check_cancel_flag(cancel, input.path));
  const MonotonicInstant current = now();
  // A supplied clock that reads earlier than the start counts as no time passed.
  const auto elapsed =
      current < budget.start ? std::chrono::nanoseconds::zero() : current - budget.start;
  // Reaching the limit exactly already fails, and the value read is dropped.
  if (elapsed >= budget.engine.wall_clock_limit) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "read metadata", input.path,
                                     "Metadata read deadline exceeded"));
  }
  return value;
}

}  // namespace quorvanta::core
