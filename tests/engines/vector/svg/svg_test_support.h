// Small helpers shared by the SVG check tests: parsing a test document and
// finding its elements by id.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "engines/vector/svg/document.h"
#include "engines/vector/svg/values.h"

namespace quorvanta::vector::svg::testing {

inline SvgDocument parse_test_svg(std::string_view text) {
  auto doc = parse_svg_document(text, "in.svg", SvgParseLimits{});
  EXPECT_TRUE(doc) << doc.error().detail;
  return doc ? std::move(*doc) : SvgDocument{};
}

// The first node with this id (node 0 when there is none, after a failure).
inline std::uint32_t find_id(const SvgDocument& doc, std::string_view id) {
  const SvgIdMap ids = build_id_map(doc);
  const auto it = ids.find(id);
  EXPECT_NE(it, ids.end()) << id;
  return it == ids.end() ? 0 : it->second;
}

}  // namespace quorvanta::vector::svg::testing
