// Own cost estimates of an instance, their accumulation over the edges and
// the final limits of the preflight.
#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "core/error/utf8.h"
#include "engines/vector/svg/preflight_internal.h"

namespace quorvanta::vector::svg::preflight {

namespace {

using core::ErrorKind;

// Flat charge that own_estimates makes for an instance, on top of its attribute, text and property
// costs.
constexpr std::uint64_t kInstanceBytes = 2048;

struct TextFacts {
  std::uint64_t characters = 0;
  std::uint64_t glyph_bytes = 0;  // 4096 per character below U+10000, 65536 from there on
  bool has_non_white = false;
};

// Sums saturate instead of wrapping. An "a" followed by U+1F600 gives 2 characters and 4096 +
// 65536 = 69632 glyph bytes.
TextFacts text_facts(std::string_view text) {
  TextFacts facts;
  std::size_t i = 0;
  while (i < text.size()) {
    // A byte below 0x80 is its own character; only others need decoding.
    const auto byte = static_cast<unsigned char>(text[i]);
    // A length of 0 is counted as one U+FFFD and moves on by a single byte, so the loop advances
    // on malformed input too.
    const std::size_t n = byte < 0x80 ? 1 : core::utf8_sequence_length(text, i);
    const char32_t c = byte < 0x80 ? byte : n == 0 ? U'\uFFFD' : core::utf8_decode(text, i, n);
    i += n == 0 ? 1 : n;
    facts.characters = add(facts.characters, 1);
    facts.glyph_bytes = add(facts.glyph_bytes, c < 0x10000 ? 4096 : 65536);
    if (!core::is_unicode_white_space(c)) facts.has_non_white = true;
  }
  return facts;
}

// The 'M' and 'm' of a path. Counted in runs of at most 255 bytes with a
// byte-wide counter, which the compiler turns into wide compares.
std::uint64_t count_move_commands(std::string_view d) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (i < d.size()) {
    // 255 is the most a uint8_t holds, so a run made up entirely of move letters still fits. A run
    // of 256 of them would wrap to 0.
    const std::size_t end = std::min(d.size(), i + 255);
    std::uint8_t run = 0;
    // Setting bit 0x20 turns 'M' (0x4D) into 'm' (0x6D), and no other byte maps to 0x6D.
    for (; i < end; ++i) run += (static_cast<unsigned char>(d[i]) | 0x20) == 'm' ? 1 : 0;
    total += run;
  }
  return total;
}

// The text a child contributes: its own for text and comments, its first
// child's for an element whose first child is text.
std::string_view child_text(const SvgDocument& doc, std::uint32_t child) {
  const SvgNode& n = doc.node(child);
  if (n.kind == SvgNodeKind::Text || n.kind == SvgNodeKind::Comment) return n.text;
  // Text after the element's first child is left out, and so is text nested deeper.
  if (n.kind == SvgNodeKind::Element && n.first_child != kNoNode &&
      doc.node(n.first_child).kind == SvgNodeKind::Text) {
    return doc.node(n.first_child).text;
  }
  return {};
}

// Names whose geometry accumulate_instance_totals does not pass on to the instance that refers to
// them. Their bytes and instances are still passed on.
bool is_uncounted_geometry(std::string_view name) {
  return name == "linearGradient" || name == "radialGradient" || name == "pattern" ||
         name == "marker";
}

}  // namespace

bool is_text_like(std::string_view name) {
  return name == "text" || name == "tspan" || name == "textPath" || name == "tref";
}

// The result is indexed by node and stays 0 for nodes that are not elements. The bits can overlap:
// a marker gets both kUncountedGeometryNode and kResourceNode.
std::vector<std::uint8_t> node_classes(const SvgDocument& document) {
  const auto classify = [](std::string_view name) {
    std::uint8_t c = 0;
    if (is_rendered_element_name(name)) c |= kRenderedNode;
    if (is_shape_element(name)) c |= kShapeNode;
    if (is_text_like(name)) c |= kTextLikeNode;
    if (is_href_element(name)) c |= kHrefNode;
    if (is_uncounted_geometry(name)) c |= kUncountedGeometryNode;
    if (std::ranges::find(kGroupRowNames, name) != std::end(kGroupRowNames)) c |= kGroupRowNode;
    if (name == "mask" || name == "marker" || name == "filter" || name == "pattern" ||
        name == "clipPath") {
      c |= kResourceNode;
    }
    return c;
  };
  std::vector<std::uint8_t> classes(document.size(), 0);
  std::unordered_map<std::string_view, std::uint8_t> by_name;
  std::string_view last_name;
  std::uint8_t last = 0;
  for (std::uint32_t i = 0; i < document.size(); ++i) {
    if (!document.is_element(i)) continue;
    const SvgNode& n = document.node(i);
    // Neighbours with the same name skip the map lookup. The null test sends the first element to
    // the map even if its name is empty, since an empty name equals the initial last_name and
    // would otherwise take class 0 unclassified.
    if (n.name != last_name || last_name.data() == nullptr) {
      last_name = n.name;
      const auto [it, added] = by_name.try_emplace(n.name, 0);
      if (added) it->second = classify(n.name);
      last = it->second;
    }
    std::uint8_t c = last;
    // Elements of another namespace keep their name's classes but are not rendered.
    if (!is_svg_element_namespace(n.namespace_uri)) {
      c = static_cast<std::uint8_t>(c & ~kRenderedNode);
    }
    classes[i] = c;
  }
  return classes;
}

// Depends on the node and the document facts alone, not on resolved properties, so one result
// holds for any instance of the node. own_estimates adds what differs between instances.
NodeCosts node_costs(const DocumentFacts& facts, std::uint32_t node) {
  const SvgDocument& doc = facts.document;
  NodeCosts costs;
  // Text, comments and instructions have neither attributes nor children.
  const SvgNode& n = doc.node(node);
  if (!doc.is_element(node) && n.first_child == kNoNode && n.attribute_count == 0) return costs;
  const std::string_view name = facts.name(node);
  // One pass over the attributes finds the first `d` and `points` as
  // svg_attribute would, and the attribute bytes.
  std::optional<std::string_view> d;
  std::optional<std::string_view> points;
  for (const SvgAttribute& a : doc.attributes_of(node)) {
    const bool geometry = a.local_name == "d" || a.local_name == "points";
    // The weight goes by local name, before the namespace test, so a foreign or repeated `d` is
    // charged as well. A `d` of 100 bytes costs 1600, another attribute of that length 400.
    costs.bytes = add(costs.bytes, mul(a.value.size(), geometry ? 16 : 4));
    if (!geometry || !is_svg_attribute_namespace(a.namespace_uri)) continue;
    std::optional<std::string_view>& first = a.local_name == "d" ? d : points;
    if (!first) first = a.value;
  }
  if (d) {
    // `d` wins when both attributes are present. "M0 0L9 9" has 8 bytes and gives 8 / 2 + 2 = 6
    // vertices and 1 subpath; an empty `d` still gives 2 and 1.
    costs.vertex_estimate = add(d->size() / 2, 2);
    costs.subpath_count = std::max<std::uint64_t>(count_move_commands(*d), 1);
  } else if (points) {
    costs.vertex_estimate = add(points->size() / 2, 2);
  }
  // tref is missing here because its characters come from its target, which is handled further
  // down.
  const bool glyph_element = name == "text" || name == "tspan" || name == "textPath";
  std::uint64_t child_characters = 0;
  for (std::uint32_t c = doc.node(node).first_child; c != kNoNode; c = doc.node(c).next_sibling) {
    const std::string_view text = child_text(doc, c);
    // A child element's leading text is charged to the parent here, and node_costs of that child
    // charges it again, so nested text is estimated high. Comment text adds bytes but neither
    // characters nor has_text.
    costs.bytes = add(costs.bytes, mul(4, text.size()));
    const TextFacts child = text_facts(text);
    if (glyph_element) costs.bytes = add(costs.bytes, child.glyph_bytes);
    if (doc.node(c).kind == SvgNodeKind::Text) {
      child_characters = add(child_characters, child.characters);
      if (glyph_element && child.has_non_white) costs.has_text = true;
    }
  }
  if (name == "tref") {
    if (const auto target = resolve_tref_target(doc, node, facts.ids)) {
      // A subtree occupies the contiguous index range up to subtree_end, so this reaches text at
      // any depth below the target.
      for (std::uint32_t t = *target; t < doc.node(*target).subtree_end; ++t) {
        if (doc.node(t).kind != SvgNodeKind::Text) continue;
        const TextFacts text = text_facts(doc.node(t).text);
        if (text.has_non_white) costs.has_text = true;
        costs.bytes = add(costs.bytes, text.glyph_bytes);
        child_characters = add(child_characters, text.characters);
      }
    }
  }
  if (facts.is(node, kTextLikeNode)) {
    const std::uint32_t text_element = facts.nearest_text[node];
    if (text_element != kNoNode && facts.positioned_text[text_element]) {
      // For positioned text each character is a chunk of its own, so 12 characters give 12 chunks.
      // The minimum of 1 keeps the per-chunk costs in own_estimates from being multiplied by 0
      // when the element has no characters.
      costs.glyph_chunks = std::max<std::uint64_t>(child_characters, 1);
    }
  }
  return costs;
}

// What one instance costs by itself, before any edge is followed: the node's fixed costs, an
// embedded document if it has one, and the costs that depend on the properties in map.
OwnEstimates own_estimates(const DocumentFacts& facts, const NodeCosts& costs, std::uint32_t node,
                           const PropertyMap& map, std::uint32_t group_count) {
  const bool text_like = facts.is(node, kTextLikeNode);
  OwnEstimates own;
  std::uint64_t vertices = costs.vertex_estimate;
  own.subpath_count = costs.subpath_count;
  own.has_text = costs.has_text;
  own.glyph_chunks = costs.glyph_chunks;
  const auto it =
      facts.embedded_costs.empty() ? facts.embedded_costs.end() : facts.embedded_costs.find(node);
  if (it != facts.embedded_costs.end()) {
    const EmbeddedCost& e = it->second;
    // The embedded document's instances plus the one for this node.
    own.instances = add(e.instances, 1);
    own.bytes = add(e.bytes, kInstanceBytes);
    vertices = add(vertices, e.geometry);
    own.has_text = own.has_text || e.has_text;
    own.group_depth = std::max(group_count, e.depth);
  } else {
    own.instances = 1;
    own.bytes = kInstanceBytes;
    own.group_depth = group_count;
  }
  own.bytes = add(own.bytes, costs.bytes);
  const std::uint64_t chunks = own.glyph_chunks;
  if (text_like) {
    std::uint64_t t = 0;
    for (std::string_view property : {"font-family", "font-variation-settings"}) {
      if (const PropertyEntry* e = map.find(property)) t = add(t, e->value.size());
    }
    t = add(t, facts.chain_attribute_bytes[node]);
    // With 3 ancestors, no font properties and no chain attributes, t is 16 * (1 + 3) = 64. That
    // makes 16 * 64 + 2048 = 3072 bytes per chunk, or 30720 for 10 chunks.
    t = add(t, mul(16, add(1, facts.ancestors[node])));
    own.bytes = add(own.bytes, mul(add(mul(16, t), 2048), chunks));
  }
  if (facts.is(node, kShapeNode)) {
    const PropertyEntry* stroke = map.find("stroke");
    const PropertyEntry* dashes = map.find("stroke-dasharray");
    // A missing stroke counts like "none", which is its initial value in SVG, so dashes cost
    // nothing without a stroke.
    if (stroke != nullptr && stroke->value != "none" && dashes != nullptr) {
      std::uint64_t n = count_numbers(dashes->value);
      // SVG repeats a dash list of odd length to make it even: "5 3 2" becomes 6 numbers, 48 bytes
      // per chunk.
      if (n % 2 == 1) n = mul(n, 2);
      std::uint64_t dash_bytes = mul(mul(8, n), chunks);
      if (text_like) dash_bytes = mul(dash_bytes, 8);
      own.bytes = add(own.bytes, dash_bytes);
    }
  }
  own.geometry = vertices;
  // Both start out equal, but accumulate_instance_totals grows geometry along the edges and keeps
  // vertex_estimate as the instance's own figure, used for edges with multiplier 0.
  own.vertex_estimate = vertices;
  return own;
}

// Totals the records depth first with an explicit stack, so long reference chains do not use up
// the call stack. A finished record is reused by later edges that target it, which keeps the work
// proportional to records and edges even where the totals grow exponentially.
core::Result<std::vector<InstanceTotals>> accumulate_instance_totals(
    const std::vector<InstanceRecord>& records, const std::vector<InstanceEdge>& edges,
    const std::vector<std::uint32_t>& instance_nodes, const DocumentFacts& facts,
    std::uint64_t budget, std::uint32_t depth_budget, const SvgJobCheck& job_check,
    bool stylesheet_edges_count) {
  enum class Mark : std::uint8_t { Unvisited, InProgress, Done };
  // An instance being totalled: its edges still to take are [next, end) of
  // the shared edge list (the stylesheet edges follow the reference edges).
  struct Frame {
    std::uint64_t instance;
    InstanceTotals totals;
    std::uint64_t vertex_estimate;
    std::uint64_t next;
    std::uint64_t end;
  };
  const std::filesystem::path& path = facts.path;
  std::vector<Mark> marks(records.size(), Mark::Unvisited);
  std::vector<InstanceTotals> totals(records.size());
  std::vector<Frame> frames;
  const auto push = [&](std::uint64_t i) {
    marks[i] = Mark::InProgress;
    const InstanceRecord& r = records[i];
    frames.push_back(Frame{
        i, InstanceTotals{r.own_instances, r.own_bytes, r.own_geometry, r.group_depth, r.has_text},
        r.vertex_estimate, r.edges_begin,
        stylesheet_edges_count ? r.stylesheet_end : r.reference_end});
  };
  // Records that no edge reaches are totalled too, so an excess fails the document even when it
  // lies outside the root's subtree.
  for (std::uint64_t start = 0; start < records.size(); ++start) {
    if (marks[start] != Mark::Unvisited) continue;
    push(start);
    while (!frames.empty()) {
      if (job_check) QV_TRY(job_check());
      Frame& f = frames.back();
      if (!stylesheet_edges_count && f.totals.depth > depth_budget) {
        return std::unexpected(nesting_depth_error(path));
      }
      // These limits are tested before the end-of-edges test, so they also cover the result of the
      // last edge. Nested repetition is thus stopped as soon as a partial total is too large.
      if (f.totals.instances > kInstanceLimit || f.totals.bytes > budget) {
        return std::unexpected(repetition_error(path));
      }
      if (f.next == f.end) {
        totals[f.instance] = f.totals;
        marks[f.instance] = Mark::Done;
        frames.pop_back();
        continue;
      }
      const InstanceEdge* edge = &edges[f.next];
      const std::uint64_t t = edge->target;
      if (marks[t] == Mark::Unvisited) {
        // Pushing may reallocate frames and leave f dangling, so nothing may use f between here
        // and the next round.
        push(t);  // the same edge is taken again once t is done
        continue;
      }
      if (marks[t] == Mark::InProgress) {
        // A loop of reference edges is an error. Once stylesheet edges are included, the edge that
        // closes a loop adds nothing and the walk goes on.
        if (!stylesheet_edges_count) {
          return std::unexpected(
              vector_error(ErrorKind::DecodeFailed, path, kReferenceLoopText));
        }
        ++f.next;
        continue;
      }
      const InstanceTotals& target = totals[t];
      std::uint64_t factor = edge->multiplier;
      // A multiplier of 0 means once per vertex of the referring instance, and at least twice.
      // With 6 vertices a target of 2048 bytes adds 12288; with 0 to 2 vertices it adds 4096.
      if (factor == 0) factor = f.vertex_estimate >= 3 ? f.vertex_estimate : 2;
      f.totals.has_text = f.totals.has_text || target.has_text;
      f.totals.bytes = add(f.totals.bytes, mul(factor, target.bytes));
      f.totals.instances = add(f.totals.instances, mul(factor, target.instances));
      if (!facts.is(instance_nodes[t], kUncountedGeometryNode)) {
        f.totals.geometry = add(f.totals.geometry, mul(factor, target.geometry));
      }
      // Depth follows the deepest single path, so repetition does not raise it.
      f.totals.depth = std::max(f.totals.depth, add32(target.depth, edge->depth_increment));
      ++f.next;
    }
  }
  return totals;
}

// The first pass follows reference edges alone and enforces loops and depth strictly. The second
// also takes stylesheet edges and runs only if there are some, since it would otherwise repeat the
// same totals.
core::Result<PreflightSummary> summarise(const std::vector<InstanceRecord>& records,
                                         const std::vector<InstanceEdge>& edges,
                                         const std::vector<std::uint32_t>& instance_nodes,
                                         const DocumentFacts& facts, std::uint64_t budget,
                                         std::uint32_t depth_budget, const SvgJobCheck& job_check) {
  std::vector<InstanceTotals> merged = QV_TRY(accumulate_instance_totals(
      records, edges, instance_nodes, facts, budget, depth_budget, job_check, false));
  const bool any_stylesheet_edge = std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.stylesheet_end != r.reference_end;
  });
  if (any_stylesheet_edge) {
    const std::vector<InstanceTotals> second = QV_TRY(accumulate_instance_totals(
        records, edges, instance_nodes, facts, budget, depth_budget, job_check, true));
    for (std::size_t i = 0; i < merged.size(); ++i) {
      merged[i].instances = std::max(merged[i].instances, second[i].instances);
      merged[i].bytes = std::max(merged[i].bytes, second[i].bytes);
      // Depth is not merged. It stays that of the reference edges, the pass that enforces
      // depth_budget.
      merged[i].geometry = second[i].geometry;
      merged[i].has_text = merged[i].has_text || second[i].has_text;
    }
  }
  const std::uint32_t root = facts.document.root_element();
  InstanceTotals top;
  // Indexing by node requires the root element's record to sit at the same index as its node.
  if (root != kNoNode) top = merged[root];
  if (top.depth > depth_budget) return std::unexpected(nesting_depth_error(facts.path));
  if (top.instances > kInstanceLimit || top.bytes > budget) {
    return std::unexpected(repetition_error(facts.path));
  }
  bool has_text = false;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    // Looks at all records, not just those below the root, so this can be true while top.has_text
    // is false.
    if (merged[i].has_text && facts.name(instance_nodes[i]) == "text") has_text = true;
  }
  return PreflightSummary{top.instances, top.bytes, top.geometry, top.depth, has_text};
}

}  // namespace quorvanta::vector::svg::preflight
