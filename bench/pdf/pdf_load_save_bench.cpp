// Loading and saving a 30 MB, 1,000-page PDF (text pages with a compressed
// picture each, written out by Debian's qpdf with a classic cross-reference
// table) side by side with qpdf doing the same copy at equal settings:
//
//   ours, classic         read, load_pdf_document, pdf_save_document
//   qpdf, classic         qpdf in.pdf out.pdf
//   ours, object streams  the same with object streams
//   qpdf, object streams  qpdf --object-streams=generate in.pdf out.pdf
//
// Streams are copied as they are by both (qpdf keeps Flate data unless told
// to recompress it). Run by hand from a release build; compare the ratios.
//
//   QV_BENCH_DIR=/some/folder build/release/bin/pdf_load_save_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "bench/bench_process.h"
#include "core/engine/engine_domain.h"
#include "core/intake/intake.h"
#include "core/job/engine_limits.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_save.h"

namespace qv = quorvanta::core;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 1000;
// A thousand pictures of 29,000 random bytes make about 29 MB, nearly the whole source, so the
// benchmark mostly measures how stream data is carried over.
constexpr std::size_t kPictureBytes = 29000;
constexpr const char* kQpdf = "/usr/bin/qpdf";

fs::path bench_folder() {
  const char* dir = std::getenv("QV_BENCH_DIR");
  const fs::path base = dir != nullptr ? dir : fs::temp_directory_path();
  const fs::path folder = base / "quorvanta-pdf-load-save-bench";
  fs::create_directories(folder);
  return folder;
}

std::string deflated(const std::string& bytes) {
  // compressBound gives the largest size the result can need. compress2 reads size as the room
  // available and overwrites it with the length produced, which is why the string is cut back
  // afterwards.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 6);
  out.resize(size);
  return out;
}

// A page of running text: about 60 lines of shown strings.
std::string page_text(int page) {
  // TL sets a line step of 12 points, and each ' operator moves down one step before showing its
  // string. From 780 the first line lands at 768 and the sixtieth at 60, still on the page.
  std::string text = "BT /F1 10 Tf 12 TL 56 780 Td\n";
  for (int line = 0; line < 60; ++line) {
    text += fmt::format("(Page {} line {}: the quick brown fox jumps over the lazy dog, again and again.) '\n",
                        page + 1, line + 1);
  }
  return text + "ET\nq 200 0 0 150 56 40 cm /Im1 Do Q\n";
}

// The source: written here as text, then rewritten by qpdf so the bench reads
// a file as a real tool leaves it.
fs::path source_file() {
  const fs::path folder = bench_folder();
  const fs::path source = folder / "source.pdf";
  // Only existence counts here. After a change to the page count or the picture size, the old
  // source has to be deleted or it is measured again.
  if (fs::exists(source)) return source;
  // The fixed seed gives the same pictures whenever the source is rebuilt.
  std::mt19937 random(42);
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  const auto object = [&](const std::string& body) {
    // The offset is taken before the object is appended, and the new length of the list is the
    // object's number: the first call records one offset and writes \"1 0 obj\". The order of the
    // calls therefore fixes the numbers that the references below rely on.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  const auto stream = [](const std::string& entries, const std::string& data) {
    return fmt::format("<<{}/Length {}>>\nstream\n{}\nendstream", entries, data.size(), data);
  };
  std::string kids;
  // Three shared objects come first, then three for each page: page i is object 4 + 3i, its
  // content 5 + 3i and its picture 6 + 3i. Page 0 takes 4, 5 and 6; the last page takes 3001, 3002
  // and 3003.
  for (int i = 0; i < kPages; ++i) kids += fmt::format("{} 0 R ", 4 + 3 * i);
  object("<</Type/Catalog/Pages 2 0 R>>");
  object(fmt::format("<</Type/Pages/Kids[{}]/Count {}>>", kids, kPages));
  object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  for (int i = 0; i < kPages; ++i) {
    const int number = 4 + 3 * i;
    object(fmt::format("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]"
                       "/Resources<</Font<</F1 3 0 R>>/XObject<</Im1 {} 0 R>>>>/Contents {} 0 R>>",
                       number + 2, number + 1));
    // Content before picture: swapping these two calls would make the page's references point at
    // the wrong objects.
    object(stream("/Filter/FlateDecode", deflated(page_text(i))));
    std::string pixels(kPictureBytes, '\0');
    // Random bytes hardly shrink under deflate, so the file keeps its intended size.
    for (char& byte : pixels) byte = static_cast<char>(random() & 0xFF);
    object(stream("/Type/XObject/Subtype/Image/Width 100/Height 97/ColorSpace/DeviceRGB"
                  "/BitsPerComponent 8/Filter/FlateDecode",
                  deflated(pixels)));
  }
  // Noted before the table is appended, because startxref has to give the table's own position.
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list, so the count is one more than the objects: 3,004 for
  // 3,003.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // Each entry must be exactly 20 bytes, as readers find entries by position. The space before the
  // line break makes up the twentieth.
  for (const std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<</Root 1 0 R/Size {}>>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  const fs::path raw = folder / "raw.pdf";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before qpdf reads it.
  std::ofstream(raw, std::ios::binary | std::ios::trunc) << out;
  // A failed run may leave a partial source behind. Removing it keeps the existence test above
  // from accepting it next time, and lets ours() see that there is no source.
  if (!quorvanta::bench::run_peer_tool({kQpdf, "--object-streams=disable", raw.string(), source.string()})) {
    fs::remove(source);
  }
  fs::remove(raw);
  return source;
}

qv::PdfBudget standard_budget() {
  qv::PlannedJob plan;
  const qv::JobContext context = qv::new_job_context(
      plan, qv::default_engine_limits(qv::EngineDomain::Pdf), qv::new_cancel_flag(), nullptr);
  return qv::pdf_budget_from_job(context);
}

void ours(benchmark::State& state, bool object_streams) {
  const fs::path source = source_file();
  if (!fs::exists(source)) {
    state.SkipWithError("qpdf could not write the source");
    return;
  }
  qv::PinnedInputs inputs = qv::new_pinned_inputs_default();
  const auto id = qv::inspect_input(inputs, source.native(), qv::IntakeMode::Lenient);
  if (!id) {
    state.SkipWithError("intake failed");
    return;
  }
  const qv::IntakeRecord record = *qv::find_pinned_input(inputs, *id);
  const fs::path target = bench_folder() / "ours.pdf";
  for (auto _ : state) {
    // A budget carries a start time and a time limit, so each iteration gets its own instead of
    // drawing on one across the whole run.
    const qv::PdfBudget budget = standard_budget();
    auto bytes = qv::open_pdf_source(budget, record);
    if (!bytes) {
      state.SkipWithError(qv::error_text(bytes.error()).c_str());
      return;
    }
    auto document = qv::load_pdf_document(*bytes, budget, source);
    if (!document) {
      state.SkipWithError(qv::error_text(document.error()).c_str());
      return;
    }
    // Truncating makes every iteration write the complete file anew. Opening and closing the
    // target are part of the measured time, as they are for qpdf.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto saved = qv::pdf_save_document(*document, fd, target, budget, object_streams);
    ::close(fd);
    // The descriptor is already closed at this point, so the early return does not leak it.
    if (!saved) {
      state.SkipWithError(qv::error_text(saved.error()).c_str());
      return;
    }
    state.counters["out_MB"] = static_cast<double>(*saved) / 1e6;
  }
  state.counters["in_MB"] = static_cast<double>(fs::file_size(source)) / 1e6;
}

void qpdf(benchmark::State& state, bool object_streams) {
  // A missing source is not tested for here: qpdf then fails on its input and the loop reports it.
  const fs::path source = source_file();
  const fs::path target = bench_folder() / "qpdf.pdf";
  std::vector<std::string> args = {kQpdf};
  if (object_streams) args.emplace_back("--object-streams=generate");
  args.push_back(source.string());
  args.push_back(target.string());
  for (auto _ : state) {
    // Each iteration starts a new process, so qpdf's times include program start, while ours run
    // inside the benchmark process.
    if (!quorvanta::bench::run_peer_tool(args)) {
      state.SkipWithError("qpdf failed");
      return;
    }
  }
  state.counters["out_MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
}

void BM_OursClassic(benchmark::State& state) { ours(state, false); }
void BM_QpdfClassic(benchmark::State& state) { qpdf(state, false); }
void BM_OursObjectStreams(benchmark::State& state) { ours(state, true); }
void BM_QpdfObjectStreams(benchmark::State& state) { qpdf(state, true); }
// Wall time is used throughout because qpdf's work happens in a child process. The order puts each
// of our runs directly before its qpdf counterpart.
BENCHMARK(BM_OursClassic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfClassic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursObjectStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfObjectStreams)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
