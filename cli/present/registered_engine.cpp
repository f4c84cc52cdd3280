/*
 * Scans the registry's entries in order; the first match wins, and the registry keeps ownership of
 * it.
 */
#include "cli/present/registered_engine.h"

namespace quorvanta::cli {

const core::EngineEntry* registered_engine(const core::EngineRegistry& registry, std::string_view id) {
  for (const auto& entry : registry.entries) {
    if (entry->engine->engine_id() == id) return entry.get();
  }
  return nullptr;
}

}  // namespace quorvanta::cli
