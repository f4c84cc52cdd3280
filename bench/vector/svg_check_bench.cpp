// Writes the benchmark's SVG files, or runs the document checks on one file
// and prints the best time of a few runs:
//   vector_svg_check_bench generate DIR
//   vector_svg_check_bench check FILE CALLER_BUDGET_BYTES [RUNS]
// The check budget is half of the caller's budget; the XML node limit follows
// from it as the safety driver derives it.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engines/vector/svg/document.h"
#include "engines/vector/svg/preflight.h"
#include "engines/vector/svg/scan.h"

namespace {

using namespace quorvanta::vector::svg;
using Clock = std::chrono::steady_clock;

// Leaves the svg element open, so each generator has to append the closing tag. The xlink prefix
// is declared here because the fan-out document refers to its cell with xlink:href.
constexpr std::string_view kHeader =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\">\n";

// About 10 MB of filled paths, as a tracer writes them.
std::string paths_document() {
  std::string s(kHeader);
  unsigned seed = 1;
  // A linear congruential generator that relies on unsigned wraparound. It uses the upper 16 bits
  // because the low bits of such a generator repeat after short periods. From seed 1 the first
  // state is 1103527590, whose upper half is 16838, so the first result is 838.
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % 2000;
  };
  while (s.size() < 10'000'000) {
    // The factor spreads a number from 0 to 1999 over the 24-bit colours. The largest product is
    // 1999 * 8389 = 16,769,611, which still fits six hex digits.
    s += fmt::format("<path fill=\"#{:06x}\" d=\"M{} {}", next() * 8389u % 0xFFFFFF, next(), next());
    for (int i = 0; i < 24; ++i) s += fmt::format(" L{} {}", next(), next());
    s += " Z\"/>\n";
  }
  return s + "</svg>\n";
}

// 200,000 elements: 20,000 groups of nine uses of a three-path cell.
std::string fan_out_document() {
  std::string s(kHeader);
  s += "<defs><g id=\"cell\"><path d=\"M0 0h4v4z\"/><path d=\"M1 1h2v2z\"/>"
       "<path d=\"M2 2h1v1z\"/></g></defs>";
  // Groups fill rows of 400 at a spacing of 5: group 401 lands at (5, 5), and the last at (1995,
  // 245). With three paths behind each of the 180,000 uses, the small cell stands for 540,000
  // drawn paths.
  for (int g = 0; g < 20'000; ++g) {
    s += fmt::format("<g transform=\"translate({} {})\">", g % 400 * 5, g / 400 * 5);
    for (int u = 0; u < 9; ++u) s += fmt::format("<use xlink:href=\"#cell\" x=\"{}\"/>", u);
    s += "</g>";
  }
  return s + "</svg>\n";
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each run repeats all three checks on the same text, which is read once before the clock starts.
// The first refusal ends the program with code 1 and no time on standard output.
int check(const std::filesystem::path& file, std::uint64_t caller_budget, int runs) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::uint64_t budget = caller_budget / 2;
  // Allows one node per 2048 bytes of budget, up to a million. A caller budget of 1 GiB halves to
  // 536,870,912 bytes and gives 262,144 nodes. Both branches meet at 2,048,000,000 bytes, so the
  // limit has no jump there.
  const std::uint64_t node_limit = budget < 2'048'000'000 ? budget / 2048 : 1'000'000;
  double best = 1e9;
  std::string report;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    if (auto scanned = scan_svg_markup(text, file); !scanned) {
      fmt::print(stderr, "scan: {}\n", scanned.error().detail);
      return 1;
    }
    // All three readings count from the same start, so a phase is the difference of two
    // neighbours. Readings of 0.10, 0.35 and 0.60 mean 0.10 for the scan, 0.25 for the tree and
    // 0.25 for the preflight.
    const double scanned_at = seconds_since(start);
    const auto document = parse_svg_document(text, file, SvgParseLimits{node_limit, budget});
    const double parsed_at = seconds_since(start);
    if (!document) {
      fmt::print(stderr, "parse: {}\n", document.error().detail);
      return 1;
    }
    const auto summary = preflight_svg(*document, file, budget, kDocumentDepthBudget, {}, {});
    if (!summary) {
      fmt::print(stderr, "preflight: {}\n", summary.error().detail);
      return 1;
    }
    const double total = seconds_since(start);
    // The report is replaced together with the best time, so its phases belong to that one run and
    // add up to the printed total, apart from rounding.
    if (total < best) {
      best = total;
      report = fmt::format(
          "{} nodes, {} instances, {} bytes, depth {}; scan {:.3f}s, tree {:.3f}s, "
          "preflight {:.3f}s",
          document->size(), summary->instances, summary->bytes, summary->depth, scanned_at,
          parsed_at - scanned_at, total - parsed_at);
    }
  }
  // The phases of the best run.
  fmt::print(stderr, "{}\n", report);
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
    std::ofstream(dir / "fan-out.svg", std::ios::binary) << fan_out_document();
    return 0;
  }
  if (mode == "check" && (argc == 4 || argc == 5)) {
    // Three runs are made when RUNS is left out.
    return check(argv[2], std::strtoull(argv[3], nullptr, 10), argc == 5 ? std::atoi(argv[4]) : 3);
  }
  fmt::print(stderr,
             "usage: vector_svg_check_bench generate DIR\n"
             "       vector_svg_check_bench check FILE CALLER_BUDGET_BYTES [RUNS]\n");
  return 2;
}
