// Shared pieces of the OCR tests: a private TMPDIR per test, stand-in
// tesseract scripts, small model tables, pages and job contexts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/job/job_context.h"
#include "ocr/ocr_languages.h"
#include "ocr/ocr_request.h"
#include "ocr/ocr_service.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::ocr::testing {

// Points TMPDIR at a folder of its own for the test's lifetime.
class ScopedTmpdir {
 public:
  ScopedTmpdir();
  ~ScopedTmpdir();
  const std::filesystem::path& path() const { return dir_.path(); }
  // Entries of the folder whose name begins with `prefix`.
  std::vector<std::string> entries(std::string_view prefix) const;

 private:
  quorvanta::testing::TempDir dir_;
  std::string saved_;
  bool had_ = false;
};

// Writes an executable /bin/sh script.
std::filesystem::path write_script(const std::filesystem::path& dir, std::string_view name, std::string_view body);

// Model files with contents of our own and the table that accepts them.
struct TestModels {
  std::vector<std::string> codes;
  std::vector<std::string> contents;
  std::vector<std::string> digests;
  std::vector<OcrModelRecord> table;
};
TestModels test_models(const std::vector<std::string>& codes, std::size_t size);
// Writes "<code>.traineddata" for each model into `dir`.
void write_models(const TestModels& models, const std::filesystem::path& dir);

// A white RGBA page.
OcrPageImage white_page(std::uint32_t width, std::uint32_t height, std::uint32_t dpi = 300);

// A context with a fresh cancellation flag and, when given, a clock.
core::JobContext test_context(core::MonotonicClock clock = {});

// The TSV header line and a table with one word, "Hello" at (10, 10), 30 × 20.
std::string one_word_tsv();

}  // namespace quorvanta::ocr::testing
