// Verified private copies of the language models.
//
// prepare_ocr_models checks each model file of a configured folder against
// the built-in size and SHA-256 table while copying it into a private
// folder (0700, copies 0400), so a model swapped after the check is never
// read; the orientation model is checked and copied the same way. Called once per OCR service probe; the value owns its folder and
// removes it when dropped. Thread-compatible.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/io_error.h"
#include "core/output/staging.h"
#include "ocr/ocr_languages.h"

namespace quorvanta::ocr {

struct PreparedOcrModels {
  core::PrivateTempFolder directory;
  std::set<std::string> languages;  // codes of the verified copies, byte order
  bool orientation = false;         // the orientation model was copied too
};

struct OcrModelError {
  std::filesystem::path path;
  // One of the fixed reason texts, or the system's error.
  std::variant<std::string_view, core::IoError> cause;

  std::string text() const;
};

inline constexpr std::string_view kModelRootNotDirectory = "model root is not a directory";
inline constexpr std::string_view kModelNotRegular = "not a regular file";
inline constexpr std::string_view kModelWrongSize = "wrong size or not a regular file";
inline constexpr std::string_view kModelSizeChanged = "size changed while copying";
inline constexpr std::string_view kModelDigestMismatch = "SHA-256 mismatch";

// Test seam: called after each chunk of a model was copied.
using ModelCopyHook = std::function<void(const std::filesystem::path& source, std::uint64_t copied)>;

// A model absent from the folder is left out; any other failure of a
// language model fails, one of the orientation model leaves it out.
std::expected<PreparedOcrModels, OcrModelError> prepare_ocr_models(
    const std::filesystem::path& model_dir, std::span<const OcrModelRecord> table = ocr_model_table,
    const ModelCopyHook& on_chunk = {}, const OcrModelRecord& orientation = ocr_orientation_model);

}  // namespace quorvanta::ocr
