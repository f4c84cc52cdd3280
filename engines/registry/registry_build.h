// The registry of every engine of the program, in its fixed order, built
// from one EngineConfig. Engines this build does not contain yet stand in
// their place as UnavailableEngines, so the registry always has its final
// shape. The build runs on one thread and never fails: FFmpeg that was found
// but cannot be probed leaves a "media-ffmpeg" entry that explains why.
//
// Probing FFmpeg starts it several times; a program that often does no media
// work (the command-line tool) builds with MediaProbe::OnFirstUse and calls
// finish_media_setup before it looks at a media operation or lists the
// engines (or prepare_media_jobs before it runs media jobs). Until then the
// "media-ffmpeg" entry lists no operation and notes nothing; running a job on
// it still probes first and answers as the finished entry would. Such a
// program also looks for bsdtar (RAR), loads PDFium and asks libheif for its
// codecs only when first needed: the "archive-builtin", "heic-imageio",
// "vector", "apple-documents" and "pdf" entries wait in the same way until
// finish_waiting_engines.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/engine/engine_registry.h"
#include "engines/registry/engine_config.h"
#include "engines/registry/ocr_service.h"

namespace quorvanta::engines::registry {

// When FFmpeg, bsdtar, PDFium and libheif are probed: during the build, or
// when first needed.
enum class MediaProbe : std::uint8_t { AtBuild, OnFirstUse };

core::EngineRegistry build_engine_registry(const EngineConfig& config, MediaProbe probe = MediaProbe::AtBuild);

// Whether the registry's "media-ffmpeg" entry still waits for FFmpeg.
bool media_setup_pending(const core::EngineRegistry& registry);

// Probes FFmpeg unless that was done, and puts the finished "media-ffmpeg"
// entry in place of the waiting one, at the same position. Does nothing when
// no entry waits. Registries copied earlier keep the waiting entry, which
// answers with the same probe.
void finish_media_setup(core::EngineRegistry& registry);

// Makes each waiting engine unless that was done (bsdtar looked for, PDFium
// loaded, libheif asked) and puts its finished entry in place of the waiting
// one, at the same position; with `records`, only the engines that serve or
// note one of them. Does nothing when no entry waits.
void finish_waiting_engines(core::EngineRegistry& registry);
void finish_waiting_engines(core::EngineRegistry& registry, std::span<const core::OperationRecord* const> records);

// Probes FFmpeg unless that was done, and readies the media entries to run
// jobs of `records`: "media-metadata" is finished as by finish_media_setup;
// the waiting "media-ffmpeg" entry adds to what it serves those of `records`
// the media engine serves, and notes why for the others
// (MediaEngine::describe_for_jobs), so a job that encodes nothing starts no
// test encode. The entry keeps waiting: finish_media_setup still completes it.
void prepare_media_jobs(core::EngineRegistry& registry, std::span<const core::OperationRecord* const> records);

// Background removal first, then the vision engine.
std::vector<std::shared_ptr<const core::Engine>> collect_vision_engines(const VisionSettings& settings);

// A copy of `registry` with the vision engines made again from `settings`
// (they move to the end of the order).
core::EngineRegistry rebuild_engine_registry(const core::EngineRegistry& registry, const VisionSettings& settings);

}  // namespace quorvanta::engines::registry
