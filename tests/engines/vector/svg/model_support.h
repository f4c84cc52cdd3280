// Helpers of the render-model tests: building a model from SVG text and
// finding its items.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engines/vector/svg/build.h"
#include "engines/vector/svg/document.h"

namespace quorvanta::vector::svg::testing {

inline std::string svg_text(std::string_view body, std::string_view root_attributes = "width='100' height='100'") {
  return fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' {}>{}</svg>",
      root_attributes, body);
}

inline core::Result<Tree> build_text_tree(std::string_view text, const TreeBuildOptions& options = {}) {
  auto doc = parse_svg_document(text, "in.svg", SvgParseLimits{});
  EXPECT_TRUE(doc) << doc.error().detail;
  if (!doc) return std::unexpected(doc.error());
  return build_render_tree(*doc, "in.svg", options);
}

inline Tree build_ok(std::string_view text, const TreeBuildOptions& options = {}) {
  auto tree = build_text_tree(text, options);
  EXPECT_TRUE(tree) << tree.error().detail;
  return tree ? std::move(*tree) : Tree{};
}

inline const Group* as_group(const Node& n) { return std::get_if<Group>(&n.item); }
inline const Path* as_path(const Node& n) { return std::get_if<Path>(&n.item); }

// Every path of the subtree in drawing order (clip paths, masks and patterns
// not followed).
inline void collect_paths(const Group& g, std::vector<const Path*>& out) {
  for (const Node& n : g.children) {
    if (const Path* p = as_path(n)) out.push_back(p);
    if (const Group* c = as_group(n)) collect_paths(*c, out);
  }
}

inline std::vector<const Path*> paths_of(const Group& g) {
  std::vector<const Path*> out;
  collect_paths(g, out);
  return out;
}

// The first group (depth first) with this id.
inline const Group* find_group(const Group& g, std::string_view id) {
  if (g.id == id) return &g;
  for (const Node& n : g.children) {
    if (const Group* c = as_group(n)) {
      if (const Group* found = find_group(*c, id)) return found;
    }
  }
  return nullptr;
}

}  // namespace quorvanta::vector::svg::testing
