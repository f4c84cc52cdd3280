// The media engine as the registry and previews see it: an engine that can
// also open a preview service under given budgets.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/engine/engine.h"
#include "core/job/engine_limits.h"
#include "core/job/limits.h"

namespace quorvanta::engines::media {

// The budgets of the preview calls.
struct PreviewLimits {
  std::uint64_t stream_byte_bound = 0;  // bytes per input
  std::uint64_t allocation_bound = 0;   // bytes
  std::uint32_t dimension_bound = 0;    // pixels per side
  std::uint64_t entry_bound = 0;
  std::uint64_t depth_bound = 0;
  std::chrono::nanoseconds time_budget{0};
};

// What a preview service's inspections found, per unchanged file
// (media_preview.h).
class PreviewInspectionMemo;

// What the media editors' previews run on: the probed FFmpeg and the
// budgets. Immutable apart from its inspection memo, which guards itself;
// any number of calls may use one service at once.
class MediaPreviewService {
 public:
  MediaPreviewService(std::filesystem::path ffmpeg_path, PreviewLimits limits, bool fd_protocol,
                      std::shared_ptr<PreviewInspectionMemo> inspections = nullptr)
      : ffmpeg_path(std::move(ffmpeg_path)),
        limits(limits),
        fd_protocol(fd_protocol),
        inspections(std::move(inspections)) {}
  virtual ~MediaPreviewService() = default;

  const std::filesystem::path ffmpeg_path;
  const PreviewLimits limits;
  const bool fd_protocol;  // FFmpeg reads pinned descriptors as "fd:"
  // Without one, every call inspects its file afresh.
  const std::shared_ptr<PreviewInspectionMemo> inspections;
};

// What a descriptor says of `records` that running them needs: which are
// served, and the notes of those that are not.
inline core::EngineDescriptor job_descriptor(core::EngineDescriptor all,
                                             std::span<const core::OperationRecord* const> records) {
  core::EngineDescriptor descriptor;
  descriptor.display = std::move(all.display);
  for (const core::OperationRecord* record : records) {
    const std::string id(record->id);
    if (all.operations.contains(id)) {
      descriptor.operations.insert(id);
    } else if (const auto note = all.notes.find(id); note != all.notes.end()) {
      descriptor.notes.insert(*note);
    }
  }
  return descriptor;
}

class MediaEngine : public core::Engine {
 public:
  // job_descriptor of engine_describe for `records`; an engine may find it
  // with less work, since the notes of served operations are left out.
  virtual core::EngineDescriptor describe_for_jobs(std::span<const core::OperationRecord* const> records) const {
    return job_descriptor(engine_describe(), records);
  }

  // The preview service under these budgets, or why there is none.
  virtual core::Result<std::shared_ptr<MediaPreviewService>> media_preview_service(
      const core::IntakeLimits& intake, const core::EngineLimits& engine) const = 0;
};

}  // namespace quorvanta::engines::media
