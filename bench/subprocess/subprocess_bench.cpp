// Throughput of the two runners against reading the same child's output
// with a plain pipe: what the tails, the line events and the chunk channel
// cost on a chatty child. Compare the ratios, not the absolute times.
#include <stdio.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/job/cancel_flag.h"
#include "core/subprocess/capture_runner.h"
#include "core/subprocess/stream_runner.h"

namespace {

using namespace quorvanta::core;

// Measures how fast 32 MiB of child output can be drained in three ways: a bare popen pipe as the
// baseline, the capturing runner with a line callback, and the streaming runner with a reading
// callback. Each iteration starts a new child, so process startup is part of every figure. All
// three report bytes from the same constant, which makes their throughputs directly comparable.
constexpr std::size_t kBytes = 32 << 20;

// 32 MiB of short lines from head(1): one line event per 64 bytes.
std::vector<CommandArg> yes_args() {
  // 63 characters and the newline from yes make 64 bytes, so 33,554,432 bytes are 524,288 lines.
  // head exits at that count, and yes ends once its pipe has no reader.
  return {text_arg("-c"), text_arg("/usr/bin/yes " + std::string(63, 'x') + " | /usr/bin/head -c " +
                                   std::to_string(kBytes))};
}

CommandSpec shell_spec() {
  CommandLimits limits;
  // An eighth of what the child writes, so the output goes far past this limit; the 64-byte lines
  // stay well below the line limit.
  limits.capture_limit = 4 << 20;
  limits.line_limit = 8192;
  limits.timeout = std::chrono::seconds(60);
  // value() throws if the command is refused, which happens before the timed loop starts.
  return validate_command("/bin/sh", std::move(limits)).value();
}

void BM_PlainPipe(benchmark::State& state) {
  // popen also runs its command through sh -c, so the baseline has the same shell and pipeline as
  // the runners.
  const std::string command =
      "/usr/bin/yes " + std::string(63, 'x') + " | /usr/bin/head -c " + std::to_string(kBytes);
  std::array<char, 65536> buffer;
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::size_t total = 0;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) total += n;
    ::pclose(pipe);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_PlainPipe)->Unit(benchmark::kMillisecond);

void BM_RunCaptured(benchmark::State& state) {
  const CommandSpec spec = shell_spec();
  const auto args = yes_args();
  for (auto _ : state) {
    std::size_t lines = 0;
    // A new cancel flag for each run keeps the iterations independent of one another.
    auto result = run_captured(spec, args, new_cancel_flag(), std::nullopt,
                               [&](int, std::string_view) { ++lines; });
    if (!result) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_RunCaptured)->Unit(benchmark::kMillisecond);

void BM_RunStreaming(benchmark::State& state) {
  const CommandSpec spec = shell_spec();
  const auto args = yes_args();
  for (auto _ : state) {
    auto result =
        run_streaming(spec, args, new_cancel_flag(), quorvanta::platform::UniqueFd(), std::nullopt,
                      [](StdoutStream& stream) -> Result<std::size_t> {
                        std::array<char, 65536> buffer;
                        std::size_t total = 0;
                        for (;;) {
                          // A read of zero bytes is the end of the stream and returns the total; a
                          // failed read becomes the callback's error. The buffer has the same size
                          // as the baseline's.
                          auto n = stream.read(buffer);
                          if (!n)
                            return std::unexpected(error_from_io("read", {}, n.error(), false));
                          if (*n == 0) return total;
                          total += *n;
                        }
                      });
    if (!result) state.SkipWithError("run failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_RunStreaming)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
