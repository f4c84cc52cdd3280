// The OCR service: a backend configuration and a one-time probe of it.
//
// The probe verifies and copies the language models, checks that tesseract
// runs and reports version 5, and keeps what it found in an OcrProbeReport.
// It never fails: each failed step leaves a diagnostic that reaches the user
// with every page. A service is shared between engines through a shared
// pointer; its probe runs once, on the first recognition, and concurrent
// first callers wait for it. Releasing the last holder removes the private
// model copies. Pages from any number of jobs are recognised at most as many
// at a time as the process has processors (RecognitionSlots).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/subprocess/command_spec.h"
#include "core/subprocess/process_failure.h"
#include "ocr/ocr_config.h"
#include "ocr/ocr_models.h"
#include "ocr/ocr_request.h"
#include "ocr/recognition_slots.h"

namespace quorvanta::ocr {

struct TesseractInfo {
  std::vector<std::string> languages;  // verified model codes
  TesseractBackend identity;
};

struct HelperInfo {
  std::vector<std::string> languages;
  VisionBackend identity;
};

struct OcrProbeReport {
  std::optional<core::CommandSpec> tesseract_command;
  std::optional<core::CommandSpec> helper_command;  // never filled by the probe
  std::vector<std::string> diagnostics;
  std::optional<TesseractInfo> tesseract;
  std::optional<HelperInfo> helper;  // never filled by the probe
  OcrBackendConfig config;
  std::optional<PreparedOcrModels> models;
};

inline constexpr std::uint64_t kTesseractCaptureLimit = 4194304;
inline constexpr std::uint64_t kTesseractVersionCaptureLimit = 16384;

// The limits every tesseract run gets: environment exactly OMP_THREAD_LIMIT=1
// and PATH=/usr/bin:/bin, 64 KiB lines, the timeout capped at 60 seconds.
core::CommandLimits tesseract_command_spec(std::chrono::nanoseconds timeout, std::uint64_t capture_limit);

OcrProbeReport probe_ocr_backend(const OcrBackendConfig& config);

void push_warning(std::vector<std::string>& list, std::string text);

class OcrService final : public OcrRecognizer {
 public:
  // As many recognitions at a time as the processors the process may use.
  explicit OcrService(OcrBackendConfig config);
  OcrService(OcrBackendConfig config, std::uint64_t parallel_pages)
      : config_(std::move(config)), slots_(parallel_pages) {}
  OcrService(const OcrService&) = delete;
  OcrService& operator=(const OcrService&) = delete;

  const OcrBackendConfig& config() const { return config_; }

  // Runs the probe unless it ran; the stored report.
  const OcrProbeReport& ensure_ocr_probe() const;
  // The report when the probe has run, else null.
  const OcrProbeReport* probe_report() const;

  // "Tesseract <probed version> (Apache-2.0)" after a successful probe,
  // "Tesseract 5 (Apache-2.0)" before it, when both locations are set.
  std::string credit_text() const override;
  bool is_available() const override;
  // How many pages it recognises at once.
  std::uint64_t parallel_pages() const { return slots_.count(); }
  OcrPage recognize_page(OcrPageImage image, OcrRequest request, core::JobContext& context) const override;

 private:
  OcrBackendConfig config_;
  mutable std::once_flag probed_;
  mutable std::optional<OcrProbeReport> report_;
  mutable std::atomic<bool> ready_{false};
  mutable RecognitionSlots slots_;
};

// A service with no locations: it recognises nothing.
std::shared_ptr<const OcrService> new_ocr_service();
std::shared_ptr<const OcrService> make_ocr_service(OcrBackendConfig config);

}  // namespace quorvanta::ocr
