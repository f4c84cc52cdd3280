// The segmentation program of background removal and its model: where they
// are found (beside the executable: `visioncpp/bin/vision-cli` and
// `models/isnet-fp32.onnx`), whether the processor can run them, the
// once-per-process model verification, and one run of the program under its
// fixed contract (arguments, bare environment, private working folder, time
// limit, device line).
//
// The verification cache is the only shared state: one process-wide mutex
// guards it and is released before the program starts, so runs of several
// jobs proceed in parallel.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/output/staging.h"

namespace quorvanta::engines::matting {

inline constexpr std::string_view kModelFilesMessage =
    "Remove background needs its model files, which this build does not include.";
inline constexpr std::string_view kProcessorMessage =
    "Background removal needs a processor from 2013 or newer (with AVX2).";
inline constexpr std::string_view kModelFileName = "isnet-fp32.onnx";

// The one model file a build ships: its byte size and SHA-256 (64 lowercase
// hexadecimal digits). An empty digest means the build has no model.
struct MattingModelIdentity {
  std::uint64_t size = 0;
  std::string sha256;
};

// The identity recorded when this program was built.
const MattingModelIdentity& built_model_identity();

// Canonical absolute paths of the located files.
struct MattingRuntime {
  std::filesystem::path model;
  std::filesystem::path root;     // the visioncpp folder
  std::filesystem::path program;  // visioncpp/bin/vision-cli
};

// Whether the processor (and the system, for the AVX state) offers SSE4.2,
// AVX, AVX2, F16C, FMA and BMI2.
using ProcessorProbe = std::function<bool()>;
bool processor_supports_matting();

struct MattingLocation {
  std::optional<MattingRuntime> runtime;
  std::optional<std::string_view> unsupported_reason;
};

// Looks beside `executable` (the running program when absent), then, when
// nothing is there, around a vision-cli found on PATH
// (<base>/visioncpp/bin/vision-cli with <base>/models). Never fails: what is
// missing leaves the runtime absent.
MattingLocation locate_matting_runtime(const std::optional<std::filesystem::path>& executable,
                                       const ProcessorProbe& probe = processor_supports_matting);

enum class MattingDevice : std::uint8_t { Auto, Cpu };

// "the CPU" or "the selected device".
std::string_view device_display_text(MattingDevice device);

// The device a "- device: NAME" output line names, when it names one.
std::optional<std::string> parse_device_line(std::string_view line);

// A private folder "quorvanta-matting-XXXXXX" (0700) in the system's
// temporary folder, removed with its contents on release.
std::expected<core::PrivateTempFolder, core::IoError> create_matting_work_dir();

// Checks the model once per process (size and digest against `identity`);
// a failed outcome is remembered too. Cancellation and the deadline during
// the check store nothing.
core::Result<void> verify_matting_model(const std::filesystem::path& model, const MattingModelIdentity& identity,
                                        core::JobContext& context);

// Forgets every stored verification outcome; for tests.
void reset_model_verification_cache();

// How many times a model file was read to the end or to a failure; for tests.
std::uint64_t model_verification_reads();

// The time limit of one run: what is left of the job, for the program's own
// device choice half of it and at most 120 seconds.
std::chrono::nanoseconds matting_run_limit(MattingDevice device, std::chrono::nanoseconds remaining);

// One run of the program with `device`; the device text for the job's note.
core::Result<std::string> spawn_vision_cli(core::JobContext& context, const std::filesystem::path& mask,
                                           const MattingRuntime& runtime, const std::filesystem::path& input,
                                           const std::filesystem::path& working_folder, MattingDevice device);

// Verifies the model, then runs the program: once on the CPU when `cpu_only`,
// else first with the program's own device choice and, when that fails, once
// more on the CPU.
core::Result<std::string> prepare_matting_runtime(const MattingRuntime& runtime, const MattingModelIdentity& identity,
                                                  bool cpu_only, const std::filesystem::path& input,
                                                  const std::filesystem::path& mask, core::JobContext& context);

}  // namespace quorvanta::engines::matting
