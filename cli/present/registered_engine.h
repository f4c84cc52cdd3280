// Looking a registered engine up by its id. Pure lookup over a built registry.
#pragma once

#include <string_view>

#include "core/engine/engine_registry.h"

namespace quorvanta::cli {

// The registry's entry whose engine has this id, or null.
const core::EngineEntry* registered_engine(const core::EngineRegistry& registry, std::string_view id);

}  // namespace quorvanta::cli
