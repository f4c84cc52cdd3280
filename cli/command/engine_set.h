// The engine registry of the command-line tool: the same build as the
// desktop's, configured without bundle locations, so FFmpeg and PDFium are
// found only through the environment (and FFmpeg on PATH). Built once per
// run on the main thread by the subcommands that run or list operations.
//
// Probing FFmpeg starts it several times, so the tool probes only when a
// command reaches a media operation or lists the engines: image work never
// starts it. Likewise bsdtar is asked for its version, PDFium loaded and
// libheif asked for its codecs only when a command reaches an operation of
// their engines or lists the engines. CliEngineSet is that
// rule; it is used on the main thread only.
#pragma once

#include <span>

#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"
#include "engines/registry/engine_config.h"

namespace quorvanta::cli {

// The configuration the tool hands to the registry build.
engines::registry::EngineConfig cli_engine_config();

// Cannot fail: every missing component is recorded inside its engine. FFmpeg
// is not probed yet (see CliEngineSet).
core::EngineRegistry build_cli_engine_registry();

class CliEngineSet {
 public:
  explicit CliEngineSet(core::EngineRegistry registry) : registry_(std::move(registry)) {}

  // The registry, ready to answer for every record: FFmpeg is probed first
  // when one of them is a media operation. The reference stays valid and
  // later calls only complete the same registry.
  const core::EngineRegistry& ready_for(std::span<const core::OperationRecord* const> records);
  // The registry, ready to run jobs of the record: whether it is available,
  // and why not. The media entry may leave out the notes of the operations it
  // serves (and so skip FFmpeg's encoder test when the job needs none);
  // listings use ready_for.
  const core::EngineRegistry& ready_to_run(const core::OperationRecord& record);
  // Every engine set up (the engine listing).
  const core::EngineRegistry& complete();
  // The registry as earlier calls made it ready.
  const core::EngineRegistry& prepared() const { return registry_; }

 private:
  core::EngineRegistry registry_;
};

}  // namespace quorvanta::cli
