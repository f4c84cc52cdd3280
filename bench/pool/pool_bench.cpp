// 10,000 trivial jobs (an action engine that does nothing) through a worker
// pool: what the pool itself costs per job, and how long a finished job's
// final event takes to reach the receiver.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/pool/worker_pool.h"

namespace {

using namespace quorvanta::core;
using Clock = std::chrono::steady_clock;

// Sends a batch of 10,000 jobs through a fresh worker pool in each iteration, timing the whole
// batch and the arrival of each final event. The engine stamps the time a job ran into a vector
// slot chosen by the job's input id, and the receiving loop subtracts that stamp from the time the
// finished event came in. The benchmark function owns the vector and the engine holds only a
// reference, so the vector has to outlive every pool.
constexpr std::size_t kJobs = 10000;

class TrivialEngine : public Engine {
 public:
  explicit TrivialEngine(std::vector<Clock::time_point>& ended) : ended_(ended) {}
  std::string_view engine_id() const override { return "bench-actions"; }
  EngineDomain engine_domain() const override { return EngineDomain::FileActions; }
  EngineDescriptor engine_describe() const override {
    EngineDescriptor descriptor;
    descriptor.display = "bench";
    descriptor.operations.insert("action.floating_shelf");
    return descriptor;
  }
  // Each job carries its index in the batch as its input id, so parallel workers write to
  // different elements and need no lock.
  Result<EngineOutput> engine_run(const PlannedJob& job, JobContext&) const override {
    ended_[job.inputs.front().id] = Clock::now();
    return EngineOutput{ActionOutputs{}};
  }

 private:
  std::vector<Clock::time_point>& ended_;
};

void BM_PoolTrivialJobs(benchmark::State& state) {
  OperationRecord record;
  record.id = "action.floating_shelf";
  record.op_class = OperationClass::Action;
  record.output_kind = OutputKind::None;
  record.domain = domain::kFileActions;
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::vector<Clock::time_point> ended(kJobs);
  std::vector<double> latencies;
  latencies.reserve(kJobs);
  // Runs from submission to the last receive; building the jobs, creating the pool and shutting it
  // down count only in the benchmark's own real time.
  double seconds = 0;

  for (auto _ : state) {
    EngineRegistry registry = empty_engine_registry();
    register_engine(registry, std::make_shared<TrivialEngine>(ended));
    auto pool = create_worker_pool(static_cast<std::size_t>(state.range(0)), 64, 256, std::move(registry));
    if (!pool) {
      state.SkipWithError("pool");
      return;
    }
    auto events = job_pool_take_events(**pool);
    std::vector<PlannedJob> jobs(kJobs);
    std::unordered_map<JobId, std::size_t> index;
    for (std::size_t i = 0; i < kJobs; ++i) {
      jobs[i].inputs.resize(1);
      jobs[i].inputs[0].id = i;
      jobs[i].inputs[0].path = folder / "input";
      jobs[i].destination = folder;
      jobs[i].operation = &record;
    }
    const auto start = Clock::now();
    auto batch = submit_batch(**pool, std::move(jobs));
    // Events name jobs by the pool's ids, so this maps them back to the slots in ended. It relies
    // on job_ids keeping submission order.
    for (std::size_t i = 0; i < batch->job_ids.size(); ++i) index[batch->job_ids[i]] = i;
    std::size_t done = 0;
    // Cleared per iteration, so the percentiles describe the last one, while jobs_per_s spans them
    // all.
    latencies.clear();
    while (done < kJobs) {
      auto event = events->recv_timeout(std::chrono::milliseconds(1000));
      if (!event) break;
      if (!job_state_finished(event->state)) continue;
      ++done;
      const auto arrived = Clock::now();
      latencies.push_back(std::chrono::duration<double, std::micro>(arrived - ended[index[event->job_id]]).count());
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    job_pool_shutdown(**pool);
  }
  std::sort(latencies.begin(), latencies.end());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kJobs));
  state.counters["jobs_per_s"] = static_cast<double>(state.iterations() * kJobs) / seconds;
  if (!latencies.empty()) {
    state.counters["event_us_p50"] = latencies[latencies.size() / 2];
    // Multiplying first matters in integer arithmetic: 10,000 * 99 / 100 gives index 9900, whereas
    // 99 / 100 alone would be 0.
    state.counters["event_us_p99"] = latencies[latencies.size() * 99 / 100];
  }
}

BENCHMARK(BM_PoolTrivialJobs)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
