#include "core/ffmpeg/probe.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/subprocess/capture_runner.h"
#include "core/subprocess/named_thread.h"
#include "core/subprocess/program_search.h"
#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kProbeOperation = "probe FFmpeg";
constexpr std::string_view kParseOperation = "parse FFmpeg probe";
constexpr std::string_view kWaitOperation = "wait for FFmpeg";

// The listing runs of one probe, in the order their answers are read.
constexpr std::size_t kListingRuns = 7;

// The executable the sources name, in their order; nothing when none does.
std::optional<std::string> choose_executable(const FfmpegProbeOptions& options) {
  for (const char* variable : {"QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"}) {
    if (const char* value = std::getenv(variable)) return std::string(value);
  }
  if (options.candidate_path) {
    struct stat st {};
    if (::stat(options.candidate_path->c_str(), &st) == 0) {
      return options.candidate_path->native();
    }
  }
  if (auto found = find_program_on_path("ffmpeg")) return found->native();
  return std::nullopt;
}

}  // namespace

FfmpegProbeOptions default_command_spec() {
  FfmpegProbeOptions options;
  options.limits.capture_limit = 4 * 1024 * 1024;
  options.limits.line_limit = 8192;
  options.limits.env = {{"LC_ALL", "C"}};
  options.limits.timeout = std::chrono::seconds(30);
  return options;
}

std::chrono::nanoseconds probe_time_limit(std::chrono::nanoseconds per_run) {
  // The listings run at once and compete for the processor with each other
  // and with whatever else the machine does: each is given what all of them
  // would get one after another.
  return per_run * static_cast<std::int64_t>(kListingRuns);
}

Error probe_timeout_error(const std::filesystem::path& program, std::chrono::nanoseconds waited) {
  const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() / 1000.0;
  return error_new(ErrorKind::Io, kWaitOperation, program,
                   fmt::format("FFmpeg did not answer in time: it was given {:g} seconds to list what it can "
                               "do. The computer may be busy; try again.",
                               seconds));
}

bool is_probe_timeout(const Error& error) { return error.operation == kWaitOperation; }

Error probe_failure_error(ProcessFailure failure) {
  ErrorKind kind = ErrorKind::UnsupportedConversion;
  if (failure.kind == ProcessFailureKind::Timeout) kind = ErrorKind::LimitsExceeded;
  if (failure.kind == ProcessFailureKind::Cancelled) kind = ErrorKind::Cancelled;
  std::string detail = process_failure_text(failure);
  return error_new(kind, kProbeOperation, std::move(failure.program), std::move(detail));
}

Result<std::optional<ProbedFfmpeg>> probe_ffmpeg(FfmpegProbeOptions options) {
  const std::optional<std::string> executable = choose_executable(options);
  if (!executable) return std::nullopt;
  auto spec = validate_command(*executable, options.limits);
  if (!spec) return std::unexpected(probe_failure_error(std::move(spec).error()));
  // The listings run under the probe's own, longer limit; the command kept
  // for later work keeps the configured one.
  CommandLimits listing_limits = std::move(options.limits);
  listing_limits.timeout = probe_time_limit(listing_limits.timeout);
  auto listing_spec = validate_command(*executable, listing_limits);
  if (!listing_spec) return std::unexpected(probe_failure_error(std::move(listing_spec).error()));

  // The probe's own flag: nothing ever sets it.
  const CancelFlag never_cancelled = new_cancel_flag();
  FfmpegListings listings;
  const std::array<std::pair<const char*, std::string*>, kListingRuns> runs = {{
      {"-version", &listings.version},
      {"-encoders", &listings.encoders},
      {"-decoders", &listings.decoders},
      {"-muxers", &listings.muxers},
      {"-demuxers", &listings.demuxers},
      {"-protocols", &listings.protocols},
      {"-filters", &listings.filters},
  }};
  // The seven listings run at once; each child is reaped by the thread that
  // started it, and every thread is joined before the answer is chosen.
  std::array<std::optional<std::expected<CapturedOutput, ProcessFailure>>, kListingRuns> outputs;
  const auto run_listing = [&](std::size_t i) {
    const std::array<CommandArg, 2> args = {text_arg("-hide_banner"), text_arg(runs[i].first)};
    outputs[i] = run_captured(*listing_spec, args, never_cancelled, std::nullopt, ignore_lines);
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    auto thread = spawn_named_thread("quorvanta-ffmpeg-probe", [&run_listing, i] { run_listing(i); });
    if (!thread) break;  // what could not start runs below, on this thread
    threads.push_back(std::move(*thread));
  }
  run_listing(0);
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 1 + threads.size(); i < runs.size(); ++i) run_listing(i);

  // A listing that did not answer in time says nothing about what FFmpeg
  // can do: that answer wins over every other.
  for (const auto& output : outputs) {
    if (!*output && output->error().kind == ProcessFailureKind::Timeout) {
      return std::unexpected(probe_timeout_error(spec->program, listing_limits.timeout));
    }
  }
  // Otherwise the answer is the one the listings give in their order: the
  // first one that failed decides.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto& output = *outputs[i];
    if (!output) return std::unexpected(probe_failure_error(std::move(output).error()));
    if (output->stdout_truncated) {
      return std::unexpected(error_new(ErrorKind::LimitsExceeded, kProbeOperation, spec->program,
                                       "capability output exceeded capture limit"));
    }
    if (const auto fault = find_utf8_fault(output->stdout)) {
      return std::unexpected(error_new(ErrorKind::ValidationFailed, kParseOperation, spec->program,
                                       utf8_fault_text(*fault)));
    }
    *runs[i].second = std::move(output->stdout);
  }
  auto capabilities = parse_ffmpeg_probe(listings);
  if (!capabilities) {
    Error error = std::move(capabilities).error();
    error.path = spec->program;
    return std::unexpected(std::move(error));
  }
  return ProbedFfmpeg{std::move(*spec), std::move(*capabilities)};
}

}  // namespace quorvanta::core
