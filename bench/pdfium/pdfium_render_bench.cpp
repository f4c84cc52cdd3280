// Rendering a 20-page text PDF (Letter, a heading and 60 lines of running
// text a page) at 300 dpi through libpdfium.so's C interface, the way the PDF
// engine does it (white BGRA bitmap, the page scaled to fill it, reverse byte
// order, the pixels copied out packed), side by side with `pdftoppm -r 300`
// writing the same pages as PPM to /dev/null. Run by hand from a release
// build; compare the times.
//
//   build/release/bin/pdfium_render_bench
//   QUORVANTA_PDFIUM=/path/to/libpdfium.so build/release/bin/pdfium_render_bench
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_process.h"
#include "compat/pdfium/fpdf_interface.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPages = 20;
// PDF units are 1/72 inch, so a Letter page of 612 by 792 becomes 2550 by 3300 pixels, or
// 33,660,000 bytes at four bytes a pixel.
constexpr int kDpi = 300;
constexpr const char* kPdftoppm = "/usr/bin/pdftoppm";

std::string page_text(int page) {
  std::string text = fmt::format("BT /F2 20 Tf 56 750 Td (Chapter {}: notes on the quarter) Tj ET\n", page + 1);
  // Each ' operator steps down 12 points before showing its string, so the lines run from 708 down
  // to 0, the bottom edge of the page.
  text += "BT /F1 10 Tf 12 TL 56 720 Td\n";
  for (int line = 0; line < 60; ++line)
    text += fmt::format("(Page {} line {}: the quick brown fox jumps over the lazy dog, again and again.) '\n",
                        page + 1, line + 1);
  return text + "ET\n0.2 0.4 0.8 RG 2 w 56 40 m 556 40 l S\n";
}

std::string document_bytes() {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  const auto object = [&](const std::string& body) {
    // The list's length after this push is the object's number, so objects are numbered in the
    // order of the calls and the references written below depend on that order.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  std::string kids;
  // Four shared objects come first, then two for each page: page i is object 5 + 2i and its
  // content 6 + 2i. Page 0 takes 5 and 6, the last page 43 and 44.
  for (int i = 0; i < kPages; ++i) kids += fmt::format("{} 0 R ", 5 + 2 * i);
  object("<</Type/Catalog/Pages 2 0 R>>");
  object(fmt::format("<</Type/Pages/Kids[{}]/Count {}>>", kids, kPages));
  object("<</Type/Font/Subtype/Type1/BaseFont/Times-Roman/Encoding/WinAnsiEncoding>>");
  object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold/Encoding/WinAnsiEncoding>>");
  for (int i = 0; i < kPages; ++i) {
    object(fmt::format("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]"
                       "/Resources<</Font<</F1 3 0 R/F2 4 0 R>>>>/Contents {} 0 R>>",
                       6 + 2 * i));
    const std::string content = page_text(i);
    object(fmt::format("<</Length {}>>\nstream\n{}\nendstream", content.size(), content));
  }
  const size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // Ten digits, five digits, the letter, three spaces and the line break make the fixed 20 bytes
  // by which readers locate an entry.
  for (const size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<</Root 1 0 R/Size {}>>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  return out;
}

fs::path source_file() {
  const char* dir = std::getenv("QV_BENCH_DIR");
  const fs::path folder = fs::path(dir != nullptr ? dir : fs::temp_directory_path().string()) / "quorvanta-pdfium-bench";
  fs::create_directories(folder);
  const fs::path source = folder / "text-20-pages.pdf";
  // An existing file is used as it is, so a change to the page text takes effect only once the old
  // file is deleted. The temporary stream closes the file before the path is returned.
  if (!fs::exists(source)) std::ofstream(source, std::ios::binary | std::ios::trunc) << document_bytes();
  return source;
}

// The pointer types come from the header's declarations, so calls are type-checked although the
// functions are looked up at run time and the program needs no link to the library.
struct Api {
  decltype(&FPDF_InitLibrary) init = nullptr;
  decltype(&FPDF_LoadMemDocument64) load = nullptr;
  decltype(&FPDF_GetPageCount) count = nullptr;
  decltype(&FPDF_CloseDocument) close = nullptr;
  decltype(&FPDF_LoadPage) load_page = nullptr;
  decltype(&FPDF_ClosePage) close_page = nullptr;
  decltype(&FPDF_GetPageWidthF) width = nullptr;
  decltype(&FPDF_GetPageHeightF) height = nullptr;
  decltype(&FPDFBitmap_CreateEx) create = nullptr;
  decltype(&FPDFBitmap_FillRect) fill = nullptr;
  decltype(&FPDFBitmap_GetStride) stride = nullptr;
  decltype(&FPDFBitmap_GetBuffer) buffer = nullptr;
  decltype(&FPDFBitmap_Destroy) destroy = nullptr;
  decltype(&FPDF_RenderPageBitmapWithMatrix) render = nullptr;
};

// The library named by QUORVANTA_PDFIUM, else the one beside this program.
const Api* bind() {
  // The static runs the binding once per process and keeps its outcome, a failure included: later
  // calls get the same null pointer without another attempt.
  static const Api* bound = [] () -> const Api* {
    const char* named = std::getenv("QUORVANTA_PDFIUM");
    const std::string path =
        named != nullptr ? named : (fs::read_symlink("/proc/self/exe").parent_path() / "libpdfium.so").string();
    // RTLD_NOW resolves the library's symbols here, so a missing dependency fails the load and not
    // a later call. The handle stays open because the pointers in Api are used until the process
    // ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static Api api;
    // The slot's own type drives the cast, so one helper serves every signature. It reports false
    // for a name the library does not export.
    const auto take = [handle](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
      return slot != nullptr;
    };
    // The chain stops at the first missing name, and null is returned before anything in the
    // library has been called.
    if (!(take(api.init, "FPDF_InitLibrary") && take(api.load, "FPDF_LoadMemDocument64") &&
          take(api.count, "FPDF_GetPageCount") && take(api.close, "FPDF_CloseDocument") &&
          take(api.load_page, "FPDF_LoadPage") && take(api.close_page, "FPDF_ClosePage") &&
          take(api.width, "FPDF_GetPageWidthF") && take(api.height, "FPDF_GetPageHeightF") &&
          take(api.create, "FPDFBitmap_CreateEx") && take(api.fill, "FPDFBitmap_FillRect") &&
          take(api.stride, "FPDFBitmap_GetStride") && take(api.buffer, "FPDFBitmap_GetBuffer") &&
          take(api.destroy, "FPDFBitmap_Destroy") && take(api.render, "FPDF_RenderPageBitmapWithMatrix")))
      return nullptr;
    // PDFium must be initialized before its other functions are used; the enclosing static keeps
    // this to one call.
    api.init();
    return &api;
  }();
  return bound;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_Ours(benchmark::State& state) {
  const Api* api = bind();
  if (api == nullptr) {
    state.SkipWithError("libpdfium.so could not be bound");
    return;
  }
  const fs::path source = source_file();
  // Kept outside the loop so its memory is reused: the pages are all the same size, so only the
  // first resize allocates.
  std::vector<std::uint8_t> raster;
  for (auto _ : state) {
    // PDFium does not copy this buffer, so it has to outlive the document, which is closed before
    // the iteration ends. Reading the file is timed because pdftoppm reads it as well.
    const std::string bytes = read_all(source);
    FPDF_DOCUMENT document = api->load(bytes.data(), bytes.size(), nullptr);
    if (document == nullptr) {
      state.SkipWithError("the document did not load");
      return;
    }
    for (int i = 0; i < api->count(document); ++i) {
      FPDF_PAGE page = api->load_page(document, i);
      const float w = api->width(page), h = api->height(page);
      // Rounding up keeps a fractional last pixel; a width of 612.1 would give 2551 pixels and not
      // 2550.
      const int W = static_cast<int>(std::ceil(w * kDpi / 72.0)), H = static_cast<int>(std::ceil(h * kDpi / 72.0));
      // A null buffer with stride 0 has PDFium allocate the pixels itself and choose the row
      // length.
      FPDF_BITMAP bitmap = api->create(W, H, FPDFBitmap_BGRA, nullptr, 0);
      // Opaque white goes in first, because a page paints only its own marks and not the paper.
      api->fill(bitmap, 0, 0, W, H, 0xFFFFFFFF);
      // Dividing the rounded pixel size by the page size, here 2550 / 612 or about 4.167, makes
      // the page fill the bitmap exactly even when the size was rounded up.
      const FS_MATRIX matrix{W / w, 0, 0, H / h, 0, 0};
      const FS_RECTF clip{0, 0, static_cast<float>(W), static_cast<float>(H)};
      api->render(bitmap, page, &matrix, &clip, FPDF_REVERSE_BYTE_ORDER);
      // The cast comes first so the product is computed in size_t, where a large page cannot
      // overflow int.
      raster.resize(static_cast<size_t>(W) * H * 4);
      const auto* pixels = static_cast<const std::uint8_t*>(api->buffer(bitmap));
      const int stride = api->stride(bitmap);
      // Rows in the bitmap may be padded to the stride, so they are copied one at a time into a
      // raster without gaps.
      for (int y = 0; y < H; ++y)
        std::memcpy(raster.data() + static_cast<size_t>(y) * W * 4, pixels + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(W) * 4);
      benchmark::DoNotOptimize(raster.data());
      // Only now may the bitmap go, since pixels points into its memory. The page is closed next,
      // and the document after its last page.
      api->destroy(bitmap);
      api->close_page(page);
    }
    api->close(document);
  }
  state.counters["pages"] = kPages;
}

void BM_Pdftoppm(benchmark::State& state) {
  const fs::path source = source_file();
  for (auto _ : state) {
    // No output name is given, so pdftoppm writes the pages to standard output. Its time includes
    // process start on each iteration.
    if (!quorvanta::bench::run_peer_tool({kPdftoppm, "-r", std::to_string(kDpi), source.string()})) {
      state.SkipWithError("pdftoppm failed");
      return;
    }
  }
  state.counters["pages"] = kPages;
}

// Wall time is needed for a fair comparison, as pdftoppm does its work in a child process.
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdftoppm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
