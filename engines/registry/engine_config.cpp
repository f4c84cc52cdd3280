/*
 * Builds default engine settings and finds the OCR programs and model folder.
 * ocr_backend_config_from_env reads the environment first and, for tesseract and its model folder,
 * turns to the passed-in lookups when the variable is unset; system_ocr_locations supplies lookups
 * that use PATH and the file system.
 */
#include "engines/registry/engine_config.h"

#include "platform/process/program_search.h"

namespace quorvanta::engines::registry {

EngineConfig default_engine_config(std::optional<std::filesystem::path> ffmpeg) {
  EngineConfig config;
  config.ffmpeg.probe = core::default_command_spec();
  config.ffmpeg.probe.candidate_path = std::move(ffmpeg);
  return config;
}

OcrDefaultLocations system_ocr_locations() {
  return OcrDefaultLocations{
      [](std::string_view name) { return platform::find_program_on_path(name); },
      [](const std::filesystem::path& path) {
        // The error_code overload reports a failure as false instead of throwing, so a folder that
        // cannot be examined counts as absent.
        std::error_code error;
        return std::filesystem::is_directory(path, error);
      }};
}

OcrBackendConfig ocr_backend_config_from_env(const std::function<const char*(const char*)>& getenv,
                                             const OcrDefaultLocations& defaults) {
  // Nothing when unset, an empty optional when set but empty.
  auto variable = [&](const char* name) -> std::optional<std::optional<std::filesystem::path>> {
    const char* value = getenv(name);
    if (value == nullptr) return std::nullopt;
    if (*value == '\0') return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(value);
  };
  OcrBackendConfig ocr;
  // The helper has no fallback, so unset and empty both end as no program.
  ocr.helper_program = variable("QUORVANTA_OCR_HELPER").value_or(std::nullopt);
  // A variable set to an empty value enters this branch with no path inside, which turns the PATH
  // search off.
  if (auto tesseract = variable("QUORVANTA_TESSERACT")) {
    ocr.tesseract_program = std::move(*tesseract);
  } else if (defaults.find_program) {
    ocr.tesseract_program = defaults.find_program("tesseract");
  }
  if (auto tessdata = variable("QUORVANTA_TESSDATA")) {
    ocr.tessdata_dir = std::move(*tessdata);
  } else if (defaults.is_directory && defaults.is_directory(std::filesystem::path(kDebianTessdata))) {
    ocr.tessdata_dir = std::filesystem::path(kDebianTessdata);
  }
  return ocr;
}

}  // namespace quorvanta::engines::registry
