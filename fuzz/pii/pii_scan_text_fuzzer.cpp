// libFuzzer entry: the personal-data scan over generated pages. Any words,
// lines, blocks and settings must give a result (findings, warnings and a
// completion), never a crash; every finding must point at tokens of its page.
//
// Input: four settings bytes (categories, region hints, repairs, budget),
// then the page text: words split at spaces, lines at '\n', blocks at '\f'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pii/scan.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::pii;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  PersonalDataScanRequest request;
  for (int c = 0; c < 7; ++c) {
    if ((data[0] >> c) & 1) request.categories.insert(static_cast<PersonalDataCategory>(c));
  }
  const RegionId hints[] = {kRegionUS, kRegionGB, kRegionIN, kRegionCA, kRegionDE, kRegionFR, kRegionAU, 110};
  for (int r = 0; r < 8; ++r) {
    if ((data[1] >> r) & 1) request.regions.push_back(hints[r]);
  }
  request.max_lookalike_repairs = data[2] % 6;
  request.candidate_budget = 1 + data[3] * 8u;
  request.reference_date = {2024, 6, 15};
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

  PersonalDataPage page;
  std::int64_t line = 0;
  std::int64_t block = 0;
  double x = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end && text[i] != ' ' && text[i] != '\n' && text[i] != '\f') continue;
    if (i > begin) {
      const double width = 8.0 * static_cast<double>(i - begin);
      page.tokens.push_back({std::string(text.substr(begin, i - begin)), page.tokens.size() + 1,
                             ocr::quad_from_box(x, static_cast<double>(line) * 14.0, width, 10), line, block});
      x += width + 8;
    }
    if (!end && text[i] != ' ') {
      ++line;
      x = 0;
      if (text[i] == '\f') ++block;
    }
    begin = i + 1;
  }
  request.pages.push_back(page);
  request.pages.push_back(page);  // a repeated index is skipped with a warning

  const PersonalDataScanResult result = pii_scan_text(request);
  for (const PersonalDataFinding& finding : result.findings) {
    if (finding.token_ids.empty() || finding.categories.empty() || finding.polygons.size() != finding.piece_token_ids.size()) {
      std::abort();
    }
    for (std::uint64_t id : finding.token_ids) {
      if (id == 0 || id > page.tokens.size()) std::abort();
    }
  }
  if (result.completion == ScanCompletion::complete && !result.scan_warnings.empty()) std::abort();
  return 0;
}
