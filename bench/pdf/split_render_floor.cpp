// The render check of a split done alone, for the split's floor in
// bench/pdf/compare_tools.sh: every PDF file of a folder (the page files
// another tool wrote) read whole, opened by PDFium and its first page drawn
// at the check's size, one file after another, as the split's validation
// checks each page file (which runs them one per processor where the library
// allows). PDFium comes from QUORVANTA_PDFIUM. Prints the number of files
// checked.
//
//   split_render_floor FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine/engine_domain.h"
#include "core/error/error.h"
#include "core/job/engine_limits.h"
#include "core/job/job_context.h"
#include "core/pdf/pdf_budget.h"
#include "engines/pdf/pdf_render.h"
#include "engines/pdf/pdfium_library.h"

namespace fs = std::filesystem;
namespace qv = quorvanta::core;
namespace pdf = quorvanta::engines::pdf;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: split_render_floor FOLDER\n");
    return 2;
  }
  const pdf::PdfEngineState state = pdf::load_pdfium_library(pdf::PdfiumLocations{}, nullptr);
  if (!state.pdfium) {
    std::fprintf(stderr, "PDFium not loaded: %s\n", state.unavailable_reason.c_str());
    return 1;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  qv::PlannedJob plan;
  const qv::JobContext context =
      qv::new_job_context(plan, qv::default_engine_limits(qv::EngineDomain::Pdf), qv::new_cancel_flag(), nullptr);
  const qv::PdfBudget budget = qv::pdf_budget_from_job(context);
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (auto checked = pdf::check_pdf_renders(*state.pdfium, budget, bytes, file); !checked) {
      std::fprintf(stderr, "%s\n", qv::error_text(checked.error()).c_str());
      return 1;
    }
  }
  std::printf("%zu\n", files.size());
  return 0;
}
