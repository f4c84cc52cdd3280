// scan_pdf_content over a 32 MiB content stream of operators, strings and
// inline images, side by side with a loop over the same bytes through qpdf's
// QPDFTokenizer (inline image data read as one token after "ID"). Run by hand;
// compare the ratio, not the absolute times.
//
//   build/release/bin/pdf_content_scan_bench
//
// The stream is sized to pass the standard limits: its token weight stays
// under the 100,000 ceiling because most bytes are long strings and image data.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/pdf/pdf_content_scan.h"
#include "core/pdf/pdf_qpdf_headers.h"

namespace qv = quorvanta::core;

namespace {

constexpr std::size_t kContentBytes = 32u << 20;

// Repeated blocks of text operators with a long string, and a 64 KiB 8-bit
// grey inline image whose data holds "EI".
const std::string& content() {
  static const std::string bytes = [] {
    std::string image_data(256 * 256, '\x7f');
    image_data.replace(100, 4, " EI ");
    const std::string image = "q 256 0 0 256 10 10 cm BI /W 256 /H 256 /CS /G /BPC 8 ID " +
                              image_data + " EI Q\n";
    const std::string text = "BT /F1 12 Tf 72 712 Td (" + std::string(16384, 'a') +
                             ") Tj [(x) -20 <41424344>] TJ ET\n";
    std::string out;
    out.reserve(kContentBytes + image.size() + text.size());
    while (out.size() < kContentBytes) {
      out += image;
      out += text;
    }
    return out;
  }();
  return bytes;
}

qv::PdfBudget standard_budget() {
  qv::PdfBudget budget;
  budget.cancel = qv::new_cancel_flag();
  budget.input_byte_limit = 536870912;
  budget.allocation_limit = 1073741824;
  budget.output_byte_limit = 536870912;
  budget.entry_limit = 10000;
  budget.depth_limit = 128;
  budget.timeout = std::chrono::seconds(300);
  budget.time_left = budget.timeout;
  budget.started = std::chrono::steady_clock::now();
  return budget;
}

void BM_ScanPdfContent(benchmark::State& state) {
  const std::string& bytes = content();
  const qv::PdfBudget budget = standard_budget();
  for (auto _ : state) {
    auto masked = qv::scan_pdf_content(bytes, budget, "/bench/content");
    if (!masked) {
      state.SkipWithError(qv::error_text(masked.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(masked->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ScanPdfContent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QpdfTokenizer(benchmark::State& state) {
  const std::string& bytes = content();
  for (auto _ : state) {
    auto input = std::make_shared<BufferInputSource>("content", bytes);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    std::size_t tokens = 0;
    for (;;) {
      const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
      if (token.getType() == QPDFTokenizer::tt_eof) break;
      if (token.getType() == QPDFTokenizer::tt_word && token.getValue() == "ID") {
        tokenizer.expectInlineImage(input);
      }
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_QpdfTokenizer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
