// libFuzzer entry: the XML tree and the preflight over any bytes, under small
// node and byte budgets; the markup scan runs first as the driver runs it, but
// its verdict only picks the depth budget, so the tree and the preflight also
// see documents the scan would refuse.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/vector/svg/document.h"
#include "engines/vector/svg/preflight.h"
#include "engines/vector/svg/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::vector::svg;
  constexpr std::uint64_t kBudget = 4u << 20;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool scanned = scan_svg_markup(text, "fuzz.svg").has_value();
  auto document = parse_svg_document(text, "fuzz.svg", SvgParseLimits{kBudget / 2048, kBudget});
  if (!document) return 0;
  if (document->byte_count() > kBudget) __builtin_trap();
  std::uint64_t checks = 0;
  const SvgJobCheck check = [&checks]() -> quorvanta::core::Result<void> {
    ++checks;
    return {};
  };
  const auto summary =
      preflight_svg(*document, "fuzz.svg", kBudget, scanned ? kDocumentDepthBudget : 8, check, {});
  if (summary && (summary->instances > kInstanceLimit || summary->bytes > kBudget)) __builtin_trap();
  return 0;
}
