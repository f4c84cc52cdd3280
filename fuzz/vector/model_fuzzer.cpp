// libFuzzer entry: the render model of every document that passes the markup
// scan, the XML tree and the preflight under small budgets, then both walks
// over the model. The built model may not estimate above a few times the
// preflight's byte estimate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engines/vector/svg/build.h"
#include "engines/vector/svg/document.h"
#include "engines/vector/svg/preflight.h"
#include "engines/vector/svg/scan.h"
#include "engines/vector/svg/tree_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::vector::svg;
  constexpr std::uint64_t kBudget = 4u << 20;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!scan_svg_markup(text, "fuzz.svg")) return 0;
  auto document = parse_svg_document(text, "fuzz.svg", SvgParseLimits{kBudget / 2048, kBudget});
  if (!document) return 0;
  const auto summary = preflight_svg(*document, "fuzz.svg", kBudget, kDocumentDepthBudget, {}, {});
  if (!summary) return 0;
  TreeBuildOptions options;
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(16, 0);
  options.data_image = [&](std::string_view) -> std::optional<LoadedImage> { return LoadedImage{bytes, 8, 8}; };
  options.external_image = [](std::string_view) -> std::optional<LoadedImage> { return std::nullopt; };
  options.font = [](const FontRequest&) -> std::optional<std::uint32_t> { return 0; };
  const auto tree = build_render_tree(*document, "fuzz.svg", options);
  if (!tree) return 0;
  (void)tree_contains_text(*tree);
  (void)check_tree_depth(*tree, kDocumentDepthBudget, "fuzz.svg", {});
  const auto estimate = estimate_tree_bytes(*tree, {});
  if (!estimate || *estimate > 4 * summary->bytes + 65536) __builtin_trap();
  return 0;
}
