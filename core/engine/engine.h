// Engine: the one interface behind which all work on files is done, and the
// descriptor an engine publishes about itself.
//
// Engines are created once, shared through reference-counted handles and
// never changed afterwards; every operation may be called from several
// worker threads at once, so an engine keeps no per-job state in itself.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/catalog/operation_record.h"
#include "core/engine/engine_domain.h"
#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/job/engine_limits.h"
#include "core/job/job_context.h"
#include "core/job/limits.h"
#include "core/output/engine_output.h"

namespace quorvanta::core {

struct EngineDescriptor {
  std::string display;
  std::set<std::string, std::less<>> operations;
  std::map<std::string, std::string, std::less<>> notes;  // operation id -> capability note
};

// The byte, entry and time bounds of one metadata read.
struct MetadataBudget {
  IntakeLimits intake;
  EngineLimits engine;
  MonotonicInstant start;
};

// What a metadata engine read; the metadata engines define its contents.
class MetadataResult {
 public:
  virtual ~MetadataResult() = default;
};

using MetadataValue = std::shared_ptr<const MetadataResult>;

class Engine {
 public:
  virtual ~Engine() = default;

  virtual std::string_view engine_id() const = 0;
  virtual EngineDomain engine_domain() const = 0;
  virtual EngineDescriptor engine_describe() const = 0;
  // Engines without a metadata reader answer UnsupportedConversion.
  virtual Result<MetadataValue> engine_read_metadata(const OperationRecord& record,
                                                     const IntakeRecord& input,
                                                     const MetadataBudget& budget,
                                                     const CancelFlag& cancel) const;
  virtual Result<EngineOutput> engine_run(const PlannedJob& job, JobContext& context) const = 0;
};

// The answer of an engine that cannot read metadata for an operation.
Error metadata_not_supported(const OperationRecord& record, const IntakeRecord& input);

}  // namespace quorvanta::core
