// The render model built from SVG files, after the document checks it needs
// (markup scan, XML tree, preflight), with both walks over the built model.
//   vector_svg_model_bench generate DIR
//       writes paths.svg (about 20 MB of filled paths), icon-sheet.svg
//       (10,000 uses of 40 symbol icons) and text.svg (20,000 text runs)
//   vector_svg_model_bench build CALLER_BUDGET_BYTES RUNS FILE...
//       prints the best total seconds over RUNS runs of all FILEs; the phases
//       of the first run go to standard error
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/fonts/system.h"
#include "engines/vector/svg/build.h"
#include "engines/vector/svg/font_select.h"
#include "engines/vector/svg/document.h"
#include "engines/vector/svg/preflight.h"
#include "engines/vector/svg/scan.h"
#include "engines/vector/svg/tree_checks.h"

namespace {

using namespace quorvanta::vector::svg;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeader =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\">\n";

struct Lcg {
  unsigned seed = 1;
  unsigned next(unsigned mod) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % mod;
  }
};

// About 20 MB of small filled and stroked paths with lines and curves, as a
// tracer or an illustration writes them: each one stays near its own spot.
std::string paths_document() {
  std::string s(kHeader);
  Lcg r;
  while (s.size() < 20'000'000) {
    const unsigned x = 20 + r.next(1960), y = 20 + r.next(1960);
    const auto near = [&](unsigned c) { return fmt::format("{}.{}", c - 15 + r.next(30), r.next(10)); };
    s += fmt::format("<path fill=\"#{:06x}\" stroke=\"#{:06x}\" stroke-width=\"1.5\" d=\"M{} {}",
                     r.next(0xFFFFFF), r.next(0xFFFFFF), x, y);
    for (int i = 0; i < 12; ++i) s += fmt::format(" L{} {}", near(x), near(y));
    for (int i = 0; i < 4; ++i) {
      s += fmt::format(" C{} {} {} {} {} {}", near(x), near(y), near(x), near(y), near(x), near(y));
    }
    s += " Z\"/>\n";
  }
  return s + "</svg>\n";
}

// An icon sheet: 40 symbols of a few shapes each, placed 10,000 times.
std::string icon_sheet_document() {
  std::string s(kHeader);
  Lcg r;
  s += "<defs>";
  for (int i = 0; i < 40; ++i) {
    s += fmt::format("<symbol id=\"i{}\" viewBox=\"0 0 16 16\">", i);
    s += fmt::format("<rect x=\"1\" y=\"1\" width=\"14\" height=\"14\" rx=\"3\" fill=\"#{:06x}\"/>", r.next(0xFFFFFF));
    s += fmt::format("<circle cx=\"8\" cy=\"8\" r=\"{}\" fill=\"#fff\"/>", 2 + r.next(4));
    s += fmt::format("<path d=\"M3 {} L8 3 L13 {} A5 5 0 0 1 3 {}z\" fill=\"none\" stroke=\"#333\"/>", 8 + r.next(5),
                     8 + r.next(5), 8 + r.next(5));
    s += "</symbol>";
  }
  s += "</defs>\n";
  for (int u = 0; u < 10'000; ++u) {
    s += fmt::format("<use href=\"#i{}\" x=\"{}\" y=\"{}\" width=\"18\" height=\"18\"/>\n", r.next(40), u % 100 * 20,
                     u / 100 * 20);
  }
  return s + "</svg>\n";
}

// 20,000 text runs: 10,000 labels of a word and a styled number, in the three
// generic families, laid out with the system's fonts. Short enough for the
// checks' glyph estimate (4 KiB a character) under the 1 GiB caller budget.
std::string text_document() {
  std::string s(kHeader);
  Lcg r;
  static constexpr const char* kWords[] = {"alfa", "Bravo", "echo", "Delta", "golf", "Hotel",
                                           "kilo", "Lima", "Mike", "papa", "Zulu", "Oscar"};
  static constexpr const char* kFamilies[] = {"sans-serif", "serif", "monospace", "DejaVu Sans, sans-serif"};
  for (int t = 0; t < 10'000; ++t) {
    s += fmt::format("<text x=\"{}\" y=\"{}\" font-family=\"{}\" font-size=\"{}\" fill=\"#{:06x}\">{} "
                     "<tspan font-weight=\"bold\" fill=\"#{:06x}\">{}</tspan></text>\n",
                     t % 50 * 40, t / 50 * 10 + 10, kFamilies[r.next(4)], 8 + r.next(8), r.next(0xFFFFFF),
                     kWords[r.next(12)], r.next(0xFFFFFF), r.next(100));
  }
  return s + "</svg>\n";
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Phases {
  double checks = 0;  // scan, tree, preflight
  double model = 0;   // build, depth, estimate
  std::uint64_t items = 0;
};

bool build_one(const std::filesystem::path& file, std::uint64_t caller_budget, Phases& phases) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::uint64_t budget = caller_budget / 2;
  const std::uint64_t node_limit = budget < 2'048'000'000 ? budget / 2048 : 1'000'000;
  const auto start = Clock::now();
  if (auto scanned = scan_svg_markup(text, file); !scanned) {
    fmt::print(stderr, "{}: {}\n", file.string(), scanned.error().detail);
    return false;
  }
  const auto document = parse_svg_document(text, file, SvgParseLimits{node_limit, budget});
  if (!document) {
    fmt::print(stderr, "{}: {}\n", file.string(), document.error().detail);
    return false;
  }
  const auto summary = preflight_svg(*document, file, budget, kDocumentDepthBudget, {}, {});
  if (!summary) {
    fmt::print(stderr, "{}: {}\n", file.string(), summary.error().detail);
    return false;
  }
  const auto checked = Clock::now();
  TreeBuildOptions options;
  options.font_database = &quorvanta::core::fonts::system_font_database();
  options.font = svg_font_callback(*options.font_database);
  const auto tree = build_render_tree(*document, file, options);
  if (!tree) {
    fmt::print(stderr, "{}: {}\n", file.string(), tree.error().detail);
    return false;
  }
  const auto depth = check_tree_depth(*tree, kDocumentDepthBudget, file, {});
  const auto estimate = estimate_tree_bytes(*tree, {});
  if (!depth || !estimate || *estimate > budget) {
    fmt::print(stderr, "{}: the built model fails its checks\n", file.string());
    return false;
  }
  const auto end = Clock::now();
  phases.checks += seconds(checked - start);
  phases.model += seconds(end - checked);
  phases.items += *estimate;
  return true;
}

int build(std::uint64_t caller_budget, int runs, const std::vector<std::filesystem::path>& files) {
  // The system's font database is built once per process, before any file.
  (void)quorvanta::core::fonts::system_font_database();
  double best = 1e18;
  for (int run = 0; run < runs; ++run) {
    Phases phases;
    std::size_t failed = 0;
    for (const auto& file : files) failed += build_one(file, caller_budget, phases) ? 0 : 1;
    best = std::min(best, phases.checks + phases.model);
    if (run == 0) {
      fmt::print(stderr, "{} files ({} refused): checks {:.3f}s, model build and walks {:.3f}s, {} estimated bytes\n",
                 files.size(), failed, phases.checks, phases.model, phases.items);
    }
  }
  fmt::print("{:.4f}\n", best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 3) {
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "paths.svg", std::ios::binary) << paths_document();
    std::ofstream(dir / "icon-sheet.svg", std::ios::binary) << icon_sheet_document();
    std::ofstream(dir / "text.svg", std::ios::binary) << text_document();
    return 0;
  }
  if (mode == "build" && argc >= 5) {
    std::vector<std::filesystem::path> files(argv + 4, argv + argc);
    return build(std::strtoull(argv[2], nullptr, 10), std::max(1, std::atoi(argv[3])), files);
  }
  fmt::print(stderr,
             "usage: vector_svg_model_bench generate DIR\n"
             "       vector_svg_model_bench build CALLER_BUDGET_BYTES RUNS FILE...\n");
  return 2;
}
