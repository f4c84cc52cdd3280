// run_streaming: runs one child whose standard output a consumer reads as a
// byte stream while the child runs; standard error is kept as a tail.
//
// The consumer runs on the calling thread. Detached threads
// "quorvanta-stream-stdout" and "quorvanta-stream-stderr" read the pipes; the
// monitor "quorvanta-stream-monitor" watches exit, timeout, cancellation and
// the consumer's outcome, decides the run once and is joined before the call
// returns. Timeout, cancellation and an early stop of the consumer kill the
// child's whole process group. The child is reaped on the calling thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/process_failure.h"
#include "core/subprocess/stdout_stream.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {

struct StreamFailure {
  ProcessFailure process;               // stdout always empty; stderr the kept tail
  std::optional<Error> consumer_error;  // the consumer's own failure, when it failed
};

// The consumer in its untyped form: nothing on success, else its Error.
using StreamConsumer = std::function<std::optional<Error>(StdoutStream&)>;

// `input` (may be empty) becomes the child's standard input; it is closed
// here whatever happens. Without one the child reads the null device.
std::expected<void, StreamFailure> run_streaming_with(
    const CommandSpec& spec, std::span<const CommandArg> args, const CancelFlag& cancel,
    platform::UniqueFd input, const std::optional<std::filesystem::path>& cwd,
    const StreamConsumer& consumer);

// The typed form: `consumer(StdoutStream&)` returns Result<T>; the run's
// result is the consumer's value when the child exited with status 0, its
// standard error ended and the consumer read standard output to its end.
template <class Consumer>
auto run_streaming(const CommandSpec& spec, std::span<const CommandArg> args,
                   const CancelFlag& cancel, platform::UniqueFd input,
                   const std::optional<std::filesystem::path>& cwd, Consumer&& consumer)
    -> std::expected<typename std::invoke_result_t<Consumer&, StdoutStream&>::value_type,
                     StreamFailure> {
  using T = typename std::invoke_result_t<Consumer&, StdoutStream&>::value_type;
  if constexpr (std::is_void_v<T>) {
    return run_streaming_with(spec, args, cancel, std::move(input), cwd,
                              [&](StdoutStream& stream) -> std::optional<Error> {
                                auto result = consumer(stream);
                                if (!result) return std::move(result).error();
                                return std::nullopt;
                              });
  } else {
    std::optional<T> value;
    auto run = run_streaming_with(spec, args, cancel, std::move(input), cwd,
                                  [&](StdoutStream& stream) -> std::optional<Error> {
                                    auto result = consumer(stream);
                                    if (!result) return std::move(result).error();
                                    value.emplace(std::move(*result));
                                    return std::nullopt;
                                  });
    if (!run) return std::unexpected(std::move(run).error());
    return std::move(*value);
  }
}

}  // namespace quorvanta::core
