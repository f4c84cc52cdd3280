/*
 * Finds an installed segmentation program and its model, checks the model's digest and runs the
 * program to turn an input picture into a mask. locate_matting_runtime yields the paths;
 * prepare_matting_runtime takes them, passes the model through verify_matting_model and hands the
 * rest to spawn_vision_cli, which returns the text naming the device. Verification outcomes sit in
 * one process-wide cache behind a mutex, so jobs that ask for the same model share one stored
 * outcome. The deadline is checked again between the steps, because hashing and running may take
 * long and a cancelled job must not start the next step.
 */
#include "engines/matting/matting_runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/error/utf8.h"
#include "core/hash/sha256.h"
#include "core/subprocess/capture_runner.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/program_search.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::matting {

using core::Error;
using core::ErrorKind;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunOperation = "remove background";
constexpr std::string_view kProgramOperation = "run background removal";
constexpr std::size_t kHashChunk = 65536;
constexpr std::uint64_t kCaptureLimit = 65536;
constexpr std::uint64_t kLineLimit = 1024;
constexpr std::size_t kDeviceLineLimit = 512;
constexpr std::size_t kDeviceNameLimit = 160;
constexpr std::chrono::seconds kAutoRunLimit{120};
// The variables copied from this process to the program. Apart from the library path no others are
// handed on, so a name the program comes to need must be added here.
constexpr std::array<const char*, 5> kPassedVariables = {"HOME", "XDG_RUNTIME_DIR", "LOCALAPPDATA", "TEMP", "TMP"};

std::unexpected<Error> failure(ErrorKind kind, std::string_view operation, const fs::path& path, std::string detail) {
  return std::unexpected(core::error_new(kind, operation, path, std::move(detail)));
}

std::string errno_text(int number) { return std::strerror(number); }

// Outcomes by model path: empty text for passed, else the failure text.
struct VerificationCache {
  // Held by verify_matting_model during the whole digest, so a second job asking meanwhile waits
  // for the outcome instead of reading the model again.
  std::mutex mutex;
  std::map<fs::path, std::string> outcomes;
  // Atomic because model_verification_reads loads it without taking the mutex.
  std::atomic<std::uint64_t> reads{0};
};

VerificationCache& verification_cache() {
  static VerificationCache cache;
  return cache;
}

// Reads and digests the model; false on any mismatch or read failure.
core::Result<bool> model_matches(const fs::path& model, const MattingModelIdentity& identity,
                                 core::JobContext& context) {
  // Failing to open, stat or read counts as a mismatch and gives false; a failed deadline check
  // comes back as an error instead. The caller relies on that split, since it stores the first and
  // not the second.
  const int raw = ::open(model.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return false;
  platform::UniqueFd fd(raw);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || static_cast<std::uint64_t>(status.st_size) != identity.size) return false;
  core::Sha256 digest;
  std::vector<std::uint8_t> buffer(kHashChunk);
  std::uint64_t total = 0;
  for (;;) {
    QV_TRY(core::check_job_deadline(context));
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // The file may grow after fstat; stopping here bounds the read by the expected size. A file
    // that shrank is caught by the final comparison of total.
    if (total > identity.size) return false;
    digest.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
  }
  // An identity without a digest never matches, even when the sizes agree.
  return total == identity.size && !identity.sha256.empty() && core::sha256_hex(digest.finish()) == identity.sha256;
}

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

std::optional<fs::path> running_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

core::CommandEnv child_environment(const std::string& library_path) {
  core::CommandEnv env;
  env["LD_LIBRARY_PATH"] = library_path;
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

// The sentence a failed run of the program ends with.
Error program_failure(const core::ProcessFailure& process, const fs::path& program) {
  using Kind = core::ProcessFailureKind;
  switch (process.kind) {
    case Kind::Timeout:
      return core::error_new(ErrorKind::LimitsExceeded, kProgramOperation, program,
                             "Background removal took too long and was stopped.");
    case Kind::Cancelled:
      return core::error_new(ErrorKind::Cancelled, kProgramOperation, program, "cancellation requested");
    case Kind::InvalidCommand:
      return core::error_new(ErrorKind::UnsupportedConversion, kProgramOperation, program,
                             std::string(kModelFilesMessage));
    default: break;
  }
  // A memory shortage shows in two ways: as the runner's own failure kind, or as another failure
  // whose error text mentions a memory allocation. The second is matched by that literal phrase.
  const bool memory = process.kind == Kind::MemoryLimit ||
                      process.stderr.find("memory allocation") != std::string::npos;
  return core::error_new(ErrorKind::UnsupportedConversion, kProgramOperation, program,
                         memory ? "Background removal ran out of memory." : "The background-removal program failed.");
}

}  // namespace

bool processor_supports_matting() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool sse42 = (ecx & (1U << 20)) != 0;
  const bool fma = (ecx & (1U << 12)) != 0;
  const bool osxsave = (ecx & (1U << 27)) != 0;
  const bool avx = (ecx & (1U << 28)) != 0;
  const bool f16c = (ecx & (1U << 29)) != 0;
  // Leaving here without OSXSAVE also guards the xgetbv below, which raises an invalid-opcode
  // fault when the system has not enabled it.
  if (!(sse42 && fma && osxsave && avx && f16c)) return false;
  // The system must save the AVX registers (XCR0 bits 1 and 2).
  unsigned xcr0_low = 0;
  unsigned xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  // 6 is binary 110, the SSE and AVX state bits, and both must be set. A value of 3 (x87 and SSE
  // only) gives 3 & 6 = 2 and is refused.
  if ((xcr0_low & 6U) != 6U) return false;
  // Leaf 7 is read with subleaf 0; a processor that lacks the leaf makes the call return 0 and
  // counts as unsupported.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool avx2 = (ebx & (1U << 5)) != 0;
  const bool bmi2 = (ebx & (1U << 8)) != 0;
  return avx2 && bmi2;
#else
  return false;
#endif
}

namespace {

// The installation below `base`: base/models/<model>, base/visioncpp and
// base/visioncpp/bin/vision-cli, checked in that order.
std::optional<MattingRuntime> installation_at(const fs::path& base) {
  const std::optional<fs::path> model = resolved_path(base / "models" / kModelFileName);
  // A missing piece gives no runtime at all, so a returned one has its three paths filled.
  if (!model || !is_regular(*model)) return std::nullopt;
  const std::optional<fs::path> root = resolved_path(base / "visioncpp");
  std::error_code error;
  if (!root || !fs::is_directory(*root, error)) return std::nullopt;
  const std::optional<fs::path> cli = resolved_path(base / "visioncpp" / "bin" / "vision-cli");
  if (!cli || !is_regular(*cli)) return std::nullopt;
  return MattingRuntime{*model, *root, *cli};
}

}  // namespace

MattingLocation locate_matting_runtime(const std::optional<fs::path>& executable, const ProcessorProbe& probe) {
  MattingLocation location;
  // An unsuitable processor only sets the reason and the search goes on, so a location can hold
  // both a runtime and a reason. An empty probe skips the test.
  if (probe && !probe()) location.unsupported_reason = kProcessorMessage;
  const std::optional<fs::path> program = executable ? executable : running_executable();
  if (!program || !program->has_parent_path() || program->parent_path() == *program) return location;
  location.runtime = installation_at(program->parent_path());
  if (location.runtime) return location;
  // Nothing beside the executable: a vision-cli on PATH brings its own
  // installation, laid out the same way around its visioncpp folder.
  if (const std::optional<fs::path> found = core::find_program_on_path("vision-cli")) {
    if (const std::optional<fs::path> cli = resolved_path(*found)) {
      // Links were resolved first, so a link in a PATH folder leads to the real installation. For
      // /opt/x/visioncpp/bin/vision-cli, root is /opt/x/visioncpp and installation_at gets /opt/x,
      // below which it looks for models and visioncpp.
      const fs::path root = cli->parent_path().parent_path();
      if (cli->parent_path().filename() == "bin" && root.has_parent_path()) {
        location.runtime = installation_at(root.parent_path());
      }
    }
  }
  return location;
}

std::string_view device_display_text(MattingDevice device) {
  return device == MattingDevice::Cpu ? "the CPU" : "the selected device";
}

std::optional<std::string> parse_device_line(std::string_view line) {
  if (line.size() > kDeviceLineLimit || !core::is_valid_utf8(line)) return std::nullopt;
  std::string_view text = core::trim_unicode_white_space(line);
  constexpr std::string_view kPrefix = "- device:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text = core::trim_unicode_white_space(text.substr(kPrefix.size()));
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // Plain char may be signed: bytes from 0x80 up are then negative and fail the first test,
    // otherwise they fail the second. Either way just printable ASCII passes, so the cut to 160
    // bytes below cannot split a character.
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  }
  text = text.substr(0, kDeviceNameLimit);
  // Setting bit 0x20 folds ASCII capitals to small letters, so "CPU", "Cpu" and "cpu" all match. A
  // longer name such as "CPU - Model" takes the second test, which does heed case.
  const bool cpu = text.size() == 3 && (text[0] | 0x20) == 'c' && (text[1] | 0x20) == 'p' && (text[2] | 0x20) == 'u';
  if (cpu || (text.size() >= 6 && text.starts_with("CPU - "))) return std::string("the CPU");
  return std::string(text);
}

std::expected<core::PrivateTempFolder, core::IoError> create_matting_work_dir() {
  return core::create_private_temp_folder(nullptr, "quorvanta-matting-");
}

core::Result<void> verify_matting_model(const fs::path& model, const MattingModelIdentity& identity,
                                        core::JobContext& context) {
  VerificationCache& cache = verification_cache();
  std::string outcome;
  {
    // The lock covers lookup, digest and store in one piece. The outcome is copied out, so the
    // lock is released before the result is built.
    const std::lock_guard lock(cache.mutex);
    if (auto found = cache.outcomes.find(model); found != cache.outcomes.end()) {
      outcome = found->second;
    } else {
      const core::Result<bool> matches = model_matches(model, identity, context);
      cache.reads.fetch_add(1);
      // Tests whether the check could be carried out, not whether the model matched; *matches
      // below holds that answer. Returning here leaves the cache untouched, so the next job checks
      // again.
      if (!matches) return std::unexpected(matches.error());
      QV_TRY(core::check_job_deadline(context));
      outcome = *matches ? std::string() : std::string(kModelFilesMessage);
      cache.outcomes.emplace(model, outcome);
    }
  }
  if (!outcome.empty()) return failure(ErrorKind::UnsupportedConversion, kRunOperation, model, std::move(outcome));
  return {};
}

void reset_model_verification_cache() {
  VerificationCache& cache = verification_cache();
  // Taking the lock waits for a verification in progress, whose outcome and count are then cleared
  // with the rest.
  const std::lock_guard lock(cache.mutex);
  cache.outcomes.clear();
  cache.reads.store(0);
}

std::uint64_t model_verification_reads() { return verification_cache().reads.load(); }

std::chrono::nanoseconds matting_run_limit(MattingDevice device, std::chrono::nanoseconds remaining) {
  if (remaining < std::chrono::nanoseconds::zero()) remaining = std::chrono::nanoseconds::zero();
  if (device == MattingDevice::Cpu) return remaining;
  // Half is held back so that a failed first run leaves time for the CPU run. With 300 s left,
  // half is 150 s and the cap makes it 120 s; with 100 s left the first run gets 50 s.
  return std::min<std::chrono::nanoseconds>(remaining / 2, kAutoRunLimit);
}

core::Result<std::string> spawn_vision_cli(core::JobContext& context, const fs::path& mask,
                                           const MattingRuntime& runtime, const fs::path& input,
                                           const fs::path& working_folder, MattingDevice device) {
  QV_TRY(core::check_job_deadline(context));
  std::error_code error;
  // The CPU run after a failed first run uses the same mask path, so the file left there is
  // removed before O_EXCL below would refuse the name.
  if (fs::exists(mask, error)) {
    if (::unlink(mask.c_str()) != 0) {
      return failure(ErrorKind::UnsupportedConversion, kRunOperation, mask, "remove partial mask: " + errno_text(errno));
    }
  }
  // Creating the file beforehand sets its mode before the program writes to it, and O_EXCL refuses
  // a name that already exists. The descriptor is closed at once because the program is given the
  // path.
  const int created = ::open(mask.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (created < 0) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, mask, "create private mask PNG: " + errno_text(errno));
  }
  ::close(created);

  // Computed anew for each run, so a second run gets what the first has left over.
  const std::chrono::nanoseconds limit = matting_run_limit(device, core::job_time_remaining(context));

  const std::string bin = (runtime.root / "bin").string();
  const std::string lib = (runtime.root / "lib").string();
  // LD_LIBRARY_PATH separates its folders with colons and cannot escape one, so such a folder
  // would be read as two.
  if (bin.find(':') != std::string::npos || lib.find(':') != std::string::npos) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, runtime.root,
                   "configure library lookup: a library folder holds a colon");
  }
  core::CommandLimits limits;
  limits.capture_limit = kCaptureLimit;
  limits.line_limit = kLineLimit;
  limits.env = child_environment(bin + ":" + lib);
  limits.timeout = limit;
  auto spec = core::validate_command(runtime.program.string(), std::move(limits));
  if (!spec) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, runtime.program, std::string(kModelFilesMessage));
  }
  std::vector<core::CommandArg> args = {core::text_arg("birefnet"), core::text_arg("-m"), core::path_arg(runtime.model),
                                        core::text_arg("-i"),       core::path_arg(input),  core::text_arg("-o"),
                                        core::path_arg(mask)};
  if (device == MattingDevice::Cpu) {
    args.push_back(core::text_arg("-b"));
    args.push_back(core::text_arg("cpu"));
  }
  std::optional<std::string> named;
  const auto on_line = [&named](int /*stream*/, std::string_view line) {
    // A later device line replaces an earlier one, and lines that name no device leave the text
    // alone. The stream number is ignored.
    if (auto device_name = parse_device_line(line)) named = std::move(device_name);
  };
  auto ran = core::run_captured(*spec, args, context.cancel, working_folder, on_line);
  if (!ran) return std::unexpected(program_failure(ran.error(), runtime.program));
  // A run that succeeds after the job was cancelled or ran out of time still ends as an error.
  QV_TRY(core::check_job_deadline(context));
  return named ? std::move(*named) : std::string(device_display_text(device));
}

core::Result<std::string> prepare_matting_runtime(const MattingRuntime& runtime, const MattingModelIdentity& identity,
                                                  bool cpu_only, const fs::path& input, const fs::path& mask,
                                                  core::JobContext& context) {
  const fs::path working_folder = input.parent_path();
  std::error_code error;
  // The program runs in the input's own folder, so the input path must be absolute and its folder
  // must exist.
  if (!working_folder.is_absolute() || !fs::is_directory(working_folder, error)) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, input, "resolve private image working directory");
  }
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(verify_matting_model(runtime.model, identity, context));
  if (cpu_only) return spawn_vision_cli(context, mask, runtime, input, working_folder, MattingDevice::Cpu);
  auto automatic = spawn_vision_cli(context, mask, runtime, input, working_folder, MattingDevice::Auto);
  if (automatic) return automatic;
  // Any failure of the first run, its own timeout included, leads here, and its error is dropped.
  // The check keeps a cancelled or expired job from starting the second run.
  QV_TRY(core::check_job_deadline(context));
  return spawn_vision_cli(context, mask, runtime, input, working_folder, MattingDevice::Cpu);
}

}  // namespace quorvanta::engines::matting
