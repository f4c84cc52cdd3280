/*
 * Supplies OCR tests with a temporary folder, scripts, model files, pages and a sample table, all
 * built from fixed rules so that expected values can be computed. Model contents, digests and
 * table records share one index, and test_models has to run before write_models can put the same
 * bytes on disk.
 */
#include "tests/ocr/ocr_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/hash/sha256.h"

namespace quorvanta::ocr::testing {

ScopedTmpdir::ScopedTmpdir() {
  if (const char* value = std::getenv("TMPDIR")) {
    // Remembers that the variable existed, since an empty saved_ alone could also mean that it was
    // set to nothing.
    had_ = true;
    saved_ = value;
  }
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
}

// The body runs before dir_ is destroyed, so TMPDIR stops pointing at the folder first.
ScopedTmpdir::~ScopedTmpdir() {
  if (had_) {
    ::setenv("TMPDIR", saved_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

std::vector<std::string> ScopedTmpdir::entries(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& name : dir_.listing()) {
    if (name.starts_with(prefix)) found.push_back(name);
  }
  return found;
}

std::filesystem::path write_script(const std::filesystem::path& dir, std::string_view name, std::string_view body) {
  const std::filesystem::path path = dir / name;
  {
    // The inner scope closes the file before it is made executable and returned; a script still
    // open for writing could be incomplete or refused by the system.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body;
  }
  ::chmod(path.c_str(), 0755);
  return path;
}

TestModels test_models(const std::vector<std::string>& codes, std::size_t size) {
  TestModels models;
  models.codes = codes;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::string content(size, '\0');
    // The index shifts the pattern, so the first bytes are 0, 13 and 26 for the first three models
    // and their digests differ.
    for (std::size_t at = 0; at < size; ++at) content[at] = static_cast<char>((at * 7 + i * 13) & 0xff);
    // The digest must be taken before the content is moved away.
    models.digests.push_back(core::sha256_hex(core::sha256(content)));
    models.contents.push_back(std::move(content));
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    models.table.push_back(OcrModelRecord{models.codes[i], models.digests[i], size});
  }
  return models;
}

void write_models(const TestModels& models, const std::filesystem::path& dir) {
  for (std::size_t i = 0; i < models.codes.size(); ++i) {
    std::ofstream out(dir / (models.codes[i] + ".traineddata"), std::ios::binary | std::ios::trunc);
    out << models.contents[i];
  }
}

OcrPageImage white_page(std::uint32_t width, std::uint32_t height, std::uint32_t dpi) {
  OcrPageImage image;
  image.form = OcrPixelForm::rgba8;
  image.pixels.assign(std::size_t{width} * height * 4, 0xff);
  image.width = width;
  image.height = height;
  image.dpi = dpi;
  return image;
}

core::JobContext test_context(core::MonotonicClock clock) {
  core::JobContext context;
  context.cancel = core::new_cancel_flag();
  context.clock = std::move(clock);
  context.started = std::chrono::steady_clock::now();
  return context;
}

// The rows go from page down to word. The upper four levels have a confidence of -1 and an empty
// text column, so just the last row yields a word.
std::string one_word_tsv() {
  return "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
         "1\t1\t0\t0\t0\t0\t0\t0\t64\t48\t-1\t\n"
         "2\t1\t1\t0\t0\t0\t10\t10\t30\t20\t-1\t\n"
         "3\t1\t1\t1\t0\t0\t10\t10\t30\t20\t-1\t\n"
         "4\t1\t1\t1\t1\t0\t10\t10\t30\t20\t-1\t\n"
         "5\t1\t1\t1\t1\t1\t10\t10\t30\t20\t96.5\tHello\n";
}

}  // namespace quorvanta::ocr::testing
