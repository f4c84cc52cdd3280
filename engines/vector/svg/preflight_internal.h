// What the preflight's walk and its cost accumulation share. Private to this
// library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engines/vector/svg/css.h"
#include "engines/vector/svg/preflight.h"
#include "engines/vector/svg/style.h"
#include "engines/vector/svg/values.h"

namespace quorvanta::vector::svg::preflight {

inline std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
inline std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}
inline std::uint32_t add32(std::uint32_t a, std::uint32_t b) {
  return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}

struct InstanceEdge {
  std::uint64_t target = 0;
  std::uint64_t multiplier = 0;  // 0: the source's vertex estimate, at least 2
  std::uint32_t depth_increment = 0;

  bool operator==(const InstanceEdge&) const = default;
};

// An instance's edges lie in one list shared by all records: its reference
// edges at [edges_begin, reference_end), then its stylesheet edges up to
// stylesheet_end.
struct InstanceRecord {
  std::uint64_t edges_begin = 0;
  std::uint64_t reference_end = 0;
  std::uint64_t stylesheet_end = 0;
  std::uint64_t own_instances = 0;
  std::uint64_t own_bytes = 0;
  std::uint64_t own_geometry = 0;
  std::uint32_t group_depth = 0;
  bool has_text = false;
  std::uint64_t vertex_estimate = 0;
};

// The totals of one instance have the summary's fields.
using InstanceTotals = PreflightSummary;

// What the walk asks of a node's element name, as bits.
enum NodeClass : std::uint8_t {
  kRenderedNode = 1,            // is_rendered_element
  kShapeNode = 2,               // is_shape_element
  kTextLikeNode = 4,            // is_text_like
  kHrefNode = 8,                // is_href_element
  kUncountedGeometryNode = 16,  // a gradient, pattern or marker: its geometry is not added
  kGroupRowNode = 32,           // an element whose group count has a rule of its own
  kResourceNode = 64,           // a mask, marker, filter, pattern or clipPath
};

// The element names whose group count is not the style's alone.
inline constexpr std::string_view kGroupRowNames[] = {"a",    "g",     "svg",    "use",    "text",
                                                      "mask", "image", "symbol", "pattern"};

// Everything the walk derives from the document once.
struct DocumentFacts {
  const SvgDocument& document;
  const std::filesystem::path& path;
  const EmbeddedCostMap& embedded_costs;
  SvgIdMap ids;
  std::vector<StyleRule> rules;
  std::vector<bool> positioned_text;     // per node: a text element in the positioned set
  std::vector<std::uint32_t> nearest_text;  // per node: itself or nearest ancestor named text
  std::vector<std::uint32_t> ancestors;     // per node: ancestor count, the root included
  std::vector<std::uint64_t> chain_attribute_bytes;  // attribute values of it and its ancestors
  std::vector<bool> in_resource;  // it or an ancestor is a mask, marker, filter, pattern or clipPath
  std::vector<std::uint8_t> classes;  // per node: NodeClass bits

  bool is(std::uint32_t node, NodeClass c) const { return (classes[node] & c) != 0; }

  // Local name of an element; empty for other nodes.
  std::string_view name(std::uint32_t node) const {
    return document.is_element(node) ? std::string_view(document.node(node).name) : std::string_view();
  }
};

struct OwnEstimates {
  std::uint64_t instances = 0;
  std::uint64_t bytes = 0;
  std::uint64_t geometry = 0;
  std::uint32_t group_depth = 0;
  bool has_text = false;
  std::uint64_t vertex_estimate = 0;
  std::uint64_t subpath_count = 1;
  std::uint64_t glyph_chunks = 1;
};

// The parts of the own estimates that depend only on the node.
struct NodeCosts {
  std::uint64_t vertex_estimate = 16;
  std::uint64_t subpath_count = 1;
  bool has_text = false;
  std::uint64_t bytes = 0;  // attribute, child text, tref and glyph bytes
  std::uint64_t glyph_chunks = 1;
};

bool is_text_like(std::string_view name);
// The NodeClass bits of every node. Documents repeat a few element names
// many times: each name is classified once.
std::vector<std::uint8_t> node_classes(const SvgDocument& document);

NodeCosts node_costs(const DocumentFacts& facts, std::uint32_t node);

OwnEstimates own_estimates(const DocumentFacts& facts, const NodeCosts& costs, std::uint32_t node,
                           const PropertyMap& map, std::uint32_t group_count);

// Totals per instance over the edges; `stylesheet_edges_count` selects the
// second pass.
core::Result<std::vector<InstanceTotals>> accumulate_instance_totals(
    const std::vector<InstanceRecord>& records, const std::vector<InstanceEdge>& edges,
    const std::vector<std::uint32_t>& instance_nodes, const DocumentFacts& facts,
    std::uint64_t budget, std::uint32_t depth_budget, const SvgJobCheck& job_check,
    bool stylesheet_edges_count);

// Both passes, the final checks and the summary.
core::Result<PreflightSummary> summarise(const std::vector<InstanceRecord>& records,
                                         const std::vector<InstanceEdge>& edges,
                                         const std::vector<std::uint32_t>& instance_nodes,
                                         const DocumentFacts& facts, std::uint64_t budget,
                                         std::uint32_t depth_budget, const SvgJobCheck& job_check);

}  // namespace quorvanta::vector::svg::preflight
