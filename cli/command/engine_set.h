// The engine registry of the command-line tool: the same build as the
// desktop's, configured without bundle locations, so FFmpeg and PDFium are
// found only through the environment (and FFmpeg on PATH). Built once per
// run on the main thread by the subcommands that run or list operations.
#pragma once

#include "core/engine/engine_registry.h"
#include "engines/registry/engine_config.h"

namespace quorvanta::cli {

// The configuration the tool hands to the registry build.
engines::registry::EngineConfig cli_engine_config();

// Cannot fail: every missing component is recorded inside its engine.
core::EngineRegistry build_cli_engine_registry();

}  // namespace quorvanta::cli
