// run_convert_job: runs one planned job from start to finish on the calling
// thread: engine selection, the job context, engine_run, validation of what
// the engine staged, the source check, the commit against cancellation and
// publication under free names. A job that fails while one of its inputs
// changed fails as SourceChanged, whatever step noticed it first.
//
// A defect inside the job (an exception escaping an engine or any later
// step, or a defect reported by a thread working for the job) never escapes:
// it writes a crash log and ends only this job with an error that says what
// was already saved. Thread-safety: runs entirely on the calling thread; the
// only shared state is the cancellation flag and whatever the sink reaches.
#pragma once

#include <memory>

#include "core/engine/engine_registry.h"
#include "core/error/report.h"
#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"

namespace quorvanta::core {

// `sink` receives every stage report of the run (it may be null); `clock`
// is the monotonic clock of the job's deadline (empty: the steady clock).
Result<OperationReport> run_convert_job(const EngineRegistry& registry, const PlannedJob& job,
                                        CancelFlag cancel, std::shared_ptr<ProgressSink> sink,
                                        MonotonicClock clock = {});

}  // namespace quorvanta::core
