/*
 * Finds out once what the configured tesseract and language models can do, then serves every page
 * from that report. The first page triggers the probe through ensure_ocr_probe, and pages arriving
 * meanwhile wait for it. Probe failures are not returned as errors: they become diagnostics in the
 * report, and a backend that did not pass is simply absent from it. The credit line and the
 * availability check never start the probe. Each page holds a RecognitionSlot while
 * recognize_ocr_page works on it.
 */
#include "ocr/ocr_service.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/imaging/encode_admission.h"
#include "core/subprocess/capture_runner.h"
#include "ocr/ocr_recognition.h"

namespace quorvanta::ocr {
namespace {

// Matched literally from the start of the line: "tesseract 5.3.0" passes, while "tesseract 4.1.1"
// and "tesseract v5.0" do not.
constexpr std::string_view kBannerPrefix = "tesseract 5.";
constexpr std::string_view kNotIncluded = "Text recognition isn't included in this build";

// The first line of the version output, one CR before its LF removed.
std::string version_line(std::string_view output) {
  const std::string text = core::utf8_lossy(output);
  const std::size_t end = text.find('\n');
  // Output without a line feed is taken whole, and a trailing CR then stays.
  if (end == std::string::npos) return text;
  std::string line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Needs config.tesseract_program to be set, and report.models to be filled already when there are
// any. Each failure leaves one diagnostic and report.tesseract empty.
void probe_tesseract(const OcrBackendConfig& config, OcrProbeReport& report) {
  const std::string program = config.tesseract_program->native();
  const std::string shown = core::utf8_lossy(program);
  // A shorter page timeout also shortens the version check; otherwise it gets 5 s.
  const auto version_timeout = std::min<std::chrono::nanoseconds>(config.page_timeout, std::chrono::seconds(5));
  auto version_spec =
      core::validate_command(program, tesseract_command_spec(version_timeout, kTesseractVersionCaptureLimit));
  if (!version_spec) {
    push_warning(report.diagnostics, core::process_failure_text(version_spec.error()));
    return;
  }
  // The probe's own flag: cancelling the job that started it does not cut
  // it short; its few seconds bound it.
  const core::CancelFlag never = core::new_cancel_flag();
  const core::CommandArg version_arg = core::text_arg("--version");
  auto ran = core::run_captured(*version_spec, std::span(&version_arg, 1), never, std::nullopt, core::ignore_lines);
  if (!ran) {
    push_warning(report.diagnostics, core::process_failure_text(ran.error()));
    return;
  }
  // Cut-off output is refused outright, even if its first line arrived whole.
  if (ran->stdout_truncated || ran->stderr_truncated) {
    push_warning(report.diagnostics, fmt::format("probe Tesseract '{}': version output exceeds limit", shown));
    return;
  }
  std::string line = version_line(ran->stdout);
  if (line.size() < kBannerPrefix.size() || !line.starts_with(kBannerPrefix)) {
    push_warning(report.diagnostics, fmt::format("probe Tesseract '{}': require version 5.x", shown));
    return;
  }
  const auto page_budget = std::min<std::chrono::nanoseconds>(config.page_timeout, kMaxPageTimeout);
  // Validated a second time because page runs have their own time and capture limits. The version
  // run's command is not reused.
  auto command = core::validate_command(program, tesseract_command_spec(page_budget, kTesseractCaptureLimit));
  if (!command) {
    push_warning(report.diagnostics, core::process_failure_text(command.error()));
    return;
  }
  report.tesseract_command = std::move(*command);
  TesseractInfo info;
  // The list comes from the verified models, not from asking tesseract. Without models it stays
  // empty, and the page checks then turn every request away from tesseract.
  if (report.models) info.languages.assign(report.models->languages.begin(), report.models->languages.end());
  info.identity.version = std::move(line);
  // Set last, so a report that has tesseract also has its command.
  report.tesseract = std::move(info);
}

bool absolute_with_type(const std::optional<std::filesystem::path>& path, mode_t type) {
  // Relative paths are refused, so the answer does not depend on the working directory. stat
  // follows symbolic links, so a link to a file or folder of the right type counts.
  if (!path || path->empty() || path->native().front() != '/') return false;
  struct stat status {};
  return ::stat(path->c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}

}  // namespace

core::CommandLimits tesseract_command_spec(std::chrono::nanoseconds timeout, std::uint64_t capture_limit) {
  core::CommandLimits limits;
  limits.capture_limit = capture_limit;
  limits.line_limit = 65536;
  // One OpenMP thread for each process, since several pages may be recognised at the same time and
  // would otherwise compete for the cores.
  limits.env = {{"OMP_THREAD_LIMIT", "1"}, {"PATH", "/usr/bin:/bin"}};
  // The cap holds whatever the caller passes in.
  limits.timeout = std::min<std::chrono::nanoseconds>(timeout, kMaxPageTimeout);
  return limits;
}

void push_warning(std::vector<std::string>& list, std::string text) { list.push_back(std::move(text)); }

OcrProbeReport probe_ocr_backend(const OcrBackendConfig& config) {
  OcrProbeReport report;
  // Recognition reads its timeout and scratch folder from this copy.
  report.config = config;
  if (config.tessdata_dir) {
    auto prepared = prepare_ocr_models(*config.tessdata_dir);
    if (prepared) {
      report.models.emplace(std::move(*prepared));
    } else {
      push_warning(report.diagnostics,
                   fmt::format("verify language pack '{}': {}", core::utf8_lossy(prepared.error().path.native()),
                               prepared.error().text()));
    }
  }
  // Has to follow the model check, whose result supplies the language list.
  if (config.tesseract_program) probe_tesseract(config, report);
  return report;
}

const OcrProbeReport& OcrService::ensure_ocr_probe() const {
  // The report is not changed after this, so the returned reference stays good as long as the
  // service lives. Should the probe throw, call_once lets the next caller try again.
  std::call_once(probed_, [this] {
    report_.emplace(probe_ocr_backend(config_));
    ready_.store(true, std::memory_order_release);
  });
  return *report_;
}

const OcrProbeReport* OcrService::probe_report() const {
  // The acquire pairs with the release store after the probe, so a reader that sees the flag also
  // sees the finished report. Until then the answer is null, without waiting.
  return ready_.load(std::memory_order_acquire) ? &*report_ : nullptr;
}

std::string OcrService::credit_text() const {
  if (!config_.tesseract_program || !config_.tessdata_dir) return std::string(kNotIncluded);
  if (const OcrProbeReport* report = probe_report(); report != nullptr && report->tesseract) {
    std::string_view version = report->tesseract->identity.version;
    // The banner check guarantees these ten characters: "tesseract 5.3.0" is credited as
    // "Tesseract 5.3.0 (Apache-2.0)". Before the probe has finished, the general line below is
    // used.
    version.remove_prefix(std::string_view("tesseract ").size());
    return fmt::format("Tesseract {} (Apache-2.0)", version);
  }
  return "Tesseract 5 (Apache-2.0)";
}

bool OcrService::is_available() const {
  return absolute_with_type(config_.tesseract_program, S_IFREG) && absolute_with_type(config_.tessdata_dir, S_IFDIR);
}

OcrService::OcrService(OcrBackendConfig config) : OcrService(std::move(config), core::available_cores()) {}

OcrPage OcrService::recognize_page(OcrPageImage image, OcrRequest request, core::JobContext& context) const {
  // Probing comes before the slot, so waiting for the first probe takes none.
  const OcrProbeReport& report = ensure_ocr_probe();
  // A page cancelled while it waits is answered as cancelled without a slot.
  const RecognitionSlot slot(slots_, context.cancel);
  return recognize_ocr_page(report, std::move(image), std::move(request), context);
}

std::shared_ptr<const OcrService> new_ocr_service() { return make_ocr_service(OcrBackendConfig{}); }

std::shared_ptr<const OcrService> make_ocr_service(OcrBackendConfig config) {
  return std::make_shared<const OcrService>(std::move(config));
}

}  // namespace quorvanta::ocr
