// UnavailableEngine: an engine that serves no operation and answers with why.
// It stands in the registry for an engine that cannot work here: one whose
// set-up failed (the media engine when FFmpeg cannot be probed) or one this
// build does not contain yet. Because it lists no operations it is never
// selected; its notes tell the user why each affected operation is missing.
//
// Immutable; shared by all workers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/engine/engine.h"
#include "core/error/report.h"

namespace quorvanta::engines::registry {

class UnavailableEngine : public core::Engine {
 public:
  struct Spec {
    std::string id;
    core::EngineDomain domain = core::EngineDomain::ImageConversion;
    std::string display;
    std::string message;          // why the engine cannot work
    std::string_view run_operation;  // the failed step named by engine_run
    core::UnavailableReason reason = core::UnavailableReason::EngineMissing;
    std::map<std::string, std::string, std::less<>> notes;
    // Set for an engine that is only out of reach for now (FFmpeg did not
    // answer in time): it lists `operations`, so they stay on offer, and
    // every run and metadata read fails with this error as it is.
    std::optional<core::Error> passing_error;
    std::set<std::string, std::less<>> operations;
  };

  explicit UnavailableEngine(Spec spec) : spec_(std::move(spec)) {}

  std::string_view engine_id() const override { return spec_.id; }
  core::EngineDomain engine_domain() const override { return spec_.domain; }
  core::EngineDescriptor engine_describe() const override;
  // UnsupportedConversion at the plan's destination with the message.
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;
  core::Result<core::MetadataValue> engine_read_metadata(const core::OperationRecord& record,
                                                         const core::IntakeRecord& input,
                                                         const core::MetadataBudget& budget,
                                                         const core::CancelFlag& cancel) const override;

  const std::string& message() const { return spec_.message; }
  core::Availability availability() const {
    return spec_.passing_error ? core::Availability::available() : core::Availability::unavailable(spec_.reason);
  }

 private:
  Spec spec_;
};

// Available for a working engine; the reason of an UnavailableEngine.
core::Availability engine_availability(const core::Engine& engine);

// The message of an UnavailableEngine; empty for a working engine.
std::string_view engine_unavailable_message(const core::Engine& engine);

// The stand-in for an engine this build does not contain yet.
std::shared_ptr<const core::Engine> engine_not_built(std::string id, core::EngineDomain domain,
                                                     std::string display = {});

// The engine registered as "media-ffmpeg" when FFmpeg was found but could not
// be set up: `message` is the set-up error's text, and every media operation
// of the catalog carries it as its note.
std::shared_ptr<const core::Engine> media_unavailable_engine(std::string message);

// The stand-ins for "media-ffmpeg" (every media operation of the catalog) and
// "media-metadata" (the audio and video metadata editors) while FFmpeg did
// not answer its probe in time: they list their operations and fail each
// run with `error`.
std::shared_ptr<const core::Engine> media_busy_engine(core::Error error);
std::shared_ptr<const core::Engine> media_metadata_busy_engine(core::Error error);

}  // namespace quorvanta::engines::registry
